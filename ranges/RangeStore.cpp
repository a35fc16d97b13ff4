/*
 * Reads and writes reference range rows in TRefRange and applies them to results. rows() feeds
 * both the overlap check in save() and the choice in evaluate(), which reads the invoice's patient
 * through patientOf() and hands everything to the pure functions of Ranges. freeze() stores what
 * evaluate() finds onto the LabTest line, and pendingWithCriticalValue() reads those stored flags
 * back for the worklist. save() and remove() open their own transaction, while freeze() writes
 * without one of its own.
 */
#include "RangeStore.h"

#include <QSqlQuery>
#include <QVariant>

#include "db/Database.h"
#include "db/Helpers.h"

namespace {

// The column order here is the index order readRow reads by, so a column added or moved must
// change both; the trailing blank lets a WHERE clause be appended directly.
const char* const kRowColumns =
    "SELECT RID, CODE, HSNO, DSNO, Sex, AgeFrom, AgeTo, AgeUnit, Low, High, CritLow, CritHigh, "
    "PlausLow, PlausHigh, RangeText, Source FROM TRefRange ";

// A NULL or invalid value is a missing limit, not zero; anything else is read as a double.
std::optional<double> optional(const QVariant& v) {
    if (v.isNull() || !v.isValid()) return std::nullopt;
    return v.toDouble();
}

// The reverse of optional(): a missing limit is bound as a NULL typed as double, so the column
// receives NULL rather than 0.
QVariant bound(const std::optional<double>& v) {
    return v ? QVariant(*v) : QVariant(QMetaType::fromType<double>());
}

// An unknown sex code reads as Any and a blank unit as years; of a stored unit only the first
// letter, lower-cased, is kept, so "Months" reads as 'm'.
Ranges::RangeRow readRow(const QSqlQuery& q) {
    Ranges::RangeRow r;
    r.rid = q.value(0).toLongLong();
    r.code = q.value(1).toString();
    r.hsno = q.value(2).toLongLong();
    r.dsno = q.value(3).toLongLong();
    r.sex = Ranges::sexFromCode(q.value(4).toString()).value_or(Ranges::Sex::Any);
    r.ageFrom = optional(q.value(5));
    r.ageTo = optional(q.value(6));
    const QString unit = q.value(7).toString().trimmed().toLower();
    r.ageUnit = unit.isEmpty() ? QLatin1Char('y') : unit.at(0);
    r.low = optional(q.value(8));
    r.high = optional(q.value(9));
    r.criticalLow = optional(q.value(10));
    r.criticalHigh = optional(q.value(11));
    r.plausibleLow = optional(q.value(12));
    r.plausibleHigh = optional(q.value(13));
    r.rangeText = q.value(14).toString();
    r.source = q.value(15).toString();
    return r;
}

}  // namespace

// Ordered by RID, so rows come out in the order their numbers were given, which is also the order
// choose() breaks its last tie by.
QList<Ranges::RangeRow> RangeStore::rows(const QString& code, long long hsno, long long dsno) {
    QList<Ranges::RangeRow> out;
    QSqlQuery q = db_.query(QLatin1String(kRowColumns) +
                                QStringLiteral("WHERE CODE=? AND HSNO=? AND DSNO=? ORDER BY RID"),
                            {code, hsno, dsno});
    while (q.next()) out << readRow(q);
    return out;
}

