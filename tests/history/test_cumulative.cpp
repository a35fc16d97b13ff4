/*
 * Checks a patient's cumulative history on every test backend. The fixture builds twelve monthly
 * visits plus some decoys. Cumulative::load turns them into visit columns and parameter rows, and
 * Cumulative::renderReport lays those out on the rptCumulative report. The tests compare row
 * order, visit order, cell texts, the current reference range and what each printed page shows.
 * The fixture's values and the expected strings therefore depend on each other.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "core/Paths.h"
#include "db/Settings.h"
#include "reports/ShowReport.h"

#include "db/Database.h"
#include "history/CumulativePrint.h"
#include "history/CumulativeReport.h"
#include "ranges/RangeStore.h"
#include "reports/engine/Layouts.h"
#include "reports/engine/PagePainter.h"
#include "tests/fixtures/Builders.h"
#include "tests/fixtures/TestDatabase.h"

namespace {

// Date of the first visit. Visit n falls n-1 months later, so visit 12 is 5 December 2026.
const QDate kFirst(2026, 1, 5);
// Haemoglobin of visits 1 to 12: the last one falls.
const char* const kHb[] = {"12.1", "12.4", "11.8", "13.0", "12.7", "13.3",
                           "12.9", "13.5", "13.1", "13.6", "13.8", "8.1"};

/// Patient 7 with twelve visits a month apart: CBC (haemoglobin, white cells) on each, a
/// platelet count added to the catalogue after the sixth visit, glucose on the even visits.
class CumulativeTest : public ::testing::TestWithParam<Dialect::Kind> {
  protected:
    void SetUp() override {
        // Each test gets a fresh database of the backend under test, so every test starts from the
        // same twelve visits.
        tdb_ = std::make_unique<TestDatabase>(GetParam());
        // Printed after CBC although its code sorts first.
        addCatalogueTest(db(), QStringLiteral("AGLU"), QStringLiteral("Glucose"), 50,
                         QStringLiteral("C"),
                         {{QStringLiteral("Glucose"),
                           {{QStringLiteral("Glucose"), QStringLiteral("mg/dL"), {}, "70-110"}}}});
        addCatalogueTest(db(), QStringLiteral("CBC"), QStringLiteral("Blood Count"), 300,
                         QStringLiteral("B"),
                         {{QStringLiteral("Blood"),
                           {{QStringLiteral("Haemoglobin"), QStringLiteral("g/dL"), {}, "11-16"},
                            {QStringLiteral("White cells"), QStringLiteral("10^9/L"), {}, {}}}}});
        // MSNO sets the print order the row test expects: the three CBC parameters first, then
        // Glucose.
        db().exec(QStringLiteral("UPDATE TMain SET MSNO=2 WHERE CODE='AGLU'"));
        db().exec(QStringLiteral("UPDATE TMain SET MSNO=1 WHERE CODE='CBC'"));
        addDoctor(db(), 1, QStringLiteral("Self"));
        addPatient(db(), 7, QStringLiteral("MARY O'NEIL"));
        addPatient(db(), 8, QStringLiteral("OTHER"));
        for (int v = 1; v <= 12; ++v) {
            // The platelet parameter is added to the catalogue just before visit 7's invoice is
            // made, so only visits 7 to 12 carry a platelet line. Those lines are then filled with
            // 200 plus the visit number, giving 207 to 212.
            if (v == 7)
                db().exec(
                    QStringLiteral("INSERT INTO TDes (CODE, HSNO, DSNO, DES, UNIT, RESULT, "
                                   "DPNO, Range) VALUES ('CBC', 1, 3, 'Platelets', "
                                   "'10^9/L', NULL, 3, '150-400')"));
            QList<OrderedTest> tests{{QStringLiteral("CBC")}};
            // Only even visits order glucose. Its result is 90 plus the visit number (92, 94 up to
            // 102), so the odd visits' glucose cells stay empty.
            if (v % 2 == 0) tests << OrderedTest{QStringLiteral("AGLU")};
            addInvoice(db(), v, 7, 1, date(v), tests);
            set(v, 1, QString::fromLatin1(kHb[v - 1]));
            set(v, 2, QString::number(v));
            if (v >= 7) set(v, 3, QString::number(200 + v));
            if (v % 2 == 0)
                db().exec(QStringLiteral("UPDATE LabTest SET Result=? WHERE Invno=? AND "
                                         "Code='AGLU'"),
                          {QString::number(90 + v), v});
        }
        // Visit 12's haemoglobin gets a flag and a delta mark. The cell text appends them, giving
        // "8.1 L D".
        db().exec(
            QStringLiteral("UPDATE LabTest SET Flag='L', Delta='D' WHERE Invno=12 AND "
                           "Code='CBC' AND DSNO=1"));
        // Another patient's visit and a cancelled visit are never columns.
        addInvoice(db(), 13, 8, 1, date(12), {{QStringLiteral("CBC")}});
        set(13, 1, QStringLiteral("99"));
        // Patient 7's own visit on visit 12's date, with haemoglobin 77. It is cancelled just
        // below, so it must not become a thirteenth column.
        addInvoice(db(), 14, 7, 1, date(12), {{QStringLiteral("CBC")}});
        set(14, 1, QStringLiteral("77"));
        db().exec(QStringLiteral("UPDATE Lab SET CNCL=1 WHERE InvNo=14"));
    }
    Database& db() { return tdb_->db(); }
    static QDate date(int visit) { return kFirst.addMonths(visit - 1); }
    // Writes one CBC parameter of an invoice: dsno 1 is haemoglobin, 2 is white cells and 3 is
    // platelets.
    void set(long long invNo, int dsno, const QString& value) {
        db().exec(QStringLiteral("UPDATE LabTest SET Result=? WHERE Invno=? AND Code='CBC' AND "
                                 "DSNO=?"),
                  {value, invNo, dsno});
    }
    static QStringList cells(const CumulativeRow& r) {
        QStringList out;
        // A missing cell becomes an empty string, so a visit with no result still holds its place
        // in the list.
        for (const auto& c : r.cells) out << (c ? c->text() : QString());
        return out;
    }

    std::unique_ptr<TestDatabase> tdb_;
};

TEST_P(CumulativeTest, TwelveVisitsWithAParameterAddedLaterKeepEveryResultInItsColumn) {
    // Columns run newest first: column 0 is invoice 12 and column 11 is invoice 1. Cancelled
    // invoice 14 and patient 8's invoice 13 do not appear.
    const CumulativeData d = Cumulative::load(db(), 7, kFirst, date(12));
    EXPECT_EQ(d.name, QStringLiteral("MARY O'NEIL"));
    ASSERT_EQ(d.visits.size(), 12);
    for (int c = 0; c < 12; ++c) {
        EXPECT_EQ(d.visits[c].invNo, 12 - c);
        EXPECT_EQ(d.visits[c].date, date(12 - c));
    }
    ASSERT_EQ(d.rows.size(), 4);
    QStringList order;
    for (const CumulativeRow& r : d.rows) order << r.des;
    EXPECT_EQ(order, (QStringList{"Haemoglobin", "White cells", "Platelets", "Glucose"}));

    // Row 0 is haemoglobin: kHb read backwards, with the marks on the newest value.
    EXPECT_EQ(cells(d.rows[0]), (QStringList{"8.1 L D", "13.8", "13.6", "13.1", "13.5", "12.9",
                                             "13.3", "12.7", "13.0", "11.8", "12.4", "12.1"}));
    // Platelets from the seventh visit on: the six older columns stay empty.
    EXPECT_EQ(cells(d.rows[2]),
              (QStringList{"212", "211", "210", "209", "208", "207", "", "", "", "", "", ""}));
    EXPECT_EQ(cells(d.rows[3]),
              (QStringList{"102", "", "100", "", "98", "", "96", "", "94", "", "92", ""}));
    EXPECT_EQ(d.rows[2].unitAndRange(), QStringLiteral("10^9/L  150-400"));
    // The trend keeps only the results that are present, oldest first, so the six empty platelet
    // columns add nothing.
    EXPECT_EQ(d.rows[2].trend(), (QList<double>{207, 208, 209, 210, 211, 212}));

    // A narrower range leaves the older visits out.
    const CumulativeData recent = Cumulative::load(db(), 7, date(9), date(12));
    EXPECT_EQ(recent.visits.size(), 4);
    EXPECT_EQ(cells(recent.rows[2]), (QStringList{"212", "211", "210", "209"}));
    // Patient 9 has no visits, so there are no columns.
    EXPECT_TRUE(Cumulative::load(db(), 9, kFirst, date(12)).visits.isEmpty());
}

TEST_P(CumulativeTest, TheCurrentRangeIsTheRowThatFitsThePatientNow) {
    // A stored range row for haemoglobin (CBC, header 1, parameter 1). The haemoglobin row must
    // show exactly what Ranges::describe gives for it. White cells have no range, so their row's
    // range stays empty.
    Ranges::RangeRow row;
    row.code = QStringLiteral("CBC");
    row.hsno = 1;
    row.dsno = 1;
    row.low = 12.0;
    row.high = 15.5;
    row.rangeText = QStringLiteral("12.0 - 15.5");
    ASSERT_EQ(RangeStore(db()).save(row), QString());
    const CumulativeData d = Cumulative::load(db(), 7, kFirst, date(12));
    EXPECT_EQ(d.rows[0].range, Ranges::describe(row));
    EXPECT_EQ(d.rows[1].range, QString());
}

TEST_P(CumulativeTest, PrintsEightVisitsPerPageWidthWithTrendsAndPagesNumberedThrough) {
    const CumulativeData d = Cumulative::load(db(), 7, kFirst, date(12));
    // A page width holds eight visits, so twelve columns make two pages: invoices 12 to 5 on the
    // first, 4 to 1 on the second.
    report::Report layout = report::loadLayout(QStringLiteral("rptCumulative"));
    Settings settings(db());
    settings.set(Settings::LabName, Settings::Field::Valu1,
                 QStringLiteral("CITY CLINICAL LABORATORY"));
    settings.set(Settings::LabAddress, Settings::Field::Valu1, QStringLiteral("12 Hospital Road"));
    settings.set(Settings::Contacts, Settings::Field::Valu1, QStringLiteral("Phone 555 0100"));
    QTemporaryDir home;
    // Fills the heading section from the lab settings just stored; the first page must show the
    // lab name.
    FillLabHeading(db(), Paths::under(home.path()), layout, QStringLiteral("Section4"));
    report::RenderOptions options;
    // A fixed today keeps the rendered text the same on any day the test runs.
    options.today = QDate(2026, 12, 13);
    const report::RenderedReport doc = Cumulative::renderReport(layout, d, options);
    ASSERT_EQ(doc.pageCount(), 2);
    const QStringList first = doc.texts(0);
    const QStringList second = doc.texts(1);
    // Visit 12's date, 5 December 2026, in the page's short form.
    EXPECT_TRUE(first.contains(QStringLiteral("05-Dec-26")));
    EXPECT_TRUE(first.contains(QStringLiteral("Inv 5")));
    EXPECT_FALSE(first.contains(QStringLiteral("Inv 4")));
    EXPECT_TRUE(second.contains(QStringLiteral("Inv 4")));
    EXPECT_TRUE(second.contains(QStringLiteral("Inv 1")));
    EXPECT_TRUE(first.contains(QStringLiteral("8.1 L D")));
    EXPECT_TRUE(first.contains(QStringLiteral("Page 1 of 2")));
    EXPECT_TRUE(first.contains(QStringLiteral("CITY CLINICAL LABORATORY")));
    EXPECT_TRUE(second.contains(QStringLiteral("Page 2 of 2")));
    // Each numeric row has its trend on both pages; the platelet row sits in its own place.
    EXPECT_EQ(doc.find(0, QStringLiteral("imgTrend")).size(), 4);
    EXPECT_EQ(doc.find(1, QStringLiteral("imgTrend")).size(), 4);
    const auto names = doc.find(1, QStringLiteral("txtDes"));
    const auto v1 = doc.find(1, QStringLiteral("txtV1"));
    ASSERT_EQ(names.size(), 4);
    ASSERT_EQ(v1.size(), 4);
    EXPECT_EQ(names[2]->text, QStringLiteral("Platelets"));
    // On page 2 the first visit column is invoice 4. Its haemoglobin is 13.0 and its platelet cell
    // is empty, while the platelet name still sits third.
    EXPECT_EQ(v1[2]->text, QString());  // visit 4 had no platelet count
    EXPECT_EQ(v1[0]->text, QStringLiteral("13.0"));

    // Saves page 1 as cumulative.png in the folder named by CLINLAB_CUMULATIVE_PNG, and only when
    // that variable is set.
    if (const QByteArray dir = qgetenv("CLINLAB_CUMULATIVE_PNG"); !dir.isEmpty())
        report::pageImage(doc, 0, 110)
            .save(QDir(QString::fromLocal8Bit(dir)).filePath(QStringLiteral("cumulative.png")));
}

// Runs every test above once for each backend from testBackends.
INSTANTIATE_TEST_SUITE_P(Backends, CumulativeTest, ::testing::ValuesIn(testBackends()),
                         BackendParamName());

}  // namespace
