// Pictures of the accounts window and its three printouts for docs/, run by hand (not a test):
//   CLINLAB_SCREENSHOT_DIR=docs QT_QPA_PLATFORM=offscreen build/tests/accounts/accounts_screenshots
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>

#include "accounts/frmRep.h"
#include "core/Session.h"
#include "reports/ReportContext.h"
#include "reports/ReportPreview.h"
#include "reports/engine/PagePainter.h"
#include "tests/fixtures/Builders.h"
#include "tests/fixtures/TestDatabase.h"

TEST(frmRepScreenshots, MonthListedAndPrinted) {
    // The run stops at once without the folder variable. mkpath creates the folder and any missing
    // parents.
    const QString out = qEnvironmentVariable("CLINLAB_SCREENSHOT_DIR");
    ASSERT_FALSE(out.isEmpty()) << "CLINLAB_SCREENSHOT_DIR not set";
    QDir().mkpath(out);
    TestDatabase tdb(Dialect::Kind::Sqlite);
    Database& db = tdb.db();
    const struct {
        const char* code;
        const char* name;
        int price;
    } tests[] = {{"CBC", "COMPLETE BLOOD COUNT", 600},
                 {"LFT", "LIVER FUNCTION TESTS", 900},
                 {"FBS", "GLUCOSE FASTING", 150},
                 {"TSH", "THYROID STIMULATING HORMONE", 1250},
                 {"UCE", "UREA CREATININE ELECTROLYTES", 800}};
    for (const auto& t : tests)
        addSimpleTest(db, QLatin1String(t.code), QLatin1String(t.name), t.price);
    const QStringList doctors{"DR AMINA KHAN", "DR FAISAL RAZA", "DR HINA QURESHI"};
    for (int i = 0; i < doctors.size(); ++i) addDoctor(db, i + 1, doctors[i]);
    const QStringList names{"MUHAMMAD ALI", "SARA AHMED",    "ZAINAB NOOR",  "USMAN TARIQ",
                            "AYESHA MALIK", "BILAL HUSSAIN", "FATIMA IQBAL", "HAMZA SHEIKH"};
    for (int i = 0; i < names.size(); ++i) addPatient(db, i + 1, names[i]);
    // Each invoice gets inv % 3 + 1 tests. Every fourth invoice carries a tenth of each price as
    // its discount. The day is inv * 29 / 26, so invoice 1 falls on 1 November and invoice 26 on
    // 29 November.
    for (int inv = 1; inv <= 26; ++inv) {
        QList<OrderedTest> ordered;
        for (int k = 0; k <= inv % 3; ++k) {
            const auto& t = tests[(inv + 2 * k) % 5];
            ordered << OrderedTest{QLatin1String(t.code), double(t.price),
                                   inv % 4 == 0 ? double(t.price / 10) : 0.0};
        }
        addInvoice(db, inv, 1 + inv % names.size(), 1 + inv % doctors.size(),
                   QDate(2026, 11, 1 + (inv * 29) / 26 - 1), ordered);
    }
    // Two cancelled invoices put both states into the list and the summary.
    db.exec(QStringLiteral("UPDATE Lab SET CNCL=1 WHERE InvNo IN (6, 17)"));

    QTemporaryDir home;
    // The session lives in a temporary home whose folders are created before the window opens. It
    // gets its own connection to the same database.
    Session session(Paths::under(home.path()), QStringLiteral("[ ACCOUNTS ]"));
    session.paths().ensureFolders();
    session.setDatabase(tdb.openAnother());
    // The window's date of 30 November puts every invoice in its opening range.
    frmRep w(session, QDate(2026, 11, 30));
    w.resize(1366, 768);
    w.show();
    // Pending events are processed so the window is laid out and painted before it is grabbed.
    QCoreApplication::processEvents();
    w.grab().save(QDir(out).filePath(QStringLiteral("accounts-month-list.png")));

    const struct {
        const char* button;
        const char* layout;
        const char* file;
    } prints[] = {{"Command2", "rptGen", "accounts-general-report.png"},
                  {"Command3", "rptAcc", "accounts-report.png"},
                  {"WanButton1", "rptAccSM", "accounts-summary.png"}};
    for (const auto& p : prints) {
        // Each button prepares its printout. Its first page is then taken from the preview at 72
        // dpi and reduced to an 8-bit indexed image before saving.
        w.findChild<QPushButton*>(QLatin1String(p.button))->click();
        ReportPreview* preview = report::contextOf(session).openPreview(QLatin1String(p.layout));
        ASSERT_NE(preview, nullptr) << p.layout;
        report::pageImage(preview->document(), 0, 72)
            .convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither)
            .save(QDir(out).filePath(QLatin1String(p.file)));
        preview->close();
    }
}
