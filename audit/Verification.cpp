/*
 * Handles the verification of an invoice's results. It reads and writes the setting for printing
 * unverified cards (Info row 21) and the per-test verifier counts (TMain.Verifiers). status
 * derives an invoice's state from its Lab flags, its LabVerify rows and the order of the last
 * print and last verification in the audit trail. verify takes the AuditTrail table lock inside a
 * write transaction before calling status. It checks each refusal in turn, then inserts a
 * LabVerify row and a "verified" history entry before committing.
 */
#include "Verification.h"

#include <QSqlQuery>

#include "AuditTrail.h"
#include "core/InvoiceFlags.h"
#include "db/Database.h"
#include "db/Helpers.h"

namespace {

// Takes the highest Verifiers among the catalogue tests named by the invoice's LabTest rows,
// reading NULL as 0, then clamps the result to 0..2. For example, tests asking for 1 and 3 give a
// max of 3, which becomes 2.
int requiredFor(Database& db, long long invNo) {
    return qBound(0,
                  db.scalar(QStringLiteral("SELECT max(coalesce(TMain.Verifiers, 0)) FROM TMain "
                                           "WHERE TMain.CODE IN (SELECT Code FROM LabTest WHERE "
                                           "LabTest.Invno=?)"),
                            {invNo})
                      .toInt(),
                  2);
}

}  // namespace

// The comparison is on text, so only the exact value "0" turns the setting off; a stored "00" or
// "false" still counts as on.
bool Verification::unverifiedCardsAllowed() {
    return db_.scalar(QStringLiteral("SELECT Valu1 FROM Info WHERE NBR=21")).toString() !=
           QLatin1String("0");
}

void Verification::setUnverifiedCardsAllowed(bool allowed) {
    const QString value = allowed ? QStringLiteral("1") : QStringLiteral("0");
    Transaction tx = db_.transaction(true);
    // Updates first. When no row changed, row 21 does not exist yet and is inserted, inside the
    // same write transaction.
    if (db_.exec(QStringLiteral("UPDATE Info SET Valu1=? WHERE NBR=21"), {value}) == 0)
        db_.exec(QStringLiteral("INSERT INTO Info (NBR, SNO, Valu1) VALUES (21, 21, ?)"), {value});
    tx.commit();
}

int Verification::testVerifiers(const QString& code) {
    // Clamped on read as well, so a stored 5 reads as 2 and a stored -1 reads as 0.
    return qBound(
        0,
        db_.scalar(QStringLiteral("SELECT coalesce(Verifiers, 0) FROM TMain WHERE CODE=?"), {code})
            .toInt(),
        2);
}

void Verification::setTestVerifiers(const QString& code, int verifiers) {
    db_.exec(QStringLiteral("UPDATE TMain SET Verifiers=? WHERE CODE=?"),
             {qBound(0, verifiers, 2), code});
}

Verification::Status Verification::status(long long invNo) {
    Status s;
    const QVariant entered =
        db_.scalar(QStringLiteral("SELECT CASE WHEN %1 THEN 1 ELSE 0 END FROM Lab WHERE InvNo=?")
                       .arg(InvoiceFlags::entered(QStringLiteral("EDT"))),
                   {invNo});
    // Filled in before the entered check, so a Pending status still reports required and the
    // verifiers.
    s.required = requiredFor(db_, invNo);
    // Ordered by time and then name, so verifiers keep that order and verifiedAt ends up as the
    // time of the last row.
    QSqlQuery q = db_.query(
        QStringLiteral("SELECT UserName, At FROM LabVerify WHERE InvNo=? ORDER BY At, UserName"),
        {invNo});
    while (q.next()) {
        s.verifiers << q.value(0).toString();
        s.verifiedAt = q.value(1).toDateTime();
    }
    // An invoice that is not finalised, or has no Lab row, stays Pending.
    if (entered.toInt() != 1) return s;
    // For example, with required 2 and one verifier the state is Entered.
    if (s.verifiers.size() < s.required) {
        s.state = State::Entered;
        return s;
    }
    // Reached with required 0 only once the check above has passed. An entered invoice needing no
    // verification counts as released straight away.
    if (s.required == 0) {
        s.state = State::Released;
        return s;
    }
    // Released when a card was printed after the last verification.
    AuditTrail trail(db_);
    const auto print = trail.lastPrint(invNo);
    const auto verified = trail.lastOf(invNo, {AuditKind::verified()});
    // Compares history numbers. A verification at hno 40 followed by a print at 45 gives Released;
    // a print at 38 or no print gives Verified.
    s.state = print && verified && print->hno > verified->hno ? State::Released : State::Verified;
    return s;
}

