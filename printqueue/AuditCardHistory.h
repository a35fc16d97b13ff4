#pragma once

#include "printqueue/CardHistory.h"

class Database;

/// The print queue's questions answered from the result history (`AuditTrail`): a card changes
/// with a result stored, the note of its finalising, or a verification given or dropped; it is
/// printed with a "printed" row. Order is the history's own (row numbers), never the clocks of
/// the workstations. Where verification is used, a card is printable once every verification its
/// tests need is given.
class AuditCardHistory : public CardHistory {
  public:
    explicit AuditCardHistory(Database& db) : db_(db) {}

    QHash<long long, Times> times(const QList<long long>& invoices) override;
    QVariant mark() override;
    QSet<long long> changedAfter(const QVariant& mark) override;
    void lock() override;
    void recordPrinted(long long invNo, const QString& user, const QString& workstation,
                       const QDateTime& at) override;
    QString printableCondition() const override;

  private:
    Database& db_;
};
