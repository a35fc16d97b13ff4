/*
 * Runs Catalogue, the store of tests in TMain, their headings in THeading, their parameters in
 * TDes and the report headings, against every backend from testBackends(). Each parameterized test
 * gets a fresh TestDatabase from the fixture and seeds rows with the builder helpers. It then
 * calls Catalogue and checks the tables directly with CountRecords or plain SELECTs, so each
 * result is read from storage and not from Catalogue's own view. The last test needs no database
 * and checks Catalogue::numericValue on its own.
 */
#include <gtest/gtest.h>

#include "catalogue/Catalogue.h"
#include "db/Helpers.h"
#include "tests/fixtures/Builders.h"
#include "tests/fixtures/TestDatabase.h"

namespace {

// The backend kind is the test parameter. Members are built in declaration order, so tdb must come
// before db, which refers into it, and db before cat, which is built on db; reordering them would
// bind to an unbuilt TestDatabase.
class CatalogueTest : public ::testing::TestWithParam<Dialect::Kind> {
  protected:
    CatalogueTest() : tdb(GetParam()), db(tdb.db()), cat(db) {}

    // Counts the rows of the table whose CODE equals the code, which is passed as a bound value
    // rather than spliced into the SQL.
    long long count(const QString& table, const QString& code) {
        return CountRecords(db, table, QStringLiteral("CODE=?"), {code});
    }

