/*
 * Finds a patient's last earlier result of one parameter through the invoice's patient number and
 * formats it for the laboratory window.
 */
#include "PatientHistory.h"

#include <QSqlQuery>

#include "core/InvoiceFlags.h"
#include "db/Database.h"

namespace PatientHistory {

std::optional<PreviousResult> previousResult(Database& db, const ResultLine& line) {
    // The patient's visits come from the Lab (PID) index and each visit's line from
    // LabTest's line index, so the cost follows the patient's visits, not the history.
    QSqlQuery q = db.query(
        QStringLiteral("SELECT t.Result, t.Flag, l.Dat, l.InvNo, cur.Dat FROM Lab cur "
                       "INNER JOIN Lab l ON l.PID = cur.PID "
                       "INNER JOIN LabTest t ON t.Invno = l.InvNo AND t.Code = ? AND t.HSNO = ? "
                       "AND t.DSNO = ? "
                       "WHERE cur.InvNo = ? AND cur.PID > 0 "
                       "AND (l.Dat < cur.Dat OR (l.Dat = cur.Dat AND l.InvNo < cur.InvNo)) AND %1 "
                       "AND t.Result IS NOT NULL AND trim(t.Result) <> '' "
                       "ORDER BY l.Dat DESC, l.InvNo DESC LIMIT 1")
            .arg(InvoiceFlags::notCancelled(QStringLiteral("l.CNCL"))),
        {line.code, line.hsno, line.dsno, line.invNo});
    // Without a row there is no previous result.
    if (!q.next()) return std::nullopt;
    PreviousResult p;
    // Value and flag are trimmed, so describe adds a flag only when it holds text.
    p.value = q.value(0).toString().trimmed();
    p.flag = q.value(1).toString().trimmed();
    p.date = q.value(2).toDate();
    p.invNo = q.value(3).toLongLong();
    // visitDate is the current invoice's date (cur.Dat), which DeltaCheck uses for its look-back
    // in days.
    p.visitDate = q.value(4).toDate();
    return p;
}

QString describe(const PreviousResult& previous) {
    QString value = previous.value;
    if (!previous.flag.isEmpty()) value += QLatin1Char(' ') + previous.flag;
    // The first arg fills %1 and %2, and the chained arg fills %3 with the invoice number.
    return QStringLiteral("%1 on %2, invoice %3")
        .arg(value, previous.date.toString(QStringLiteral("dd-MMM-yyyy")))
        .arg(previous.invNo);
}

}  // namespace PatientHistory