QString RangeStore::save(Ranges::RangeRow& row) {
    Transaction tx = db_.transaction(true);
    // Two editors adding rows to the same parameter take turns, so the overlap check holds.
    LockTable(db_, QStringLiteral("TRefRange"));
    // rows() runs after the lock, so the check sees every row other editors committed; a refusal
    // returns before commit, so nothing is written.
    const QString problem = Ranges::rowProblem(row, rows(row.code, row.hsno, row.dsno));
    if (!problem.isEmpty()) return problem;
    RequireTextFits(QStringLiteral("TRefRange"), {{QStringLiteral("RangeText"), row.rangeText},
                                                  {QStringLiteral("Source"), row.source}});
    // The order matches both statements' column lists, with RID appended last as the INSERT's
    // final value and the UPDATE's WHERE key.
    const QVariantList values{row.code,
                              row.hsno,
                              row.dsno,
                              Ranges::sexCode(row.sex),
                              bound(row.ageFrom),
                              bound(row.ageTo),
                              QString(row.ageUnit),
                              bound(row.low),
                              bound(row.high),
                              bound(row.criticalLow),
                              bound(row.criticalHigh),
                              bound(row.plausibleLow),
                              bound(row.plausibleHigh),
                              row.rangeText.trimmed(),
                              row.source.trimmed()};
    // RID 0 marks a row not yet stored; it takes the next free number, which is written back into
    // row so the caller holds the stored number.
    if (row.rid == 0) {
        const long long rid = NextNumber(db_, QStringLiteral("TRefRange"), QStringLiteral("RID"));
        db_.exec(QStringLiteral("INSERT INTO TRefRange (CODE, HSNO, DSNO, Sex, AgeFrom, AgeTo, "
                                "AgeUnit, Low, High, CritLow, CritHigh, PlausLow, PlausHigh, "
                                "RangeText, Source, RID) VALUES "
                                "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                 values + QVariantList{rid});
        row.rid = rid;
    } else if (db_.exec(QStringLiteral("UPDATE TRefRange SET CODE=?, HSNO=?, DSNO=?, Sex=?, "
                                       "AgeFrom=?, AgeTo=?, AgeUnit=?, Low=?, High=?, CritLow=?, "
                                       "CritHigh=?, PlausLow=?, PlausHigh=?, RangeText=?, "
                                       "Source=? WHERE RID=?"),
                        values + QVariantList{row.rid}) == 0) {
        // exec returns the rows changed, and none means the RID is no longer in the table; the
        // transaction is left uncommitted.
        return QStringLiteral("This range was deleted meanwhile.");
    }
    tx.commit();
    return {};
}

bool RangeStore::remove(long long rid) {
    Transaction tx = db_.transaction(true);
    // True only when a row was actually deleted, so a RID already gone reports false.
    const bool gone = db_.exec(QStringLiteral("DELETE FROM TRefRange WHERE RID=?"), {rid}) > 0;
    tx.commit();
    return gone;
}

VisitPatient RangeStore::patientOf(long long invNo) {
    VisitPatient p;
    QSqlQuery q = db_.query(QStringLiteral("SELECT Patient.Gender, Patient.Age, Patient.RDate, "
                                           "Lab.Dat FROM Lab INNER JOIN Patient ON "
                                           "Patient.PID=Lab.PID WHERE Lab.InvNo=?"),
                            {invNo});
    // With no matching invoice the default VisitPatient has sex Any and no age, so choose() then
    // fits only rows for anyone without an age limit.
    if (!q.next()) return p;
    p.sex = Ranges::sexOf(q.value(0).toString());
    p.ageText = q.value(1).toString();
    p.ageDays = Ranges::ageOnVisit(p.ageText, q.value(2).toDate(), q.value(3).toDate());
    return p;
}

Evaluation RangeStore::evaluate(const ResultLine& line, const QString& result) {
    Evaluation e;
    const QList<Ranges::RangeRow> all = rows(line.code, line.hsno, line.dsno);
    if (all.isEmpty()) return e;  // a lab without ranges pays one indexed read
    const VisitPatient patient = patientOf(line.invNo);
    const Ranges::RangeRow* row = Ranges::choose(all, patient.sex, patient.ageDays);
    if (!row) return e;
    e.row = *row;
    // Only a result that is a plain number is flagged; text such as "Positive" keeps the chosen
    // row for its printed range but gets no flag and is never implausible.
    if (const std::optional<double> value = Ranges::numericResult(result)) {
        e.flag = Ranges::flagFor(*value, *row);
        e.implausible = Ranges::implausible(*value, *row);
    }
    return e;
}

void RangeStore::freeze(const ResultLine& line, const QString& result) {
    const Evaluation e = evaluate(line, result);
    // A NULL of string type, written where no row fits or the flag is empty, so those columns are
    // cleared rather than left holding an earlier value.
    const QVariant none(QMetaType::fromType<QString>());
    db_.exec(
        QStringLiteral("UPDATE LabTest SET RangeUsed=?, Flag=? WHERE Invno=? AND Code=? AND "
                       "HSNO=? AND DSNO=?"),
        {e.row ? QVariant(e.row->printedText()) : none, e.flag.isEmpty() ? none : QVariant(e.flag),
         line.invNo, line.code, line.hsno, line.dsno});
}

QSet<long long> RangeStore::pendingWithCriticalValue() {
    // From the pending invoices (the EDT index) to their lines: the cost follows the worklist,
    // not the history.
    QSet<long long> out;
    // DISTINCT reports an invoice once however many of its lines are critical; the flags counted
    // are those freeze() stored, not a fresh evaluation.
    QSqlQuery q = db_.query(
        QStringLiteral("SELECT DISTINCT LabTest.Invno FROM Lab INNER JOIN LabTest ON "
                       "LabTest.Invno=Lab.InvNo WHERE Lab.EDT=0 AND LabTest.Flag IN ('LL', 'HH')"));
    while (q.next()) out.insert(q.value(0).toLongLong());
    return out;
}
