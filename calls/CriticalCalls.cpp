/*
 * Keeps the CriticalCall table in step with stored results and records how each critical value was
 * passed on by telephone. resultStored runs after a LabTest line is saved: it opens a row in state
 * 0 when the saved flag is critical, refreshes an open row's value, or marks an open row as
 * corrected when the value is no longer critical. open, openCount, openByInvoice, call and callsOf
 * read rows joined to the visit, patient and test description. record and closeWithoutCall check
 * their input into problem_ and pass to close, which moves an open row to state 1 or 2 in a
 * transaction and raises the worklist signal. Every UPDATE here is limited to rows in state 0, so
 * a closed call is never reopened.
 */
#include "CriticalCalls.h"

#include <QSqlQuery>
#include <QStringList>

#include "core/WorklistSignal.h"
#include "db/Database.h"
#include "db/Helpers.h"
#include "ranges/ReferenceRanges.h"

namespace {

// The four columns that name one result line; every statement using it binds invNo, code, hsno and
// dsno in that order after its own parameters.
const char* const kLine = "InvNo=? AND Code=? AND HSNO=? AND DSNO=?";
// Workstations' clocks differ a little; a call time this close to now or to the opening is
// taken as given.
constexpr int kClockSlackSeconds = 300;

// The numbers stored in CriticalCall.State; callsOf maps them onto CallHistory::State.
enum State { Open = 0, Called = 1, ClosedWithoutCall = 2 };

// Columns 0 to 13 in exactly the order readCall reads them; callsOf appends its own columns from
// index 14, so a column added here shifts those indexes.
const char* const kOpenSelect =
    "SELECT c.CallID, c.InvNo, c.Code, c.HSNO, c.DSNO, Patient.Name, TDes.DES, TDes.UNIT, "
    "c.Result, c.Flag, c.OpenedAt, c.OpenedBy, c.CorrectedTo, c.CorrectedAt";
// The inner join to Lab hides a call whose visit row is gone, while the left joins keep a call
// whose patient or test description is missing, which then reads as empty text. The trailing space
// lets a WHERE clause follow directly.
const char* const kOpenFrom =
    " FROM CriticalCall c INNER JOIN Lab ON Lab.InvNo=c.InvNo LEFT JOIN Patient ON "
    "Patient.PID=Lab.PID "
    "LEFT JOIN TDes ON TDes.CODE=c.Code AND TDes.HSNO=c.HSNO AND TDes.DSNO=c.DSNO ";

// A NULL CorrectedTo reads as an empty string and a NULL CorrectedAt as an invalid QDateTime.
OpenCall readCall(const QSqlQuery& q) {
    OpenCall c;
    c.callId = q.value(0).toLongLong();
    c.invNo = q.value(1).toLongLong();
    c.code = q.value(2).toString();
    c.hsno = q.value(3).toLongLong();
    c.dsno = q.value(4).toLongLong();
    c.patient = q.value(5).toString();
    c.parameter = q.value(6).toString();
    c.unit = q.value(7).toString();
    c.result = q.value(8).toString();
    c.flag = q.value(9).toString();
    c.openedAt = q.value(10).toDateTime();
    c.openedBy = q.value(11).toString();
    c.correctedTo = q.value(12).toString();
    c.correctedAt = q.value(13).toDateTime();
    return c;
}

// Gives, for example, "05-Mar-2025 14:30".
QString stamp(const QDateTime& t) {
    return t.toString(QStringLiteral("dd-MMM-yyyy hh:mm"));
}

}  // namespace

