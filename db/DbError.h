#pragma once

#include <QString>
#include <stdexcept>

/// A failed statement: the database's own message together with the SQL that caused it.
class DbError : public std::runtime_error {
  public:
    DbError(const QString& message, const QString& sql = {})
        : std::runtime_error(message.toStdString()), message_(message), sql_(sql) {}

    /// The database's reason, fit to show to a user.
    const QString& message() const { return message_; }
    const QString& sql() const { return sql_; }

  private:
    QString message_;
    QString sql_;
};
