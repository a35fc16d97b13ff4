/*
 * Reads and writes each parameter's delta limits in DeltaLimit. It judges a new result against the
 * patient's previous result, found through PatientHistory, and keeps the "D" mark in LabTest.Delta
 * in step with that judgement. Each result stored beyond its limit is also recorded in
 * DeltaConfirm. evaluate and stored both reach judge: evaluate reads the limit and previous result
 * for the question asked before storing, while stored re-reads the mark and limits in one join and
 * writes only what changed. Comparisons carry a small tolerance, so a move equal to a typed limit
 * stays within it.
 */
#include "DeltaCheck.h"

#include <QDateTime>
#include <QLocale>
#include <QSqlQuery>
#include <cmath>

#include "db/Database.h"
#include "ranges/ReferenceRanges.h"

namespace {

// A null or invalid column becomes nullopt, so an empty limit means "no limit" rather than 0.
std::optional<double> optionalDouble(const QVariant& v) {
    if (v.isNull() || !v.isValid()) return std::nullopt;
    return v.toDouble();
}

// nullopt is bound as a typed null Double, so the column receives NULL instead of a number.
QVariant boundOrNull(const std::optional<double>& v) {
    return v ? QVariant(*v) : QVariant(QMetaType(QMetaType::Double));
}

// Reads three consecutive columns from `first`: absolute limit, per cent limit and look-back days.
// limit() passes 0, and stored() passes 1 because its column 0 is the Delta mark. A null look-back
// leaves lookBackDays empty, so checks() is false.
DeltaLimit limitFrom(const QSqlQuery& q, int first) {
    DeltaLimit l;
    l.absolute = optionalDouble(q.value(first));
    l.percent = optionalDouble(q.value(first + 1));
    const QVariant days = q.value(first + 2);
    if (!days.isNull() && days.isValid()) l.lookBackDays = days.toInt();
    return l;
}

// Decimal results differ by binary fractions (13.8 - 8.1 is 5.700000000000001): a move equal
// to the limit as typed stays within it.
bool exceeds(double value, double limit) {
    // The tolerance scales with the limit but never drops below 1e-9. For example, 13.8 - 8.1
    // gives 5.700000000000001, and against a limit of 5.7 the bound is 5.7 + 5.7e-9, so the move
    // is not beyond it.
    return value > limit + 1e-9 * std::max(1.0, std::fabs(limit));
}

// Six significant digits hide the binary fraction of a difference of decimals.
QString number(double v) {
    // The C locale always writes '.' as the decimal point, and 'g' with 6 significant digits
    // prints 5.700000000000001 as "5.7".
    return QLocale::c().toString(v, 'g', 6);
}

}  // namespace

DeltaLimit DeltaCheck::limit(const QString& code, long long hsno, long long dsno) {
    QSqlQuery q = db_.query(QStringLiteral("SELECT AbsLimit, PctLimit, LookBack FROM DeltaLimit "
                                           "WHERE CODE=? AND HSNO=? AND DSNO=?"),
                            {code, hsno, dsno});
    // Without a row the default DeltaLimit has every field empty and checks nothing.
    return q.next() ? limitFrom(q, 0) : DeltaLimit{};
}

QString DeltaCheck::saveLimit(const QString& code, long long hsno, long long dsno,
                              const DeltaLimit& l) {
    // Validation comes before the transaction, so a refused limit leaves the stored row untouched.
    if ((l.absolute && *l.absolute < 0) || (l.percent && *l.percent < 0) ||
        (l.lookBackDays && *l.lookBackDays < 0))
        return QStringLiteral("Delta limits and the look-back cannot be negative.");
    // The delete and the insert share one transaction, so the row is replaced as a whole.
    Transaction tx = db_.transaction(true);
    db_.exec(QStringLiteral("DELETE FROM DeltaLimit WHERE CODE=? AND HSNO=? AND DSNO=?"),
             {code, hsno, dsno});
    // A row is written when any field is set, even one that checks() would treat as checking
    // nothing (a limit without a look-back). Only all-empty limits remove the row.
    if (l.absolute || l.percent || l.lookBackDays)
        db_.exec(
            QStringLiteral("INSERT INTO DeltaLimit (CODE, HSNO, DSNO, AbsLimit, PctLimit, "
                           "LookBack) VALUES (?, ?, ?, ?, ?, ?)"),
            {code, hsno, dsno, boundOrNull(l.absolute), boundOrNull(l.percent),
             l.lookBackDays ? QVariant(*l.lookBackDays) : QVariant(QMetaType(QMetaType::Int))});
    tx.commit();
    return {};
}

DeltaFinding DeltaCheck::judge(const DeltaLimit& limit, const std::optional<PreviousResult>& prev,
                               const QString& result) {
    DeltaFinding f;
    f.previous = prev;
    // previous is already copied, so callers can show it even when nothing is judged.
    if (!prev || !limit.checks()) return f;
    // The look-back counts calendar days from the previous result's date to the current visit's
    // date. lookBackDays is present because checks() passed. With the previous result on the 1st,
    // the visit on the 31st and a look-back of 30, 30 is not above 30, so the check goes on; a
    // look-back of 29 stops here.
    if (prev->date.daysTo(prev->visitDate) > *limit.lookBackDays) return f;
    const std::optional<double> now = Ranges::numericResult(result);
    const std::optional<double> before = Ranges::numericResult(prev->value);
    // Results that are not numbers leave difference at 0 and beyond false.
    if (!now || !before) return f;
    f.difference = *now - *before;
    // The per cent is taken against the previous value's magnitude: 8.1 to 13.8 gives +5.7, which
    // is about 70.37 %. A previous value of 0 leaves percent empty, so only the absolute limit can
    // flag the result.
    if (*before != 0) f.percent = f.difference / std::fabs(*before) * 100.0;
    // Either limit is enough, and the absolute value makes a fall and a rise count alike.
    f.beyond = (limit.absolute && exceeds(std::fabs(f.difference), *limit.absolute)) ||
               (limit.percent && f.percent && exceeds(std::fabs(*f.percent), *limit.percent));
    return f;
}