// Joins the parts with "; ", e.g. a call read back with no comment: "Called 05-Mar-2025 14:30:
// told Ann (Doctor), phone 123, read back: yes; Recorded by lab1 05-Mar-2025 14:32". The read-back
// part is left out when it was never recorded, and an open call gets no "Recorded by" part.
QString CallHistory::describe() const {
    QStringList parts;
    switch (state) {
        case State::Open:
            parts << QStringLiteral("Open: not called yet");
            break;
        case State::Called: {
            QString told = QStringLiteral("Called %1: told %2 (%3), phone %4")
                               .arg(stamp(call.calledAt), call.toldName, call.toldRole, call.phone);
            if (call.readBack)
                told += QStringLiteral(", read back: ") +
                        (*call.readBack ? QStringLiteral("yes") : QStringLiteral("no"));
            parts << told;
            break;
        }
        case State::ClosedWithoutCall:
            parts << QStringLiteral("Closed without a call");
            break;
    }
    if (!call.comment.isEmpty()) parts << call.comment;
    if (state != State::Open)
        parts << QStringLiteral("Recorded by %1 %2").arg(call.recordedBy, stamp(recordedAt));
    if (opened.corrected())
        parts << QStringLiteral("Corrected to %1 %2")
                     .arg(opened.correctedTo, stamp(opened.correctedAt));
    return parts.join(QStringLiteral("; "));
}

void CriticalCalls::resultStored(long long invNo, const QString& code, long long hsno,
                                 long long dsno, const QString& result, const QString& user,
                                 const QString& workstation) {
    const QVariantList line{invNo, code, hsno, dsno};
    // Reads the flag already saved on the LabTest row, so this must be called after that row is
    // written.
    const QString flag =
        db_.scalar(QStringLiteral("SELECT Flag FROM LabTest WHERE Invno=? AND Code=? AND HSNO=? "
                                  "AND DSNO=?"),
                   line)
            .toString();
    // Typed NULLs, so the correction columns are cleared with a NULL of the column's type.
    const QVariant none(QMetaType::fromType<QString>());
    const QVariant noTime(QMetaType::fromType<QDateTime>());
    // A value that is no longer critical only marks open rows as corrected; closeWithoutCall later
    // requires that correction.
    if (!Ranges::isCritical(flag)) {
        // Left open: the critical value may already have been seen; a person decides.
        db_.exec(QStringLiteral("UPDATE CriticalCall SET CorrectedTo=?, CorrectedAt=? WHERE %1 "
                                "AND State=0")
                     .arg(QLatin1String(kLine)),
                 QVariantList{result, now()} + line);
        return;
    }
    // A critical value on a line with an open call replaces its value and clears an earlier
    // correction: 7.0 critical, then 4.0 normal (CorrectedTo 4.0), then 7.2 critical leaves the
    // row open with 7.2 and no correction.
    if (db_.exec(QStringLiteral("UPDATE CriticalCall SET Result=?, Flag=?, CorrectedTo=?, "
                                "CorrectedAt=? WHERE %1 AND State=0")
                     .arg(QLatin1String(kLine)),
                 QVariantList{result, flag, none, noTime} + line) > 0)
        return;
    // The same value stored again after its call was made tells nobody anything new.
    if (db_.scalar(QStringLiteral("SELECT 1 FROM CriticalCall WHERE %1 AND Result=?")
                       .arg(QLatin1String(kLine)),
                   line + QVariantList{result})
            .isValid())
        return;
    // Reached for a first critical value or a new one after the line's call was closed; the table
    // is locked before NextNumber picks the CallID.
    LockTable(db_, QStringLiteral("CriticalCall"));
    const long long id = NextNumber(db_, QStringLiteral("CriticalCall"), QStringLiteral("CallID"));
    db_.exec(QStringLiteral("INSERT INTO CriticalCall (CallID, InvNo, Code, HSNO, DSNO, Result, "
                            "Flag, OpenedAt, OpenedBy, Workstation, State) VALUES "
                            "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0)"),
             {id, invNo, code, hsno, dsno, result, flag, now(), user, workstation});
}

// Only calls still open, grouped by visit and then in opening order.
QList<OpenCall> CriticalCalls::open() {
    QSqlQuery q = db_.query(QLatin1String(kOpenSelect) + QLatin1String(kOpenFrom) +
                            QStringLiteral("WHERE c.State=0 ORDER BY c.InvNo, c.CallID"));
    QList<OpenCall> out;
    while (q.next()) out << readCall(q);
    return out;
}

