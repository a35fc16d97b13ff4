/*
 * Checks the schema made for a new database on each back end. It covers the settings rows read
 * through Settings, the report headings, the column order of tables and views, the keys that
 * cascade deletes and code changes, the rows the views join, the formatted dates of the heading
 * view, and recreating views. buildVisits adds a small set of patients, doctors, tests and
 * invoices that several tests query. The count and resultColumns helpers in the anonymous
 * namespace read a number or the column labels through the same Database calls.
 */
#include <gtest/gtest.h>

#include <QSqlRecord>

#include "db/Database.h"
#include "db/Schema.h"
#include "db/Settings.h"
#include "tests/fixtures/Builders.h"
#include "tests/fixtures/TestDatabase.h"

namespace {

// Returns the first value as a long long; a statement that yields no value reads as 0.
long long count(Database& db, const QString& sql, const QVariantList& values = {}) {
    return db.scalar(sql, values).toLongLong();
}

// Column names as a window sees them; PostgreSQL folds case, so names compare case-blind.
QStringList resultColumns(Database& db, const QString& view) {
    // WHERE 1=0 returns no rows but still carries the view's column names. The view name is put
    // into the statement text directly.
    QSqlQuery q = db.query(QStringLiteral("SELECT * FROM %1 WHERE 1=0").arg(view));
    QStringList names;
    const QSqlRecord rec = q.record();
    for (int i = 0; i < rec.count(); ++i)
        names << Database::columnLabel(rec.fieldName(i)).toLower();
    return names;
}

// Two tests, two doctors, two patients; invoice 1 complete, invoice 2 without specimen rows,
// invoice 3 whose doctor row is missing.
void buildVisits(Database& db) {
    // CBC's three lines and LFT's two give the five rows per invoice 1 checked in the view tests.
    addSimpleTest(db, QStringLiteral("CBC"), QStringLiteral("Blood Count"), 300, 3);
    addSimpleTest(db, QStringLiteral("LFT"), QStringLiteral("Liver Function"), 500, 2);
    addPatient(db, 1, QStringLiteral("ALI"));
    addPatient(db, 2, QStringLiteral("SARA"));
    addDoctor(db, 1, QStringLiteral("DR KHAN"), QStringLiteral("DK"));
    // LFT is discounted by 50 on invoice 1, which gives the NetRate of 450 checked later.
    addInvoice(db, 1, 1, 1, QDate(2025, 1, 6),
               {{QStringLiteral("CBC"), 300, 0, QStringLiteral("Blood")},
                {QStringLiteral("LFT"), 500, 50, QStringLiteral("Serum")}});
    addInvoice(db, 2, 2, 1, QDate(2025, 1, 6), {{QStringLiteral("CBC"), 300, 0}});
    // Removes invoice 2's specimen rows, which makes the outer and inner joins differ.
    db.exec(QStringLiteral("DELETE FROM TestSpecimen WHERE InvNo=2"));
    // Doctor 99 does not exist, so invoice 3 drops out of the views that join doctors.
    addInvoice(db, 3, 2, 99, QDate(2025, 1, 7), {{QStringLiteral("LFT"), 500, 0}});
}

}  // namespace

class SchemaTest : public ::testing::TestWithParam<Dialect::Kind> {};

