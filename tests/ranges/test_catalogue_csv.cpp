/*
 * Tests CatalogueCsv, the CSV form of the test catalogue. It covers RFC 4180 quoting, importing
 * the bundled starter file into an empty database and exporting it back, skipping tests that
 * already exist, and refusing a faulty file as a whole. importText returns a report listing the
 * added and skipped tests, or an error that names the line. exportText writes the header and rows
 * that importText reads back into TMain, THeading, TDes and TRefRange. The database tests run on
 * each backend from testBackends.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "db/Database.h"
#include "db/Helpers.h"
#include "ranges/CatalogueCsv.h"
#include "tests/fixtures/Builders.h"
#include "tests/fixtures/TestDatabase.h"

namespace {

// Reads the starter file as UTF-8. If the file cannot be opened, the failure is recorded and the
// text is empty.
QString starter() {
    QFile f(CatalogueCsv::starterPath());
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return QString::fromUtf8(f.readAll());
}

// The condition 1=1 counts every row of the table.
long long count(Database& db, const char* table) {
    return CountRecords(db, QLatin1String(table), QStringLiteral("1=1"));
}

}  // namespace

TEST(CatalogueCsvFormat, QuotesAsRfc4180) {
    // Covers a comma, doubled quotes, an embedded newline, a plain field and an empty field.
    const QStringList fields{QStringLiteral("a,b"), QStringLiteral("say \"hi\""),
                             QStringLiteral("two\nlines"), QStringLiteral("plain"), QString()};
    const QString text = CatalogueCsv::line(fields) + QStringLiteral("\r\nx,y\r\n");
    QList<QStringList> records;
    // Line endings are CRLF, and the quoted newline stays inside its field, so the text parses
    // into only two records.
    ASSERT_TRUE(CatalogueCsv::parse(text, records, nullptr));
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records.at(0), fields);
    EXPECT_EQ(records.at(1), (QStringList{QStringLiteral("x"), QStringLiteral("y")}));
    QString error;
    EXPECT_FALSE(CatalogueCsv::parse(QStringLiteral("a,\"open\nb"), records, &error));
    EXPECT_EQ(error, QStringLiteral("Line 2: a quoted field is not closed."));
}

class CatalogueImport : public ::testing::TestWithParam<Dialect::Kind> {
  protected:
    void SetUp() override { tdb_ = std::make_unique<TestDatabase>(GetParam()); }
    Database& db() { return tdb_->db(); }
    std::unique_ptr<TestDatabase> tdb_;
};

TEST_P(CatalogueImport, TheStarterCatalogueFillsAnEmptyDatabaseAndRoundTrips) {
    // The starter file adds 11 tests with at least 55 parameters. Every one of its ranges has a
    // Source that starts with the example wording.
    const CatalogueCsv::ImportReport report = CatalogueCsv::importText(db(), starter());
    ASSERT_TRUE(report.ok()) << report.error.toStdString();
    EXPECT_TRUE(report.skipped.isEmpty());
    EXPECT_EQ(report.added.size(), 11);
    EXPECT_GE(count(db(), "TDes"), 55);
    EXPECT_EQ(db().scalar(QStringLiteral("SELECT count(*) FROM TRefRange WHERE Source NOT LIKE "
                                         "'Example to be confirmed%'"))
                  .toInt(),
              0);
    // Departments go by name; the type C tests are one heading and one parameter.
    EXPECT_EQ(db().scalar(QStringLiteral("SELECT HeadName FROM TMain INNER JOIN TestRepHeading "
                                         "ON TestRepHeading.HID = TMain.HID WHERE CODE='TFT'"))
                  .toString(),
              QStringLiteral("SPECIAL CHEMISTRY"));

    const QString exported = CatalogueCsv::exportText(db());
    EXPECT_TRUE(exported.startsWith(CatalogueCsv::header() + QStringLiteral("\r\n")));
    // Importing the export into a fresh database gives the same added list, an identical export
    // and equal row counts.
    TestDatabase other(GetParam());
    const CatalogueCsv::ImportReport again = CatalogueCsv::importText(other.db(), exported);
    ASSERT_TRUE(again.ok()) << again.error.toStdString();
    EXPECT_EQ(again.added, report.added);
    EXPECT_EQ(CatalogueCsv::exportText(other.db()).toStdString(), exported.toStdString());
    for (const char* table : {"TMain", "THeading", "TDes", "TRefRange"})
        EXPECT_EQ(count(other.db(), table), count(db(), table)) << table;
}

TEST_P(CatalogueImport, ExistingTestsAreSkippedUntouched) {
    // An existing lowercase "lft" with its own price, one parameter and no ranges.
    addCatalogueTest(db(), QStringLiteral("lft"), QStringLiteral("Our liver panel"), 500,
                     QStringLiteral("B"),
                     {{QStringLiteral("Liver"), {{QStringLiteral("ALT"), {}, {}, {}}}}});
    const QString before = CatalogueCsv::exportText(db());

    const CatalogueCsv::ImportReport report = CatalogueCsv::importText(db(), starter());

    ASSERT_TRUE(report.ok()) << report.error.toStdString();
    // The starter's LFT matches the existing "lft" regardless of case, so it is skipped and the
    // other ten tests are added.
    EXPECT_EQ(report.skipped,
              QStringList{QStringLiteral("LFT  Liver Function Tests: already in the catalogue")});
    EXPECT_EQ(report.added.size(), 10);
    // The old rows below the header still appear unchanged in the new export.
    EXPECT_TRUE(CatalogueCsv::exportText(db()).contains(before.section(QLatin1Char('\n'), 1)));
    EXPECT_EQ(db().scalar(QStringLiteral("SELECT Price FROM TMain WHERE CODE='lft'")).toInt(), 500);
    EXPECT_EQ(CountRecords(db(), QStringLiteral("TDes"), QStringLiteral("CODE='lft'")), 1);
    // The skipped test gains no reference ranges from the file.
    EXPECT_EQ(CountRecords(db(), QStringLiteral("TRefRange"), QStringLiteral("CODE='lft'")), 0);
}

TEST_P(CatalogueImport, AFaultyFileIsRefusedWholeNamingTheLine) {
    const QString head = CatalogueCsv::header() + QLatin1Char('\n');
    const QString good = QStringLiteral(
        "K,Potassium,A,CLINICAL CHEMISTRY,E,K,mmol/L,,,,,3.5,5.1,"
        ",,,,,src\n");
    const struct {
        QString text;
        const char* error;
    } cases[] = {
        {QStringLiteral("code,name\n") + good, "Line 1 is not the catalogue header:"},
        {head + good + QStringLiteral("N,Sodium,E,,H,Na,,,,,,1,2,,,,,,\n"),
         "Line 3: the report type must be A, B, C or D."},
        {head + good + QStringLiteral("N,Sodium,A,,H,Na,,X,,,,1,2,,,,,,\n"),
         "Line 3: the sex must be M, F or empty."},
        {head + good +
             QStringLiteral("N,Sodium,A,,H,Na,,,,,,1,2,,,,,,\n")
                 .replace(QStringLiteral(",1,2,"), QStringLiteral(",1;5,2,")),
         "Line 3: \"1;5\" is not a number."},
        {head + good + QStringLiteral("N,Sodium,A,,H,Na,,,,,,150,135,,,,,,\n"),
         "Line 3: The low normal limit is above the high one."},
        {head + good + QStringLiteral("N,Sodium,A,,H,Na,,,1,5,,1,2,,,,,,\n"),
         "Line 3: an age limit needs its unit (d, m or y)."},
        {head + good + good, "Line 3: This range overlaps the range for anyone (3.5 - 5.1)."},
    };
    for (const auto& c : cases) {
        const CatalogueCsv::ImportReport r = CatalogueCsv::importText(db(), c.text);
        // Errors are matched by their start, because some go on to give details, such as the
        // expected header.
        EXPECT_TRUE(r.error.startsWith(QLatin1String(c.error))) << r.error.toStdString();
        // TMain stays empty after every case, so a refused file writes nothing.
        EXPECT_EQ(count(db(), "TMain"), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, CatalogueImport, ::testing::ValuesIn(testBackends()),
                         BackendParamName());
