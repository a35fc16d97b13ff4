#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "printqueue/CardHistory.h"

class Database;

/// A card that waits to be printed.
struct DueCard {
    long long invNo = 0;
    QString patient;
    QDate dat;
    /// Printed before and changed since: the card out there is out of date. (An invoice from
    /// before the history began may have had a card printed that the history does not know.)
    bool amended = false;
    /// Since when it waits: its last change, else the invoice's date.
    QDateTime waitingSince;
    /// Critical-value calls of the invoice still open.
    int openCalls = 0;
    /// The history's times the membership was decided on; printing checks they still hold.
    CardHistory::Times seen;
};

/// Where the queue starts: invoices numbered above `invNo`, and older ones that changed after
/// `mark` of the history.
struct QueueStart {
    long long invNo = 0;
    QVariant mark;
};

/// The queue of result cards to print: finalised invoices (printable, where the history asks
/// more) never printed since the queue began or changed since their last print. Membership
/// comes from the invoices and the history; the queue's own state is only where it starts
/// (settings row 31), which moves up past cards printed so that its cost follows the cards
/// waiting, not the years of invoices.
class PrintQueueStore {
  public:
    enum class Claim {
        /// Published and recorded as printed.
        Printed,
        /// Printed by another run meanwhile, or changed since it was read: not published.
        NotDue,
        /// Publishing failed: nothing recorded.
        Failed,
    };

    PrintQueueStore(Database& db, CardHistory& history) : db_(db), history_(history) {}

    /// The queue's start, made at its first use: the highest invoice number and the history's
    /// mark then. Invoices finalised before were printed the way the lab printed before the
    /// queue; one pending then comes in when it is finalised (its note is a change).
    QueueStart start();
    /// The cards due, oldest invoice first.
    QList<DueCard> due();

    /// Prints one card: inside one write transaction (queues of every workstation take turns),
    /// checks that the card is still due with the times it was listed with, runs `publish`
    /// (print it, or move its file into place) and records the print. A card printed or
    /// changed meanwhile is not published; when `publish` fails nothing is recorded.
    Claim print(const DueCard& card, const std::function<bool()>& publish, const QString& user,
                const QString& workstation);

    /// Moves the start up past the printed cards (below the lowest card due), so later reads
    /// walk only what may still come due; an invoice below it comes back through the history
    /// when it changes (finalised, a result, a verification). Run after printing.
    void settle();

    /// "now" for tests.
    void setClock(std::function<QDateTime()> clock) { clock_ = std::move(clock); }

  private:
    QList<DueCard> dueFrom(const QueueStart& start);
    /// Serialises the queue's printers with every writer of the history.
    void lockQueue();
    QDateTime now() const { return clock_ ? clock_() : QDateTime::currentDateTime(); }

    Database& db_;
    CardHistory& history_;
    std::function<QDateTime()> clock_;
};
