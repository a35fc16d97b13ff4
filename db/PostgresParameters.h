#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantList>
#include <vector>

/// Values bound to a statement sent through libpq: text parameters whose types the server
/// infers from where they stand, as it does for a quoted literal. Dates go in ISO form, a flag
/// as 1 or 0, NULL as no value.
class PostgresParameters {
  public:
    explicit PostgresParameters(const QVariantList& values);
    int count() const { return static_cast<int>(pointers_.size()); }
    const char* const* values() const { return pointers_.data(); }

    /// A value as the text libpq sends (and SQLite binds for a date).
    static QByteArray text(const QVariant& value);
    /// `sql` with its `?` placeholders (outside quotes) as libpq's $1, $2 ...
    static QByteArray numbered(const QString& sql);

  private:
    QList<QByteArray> texts_;
    std::vector<const char*> pointers_;
};
