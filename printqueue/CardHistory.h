#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>

/// What the print queue asks of the history of invoices: when each card was last printed, when
/// it last changed in a way its card shows (a result, the note, a verification or release), and
/// which invoices changed after a given point of the history. Printing records a print here.
///
/// The queue keeps no record of prints of its own: these answers come from the history rows the
/// result history keeps (one row per change or print, in order; AuditCardHistory). A change is
/// anything that makes a printed card out of date: a result, the note, a verification.
class CardHistory {
  public:
    struct Times {
        /// Invalid when never printed.
        QDateTime lastPrinted;
        /// Invalid when nothing changed since the history began.
        QDateTime lastChanged;
        /// Where the last print and the last change stand in the history's order (0 for none):
        /// what decides, since workstations' clocks differ.
        long long printedOrder = 0;
        long long changedOrder = 0;
        bool printed() const { return printedOrder > 0; }
        bool changedSincePrint() const { return printed() && changedOrder > printedOrder; }
        bool operator==(const Times&) const = default;
    };

    virtual ~CardHistory() = default;

    /// The times of each invoice asked for; an invoice without history may be left out.
    virtual QHash<long long, Times> times(const QList<long long>& invoices) = 0;
    /// A point of the history as it stands now (its last row), to ask later what changed after.
    virtual QVariant mark() = 0;
    /// Invoices with a change after `mark` (an invalid mark is the history's start).
    virtual QSet<long long> changedAfter(const QVariant& mark) = 0;
    /// Takes the history's write lock inside the caller's transaction, so nothing changes
    /// between a print's check and its record.
    virtual void lock() = 0;
    /// Records that the card of `invNo` was printed, inside the caller's transaction.
    virtual void recordPrinted(long long invNo, const QString& user, const QString& workstation,
                               const QDateTime& at) = 0;
    /// A condition on `Lab` that a card must meet to be printed besides being finalised (its
    /// release where verification is used); "1=1" where nothing more is asked.
    virtual QString printableCondition() const { return QStringLiteral("1=1"); }
};