TEST_P(SchemaTest, NewDatabaseHasSettingsRowsAndDepartments) {
    TestDatabase tdb(GetParam());
    Database& db = tdb.db();
    // All 16 settings rows exist, each with NBR equal to SNO.
    EXPECT_EQ(count(db, QStringLiteral(
                            "SELECT count(*) FROM Info WHERE NBR BETWEEN 1 AND 16 AND NBR=SNO")),
              16);
    Settings s(db);
    // The schema version is stored in the Valu2 field of its settings row.
    EXPECT_EQ(s.number(Settings::SchemaVersion, Settings::Field::Valu2), Schema::kCurrentVersion);
    EXPECT_EQ(s.text(Settings::ReceiptCopies), QStringLiteral("1"));
    EXPECT_EQ(s.text(Settings::HeadingHeight), QStringLiteral("1200"));
    EXPECT_EQ(s.text(Settings::PrintReceiptDirectly), QStringLiteral("0"));
    EXPECT_EQ(s.text(Settings::ReceiptSize), QStringLiteral("0"));
    EXPECT_EQ(s.number(Settings::ReceiptSize, Settings::Field::Valu2), 0);
    // Missing rows and values read as "" and 0, never as an error.
    EXPECT_EQ(s.text(77), QString());
    EXPECT_EQ(s.number(77), 0);
    EXPECT_EQ(s.number(10), 0);
    // set on a missing row returns false instead of adding the row.
    EXPECT_FALSE(s.set(77, Settings::Field::Valu1, 5));
    // Text with an apostrophe is stored and read back unchanged.
    EXPECT_TRUE(s.set(Settings::LabName, Settings::Field::Valu1, QStringLiteral("St. Mary's Lab")));
    EXPECT_EQ(s.text(Settings::LabName), QStringLiteral("St. Mary's Lab"));

    // Eight report headings are seeded.
    EXPECT_EQ(count(db, QStringLiteral("SELECT count(*) FROM TestRepHeading")), 8);
    EXPECT_EQ(
        db.scalar(QStringLiteral("SELECT HeadName FROM TestRepHeading WHERE HID=6")).toString(),
        QStringLiteral("SPECIAL CHEMISTRY"));
    EXPECT_EQ(
        db.scalar(QStringLiteral("SELECT HeadName FROM TestRepHeading WHERE HID=8")).toString(),
        QStringLiteral("SPUTUM For AFB"));
}

TEST_P(SchemaTest, TablesAndViewsKeepTheirColumnOrder) {
    TestDatabase tdb(GetParam());
    Database& db = tdb.db();
    // Lowers every name so the comparison ignores PostgreSQL's folding of unquoted names.
    const auto lower = [](QStringList l) {
        for (QString& s : l) s = s.toLower();
        return l;
    };
    EXPECT_EQ(lower(db.columnsOf(QStringLiteral("Patient"))),
              lower({"PID", "Name", "RefTag", "RefName", "Gender", "Age", "Contact", "Address",
                     "RDate"}));
    EXPECT_EQ(lower(db.columnsOf(QStringLiteral("Doctor"))),
              lower({"DID", "DName", "Address", "Contact", "ACode"}));
    EXPECT_EQ(lower(db.columnsOf(QStringLiteral("TestSpecimen"))),
              lower({"InvNo", "Code", "Specimen"}));
    EXPECT_EQ(resultColumns(db, QStringLiteral("QLabMainH")),
              lower({"PID",     "Name",    "RefTag", "RefName", "Gender", "Age",    "Contact",
                     "Address", "RgDate",  "RDate",  "InvNo",   "Dat",    "DelDat", "BillT",
                     "Disc",    "Rec",     "Bal",    "EDT",     "DID",    "DName",  "Token",
                     "CNCL",    "EdtLock", "Result", "Note"}));
    EXPECT_EQ(resultColumns(db, QStringLiteral("QTestInvGroup")),
              lower({"InvNo", "Dat", "Code", "NAME", "EDT", "RType", "POP", "Price", "MrktPr",
                     "Specimen", "HSNO", "DSNO", "TSNO", "Result", "Rate", "Disc", "NetRate"}));
    const QStringList main = resultColumns(db, QStringLiteral("QLabMain"));
    // QLabMain has 27 columns; the eighth is paddress and the eleventh is specimen.
    ASSERT_EQ(main.size(), 27);
    EXPECT_EQ(main.at(7), QStringLiteral("paddress"));
    EXPECT_EQ(main.at(10), QStringLiteral("specimen"));
    // Each ends with the frozen flag and range of the result line.
    const QStringList withRange = resultColumns(db, QStringLiteral("QLabTest"));
    // QLabTest has 41 columns, and its last four start at index 37.
    ASSERT_EQ(withRange.size(), 41);
    EXPECT_EQ(withRange.mid(37), lower({"Range", "MSNO", "Flag", "RangeUsed"}));
    // QLabTestWOR has two columns fewer than QLabTest.
    EXPECT_EQ(resultColumns(db, QStringLiteral("QLabTestWOR")).size(), 39);
    for (const QString& view : Schema::viewNames())
        EXPECT_TRUE(db.viewExists(view)) << view.toStdString();
}

