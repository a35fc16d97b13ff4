/*
 * Answers which result cards are due and claims one for printing. The queue's only own state is
 * its start in a settings row; which cards are due comes from the Lab rows and the CardHistory.
 * start reads that row, or creates it under the history's lock. dueFrom gathers finalised,
 * standing invoices above the start number, plus older ones the history reports as changed after
 * the start's mark, then drops those printed and unchanged since. print rechecks a card under the
 * lock before publishing and recording it in one transaction. settle then moves the start up to
 * just below the lowest card still due.
 */
#include "PrintQueueStore.h"

#include <QSqlQuery>
#include <algorithm>

#include "calls/CriticalCalls.h"
#include "core/InvoiceFlags.h"
#include "core/WorklistSignal.h"
#include "db/Database.h"
#include "db/Helpers.h"

namespace {

// Settings row of the queue's start: Valu1 the invoice number, Valu2 the history's mark.
constexpr int kStartRow = 31;
// Bound values per IN list.
constexpr int kChunk = 500;

// Builds the condition shared by the listing and the print check: entered, not cancelled, and the
// history's extra condition. That condition is wrapped in parentheses so an OR inside it cannot
// loosen the other two tests.
QString finalisedAndStanding(const QString& printable) {
    return InvoiceFlags::entered(QStringLiteral("Lab.EDT")) + QStringLiteral(" AND ") +
           InvoiceFlags::notCancelled(QStringLiteral("Lab.CNCL")) + QStringLiteral(" AND (") +
           printable + QLatin1Char(')');
}

// take reads the columns by position 0, 1 and 2, so their order matters; the LEFT JOIN keeps an
// invoice whose patient row is missing, with a null name.
const char* const kCardColumns =
    "SELECT Lab.InvNo, Patient.Name, Lab.Dat FROM Lab LEFT JOIN Patient ON Patient.PID=Lab.PID "
    "WHERE ";

}  // namespace

void PrintQueueStore::lockQueue() {
    history_.lock();
}

// The first read runs outside any transaction. Only when the row is missing does it open a write
// transaction, take the lock and read again, so a row made meanwhile by another workstation is
// returned instead of inserted twice.
QueueStart PrintQueueStore::start() {
    auto read = [&]() -> std::optional<QueueStart> {
        QSqlQuery q =
            db_.query(QStringLiteral("SELECT Valu1, Valu2 FROM Info WHERE NBR=?"), {kStartRow});
        if (!q.next()) return std::nullopt;
        QueueStart s;
        s.invNo = q.value(0).toLongLong();
        const QString mark = q.value(1).toString();
        if (!mark.isEmpty()) s.mark = mark;
        return s;
    };
    if (std::optional<QueueStart> s = read()) return *s;
    Transaction tx = db_.transaction(true);
    lockQueue();
    if (std::optional<QueueStart> s = read()) return *s;
    QueueStart s;
    const QVariant mark = history_.mark();
    // An invalid or null mark is stored as an empty Valu2, which read turns back into an unset
    // mark, the history's start.
    if (mark.isValid() && !mark.isNull()) s.mark = mark.toString();
    // Every invoice up to the highest number now stays out of the queue unless the history later
    // shows it changed; an empty Lab gives 0, so every invoice comes in.
    s.invNo = db_.scalar(QStringLiteral("SELECT coalesce(max(InvNo), 0) FROM Lab")).toLongLong();
    db_.exec(QStringLiteral("INSERT INTO Info (NBR, SNO, Valu1, Valu2, Description) VALUES "
                            "(?, ?, ?, ?, ?)"),
             {kStartRow, kStartRow, QString::number(s.invNo), s.mark.toString(),
              QStringLiteral("Print queue start")});
    tx.commit();
    return s;
}

QList<DueCard> PrintQueueStore::due() {
    return dueFrom(start());
}

