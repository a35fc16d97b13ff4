/*
 * Builds a patient's cumulative results in three passes. The first query reads every non-empty
 * result in the date range, newest first, giving each invoice the next column index and gathering
 * its cells under a key of code, heading and parameter numbers. The second query walks the
 * catalogue's parameters of those tests in print order and keeps only those with gathered cells,
 * placing each cell in its column. Finally each row's range text is replaced by the range row that
 * fits the patient of the newest visit, when one fits. columnPages splits the column indexes into
 * groups for printing.
 */
#include "CumulativeReport.h"

#include <QHash>
#include <QSqlQuery>

#include "core/InvoiceFlags.h"
#include "db/Database.h"
#include "ranges/RangeStore.h"
#include "ranges/ReferenceRanges.h"

namespace {

// The code is upper-cased so result and catalogue codes match regardless of case. The \x1f
// separator keeps the parts apart in the key.
QString lineKey(const QString& code, long long hsno, long long dsno) {
    return code.toUpper() + QLatin1Char('\x1f') + QString::number(hsno) + QLatin1Char('\x1f') +
           QString::number(dsno);
}

}  // namespace

// Cells are stored newest first, so walking backwards gives oldest first; empty cells and results
// numericResult rejects are skipped.
QList<double> CumulativeRow::trend() const {
    QList<double> out;
    for (qsizetype i = cells.size() - 1; i >= 0; --i)
        if (cells[i])
            if (const std::optional<double> v = Ranges::numericResult(cells[i]->value)) out << *v;
    return out;
}

QString CumulativeRow::unitAndRange() const {
    // When either part is blank the other is returned alone; otherwise two spaces separate them.
    if (unit.trimmed().isEmpty()) return range;
    if (range.trimmed().isEmpty()) return unit;
    return unit + QStringLiteral("  ") + range;
}

QList<QList<int>> CumulativeData::columnPages(int perPage) const {
    QList<QList<int>> pages;
    for (int i = 0; i < visits.size(); ++i) {
        // For example, 11 visits with perPage 8 give [0..7] and [8..10]; no visits give an empty
        // list. perPage must be positive for the modulo.
        if (i % perPage == 0) pages.append(QList<int>{});
        pages.last() << i;
    }
    return pages;
}

namespace Cumulative {

CumulativeData load(Database& db, long long pid, const QDate& from, const QDate& to) {
    CumulativeData d;
    d.pid = pid;
    d.from = from;
    d.to = to;
    {
        QSqlQuery q =
            db.query(QStringLiteral("SELECT Name, Gender, Age FROM Patient WHERE PID=?"), {pid});
        if (q.next()) {
            d.name = q.value(0).toString();
            d.gender = q.value(1).toString();
            d.age = q.value(2).toString();
        }
    }
    // The patient's lines in the range, from the Lab (PID) index: newest visit first.
    const QString visitFilter =
        QStringLiteral(
            "l.PID=? AND l.Dat>=? AND l.Dat<=? AND %1 AND t.Result IS NOT NULL AND "
            "trim(t.Result) <> ''")
            .arg(InvoiceFlags::notCancelled(QStringLiteral("l.CNCL")));
    QHash<long long, int> column;
    QHash<QString, QList<std::pair<int, CumulativeCell>>> cellsOf;
    {
        QSqlQuery q = db.query(
            QStringLiteral("SELECT l.InvNo, l.Dat, t.Code, t.HSNO, t.DSNO, t.Result, t.Flag, "
                           "t.Delta FROM Lab l INNER JOIN LabTest t ON t.Invno = l.InvNo WHERE ") +
                visitFilter + QStringLiteral(" ORDER BY l.Dat DESC, l.InvNo DESC"),
            {pid, from, to});
        while (q.next()) {
            const long long invNo = q.value(0).toLongLong();
            // Because rows arrive newest first, the first invoice seen becomes column 0.
            auto it = column.constFind(invNo);
            if (it == column.constEnd()) {
                it = column.insert(invNo, static_cast<int>(d.visits.size()));
                d.visits.append({invNo, q.value(1).toDate()});
            }
            QStringList flags;
            // Flag and Delta are joined with a space and blanks are dropped: "H" and "D" give "H
            // D".
            for (int c : {6, 7})
                if (const QString f = q.value(c).toString().trimmed(); !f.isEmpty()) flags << f;
            cellsOf[lineKey(q.value(2).toString(), q.value(3).toLongLong(),
                            q.value(4).toLongLong())]
                .append({*it, CumulativeCell{q.value(5).toString().trimmed(),
                                             flags.join(QLatin1Char(' '))}});
        }
    }
    // Returning here also keeps d.visits.first() below from running on an empty list.
    if (d.visits.isEmpty()) return d;
    // The catalogue's parameters of the tests the patient had, in print order; a parameter
    // without a result in the range gets no row.
    QSqlQuery q = db.query(
        QStringLiteral(
            "SELECT TMain.CODE, TMain.NAME, TDes.HSNO, TDes.DSNO, TDes.DES, TDes.UNIT, "
            "TDes.Range FROM TMain INNER JOIN THeading ON THeading.CODE = TMain.CODE "
            "INNER JOIN TDes ON TDes.CODE = THeading.CODE AND TDes.HSNO = THeading.HSNO "
            "WHERE TMain.CODE IN (SELECT DISTINCT t.Code FROM Lab l INNER JOIN LabTest t ON "
            "t.Invno = l.InvNo WHERE ") +
            visitFilter +
            QStringLiteral(") ORDER BY TMain.HID, TMain.MSNO, TMain.CODE, THeading.HPNo, "
                           "THeading.HSNO, TDes.DPNO, TDes.DSNO"),
        {pid, from, to});
    while (q.next()) {
        CumulativeRow r;
        r.code = q.value(0).toString();
        r.testName = q.value(1).toString();
        r.hsno = q.value(2).toLongLong();
        r.dsno = q.value(3).toLongLong();
        r.des = q.value(4).toString();
        r.unit = q.value(5).toString();
        r.range = q.value(6).toString();
        const auto found = cellsOf.constFind(lineKey(r.code, r.hsno, r.dsno));
        // A catalogue parameter with no gathered cell gets no row.
        if (found == cellsOf.constEnd()) continue;
        // One slot per visit; a visit without this result keeps an empty optional.
        r.cells.resize(d.visits.size());
        // If one invoice has the same key twice, the later line overwrites the earlier one.
        for (const auto& [col, cell] : *found) r.cells[col] = cell;
        d.rows << r;
    }
    q.finish();
    // The current range: the range row that fits the patient as of his newest visit.
    RangeStore ranges(db);
    const VisitPatient patient = ranges.patientOf(d.visits.first().invNo);
    for (CumulativeRow& r : d.rows) {
        const QList<Ranges::RangeRow> rows = ranges.rows(r.code, r.hsno, r.dsno);
        if (rows.isEmpty()) continue;
        // When choose finds no fit, the catalogue's range text read above is kept.
        if (const Ranges::RangeRow* fit = Ranges::choose(rows, patient.sex, patient.ageDays))
            r.range = Ranges::describe(*fit);
    }
    return d;
}

}  // namespace Cumulative
