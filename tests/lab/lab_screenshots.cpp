// Pictures of the laboratory window for docs/, run by hand (not a test):
//   CLINLAB_SCREENSHOT_DIR=docs QT_QPA_PLATFORM=offscreen build/tests/lab/lab_screenshots
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include "core/Session.h"
#include "lab/frmLabMain.h"
#include "tests/fixtures/Builders.h"
#include "tests/fixtures/TestDatabase.h"

namespace {
// Every invoice below is dated this one fixed day, so the data does not depend on the clock when
// the pictures are taken.
const QDate kDay(2026, 12, 12);
}  // namespace

TEST(frmLabMainScreenshots, HalfTypedInvoice) {
    const QString out = qEnvironmentVariable("CLINLAB_SCREENSHOT_DIR");
    // Stops before any data is built when no output directory is given; mkpath then creates the
    // directory, and any missing parents, if needed.
    ASSERT_FALSE(out.isEmpty()) << "CLINLAB_SCREENSHOT_DIR not set";
    QDir().mkpath(out);
    TestDatabase tdb(Dialect::Kind::Sqlite);
    Database& db = tdb.db();
    // Each catalogue test gets named groups of result lines with units, so invoice 7's result
    // entry has several rows to fill.
    addCatalogueTest(db, QStringLiteral("CBC"), QStringLiteral("COMPLETE BLOOD COUNT"), 600,
                     QStringLiteral("A"),
                     {{QStringLiteral("BLOOD COUNT"),
                       {{QStringLiteral("Haemoglobin"), QStringLiteral("g/dl"), {}, {}},
                        {QStringLiteral("Total Leucocyte Count"), QStringLiteral("/cmm"), {}, {}},
                        {QStringLiteral("Platelet Count"), QStringLiteral("/cmm"), {}, {}},
                        {QStringLiteral("Haematocrit"), QStringLiteral("%"), {}, {}}}},
                      {QStringLiteral("DIFFERENTIAL COUNT"),
                       {{QStringLiteral("Neutrophils"), QStringLiteral("%"), {}, {}},
                        {QStringLiteral("Lymphocytes"), QStringLiteral("%"), {}, {}},
                        {QStringLiteral("Monocytes"), QStringLiteral("%"), {}, {}}}}});
    addCatalogueTest(db, QStringLiteral("LFT"), QStringLiteral("LIVER FUNCTION TESTS"), 900,
                     QStringLiteral("A"),
                     {{QStringLiteral("LIVER FUNCTION"),
                       {{QStringLiteral("Bilirubin Total"), QStringLiteral("mg/dl"), {}, {}},
                        {QStringLiteral("ALT (SGPT)"), QStringLiteral("U/L"), {}, {}}}}});
    addSimpleTest(db, QStringLiteral("FBS"), QStringLiteral("GLUCOSE FASTING"), 150, 1,
                  QStringLiteral("C"));
    addDoctor(db, 1, QStringLiteral("DR AMINA KHAN"));
    const QStringList names{"MUHAMMAD ALI", "SARA AHMED",    "ZAINAB NOOR",  "USMAN TARIQ",
                            "AYESHA MALIK", "BILAL HUSSAIN", "FATIMA IQBAL", "HAMZA SHEIKH"};
    // The phone number ends in the index, e.g. i = 0 gives "0300-555010" and i = 7 gives
    // "0300-555017".
    for (int i = 0; i < names.size(); ++i)
        addPatient(db, i + 1, names[i], QStringLiteral("0300-55501%1").arg(i));
    // Invoice n belongs to patient n and doctor 1; only invoice 7 orders all three tests, the
    // others order FBS alone.
    for (int inv = 1; inv <= 8; ++inv)
        addInvoice(db, inv, inv, 1, kDay,
                   inv == 7 ? QList<OrderedTest>{{QStringLiteral("CBC")},
                                                 {QStringLiteral("LFT")},
                                                 {QStringLiteral("FBS")}}
                            : QList<OrderedTest>{{QStringLiteral("FBS")}});
    // Invoices 1 to 4 get their EDT and Result flags set and invoice 5 is cancelled, so the list
    // shows mixed states; clearing every LabTest result makes the entry start empty.
    db.exec(QStringLiteral("UPDATE Lab SET EDT=1, Result=1 WHERE InvNo<=4"));
    db.exec(QStringLiteral("UPDATE Lab SET CNCL=1 WHERE InvNo=5"));
    db.exec(QStringLiteral("UPDATE LabTest SET Result=NULL"));

    QTemporaryDir home;
    Session session(Paths::under(home.path()), QStringLiteral("[ LAB ]"));
    // The window reads through a second connection that the fixture opens on the same data, with
    // every right granted in both sections.
    session.setDatabase(tdb.openAnother());
    session.rights[SectLaboratory] = {true, true, true, true, true};
    session.rights[SectLabReports] = {true, true, true, true, true};
    frmLabMain w(session);
    // A fixed size gives pictures with the same dimensions on each run.
    w.resize(1366, 768);
    w.show();
    w.ShowLabInvoice(7);
    auto* text2 = w.findChild<QLineEdit*>(QStringLiteral("Text2"));
    text2->setFocus();
    // Each value replaces Text2's whole text because of selectAll, then Return and Down move on,
    // leaving the invoice half typed for the picture.
    for (const char* value : {"13.2", "7400", "250000"}) {
        text2->selectAll();
        QTest::keyClicks(text2, QString::fromLatin1(value));
        QTest::keyClick(text2, Qt::Key_Return);
        QTest::keyClick(text2, Qt::Key_Down);
    }
    // Queued events such as repaints are handled before grab() renders the window.
    QCoreApplication::processEvents();
    w.grab().save(QDir(out).filePath(QStringLiteral("lab-result-entry.png")));

    // Invoice 5 was cancelled above, so the second picture shows the cancelled state.
    w.ShowLabInvoice(5);
    QCoreApplication::processEvents();
    w.grab().save(QDir(out).filePath(QStringLiteral("lab-cancelled-invoice.png")));
}
