/*
 * Reads and writes the laboratory's results and invoices through one Database. Worklists and
 * single-parameter grids are returned as GridQuery text with bound values for a grid to run, while
 * headers, tests and parameter lines are read into structs here. saveResult stores one result only
 * if the line still holds what the caller read, then freezes its range and flag, runs the delta,
 * quality-control, audit and critical-call bookkeeping, marks the invoice and raises the worklist
 * signal, all in one transaction. finalise marks an invoice entered with its note under the same
 * pattern, and a refusal is told apart afterwards by reading the invoice again.
 */
#include "ResultStore.h"

#include <QSqlQuery>

#include "audit/AuditTrail.h"
#include "calls/CriticalCalls.h"
#include "core/InvoiceFlags.h"
#include "core/WorklistSignal.h"
#include "db/Database.h"
#include "db/Helpers.h"
#include "history/DeltaCheck.h"
#include "qc/QcStore.h"
#include "ranges/RangeStore.h"

namespace {

// Column names are quoted so that every back end shows them as written here.
const char* const kListColumns =
    "SELECT InvNo AS \"LabNo\", PID AS \"PID\", Name AS \"Name\" "
    "FROM QLabMainH WHERE InvNo>0 AND ";
// Query text for one line of a test; parameter() appends the HSNO and DSNO filters and the shared
// order, giving four placeholders in the order Invno, Code, HSNO, DSNO.
const char* const kParameterColumns =
    "SELECT InvNo AS \"LabNo\", Code AS \"Code\", TName AS \"TName\", HSNO AS \"HSNO\", "
    "Heading AS \"Heading\", DSNO AS \"DSNO\", Des AS \"Des\", Unit AS \"Unit\", "
    "Result AS \"Result\" FROM QLabTestWOR WHERE Invno=? AND Code=? ";
// Lines come grouped by test, heading and parameter number; Result DESC only breaks ties between
// rows with the same three numbers.
const char* const kParameterOrder = "ORDER BY Code, HSNO, DSNO, Result DESC";
// An invoice takes results only while it stands and is not cancelled.
QString openInvoice() {
    // The invoice number is bound again for this placeholder, so every statement that appends this
    // condition passes key.invNo a second time at the end of its values.
    return QStringLiteral("EXISTS (SELECT 1 FROM Lab WHERE Lab.InvNo=? AND %1)")
        .arg(InvoiceFlags::notCancelled(QStringLiteral("Lab.CNCL")));
}

}  // namespace

ResultStore::ResultStore(Database& db) : db_(db) {}

int ResultStore::removeEmptyInvoices() {
    // Only pending invoices: reception writes every invoice as pending, and an invoice without
    // tests is never finalised, so the index on EDT keeps this instant on years of history.
    Transaction tx = db_.transaction(true);
    // The flag condition comes from InvoiceFlags, so this SQL does not depend on how pending is
    // stored.
    const int removed =
        db_.exec(QStringLiteral("DELETE FROM Lab WHERE %1 AND NOT EXISTS "
                                "(SELECT 1 FROM LabTest WHERE LabTest.Invno=Lab.InvNo)")
                     .arg(InvoiceFlags::pending(QStringLiteral("EDT"))));
    // The signal is raised only when a row went, so an opening that removes nothing does not make
    // every open window reload its lists.
    if (removed > 0) WorklistSignal::raise(db_);
    tx.commit();
    return removed;
}

long long ResultStore::lastInvoiceNumber() {
    // coalesce turns the NULL that max gives on an empty table into 0.
    return db_.scalar(QStringLiteral("SELECT coalesce(max(InvNo), 0) FROM Lab")).toLongLong();
}

std::optional<LabInvoiceHeader> ResultStore::header(long long invNo) {
    // Joined loosely, so an invoice whose doctor or patient row is missing still shows.
    QSqlQuery q = db_.query(
        QStringLiteral("SELECT Lab.InvNo, Lab.PID, Patient.Name, Patient.Contact, Doctor.DName, "
                       "Lab.Dat, Lab.DelDat, Lab.CNCL, Lab.EDT, Lab.Note FROM Lab "
                       "LEFT JOIN Patient ON Patient.PID=Lab.PID "
                       "LEFT JOIN Doctor ON Doctor.DID=Lab.Did WHERE Lab.InvNo=?"),
        {invNo});
    // An invoice number with no Lab row gives nullopt; a missing patient or doctor only leaves
    // those fields empty.
    if (!q.next()) return std::nullopt;
    LabInvoiceHeader h;
    h.invNo = q.value(0).toLongLong();
    h.pid = q.value(1).toLongLong();
    h.name = q.value(2).toString();
    h.contact = q.value(3).toString();
    h.doctor = q.value(4).toString();
    h.dat = q.value(5).toDate();
    h.delDat = q.value(6).toDateTime();
    // A NULL flag reads as 0 through toInt, so it counts as not cancelled and not entered.
    h.cancelled = q.value(7).toInt() != 0;
    h.entered = q.value(8).toInt() != 0;
    h.note = q.value(9).toString();
    return h;
}