    TestDatabase tdb;
    Database& db;
    Catalogue cat;
};

// A single-line test writes one row each to TMain, THeading and TDes, and the heading and the
// parameter both carry the test's name.
TEST_P(CatalogueTest, SingleLineTestIsOneTestOneHeadingOneParameterAndResavingUpdates) {
    addSimpleTest(db, QStringLiteral("CBC"), QStringLiteral("Blood count"), 300, 3);
    // The fields go, in order, as code, name, unit, result, range, price, type and report heading,
    // as the second save and the loaded values below show. CBC was seeded first and holds serial
    // 1, so X gets serial 2.
    const long long sno = cat.saveSingleLineTest(
        {QStringLiteral("X"), QStringLiteral("Xylose"), {}, {}, {}, 0, QStringLiteral("C"), 3});
    EXPECT_EQ(sno, 2);
    QSqlQuery q = db.query(QStringLiteral(
        "SELECT THeading.HSNO, THeading.HPNo, THeading.HEADING, TDes.DSNO, TDes.DPNO, TDes.DES, "
        "TDes.Range, TDes.UNIT, TDes.RESULT FROM THeading JOIN TDes ON TDes.CODE=THeading.CODE "
        "WHERE THeading.CODE='X'"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 1);
    EXPECT_EQ(q.value(1).toInt(), 1);
    EXPECT_EQ(q.value(2).toString(), "Xylose");
    EXPECT_EQ(q.value(3).toInt(), 1);
    EXPECT_EQ(q.value(4).toInt(), 1);
    EXPECT_EQ(q.value(5).toString(), "Xylose");
    // An empty range is stored as a single point, while an empty unit and an empty result are
    // stored as empty text.
    EXPECT_EQ(q.value(6).toString(), ".");
    EXPECT_EQ(q.value(7).toString(), "");
    EXPECT_EQ(q.value(8).toString(), "");
    EXPECT_FALSE(q.next());

    // Saving again (a quote in the name is data) updates and adds nothing.
    EXPECT_EQ(cat.saveSingleLineTest({QStringLiteral("x"), QStringLiteral("Xylose d'Or"),
                                      QStringLiteral("mg"), QStringLiteral("Nil"),
                                      QStringLiteral("0 - 5"), 150, QStringLiteral("D"), 3}),
              2);
    // The save used the lower-case code "x", yet each table still holds one row for "X", so the
    // code is matched without regard to case.
    EXPECT_EQ(count(QStringLiteral("TMain"), "X"), 1);
    EXPECT_EQ(count(QStringLiteral("THeading"), "X"), 1);
    EXPECT_EQ(count(QStringLiteral("TDes"), "X"), 1);
    SingleLineTest t;
    long long loadedSno = 0;
    // Returns the number of parameter rows and fills the test and its serial number through the
    // reference arguments.
    ASSERT_EQ(cat.singleLineRows(QStringLiteral("X"), t, loadedSno), 1);
    EXPECT_EQ(loadedSno, 2);
    EXPECT_EQ(t.name, "Xylose d'Or");
    EXPECT_EQ(t.unit, "mg");
    EXPECT_EQ(t.result, "Nil");
    EXPECT_EQ(t.range, "0 - 5");
    EXPECT_EQ(t.pop, "D");
    EXPECT_DOUBLE_EQ(t.price, 150);
}

// Report heading 999 does not exist, so both kinds of save throw DbError. The counts below show
// that no TMain or THeading row outlives the failure.
TEST_P(CatalogueTest, SaveWithUnknownReportHeadingWritesNothing) {
    EXPECT_THROW(cat.saveTest({0, QStringLiteral("NEW"), QStringLiteral("New"), 10,
                               QStringLiteral("A"), 999}),
                 DbError);
    EXPECT_THROW(cat.saveSingleLineTest({QStringLiteral("ONE"),
                                         QStringLiteral("One"),
                                         {},
                                         {},
                                         {},
                                         0,
                                         QStringLiteral("C"),
                                         999}),
                 DbError);
    // "1=1" as the condition counts every row of the table.
    EXPECT_EQ(CountRecords(db, QStringLiteral("TMain"), QStringLiteral("1=1")), 0);
    EXPECT_EQ(CountRecords(db, QStringLiteral("THeading"), QStringLiteral("1=1")), 0);
}

// Deleting an unused test removes its rows from all three tables and leaves the other test's rows
// alone. testInUse also matches the code without regard to case, since "rft" finds RFT.
TEST_P(CatalogueTest, DeletedTestTakesItsHeadingsAndParametersAlong) {
    addSimpleTest(db, QStringLiteral("LFT"), QStringLiteral("Liver"), 500, 4);
    addSimpleTest(db, QStringLiteral("RFT"), QStringLiteral("Renal"), 400, 2);
    addPatient(db, 1, QStringLiteral("A"));
    addDoctor(db, 1, QStringLiteral("D"));
    // An invoice that bills RFT at 400 is what puts RFT in use and leaves LFT unused.
    addInvoice(db, 1, 1, 1, QDate(2026, 12, 1), {{QStringLiteral("RFT"), 400}});

    EXPECT_FALSE(cat.testInUse(QStringLiteral("LFT")));
    EXPECT_TRUE(cat.testInUse(QStringLiteral("rft")));
    EXPECT_TRUE(cat.deleteTest(QStringLiteral("LFT")));
    EXPECT_EQ(count(QStringLiteral("TMain"), "LFT"), 0);
    EXPECT_EQ(count(QStringLiteral("THeading"), "LFT"), 0);
    EXPECT_EQ(count(QStringLiteral("TDes"), "LFT"), 0);
    EXPECT_EQ(count(QStringLiteral("TDes"), "RFT"), 2);

    // A new test under the old code starts empty.
    cat.saveTest(
        {0, QStringLiteral("LFT"), QStringLiteral("Liver again"), 0, QStringLiteral("A"), 3});
    // The new LFT shows no headings, so the delete left no THeading rows that the reused code
    // could pick up.
    EXPECT_TRUE(cat.headings(QStringLiteral("LFT")).isEmpty());
}

// The window asks before deleting; another workstation can invoice the test (or file a test
// under the department) meanwhile. The delete itself must refuse, or the keys cascade through
// the invoice.
TEST_P(CatalogueTest, DeletesRefuseWhileAnInvoiceUsesTheTestOrItsDepartment) {
    // The report heading id that the builder gave RFT, used below for the department delete.
    addSimpleTest(db, QStringLiteral("RFT"), QStringLiteral("Renal"), 400, 2);
    const long long hid = cat.findTest(QStringLiteral("RFT"))->hid;
    addPatient(db, 1, QStringLiteral("A"));
    addDoctor(db, 1, QStringLiteral("D"));
    addInvoice(db, 1, 1, 1, QDate(2026, 12, 1), {{QStringLiteral("RFT"), 400}});
    // Takes a snapshot of the invoice's rows and of RFT's catalogue rows. Comparing one snapshot
    // before and one after shows that the refused deletes touched nothing.
    const auto invoiceRows = [&] {
        return QList<long long>{
            CountRecords(db, QStringLiteral("LabTest"), QStringLiteral("Invno=1")),
            CountRecords(db, QStringLiteral("LabTestRate"), QStringLiteral("InvNo=1")),
            CountRecords(db, QStringLiteral("TestSpecimen"), QStringLiteral("InvNo=1")),
            count(QStringLiteral("TMain"), "RFT"),
            count(QStringLiteral("THeading"), "RFT"),
            count(QStringLiteral("TDes"), "RFT")};
    };
    const QList<long long> before = invoiceRows();
    // The counts are what the builders write for one invoice billing one two-parameter test.
    ASSERT_EQ(before, (QList<long long>{2, 1, 1, 1, 1, 2}));

    // Both deletes report refusal by returning false, not by throwing.
    EXPECT_FALSE(cat.deleteTest(QStringLiteral("RFT")));
    EXPECT_FALSE(cat.deleteReportHeading(hid));
    EXPECT_EQ(invoiceRows(), before);
    EXPECT_TRUE(cat.reportHeadingExists(hid));
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT BillT FROM Lab WHERE InvNo=1")).toDouble(), 400);

    // An empty department goes.
    const long long empty = hid == 5 ? 6 : 5;
    EXPECT_TRUE(cat.deleteReportHeading(empty));
    EXPECT_FALSE(cat.reportHeadingExists(empty));
}

// storeHeading takes the row by reference and its second argument as the position. It writes the
// assigned serial (hsno) and position (hpno) back into the row, which the checks read.
TEST_P(CatalogueTest, StoredGridRowsAreNumberedInsideTheirTestAndHeading) {
    cat.saveTest({0, QStringLiteral("T"), QStringLiteral("Test"), 0, QStringLiteral("A"), 3});
    HeadingRow first{QStringLiteral("T"), 0, QStringLiteral("First"), 0};
    cat.storeHeading(first, 1);
    HeadingRow second{QStringLiteral("T"), 0, QStringLiteral("Second"), 0};
    cat.storeHeading(second, 2);
    EXPECT_EQ(first.hsno, 1);
    EXPECT_EQ(second.hsno, 2);
    EXPECT_EQ(second.hpno, 2);

    // Storing a numbered row again updates it.
    second.heading = QStringLiteral("Second's");
    // The row already carries hsno 2 from the first store, so this store updates that row. The
    // count stays at two headings.
    cat.storeHeading(second, 2);
    const QList<HeadingRow> hs = cat.headings(QStringLiteral("T"));
    ASSERT_EQ(hs.size(), 2);
    EXPECT_EQ(hs.at(1).heading, "Second's");

    // The second field is the owning heading's serial. Parameter serials count inside each test
    // and heading, so "other", under heading 1, gets dsno 1 even though heading 2 already has
    // serials 1 and 2.
    ParameterRow a{QStringLiteral("T"), 2, 0, QStringLiteral("A"), {}, {}, {}, 0};
    ParameterRow b{QStringLiteral("T"), 2, 0, QStringLiteral("B"), {}, {}, {}, 0};
    ParameterRow other{QStringLiteral("T"), 1, 0, QStringLiteral("Other"), {}, {}, {}, 0};
    cat.storeParameter(a, 1);
    cat.storeParameter(b, 2);
    cat.storeParameter(other, 1);
    EXPECT_EQ(a.dsno, 1);
    EXPECT_EQ(b.dsno, 2);
    EXPECT_EQ(b.dpno, 2);
    EXPECT_EQ(other.dsno, 1);

    // Exchanges positions 1 and 2 inside heading 2 of T. parameters() lists by position, so B now
    // comes first.
    cat.swapParameterPositions(QStringLiteral("T"), 2, 1, 2);
    const QList<ParameterRow> ps = cat.parameters(QStringLiteral("T"), 2);
    ASSERT_EQ(ps.size(), 2);
    EXPECT_EQ(ps.at(0).des, "B");
    EXPECT_EQ(ps.at(1).des, "A");
    // headings() also lists by position, so after the exchange the renamed second heading comes
    // first.
    cat.swapHeadingPositions(QStringLiteral("T"), 1, 2);
    EXPECT_EQ(cat.headings(QStringLiteral("T")).at(0).heading, "Second's");
}

// The lowest unused id from 1 to 100 is returned, and 0 when all are taken. With 1 to 8 present
// that is 9; after deleting 4 the gap at 4 wins over 9.
TEST_P(CatalogueTest, LowestFreeReportHeadingFillsGapsUpToAHundred) {
    // The schema brings headings 1 to 8.
    EXPECT_EQ(cat.lowestFreeReportHeading(), 9);
    cat.deleteReportHeading(4);
    EXPECT_EQ(cat.lowestFreeReportHeading(), 4);
    // Fills every gap from 4 through 100, which leaves no free id.
    for (long long hid = 4; hid <= 100; ++hid)
        if (!cat.reportHeadingExists(hid)) cat.saveReportHeading(hid, QStringLiteral("H"));
    EXPECT_EQ(cat.lowestFreeReportHeading(), 0);

    // Saving an existing id renames that heading, and the apostrophe is stored as data.
    cat.saveReportHeading(100, QStringLiteral("Patient's own"));
    EXPECT_EQ(cat.reportHeadingName(100), "Patient's own");
    cat.saveTest({0, QStringLiteral("T"), QStringLiteral("Test"), 0, QStringLiteral("A"), 100});
    EXPECT_TRUE(cat.reportHeadingInUse(100));
    EXPECT_EQ(cat.findTest(QStringLiteral("T"))->hid, 100);
}

// Each test is seeded with an order number (MSNO) equal to its serial. The swap gives each of the
// two tests the other's order number, so SNO 1 ends with MSNO 2.
TEST_P(CatalogueTest, TestOrderAndPricesAreWrittenByTest) {
    addSimpleTest(db, QStringLiteral("A1"), QStringLiteral("Alpha"), 100);
    addSimpleTest(db, QStringLiteral("B1"), QStringLiteral("Beta"), 200);
    cat.swapTestOrder(1, 1, 2, 2);
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT MSNO FROM TMain WHERE SNO=1")).toInt(), 2);
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT MSNO FROM TMain WHERE SNO=2")).toInt(), 1);
    // The code is matched without regard to case. The first value sets Price and the second sets
    // MrktPr.
    cat.updatePrices(QStringLiteral("b1"), 250, 12.5);
    QSqlQuery q = db.query(QStringLiteral("SELECT Price, MrktPr FROM TMain WHERE CODE='B1'"));
    ASSERT_TRUE(q.next());
    EXPECT_DOUBLE_EQ(q.value(0).toDouble(), 250);
    EXPECT_DOUBLE_EQ(q.value(1).toDouble(), 12.5);
    // Ends the open query before the next statements run on the same connection.
    q.finish();
    // The two "no value" forms act differently: std::nullopt leaves Price as it was, while an
    // invalid QVariant writes NULL into MrktPr.
    cat.updatePrices(QStringLiteral("B1"), std::nullopt, QVariant());
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT Price FROM TMain WHERE CODE='B1'")).toInt(), 250);
    EXPECT_TRUE(db.scalar(QStringLiteral("SELECT MrktPr FROM TMain WHERE CODE='B1'")).isNull());
}

// Runs every TEST_P above once for each backend, with the test names taken from BackendParamName.
INSTANTIATE_TEST_SUITE_P(Backends, CatalogueTest, ::testing::ValuesIn(testBackends()),
                         BackendParamName());

// numericValue skips leading spaces and reads as far as the text forms a number. Empty or
// non-numeric text gives 0, so "12.5x" gives 12.5 and "1.2.3" stops at the second point and gives
// 1.2.
TEST(CatalogueValue, NumericValueReadsTheLeadingNumber) {
    const struct {
        const char* text;
        double value;
    } cases[] = {{"", 0},    {"250", 250}, {" 12.5", 12.5}, {"12.5x", 12.5},
                 {"abc", 0}, {".5", 0.5},  {"7.", 7},       {"1.2.3", 1.2}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(Catalogue::numericValue(QString::fromLatin1(c.text)), c.value) << c.text;
}

}  // namespace