QList<DueCard> PrintQueueStore::dueFrom(const QueueStart& start) {
    const QString standing = finalisedAndStanding(history_.printableCondition());
    QList<DueCard> cards;
    auto take = [&](QSqlQuery q) {
        while (q.next()) {
            DueCard c;
            c.invNo = q.value(0).toLongLong();
            c.patient = q.value(1).toString();
            c.dat = q.value(2).toDate();
            cards << c;
        }
    };
    // First part: every standing invoice numbered above the start, whatever its history says.
    take(db_.query(QLatin1String(kCardColumns) + QStringLiteral("Lab.InvNo>? AND ") + standing,
                   {start.invNo}));
    // Older invoices changed since the queue's start: their printed cards are out of date.
    QList<long long> older;
    // Only numbers at or below the start are kept here; higher ones were already read by the first
    // query, so no invoice is listed twice.
    for (long long invNo : history_.changedAfter(start.mark))
        if (invNo <= start.invNo) older << invNo;
    std::sort(older.begin(), older.end());
    // The IN lists are bound in chunks of kChunk values; for example, 1200 changed invoices make
    // three queries of 500, 500 and 200 placeholders.
    for (qsizetype i = 0; i < older.size(); i += kChunk) {
        const QList<long long> part = older.mid(i, kChunk);
        QVariantList values;
        for (long long n : part) values << n;
        QStringList marks(part.size(), QStringLiteral("?"));
        take(db_.query(
            QLatin1String(kCardColumns) +
                QStringLiteral("Lab.InvNo IN (%1) AND ").arg(marks.join(QLatin1Char(','))) +
                standing,
            values));
    }
    QList<long long> numbers;
    for (const DueCard& c : cards) numbers << c.invNo;
    const QHash<long long, CardHistory::Times> times = history_.times(numbers);
    const QHash<long long, int> calls =
        cards.isEmpty() ? QHash<long long, int>() : CriticalCalls(db_).openByInvoice();
    QList<DueCard> out;
    for (DueCard& c : cards) {
        c.seen = times.value(c.invNo);
        // An invoice missing from times gets default Times, which counts as never printed and
        // stays due. Example: printedOrder 40 and changedOrder 55 keep the card as amended, while
        // changedOrder 30 drops it.
        if (c.seen.printed() && !c.seen.changedSincePrint()) continue;
        c.amended = c.seen.changedSincePrint();
        // Without a change in the history, the wait counts from midnight of the invoice's date.
        c.waitingSince =
            c.seen.lastChanged.isValid() ? c.seen.lastChanged : QDateTime(c.dat, QTime(0, 0));
        c.openCalls = calls.value(c.invNo);
        out << c;
    }
    // The older invoices were appended after the newer ones, so a sort by number is needed for
    // oldest-first order.
    std::sort(out.begin(), out.end(),
              [](const DueCard& a, const DueCard& b) { return a.invNo < b.invNo; });
    return out;
}

PrintQueueStore::Claim PrintQueueStore::print(const DueCard& card,
                                              const std::function<bool()>& publish,
                                              const QString& user, const QString& workstation) {
    // The transaction and lock come before the checks, so no history writer can come between the
    // check and the record.
    Transaction tx = db_.transaction(true);
    lockQueue();
    // Printed by another queue, or changed since it was read (what was laid out is stale).
    if (history_.times({card.invNo}).value(card.invNo) != card.seen) return Claim::NotDue;
    // The card must still be finalised, not cancelled and printable; an invalid scalar result is
    // taken as no matching row.
    if (!db_.scalar(QStringLiteral("SELECT 1 FROM Lab WHERE Lab.InvNo=? AND ") +
                        finalisedAndStanding(history_.printableCondition()),
                    {card.invNo})
             .isValid())
        return Claim::NotDue;
    // publish runs before the record and inside the transaction; when it returns false the method
    // returns before commit and records nothing.
    if (!publish()) return Claim::Failed;
    history_.recordPrinted(card.invNo, user, workstation, now());
    // Every workstation's queue drops the card at its next tick.
    WorklistSignal::raise(db_);
    tx.commit();
    return Claim::Printed;
}

// Under the same lock as print, the start moves to just below the lowest card still due, or to the
// highest invoice when none is due. Example: start 100, highest 180 and lowest due 150 give 149;
// with nothing due it gives 180. A result not above the old start writes nothing.
void PrintQueueStore::settle() {
    Transaction tx = db_.transaction(true);
    lockQueue();
    const QueueStart old = start();
    // Taken before the cards are read: a change after it is found through changedAfter.
    const QVariant mark = history_.mark();
    const QList<DueCard> cards = dueFrom(old);
    long long top =
        db_.scalar(QStringLiteral("SELECT coalesce(max(InvNo), 0) FROM Lab")).toLongLong();
    if (!cards.isEmpty()) top = std::min(top, cards.first().invNo - 1);
    if (top <= old.invNo) return;
    db_.exec(QStringLiteral("UPDATE Info SET Valu1=?, Valu2=? WHERE NBR=?"),
             {QString::number(top), mark.isNull() ? QString() : mark.toString(), kStartRow});
    tx.commit();
}