GridQuery ResultStore::pendingList() const {
    // kListColumns ends with "AND ", so the flag condition completes the WHERE clause; these lists
    // need no bound values.
    return {QLatin1String(kListColumns) + InvoiceFlags::pending(QStringLiteral("EDT")) +
                QStringLiteral(" ORDER BY InvNo"),
            {}};
}

GridQuery ResultStore::conductedList() const {
    return {QLatin1String(kListColumns) + InvoiceFlags::entered(QStringLiteral("EDT")) +
                QStringLiteral(" ORDER BY InvNo"),
            {}};
}

QList<LabInvoiceTest> ResultStore::tests(long long invNo) {
    // GROUP BY collapses rows that the view repeats for one test into a single row per test code.
    QSqlQuery q = db_.query(QStringLiteral("SELECT Invno, Code, Name, RType, Specimen FROM "
                                           "QTestInvGroup WHERE Invno=? GROUP BY InvNo, Code, "
                                           "Name, RType, Specimen ORDER BY Code"),
                            {invNo});
    QList<LabInvoiceTest> tests;
    while (q.next())
        tests << LabInvoiceTest{q.value(0).toLongLong(), q.value(1).toString(),
                                q.value(2).toString(), q.value(3).toString(),
                                q.value(4).toString()};
    return tests;
}

QList<ParameterLine> ResultStore::parameterLines(long long invNo, const QString& code) {
    QSqlQuery q = db_.query(QStringLiteral("SELECT InvNo, Code, TName, HSNO, Heading, DSNO, Des, "
                                           "Unit, Result, Flag FROM QLabTestWOR WHERE Invno=? AND "
                                           "Code=? ") +
                                QLatin1String(kParameterOrder),
                            {invNo, code});
    QList<ParameterLine> lines;
    while (q.next()) {
        ParameterLine l;
        // The key is built from columns 0, 1, 3 and 5; the columns in between are display text.
        l.key = {q.value(0).toLongLong(), q.value(1).toString(), q.value(3).toLongLong(),
                 q.value(5).toLongLong()};
        l.testName = q.value(2).toString();
        l.heading = q.value(4).toString();
        l.des = q.value(6).toString();
        l.unit = q.value(7).toString();
        // Kept as a QVariant so that a line without a result stays null and shown() can print it
        // as 0.
        l.result = q.value(8);
        l.flag = q.value(9).toString();
        lines << l;
    }
    return lines;
}

QString ResultStore::flagOf(const ParameterKey& key) {
    // A line that no longer exists gives an invalid value, which becomes an empty flag.
    return db_
        .scalar(QStringLiteral("SELECT Flag FROM LabTest WHERE Invno=? AND Code=? AND "
                               "HSNO=? AND DSNO=?"),
                {key.invNo, key.code, key.hsno, key.dsno})
        .toString();
}

GridQuery ResultStore::parameter(const ParameterKey& key) const {
    // Values follow placeholder order: Invno and Code from kParameterColumns, then HSNO and DSNO.
    return {QLatin1String(kParameterColumns) + QStringLiteral("AND HSNO=? AND DSNO=? ") +
                QLatin1String(kParameterOrder),
            {key.invNo, key.code, key.hsno, key.dsno}};
}

namespace {

// Called after a write changed nothing, to say why: a Lab row that is cancelled gives Cancelled; a
// missing row, or one that is not cancelled, gives Missing.
ResultStore::Outcome refusal(Database& db, long long invNo) {
    const QVariant cncl = db.scalar(QStringLiteral("SELECT CASE WHEN %1 THEN 1 ELSE 0 END FROM "
                                                   "Lab WHERE InvNo=?")
                                        .arg(InvoiceFlags::cancelled(QStringLiteral("CNCL"))),
                                    {invNo});
    if (!cncl.isValid()) return ResultStore::Outcome::Missing;
    return cncl.toInt() != 0 ? ResultStore::Outcome::Cancelled : ResultStore::Outcome::Missing;
}

}  // namespace

