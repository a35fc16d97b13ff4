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
/// result history keeps (one row per change or print, in order).
class CardHistory {
  public:
    struct Times {
        /// Invalid when never printed.
        QDateTime lastPrinted;
        /// Invalid when nothing changed since the history began.
        QDateTime lastChanged;
        bool operator==(const Times&) const = default;
    };

    virtual ~CardHistory() = default;

    /// The times of each invoice asked for; an invoice without history may be left out.
    virtual QHash<long long, Times> times(const QList<long long>& invoices) = 0;
    /// A point of the history as it stands now (its last row), to ask later what changed after.
    virtual QVariant mark() = 0;
    /// Invoices with a change after `mark` (an invalid mark is the history's start).
    virtual QSet<long long> changedAfter(const QVariant& mark) = 0;
    /// Records that the card of `invNo` was printed, inside the caller's transaction.
    virtual void recordPrinted(long long invNo, const QString& user, const QString& workstation,
                               const QDateTime& at) = 0;
    /// A condition on `Lab` that a card must meet to be printed besides being finalised (its
    /// release where verification is used); "1=1" where nothing more is asked.
    virtual QString printableCondition() const { return QStringLiteral("1=1"); }
};