Verification::Outcome Verification::verify(long long invNo, const QString& user,
                                           const QString& workstation) {
    Transaction tx = db_.transaction(true);
    // Taken first, as every writer of the history does: two verifiers of one invoice queue here
    // and the second counts the first.
    LockTable(db_, QStringLiteral("AuditTrail"));
    QSqlQuery lab = db_.query(
        QStringLiteral("SELECT CASE WHEN %1 THEN 1 ELSE 0 END, CASE WHEN %2 THEN 1 ELSE 0 END "
                       "FROM Lab WHERE InvNo=?")
            .arg(InvoiceFlags::cancelled(QStringLiteral("CNCL")),
                 InvoiceFlags::entered(QStringLiteral("EDT"))),
        {invNo});
    // Checked in order: a missing Lab row, then cancelled, then not entered, so a cancelled
    // invoice that is not entered reports Cancelled.
    if (!lab.next()) return Outcome::Missing;
    if (lab.value(0).toInt() == 1) return Outcome::Cancelled;
    if (lab.value(1).toInt() != 1) return Outcome::NotEntered;
    // Ends this query before status runs queries of its own on the same connection.
    lab.finish();
    // Read after the lock is taken, so a verification committed by another workstation is already
    // counted.
    const Status s = status(invNo);
    if (s.required == 0) return Outcome::NotRequired;
    // Names are compared case-insensitively, both here and for the enterers below.
    if (s.verifiers.contains(user, Qt::CaseInsensitive)) return Outcome::AlreadyVerified;
    if (s.verifiers.size() >= s.required) return Outcome::Complete;
    // Who typed the results on record now (the last row of each line).
    QStringList enterers;
    // For each line (Code, HSNO, DSNO), only the typed or changed row with the highest HNo counts.
    // Someone whose entry was later overwritten by another person is therefore not an enterer.
    QSqlQuery q = db_.query(
        QStringLiteral("SELECT DISTINCT UserName FROM AuditTrail a WHERE InvNo=? AND Kind IN "
                       "(?, ?) AND HNo = (SELECT max(HNo) FROM AuditTrail b WHERE b.InvNo=a.InvNo "
                       "AND b.Code=a.Code AND b.HSNO=a.HSNO AND b.DSNO=a.DSNO AND b.Kind IN (?, "
                       "?))"),
        {invNo, AuditKind::typed(), AuditKind::changed(), AuditKind::typed(),
         AuditKind::changed()});
    while (q.next()) enterers << q.value(0).toString();
    auto entered = [&](const QString& who) { return enterers.contains(who, Qt::CaseInsensitive); };
    if (entered(user)) {
        // Allowed only beside someone who did not enter them.
        bool other = false;
        for (const QString& v : s.verifiers)
            if (!entered(v)) other = true;
        // With required 2 and no verifiers yet, last is false, so an enterer may verify first.
        // They are refused when they would complete the verification and every earlier verifier is
        // also an enterer. With required 1, an enterer is always refused.
        const bool last = s.verifiers.size() + 1 >= s.required;
        if (last && !other) return Outcome::OwnResults;
    }
    const QDateTime now = QDateTime::currentDateTime();
    db_.exec(
        QStringLiteral("INSERT INTO LabVerify (InvNo, UserName, Workstation, At) VALUES (?, ?, "
                       "?, ?)"),
        {invNo, user, workstation, now});
    AuditEntry e;
    e.invNo = invNo;
    e.kind = AuditKind::verified();
    // For example, the second of two verifications is recorded as "2 of 2".
    e.newValue = QStringLiteral("%1 of %2").arg(s.verifiers.size() + 1).arg(s.required);
    e.user = user;
    e.workstation = workstation;
    e.at = now;
    // Appended before the commit, so the LabVerify row and the history row are written together.
    AuditTrail(db_).append(e);
    tx.commit();
    return Outcome::Verified;
}

QString Verification::refusalText(Outcome outcome) {
    switch (outcome) {
        case Outcome::Verified:
            return {};
        case Outcome::AlreadyVerified:
            return QStringLiteral("You have already verified this invoice.");
        case Outcome::Complete:
            return QStringLiteral("This invoice is already verified.");
        case Outcome::OwnResults:
            return QStringLiteral(
                "You entered results of this invoice. Another person must "
                "verify it.");
        case Outcome::NotRequired:
            return QStringLiteral("The tests of this invoice need no verification.");
        case Outcome::NotEntered:
            return QStringLiteral("Save the invoice before verifying it.");
        case Outcome::Cancelled:
            return QStringLiteral("This invoice is cancelled.");
        case Outcome::Missing:
            return QStringLiteral("Invoice not found.");
    }
    // Reached only for a value outside the enumerators handled by the switch.
    return {};
}
