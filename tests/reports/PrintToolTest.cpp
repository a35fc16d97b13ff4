/*
 * Runs the command-line print tool as a separate program against a throwaway SQLite database, then
 * checks its exit code, its printed output and the files it leaves behind. runTool takes an
 * argument list and a working folder and returns a ToolRun holding the exit code and the captured
 * output. The tests cover a list layout driven by a free SQL query, a result card chosen by
 * invoice and type or printed combined, and a card with its heading suppressed. The heading case
 * is checked by counting non-white pixels in a rendered picture.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "db/Settings.h"
#include "tests/fixtures/Builders.h"
#include "tests/fixtures/PrintTool.h"
#include "tests/fixtures/TestDatabase.h"

TEST(PrintTool, RendersAListLayoutToPdfAndReportsBadQueries) {
    TestDatabase tdb(Dialect::Kind::Sqlite);
    // With 120 patients the list runs over several pages; the tool is expected to report "3
    // page(s)" for this many rows.
    for (int i = 1; i <= 120; ++i) addPatient(tdb.db(), i, QStringLiteral("PATIENT %1").arg(i));
    QTemporaryDir dir;
    const QString db = tdb.spec().sqlitePath;
    const QString pdf = dir.filePath("patients.pdf");
    const QString sql = "Select PID,Name,Age,Contact,Gender,Address from Patient order by PID";

    ToolRun r = runTool({"--db", db, "--layout", "rptPt", "--sql", sql, "--out", pdf}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();
    EXPECT_TRUE(r.output.contains("3 page(s)")) << r.output.toStdString();
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // A PDF begins with the five bytes "%PDF-", so reading them shows the tool wrote a real PDF
    // and not an empty or text file.
    EXPECT_TRUE(f.read(5) == "%PDF-");

    const QString png = dir.filePath("page2.png");
    // The .png extension together with --page 2 asks for that one page as a picture; the test only
    // checks that the file appears.
    r = runTool({"--db", db, "--layout", "rptPt", "--sql", sql, "--out", png, "--page", "2"},
                dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();
    EXPECT_TRUE(QFile::exists(png));

    // This query returns fewer columns than the layout reads, so the run must fail with exit code
    // 1, name the control Text3 in its output and write no file.
    r = runTool({"--db", db, "--layout", "rptPt", "--sql", "Select PID,Name from Patient", "--out",
                 dir.filePath("bad.pdf")},
                dir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.output.contains("Text3")) << r.output.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath("bad.pdf")));
}

TEST(PrintTool, PrintsTheResultCardOfAnInvoiceByTypeOrCombined) {
    TestDatabase tdb(Dialect::Kind::Sqlite);
    addSimpleTest(tdb.db(), "CBC", "Blood Count", 500, 3, "A");
    addSimpleTest(tdb.db(), "GLU", "Glucose", 150, 1, "C");
    addPatient(tdb.db(), 12, "ALI RAZA");
    addDoctor(tdb.db(), 1, "DR AMINA");
    addInvoice(tdb.db(), 41, 12, 1, QDate(2024, 3, 5), {{"CBC", 500}, {"GLU", 150}});
    QTemporaryDir dir;
    const QString db = tdb.spec().sqlitePath;

    struct Case {
        QStringList args;
        QString out;
        int exitCode;
    };
    // The type D case expects exit code 1 and no file; every other case expects 0 and an output
    // file.
    const Case cases[] = {
        {{"--type", "A"}, "single.pdf", 0},
        {{"--type", "C", "--note", "--results-only"}, "mix.png", 0},
        {{"--combined"}, "joint.pdf", 0},
        {{"--type", "D"}, "none.pdf", 1},  // the invoice has no long-result test
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out.toStdString());
        const QString out = dir.filePath(c.out);
        const ToolRun r = runTool(
            QStringList{"--db", db, "--result-card", "41", "--out", out} + c.args, dir.path());
        EXPECT_EQ(r.exitCode, c.exitCode) << r.output.toStdString();
        // The file exists exactly when the run succeeded, so a failed run never leaves a partial
        // file.
        EXPECT_EQ(QFile::exists(out), c.exitCode == 0);
    }
    // A combined card of an invoice without its header says so.
    const ToolRun missing =
        runTool({"--db", db, "--result-card", "99", "--combined", "--out", dir.filePath("x.pdf")},
                dir.path());
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.output.contains("No record to print.")) << missing.output.toStdString();
}

// --no-heading on a card leaves a blank header of the configured height where the heading
// prints otherwise.
TEST(PrintTool, NoHeadingLeavesTheCardsHeaderBlank) {
    TestDatabase tdb(Dialect::Kind::Sqlite);
    addSimpleTest(tdb.db(), "GLU", "Glucose", 150, 1, "C");
    addPatient(tdb.db(), 12, "ALI RAZA");
    addDoctor(tdb.db(), 1, "DR AMINA");
    addInvoice(tdb.db(), 41, 12, 1, QDate(2024, 3, 5), {{"GLU", 150}});
    Settings settings(tdb.db());
    settings.set(Settings::LabName, Settings::Field::Valu1, "CITY LABORATORY");
    settings.set(Settings::PrintHeading, Settings::Field::Valu1, 1);
    QTemporaryDir dir;
    // Ink in the heading's band: rptTestM's name box, 500 twips down and 800 + 1476 across.
    auto headingInk = [&](const QStringList& extra) {
        const QString out = dir.filePath("card.png");
        const ToolRun r = runTool(QStringList{"--db", tdb.spec().sqlitePath, "--result-card", "41",
                                              "--out", out, "--dpi", "144"} +
                                      extra,
                                  dir.path());
        EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
        const QImage img(out);
        int ink = 0;
        for (int y = 50; y < 86; ++y)
            for (int x = 228; x < 1087; ++x) ink += img.pixelColor(x, y) != QColor(Qt::white);
        return ink;
    };
    EXPECT_GT(headingInk({}), 0);
    // The lab name and PrintHeading were set above, so ink shows in the band by default;
    // --no-heading must leave the same band entirely white.
    EXPECT_EQ(headingInk({"--no-heading"}), 0);
}
