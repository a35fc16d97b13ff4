#pragma once

#include "printqueue/CardHistory.h"

class Database;

/// A stand-in for the result history in tests: its own table of events (a change, or a print)
/// in the test's database, numbered in order, so that several connections and runs share it.
class TableCardHistory : public CardHistory {
  public:
    /// Creates the table when missing.
    explicit TableCardHistory(Database& db);

    /// A change the card shows (a result stored after finalising, a release) at `at`.
    void changed(long long invNo, const QDateTime& at);
    /// The prints recorded for an invoice.
    int prints(long long invNo);

    QHash<long long, Times> times(const QList<long long>& invoices) override;
    QVariant mark() override;
    QSet<long long> changedAfter(const QVariant& mark) override;
    void recordPrinted(long long invNo, const QString& user, const QString& workstation,
                       const QDateTime& at) override;

  private:
    void add(long long invNo, const QString& kind, const QDateTime& at, const QString& user);
    Database& db_;
};