int CriticalCalls::openCount(long long invNo) {
    return db_
        .scalar(QStringLiteral("SELECT count(*) FROM CriticalCall WHERE State=0 AND InvNo=?"),
                {invNo})
        .toInt();
}

// Visits with no open call are absent, so a lookup should default to 0, as QHash::value does.
QHash<long long, int> CriticalCalls::openByInvoice() {
    QSqlQuery q = db_.query(
        QStringLiteral("SELECT InvNo, count(*) FROM CriticalCall WHERE State=0 GROUP BY InvNo"));
    QHash<long long, int> out;
    while (q.next()) out.insert(q.value(0).toLongLong(), q.value(1).toInt());
    return out;
}

// Finds the call in any state; empty when no such CallID exists or its visit row is gone.
std::optional<OpenCall> CriticalCalls::call(long long callId) {
    QSqlQuery q = db_.query(
        QLatin1String(kOpenSelect) + QLatin1String(kOpenFrom) + QStringLiteral("WHERE c.CallID=?"),
        {callId});
    if (!q.next()) return std::nullopt;
    return readCall(q);
}

// Every call of the visit in any state, oldest first, with the closing details read from index 14
// on.
QList<CallHistory> CriticalCalls::callsOf(long long invNo) {
    QSqlQuery q = db_.query(QLatin1String(kOpenSelect) +
                                QStringLiteral(", c.Workstation, c.State, c.ToldName, c.ToldRole, "
                                               "c.Phone, c.CalledAt, c.ReadBack, c.Comment, "
                                               "c.RecordedBy, c.RecordedAt") +
                                QLatin1String(kOpenFrom) +
                                QStringLiteral("WHERE c.InvNo=? ORDER BY c.OpenedAt, c.CallID"),
                            {invNo});
    QList<CallHistory> out;
    while (q.next()) {
        CallHistory h;
        h.opened = readCall(q);
        h.workstation = q.value(14).toString();
        const int state = q.value(15).toInt();
        // A stored number other than 1 or 2 is shown as Open.
        h.state = state == Called              ? CallHistory::State::Called
                  : state == ClosedWithoutCall ? CallHistory::State::ClosedWithoutCall
                                               : CallHistory::State::Open;
        h.call.toldName = q.value(16).toString();
        h.call.toldRole = q.value(17).toString();
        h.call.phone = q.value(18).toString();
        h.call.calledAt = q.value(19).toDateTime();
        // A NULL ReadBack leaves the optional empty, so describe omits it.
        if (!q.value(20).isNull()) h.call.readBack = q.value(20).toBool();
        h.call.comment = q.value(21).toString();
        h.call.recordedBy = q.value(22).toString();
        h.recordedAt = q.value(23).toDateTime();
        out << h;
    }
    return out;
}

// The checks run in order and only the first failure is kept in problem_. The call time may be up
// to 300 seconds ahead of now(): at 10:00:00, 10:05:00 passes and 10:05:01 is refused.
CriticalCalls::Outcome CriticalCalls::record(long long callId, const CallRecord& call) {
    problem_.clear();
    if (call.toldName.trimmed().isEmpty())
        problem_ = QStringLiteral("Enter the name of the person told please.");
    else if (call.toldRole.trimmed().isEmpty())
        problem_ = QStringLiteral("Enter the role of the person told please.");
    else if (call.phone.trimmed().isEmpty())
        problem_ = QStringLiteral("Enter the telephone number called please.");
    else if (!call.readBack)
        problem_ = QStringLiteral("Say whether the value was read back please.");
    else if (!*call.readBack && call.comment.trimmed().isEmpty())
        problem_ = QStringLiteral("The value was not read back: say in the comment why please.");
    else if (!call.calledAt.isValid() || call.calledAt > now().addSecs(kClockSlackSeconds))
        problem_ = QStringLiteral("The time of the call cannot be in the future.");
    if (!problem_.isEmpty()) return Outcome::Refused;
    return close(callId, Called, call);
}

