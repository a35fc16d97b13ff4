/*
 * Builds the nested record set behind the printed test catalogue and puts its title on the layout.
 * catalogueReportData runs three queries that all use the same bound type filter: one for tests,
 * one for their headings and one for their parameters. It copies each parameter row with an extra
 * column of reference-range text read through RangeStore. It then hangs the parameters under the
 * headings by CODE and HSNO, and the headings under the tests by CODE. catalogueReportTypes turns
 * a menu choice into the type letters that both catalogueReportData and prepareCatalogueReport
 * take.
 */
#include "CatalogueReport.h"

#include "db/Database.h"
#include "ranges/RangeStore.h"
#include "reports/engine/ReportModel.h"

namespace {

// "POP IN (?, ?)" with one placeholder per type, so the types reach SQL as bound values.
QString typeFilter(const QStringList& types) {
    // The mark count must equal the value count that bound() builds, since both walk the same list
    // in the same order.
    QStringList marks;
    for (qsizetype i = 0; i < types.size(); ++i) marks << QStringLiteral("?");
    return QStringLiteral("TMain.POP IN (") + marks.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// Values come in the same order as the marks of typeFilter, so the nth placeholder binds the nth
// type.
QVariantList bound(const QStringList& types) {
    QVariantList v;
    for (const QString& t : types) v << t;
    return v;
}

// Each range row becomes one line of text: the Ranges::describe text plus the critical limits when
// either is set. For example, low 2 and high 9 append ", critical < 2 or > 9". Lines are joined by
// newlines, so an empty row list gives an empty string.
QString rangeRowsText(const QList<Ranges::RangeRow>& rows) {
    QStringList lines;
    for (const Ranges::RangeRow& r : rows) {
        QString line = Ranges::describe(r);
        if (r.criticalLow || r.criticalHigh) {
            QStringList crit;
            if (r.criticalLow)
                crit << QStringLiteral("< ") + QString::number(*r.criticalLow, 'g', 15);
            if (r.criticalHigh)
                crit << QStringLiteral("> ") + QString::number(*r.criticalHigh, 'g', 15);
            line += QStringLiteral(", critical ") + crit.join(QStringLiteral(" or "));
        }
        lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

// Any choice other than 1 or 2, including a negative one, falls to types A and B.
QStringList catalogueReportTypes(int choice) {
    switch (choice) {
        case 1:
            return {QStringLiteral("C")};
        case 2:
            return {QStringLiteral("D")};
        default:
            return {QStringLiteral("A"), QStringLiteral("B")};
    }
}

// Headings and parameters have no POP of their own, so their queries join TMain and repeat the
// same filter and bound values to keep only the chosen types.
report::RecordSet catalogueReportData(Database& db, const QStringList& types) {
    const QString filter = typeFilter(types);
    const QVariantList values = bound(types);
    report::RecordSet tests = report::RecordSet::fromQuery(
        db,
        QStringLiteral("SELECT TMain.CODE, TMain.SNO, TMain.NAME, TMain.POP, TMain.Price, "
                       "TestRepHeading.HeadName FROM TMain LEFT JOIN TestRepHeading ON "
                       "TestRepHeading.HID = TMain.HID WHERE ") +
            filter + QStringLiteral(" ORDER BY TMain.HID, TMain.MSNO, TMain.SNO, TMain.CODE"),
        values);
    report::RecordSet headings = report::RecordSet::fromQuery(
        db,
        QStringLiteral("SELECT THeading.CODE, THeading.HSNO, THeading.HEADING FROM THeading "
                       "JOIN TMain ON TMain.CODE = THeading.CODE WHERE ") +
            filter + QStringLiteral(" ORDER BY THeading.CODE, THeading.HPNo, THeading.HSNO"),
        values);
    const report::RecordSet found = report::RecordSet::fromQuery(
        db,
        QStringLiteral("SELECT TDes.CODE, TDes.HSNO, TDes.DSNO, TDes.DES, TDes.UNIT, TDes.Range "
                       "FROM TDes JOIN TMain ON TMain.CODE = TDes.CODE WHERE ") +
            filter + QStringLiteral(" ORDER BY TDes.CODE, TDes.HSNO, TDes.DPNO, TDes.DSNO"),
        values);

    // These names are the six columns of the TDes query in the same order, plus RangeRows. A row
    // built from a TDes row's values with one value appended therefore lines up with them.
    report::RecordSet params(QStringList{QStringLiteral("CODE"), QStringLiteral("HSNO"),
                                         QStringLiteral("DSNO"), QStringLiteral("DES"),
                                         QStringLiteral("UNIT"), QStringLiteral("Range"),
                                         QStringLiteral("RangeRows")});
    RangeStore ranges(db);
    for (const report::RecordSet::Row& row : found.rows()) {
        QVariantList v = row.values;
        // Columns 0, 1 and 2 of a TDes row are CODE, HSNO and DSNO, the key under which the range
        // rows are looked up.
        v << rangeRowsText(
            ranges.rows(v.at(0).toString(), v.at(1).toLongLong(), v.at(2).toLongLong()));
        params.addRow(std::move(v));
    }
    const QStringList headingKeys{QStringLiteral("CODE"), QStringLiteral("HSNO")};
    // Relations are built from the bottom up. Parameters go under the headings first, then those
    // headings go under the tests, so the returned set carries both levels as Level2 and Level3.
    headings.relate(QStringLiteral("Level3"), params, headingKeys, headingKeys);
    const QStringList testKey{QStringLiteral("CODE")};
    tests.relate(QStringLiteral("Level2"), headings, testKey, testKey);
    return tests;
}

void prepareCatalogueReport(report::Report& layout, const QStringList& types) {
    // The caption is set only when the layout has Label1 in Section2; otherwise the layout is left
    // as it is. For example, types {"A","B"} give "Test Catalogue  -  Type A and B".
    if (report::Control* c = layout.control(QStringLiteral("Section2"), QStringLiteral("Label1")))
        c->caption =
            QStringLiteral("Test Catalogue  -  Type ") + types.join(QStringLiteral(" and "));
}