ResultStore::Outcome ResultStore::saveResult(const ParameterKey& key, const QVariant& read,
                                             const QString& result, QVariant* storedNow,
                                             const ResultOrigin& origin) {
    // Compared as plain text (PostgreSQL's column is case-blind): a stale screen must not
    // overwrite "NEG" over "neg" either. A line without a result reads as empty.
    const QString expected = read.isNull() ? QString(QLatin1String("")) : read.toString();
    // Everything below either commits together or returns before commit with nothing changed.
    Transaction tx = db_.transaction(true);
    // Only a typed value without a reason is checked; an instrument or import result, or a retry
    // that now carries a reason, skips this check and goes straight to the write.
    if (origin.source == ResultOrigin::Source::Typed && origin.reason.trimmed().isEmpty() &&
        AuditTrail(db_).reasonNeeded(key.invNo, expected, result.trimmed()))
        return Outcome::ReasonRequired;
    // Concatenating with '' makes the comparison text to text, and coalesce makes a NULL result
    // equal to ''. Example: read is null, so expected is ""; a line still without a result
    // compares "" = "" and is updated, while a line that now holds "5.2" is not.
    const int changed = db_.exec(
        QStringLiteral("UPDATE LabTest SET Result=? WHERE Invno=? AND Code=? AND HSNO=? AND "
                       "DSNO=? AND (coalesce(Result, '') || '')=? AND ") +
            openInvoice(),
        {result.trimmed(), key.invNo, key.code, key.hsno, key.dsno, expected, key.invNo});
    // No row was updated: either the line holds another result now, or the invoice or line is gone
    // or cancelled. The same open-invoice condition decides between the two.
    if (changed == 0) {
        QSqlQuery q = db_.query(QStringLiteral("SELECT Result FROM LabTest WHERE Invno=? AND "
                                               "Code=? AND HSNO=? AND DSNO=? AND ") +
                                    openInvoice(),
                                {key.invNo, key.code, key.hsno, key.dsno, key.invNo});
        // No open line matched, so nothing was written and refusal reports whether the invoice is
        // cancelled or missing.
        if (!q.next()) return refusal(db_, key.invNo);
        if (storedNow) *storedNow = q.value(0);
        return Outcome::Changed;
    }
    // The range that fits now and the flag go with the result, so a later change of the
    // catalogue never changes what was released.
    RangeStore(db_).freeze({key.invNo, key.code, key.hsno, key.dsno}, result.trimmed());
    // The delta history records the user, or the instrument name when a receiver wrote without a
    // user.
    DeltaCheck(db_).stored({key.invNo, key.code, key.hsno, key.dsno}, result.trimmed(),
                           origin.user.isEmpty() ? origin.instrument : origin.user,
                           origin.workstation);
    Qc::Store(db_).noteMeasured(key.invNo, key.code, key.hsno, key.dsno);
    AuditTrail(db_).resultStored({key.invNo, key.code, key.hsno, key.dsno, expected,
                                  result.trimmed(), static_cast<int>(origin.source), origin.user,
                                  origin.workstation, origin.instrument, origin.reason});
    CriticalCalls(db_).resultStored(key.invNo, key.code, key.hsno, key.dsno, result.trimmed(),
                                    origin.user, origin.workstation);
    // Setting the invoice's Result flag is what shows that it has at least one result.
    db_.exec(QStringLiteral("UPDATE Lab SET Result=1 WHERE InvNo=?"), {key.invNo});
    // Other screens showing this line reload it.
    WorklistSignal::raise(db_);
    tx.commit();
    return Outcome::Saved;
}

ResultStore::Outcome ResultStore::finalise(long long invNo, const QString& note,
                                           QString* storedNote, const ResultOrigin& origin) {
    // A blank note is stored as "...", never as empty.
    const QString text = note.trimmed().isEmpty() ? emptyNote() : note.trimmed();
    // Checked before the transaction opens, so a note too long for Lab.Note is refused before
    // anything is read or written.
    RequireTextFits(QStringLiteral("Lab"), {{QStringLiteral("Note"), text}});
    Transaction tx = db_.transaction(true);
    // A rejected control run holds results measured after it: refused with a HoldError.
    Qc::Store(db_).refuseHeld(invNo);
    // The previous note is read first so that the history entry can show old and new.
    const QString noteBefore =
        db_.scalar(QStringLiteral("SELECT Note FROM Lab WHERE InvNo=?"), {invNo}).toString();
    // A single statement sets EDT only on an invoice that is not cancelled and has at least one
    // LabTest row, so the refusal checks below run only when nothing changed.
    const int changed =
        db_.exec(QStringLiteral("UPDATE Lab SET EDT=1, Note=? WHERE InvNo=? AND %1 "
                                "AND EXISTS (SELECT 1 FROM LabTest WHERE LabTest.Invno=Lab.InvNo)")
                     .arg(InvoiceFlags::notCancelled(QStringLiteral("CNCL"))),
                 {text, invNo});
    if (changed == 0) {
        const Outcome why = refusal(db_, invNo);
        // Example: the invoice exists and is not cancelled, but it has no tests. refusal gives
        // Missing, the Lab row is still found, so the answer is NoTests.
        if (why == Outcome::Missing && db_.scalar(QStringLiteral("SELECT 1 FROM Lab WHERE "
                                                                 "InvNo=?"),
                                                  {invNo})
                                           .isValid())
            return Outcome::NoTests;
        return why;
    }
    AuditTrail(db_).noteStored(invNo, noteBefore, text, origin.user, origin.workstation);
    WorklistSignal::raise(db_);
    tx.commit();
    // Filled only after the commit, so the caller sees the note only when it was really stored.
    if (storedNote) *storedNote = text;
    return Outcome::Saved;
}