TEST_P(SchemaTest, CascadesFollowInvoiceAndTestCode) {
    TestDatabase tdb(GetParam());
    Database& db = tdb.db();
    buildVisits(db);
    // Invoice 1 starts with two rate rows, one per test.
    ASSERT_EQ(count(db, QStringLiteral("SELECT count(*) FROM LabTestRate WHERE Invno=1")), 2);

    // Deleting the invoice removes its rate rows and its specimen rows.
    db.exec(QStringLiteral("DELETE FROM Lab WHERE InvNo=1"));
    EXPECT_EQ(count(db, QStringLiteral("SELECT count(*) FROM LabTestRate WHERE Invno=1")), 0);
    EXPECT_EQ(count(db, QStringLiteral("SELECT count(*) FROM TestSpecimen WHERE InvNo=1")), 0);

    // Renaming the code carries into invoice 3's LFT rate row and its specimen row, the only ones
    // left after invoice 1 was deleted.
    db.exec(QStringLiteral("UPDATE TMain SET CODE='LFT2' WHERE CODE='LFT'"));
    EXPECT_EQ(count(db, QStringLiteral("SELECT count(*) FROM LabTestRate WHERE Code='LFT2'")), 1);
    EXPECT_EQ(count(db, QStringLiteral("SELECT count(*) FROM TestSpecimen WHERE Code='LFT2'")), 1);
    // A key that names no invoice is refused.
    EXPECT_THROW(db.exec(QStringLiteral("INSERT INTO TestSpecimen VALUES (999, 'CBC', 'Blood')")),
                 DbError);
}

TEST_P(SchemaTest, ViewsJoinAsTheWindowsExpect) {
    TestDatabase tdb(GetParam());
    Database& db = tdb.db();
    buildVisits(db);
    // Invoice 2 has no specimen row: kept by the outer join, dropped by the inner ones.
    EXPECT_GT(count(db, QStringLiteral("SELECT count(*) FROM QTestInvGroup WHERE InvNo=2")), 0);
    // QLabMain and QLabTest join specimens with inner joins, so invoice 2 is absent from both.
    EXPECT_EQ(count(db, QStringLiteral("SELECT count(*) FROM QLabMain WHERE InvNo=2")), 0);
    EXPECT_EQ(count(db, QStringLiteral("SELECT count(*) FROM QLabTest WHERE InvNo=2")), 0);
    // Invoice 3's doctor row is missing: absent from every doctor-joined view.
    for (const char* view : {"QLabMainH", "QLabMain", "QLabTest", "QLabTestWOR"})
        EXPECT_EQ(
            count(db,
                  QStringLiteral("SELECT count(*) FROM %1 WHERE InvNo=3").arg(QLatin1String(view))),
            0)
            << view;
    // Five rows for invoice 1: three CBC lines plus two LFT lines.
    EXPECT_EQ(count(db, QStringLiteral("SELECT count(*) FROM QLabTest WHERE InvNo=1")), 5);
    // One row per parameter, with rate per test and the readable report type.
    EXPECT_EQ(count(db, QStringLiteral("SELECT count(*) FROM QTestInvGroup WHERE InvNo=1")), 5);
    EXPECT_EQ(
        db.scalar(QStringLiteral("SELECT RType FROM QTestInvGroup WHERE InvNo=1 AND Code='CBC'"))
            .toString(),
        QStringLiteral("Single Page"));
    // 500 less the discount of 50 gives 450.
    EXPECT_EQ(
        db.scalar(QStringLiteral("SELECT NetRate FROM QTestInvGroup WHERE InvNo=1 AND Code='LFT'"))
            .toInt(),
        450);
    EXPECT_EQ(count(db, QStringLiteral("SELECT count(*) FROM QJointRep WHERE Invno=1")), 5);
    EXPECT_EQ(count(db, QStringLiteral("SELECT count(*) FROM QTestMain WHERE CODE='CBC'")), 3);
    // The code is matched case-blind, so 'cbc' finds CBC's three rows.
    EXPECT_EQ(count(db, QStringLiteral("SELECT count(*) FROM QTestGroup WHERE CODE='cbc'")), 3);
}

