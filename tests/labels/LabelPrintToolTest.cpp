/*
 * Runs the label print tool as a separate process against a SQLite test database and checks what
 * it writes. Invoice 2417 holds a Blood item and a Urine item, and Blood is set to two copies, so
 * the PDF run must report three pages. Page three is then rendered alone as a 203 dpi PNG, and its
 * rows are scanned with the independent Code 128 reader until one of them decodes to the invoice
 * number. The last part checks three kinds of refused invoice: each must exit with code 1, give
 * its reason and leave no output file.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "Code128Reader.h"
#include "labels/TubeLabels.h"
#include "tests/fixtures/Builders.h"
#include "tests/fixtures/PrintTool.h"
#include "tests/fixtures/TestDatabase.h"

TEST(LabelPrintTool, WritesOnePagePerLabelAndRefusesInvoicesWithoutLabels) {
    TestDatabase tdb(Dialect::Kind::Sqlite);
    Database& db = tdb.db();
    addSimpleTest(db, "CBC", "Blood Count", 500);
    addSimpleTest(db, "URE", "Urine Routine", 300);
    addPatient(db, 12, "ALI RAZA");
    addDoctor(db, 1, "DR AMINA");
    addInvoice(db, 2417, 12, 1, QDate(2026, 12, 13),
               {{"CBC", 500, 0, "Blood"}, {"URE", 300, 0, "Urine"}});
    addInvoice(db, 2418, 12, 1, QDate(2026, 12, 13), {{"CBC", 500, 0, "Blood"}});
    // Cancelling invoice 2418 makes it the "cancelled" case in the refusals below.
    db.exec("UPDATE Lab SET CNCL=1 WHERE InvNo=2418");
    // Blood gets two copies and the unlisted Urine gets one, which is where the "3 page(s)" at the
    // first run comes from.
    labels::LabelSettings(db).saveCopies({{"Blood", 2}});
    labels::LabelSettings(db).setSize(labels::LabelSize::W57H32);
    QTemporaryDir dir;
    const QString file = tdb.spec().sqlitePath;

    const QString pdf = dir.filePath("labels.pdf");
    ToolRun r = runTool({"--db", file, "--labels", "2417", "--out", pdf}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();
    EXPECT_TRUE(r.output.contains("3 page(s)")) << r.output.toStdString();
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // A written PDF starts with these five header bytes.
    EXPECT_TRUE(f.read(5) == "%PDF-");

    // The third label (the urine tube) as a picture a reader scans.
    const QString png = dir.filePath("label3.png");
    r = runTool({"--db", file, "--labels", "2417", "--out", png, "--page", "3", "--dpi", "203"},
                dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();
    const QImage img(png);
    ASSERT_FALSE(img.isNull());
    // The stored 57 mm is 3231 twips, and at 203 dpi that is 3231 * 203 / 1440 = 455.48, which
    // rounds to 455 pixels.
    EXPECT_EQ(img.width(), qRound(3231 * 203 / 1440.0));  // 57 mm, the stored size
    bool read = false;
    // The scan steps four rows at a time and stops at the first match. Rows that miss the bars
    // give runs that decode() rejects, and its nullopt never equals "2417".
    for (int y = 0; y < img.height() && !read; y += 4)
        read = code128::decode(code128::runsAlongRow(img, y)) == QStringLiteral("2417");
    EXPECT_TRUE(read);

    struct Refusal {
        const char* invNo;
        const char* says;
    } refusals[] = {{"2418", "cancelled"}, {"9999", "not saved"}, {"abc", "invoice number"}};
    for (const Refusal& c : refusals) {
        const QString out = dir.filePath(QStringLiteral("x%1.pdf").arg(c.invNo));
        r = runTool({"--db", file, "--labels", c.invNo, "--out", out}, dir.path());
        EXPECT_EQ(r.exitCode, 1) << c.invNo;
        EXPECT_TRUE(r.output.contains(c.says)) << r.output.toStdString();
        // A refused invoice must not leave even an empty file behind.
        EXPECT_FALSE(QFile::exists(out));
    }
}