DeltaFinding DeltaCheck::evaluate(const ResultLine& line, const QString& result) {
    const DeltaLimit l = limit(line.code, line.hsno, line.dsno);
    // The limits are read first, so a parameter without limits never runs the previous-result
    // query.
    if (!l.checks()) return {};
    return judge(l, PatientHistory::previousResult(db_, line), result);
}

void DeltaCheck::stored(const ResultLine& line, const QString& result, const QString& user,
                        const QString& workstation) {
    // One read for a lab without delta limits: the line's mark and its parameter's limits.
    QSqlQuery q = db_.query(
        QStringLiteral("SELECT t.Delta, d.AbsLimit, d.PctLimit, d.LookBack FROM LabTest t "
                       "LEFT JOIN DeltaLimit d ON d.CODE = t.Code AND d.HSNO = t.HSNO AND "
                       "d.DSNO = t.DSNO WHERE t.Invno=? AND t.Code=? AND t.HSNO=? AND t.DSNO=?"),
        {line.invNo, line.code, line.hsno, line.dsno});
    // A line with no LabTest row is neither marked nor recorded.
    if (!q.next()) return;
    // Any non-blank Delta counts as marked here, while marked() tests for exactly "D".
    const bool wasMarked = !q.value(0).toString().trimmed().isEmpty();
    const DeltaLimit l = limitFrom(q, 1);
    // Releases the read's results before the update and insert below.
    q.finish();
    DeltaFinding f;
    // Without checking limits f keeps beyond false, so an existing mark is cleared below.
    if (l.checks()) f = judge(l, PatientHistory::previousResult(db_, line), result);
    // The line is written only when the mark changes; clearing it writes NULL.
    if (f.beyond != wasMarked)
        db_.exec(
            QStringLiteral("UPDATE LabTest SET Delta=? WHERE Invno=? AND Code=? AND HSNO=? "
                           "AND DSNO=?"),
            {f.beyond ? QVariant(QStringLiteral("D")) : QVariant(QMetaType(QMetaType::QString)),
             line.invNo, line.code, line.hsno, line.dsno});
    // judge sets beyond only after it has a previous result, so f.previous is present for the
    // insert.
    if (!f.beyond) return;
    db_.exec(QStringLiteral("INSERT INTO DeltaConfirm (Invno, Code, HSNO, DSNO, PrevValue, "
                            "PrevInvno, NewValue, Usr, CompN, At) VALUES (?, ?, ?, ?, ?, ?, ?, ?, "
                            "?, ?)"),
             {line.invNo, line.code, line.hsno, line.dsno, f.previous->value, f.previous->invNo,
              result, user, workstation, QDateTime::currentDateTime()});
}

bool DeltaCheck::marked(const ResultLine& line) {
    return db_.scalar(QStringLiteral("SELECT Delta FROM LabTest WHERE Invno=? AND Code=? AND "
                                     "HSNO=? AND DSNO=?"),
                      {line.invNo, line.code, line.hsno, line.dsno})
               .toString() == QLatin1String("D");
}

QSet<QString> DeltaCheck::markedLines(long long invNo, const QString& code) {
    QSet<QString> out;
    QSqlQuery q = db_.query(QStringLiteral("SELECT HSNO, DSNO FROM LabTest WHERE Invno=? AND "
                                           "Code=? AND Delta='D'"),
                            {invNo, code});
    while (q.next()) out.insert(lineTag(q.value(0).toLongLong(), q.value(1).toLongLong()));
    return out;
}

QSet<long long> DeltaCheck::pendingWithDelta() {
    // From the pending invoices (the EDT index) to their lines, as the critical values are.
    QSet<long long> out;
    // Lab.EDT=0 selects pending invoices, and DISTINCT lists an invoice once however many of its
    // lines are marked.
    QSqlQuery q =
        db_.query(QStringLiteral("SELECT DISTINCT LabTest.Invno FROM Lab INNER JOIN LabTest ON "
                                 "LabTest.Invno=Lab.InvNo WHERE Lab.EDT=0 AND LabTest.Delta='D'"));
    while (q.next()) out.insert(q.value(0).toLongLong());
    return out;
}

QString DeltaCheck::question(const QString& result, const DeltaFinding& finding) {
    // The finding must carry a previous result, as the findings that judge marks beyond do.
    const PreviousResult& p = *finding.previous;
    QString change =
        (finding.difference > 0 ? QStringLiteral("+") : QString()) + number(finding.difference);
    if (finding.percent)
        change += QStringLiteral(" (%1%2%)")
                      .arg(*finding.percent > 0 ? QStringLiteral("+") : QString(),
                           number(std::round(*finding.percent * 10) / 10));
    return QStringLiteral(
               "Delta check: the result %1 differs from this patient's previous "
               "result %2 by %3.\n\nDo you want to store it?")
        .arg(result, PatientHistory::describe(p), change);
}
