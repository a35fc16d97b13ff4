#pragma once

#include <QDate>
#include <QString>
#include <QVariantList>

class Database;

/// The day's money in whole units: each invoice of the day counted once.
struct DayMoney {
    long long billTotal = 0;
    long long received = 0;
    long long balance = 0;
};

/// What the administration view reads for one day: the invoices with their money, those whose
/// results are pending and those already entered, and the day's totals. Every invoice appears
/// once, whatever number of tests or specimens it has.
class DayViewStore {
  public:
    explicit DayViewStore(Database& db);

    /// The three grids' queries; each takes `dayValues(day)`.
    QString dayListSql() const;
    QString pendingSql() const;
    QString conductedSql() const;
    /// The bounds of a whole day, bound as dates.
    static QVariantList dayValues(const QDate& day);

    /// Totals of the rows `dayListSql` lists: each sum taken exactly, then rounded once to a
    /// whole number (halves to even). Errors reach the caller as DbError.
    DayMoney totals(const QDate& day);

  private:
    QString worklistSql(const QString& entered) const;

    Database& db_;
};