TEST_P(SchemaTest, FormattedDatesOfTheHeadingView) {
    TestDatabase tdb(GetParam());
    Database& db = tdb.db();
    buildVisits(db);
    // Gives invoice 1 a delivery date of 1 Mar 2025 to check its formatting.
    db.exec(QStringLiteral("UPDATE Lab SET DelDat=? WHERE InvNo=1"),
            {QDateTime(QDate(2025, 3, 1), QTime(9, 30))});
    QSqlQuery q =
        db.query(QStringLiteral("SELECT RgDate, DelDat, Dat FROM QLabMainH WHERE InvNo=1"));
    ASSERT_TRUE(q.next());
    // The registration date is formatted as weekday, short month, two-digit day and year.
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("Monday, Jan 06, 2025"));
    EXPECT_EQ(q.value(1).toString(), QStringLiteral("Saturday, Mar 01, 2025"));
    // Dat itself keeps its date type.
    EXPECT_EQ(q.value(2).toDate(), QDate(2025, 1, 6));
    // Dates bound as dates select by day.
    EXPECT_EQ(
        count(db, QStringLiteral("SELECT count(*) FROM Lab WHERE Dat=?"), {QDate(2025, 1, 6)}), 2);
    // Both invoices on 6 Jan fall before 7 Jan.
    EXPECT_EQ(
        count(db, QStringLiteral("SELECT count(*) FROM Lab WHERE Dat<?"), {QDate(2025, 1, 7)}), 2);
}

TEST_P(SchemaTest, StagedReportLinesCollapseByHeading) {
    TestDatabase tdb(GetParam());
    Database& db = tdb.db();
    // The three bound values are Code, Result and POP; all other columns are fixed.
    const QString ins = QStringLiteral(
        "INSERT INTO TestRepMn (TSNO, HID, THeading, Code, TName, HSNO, Heading, Result, "
        "ResultLong, "
        "Units, NRange, InvNo, CompN, POP, HPNO, MSNO) VALUES (1, 3, 'CHEM', ?, 'T', 1, 'H', ?, "
        "'', 'u', "
        "'r', 1, '[ PC ]', ?, 1, 1)");
    // A1 gets two different results, C1 gets two equal ones, and N1 gets a NULL POP.
    db.exec(ins, {QStringLiteral("A1"), QStringLiteral("5"), QStringLiteral("A")});
    db.exec(ins, {QStringLiteral("A1"), QStringLiteral("6"), QStringLiteral("A")});
    db.exec(ins, {QStringLiteral("C1"), QStringLiteral("7"), QStringLiteral("C")});
    db.exec(ins, {QStringLiteral("C1"), QStringLiteral("7"), QStringLiteral("C")});
    db.exec(ins, {QStringLiteral("N1"), QStringLiteral("8"), QVariant()});
    // The five staged lines collapse to two rows, and A1's two differing results come back as a
    // single space.
    EXPECT_EQ(count(db, QStringLiteral("SELECT count(*) FROM QLabTestRB")), 2);
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT Result FROM QLabTestRB WHERE Code='A1'")).toString(),
              QStringLiteral(" "));
    EXPECT_EQ(count(db, QStringLiteral("SELECT count(*) FROM QLabTestPOP")), 2);
}

TEST_P(SchemaTest, RecreatingViewsIsHarmless) {
    TestDatabase tdb(GetParam());
    // Each run returns an empty list, so the second run over existing views reports nothing
    // either.
    EXPECT_TRUE(Schema::recreateViews(tdb.db()).isEmpty());
    EXPECT_TRUE(Schema::recreateViews(tdb.db()).isEmpty());
    for (const QString& view : Schema::viewNames()) EXPECT_TRUE(tdb.db().viewExists(view));
    // The database with its schema does not count as empty.
    EXPECT_FALSE(Schema::isEmpty(tdb.db()));
}

INSTANTIATE_TEST_SUITE_P(Backends, SchemaTest, ::testing::ValuesIn(testBackends()),
                         BackendParamName());