// Only the comment and the user are saved; close also refuses unless the result was corrected.
CriticalCalls::Outcome CriticalCalls::closeWithoutCall(long long callId, const QString& comment,
                                                       const QString& user) {
    problem_.clear();
    if (comment.trimmed().isEmpty()) {
        problem_ = QStringLiteral("Say in the comment why no call is needed please.");
        return Outcome::Refused;
    }
    CallRecord c;
    c.comment = comment;
    c.recordedBy = user;
    return close(callId, ClosedWithoutCall, c);
}

CriticalCalls::Outcome CriticalCalls::close(long long callId, int state, const CallRecord& call) {
    RequireTextFits(QStringLiteral("CriticalCall"),
                    {{QStringLiteral("ToldName"), call.toldName.trimmed()},
                     {QStringLiteral("ToldRole"), call.toldRole.trimmed()},
                     {QStringLiteral("Phone"), call.phone.trimmed()},
                     {QStringLiteral("Comment"), call.comment.trimmed()},
                     {QStringLiteral("RecordedBy"), call.recordedBy}});
    Transaction tx = db_.transaction(true);
    QSqlQuery q = db_.query(
        QStringLiteral("SELECT State, OpenedAt, CorrectedAt FROM CriticalCall WHERE CallID=?"),
        {callId});
    // Reading State inside the transaction lets the guarded UPDATE below settle a race with
    // another workstation.
    if (!q.next()) return Outcome::Missing;
    const int current = q.value(0).toInt();
    const QDateTime openedAt = q.value(1).toDateTime();
    const bool corrected = !q.value(2).isNull();
    // Releases the read before the UPDATE runs on the same connection.
    q.finish();
    if (current != Open) return Outcome::AlreadyClosed;
    if (state == ClosedWithoutCall && !corrected) {
        problem_ = QStringLiteral(
            "Only a call whose result was corrected to a value that is not "
            "critical can be closed without a call.");
        return Outcome::Refused;
    }
    // A call up to 300 seconds before the opening is accepted: opened at 10:00:00, 09:55:00 passes
    // and 09:54:59 is refused. An invalid OpenedAt skips the check.
    if (state == Called && openedAt.isValid() &&
        call.calledAt < openedAt.addSecs(-kClockSlackSeconds)) {
        problem_ = QStringLiteral("The time of the call is before the result was stored (%1).")
                       .arg(openedAt.toString(QStringLiteral("dd-MMM-yyyy hh:mm")));
        return Outcome::Refused;
    }
    const QVariant none(QMetaType::fromType<QString>());
    // Blank text is stored as NULL and other text trimmed; RecordedBy is stored as given.
    auto text = [&](const QString& s) {
        return s.trimmed().isEmpty() ? none : QVariant(s.trimmed());
    };
    // ReadBack is 1, 0 or NULL; CalledAt is NULL when closing without a call.
    const QVariant readBack =
        call.readBack ? QVariant(*call.readBack ? 1 : 0) : QVariant(QMetaType::fromType<int>());
    const QVariant calledAt =
        state == Called ? QVariant(call.calledAt) : QVariant(QMetaType::fromType<QDateTime>());
    // Guarded again: a workstation that recorded it since the read above wins.
    const int changed =
        db_.exec(QStringLiteral("UPDATE CriticalCall SET State=?, ToldName=?, ToldRole=?, Phone=?, "
                                "CalledAt=?, ReadBack=?, Comment=?, RecordedBy=?, RecordedAt=? "
                                "WHERE CallID=? AND State=0"),
                 {state, text(call.toldName), text(call.toldRole), text(call.phone), calledAt,
                  readBack, text(call.comment), call.recordedBy, now(), callId});
    // Leaving without commit when no row changed, since another workstation closed it after the
    // read above.
    if (changed == 0) return Outcome::AlreadyClosed;
    // Raised before the commit, inside the same transaction as the state change.
    WorklistSignal::raise(db_);
    tx.commit();
    return Outcome::Recorded;
}
