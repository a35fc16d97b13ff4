// The administration view's picture for docs/, run by hand (not a test):
//   CLINLAB_SCREENSHOT_DIR=docs QT_QPA_PLATFORM=offscreen build/tests/dayview/dayview_screenshots
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include "core/Session.h"
#include "dayview/frmAd.h"
#include "tests/fixtures/Builders.h"
#include "tests/fixtures/TestDatabase.h"

// Builds a busy day in a temporary SQLite database, with four tests, two doctors and ten patients
// who each have one invoice. It then opens the administration view on that data with a fixed clock
// and saves a grab of the window as a PNG in the directory named by CLINLAB_SCREENSHOT_DIR. The
// view reads through a second connection from tdb.openAnother(), so all rows are written before
// the session gets it. Without the variable the assertion ends the test before anything is
// written.
TEST(frmAdScreenshots, BusyDay) {
    const QString out = qEnvironmentVariable("CLINLAB_SCREENSHOT_DIR");
    ASSERT_FALSE(out.isEmpty()) << "CLINLAB_SCREENSHOT_DIR not set";
    // mkpath also creates missing parent directories and succeeds if the directory already exists.
    QDir().mkpath(out);
    const QDate day(2026, 12, 12);
    TestDatabase tdb(Dialect::Kind::Sqlite);
    Database& db = tdb.db();
    addSimpleTest(db, QStringLiteral("CBC"), QStringLiteral("COMPLETE BLOOD COUNT"), 600, 4);
    addSimpleTest(db, QStringLiteral("LFT"), QStringLiteral("LIVER FUNCTION TESTS"), 900, 2);
    addSimpleTest(db, QStringLiteral("FBS"), QStringLiteral("GLUCOSE FASTING"), 150, 1);
    addSimpleTest(db, QStringLiteral("URE"), QStringLiteral("URINE ROUTINE"), 250, 3);
    addDoctor(db, 1, QStringLiteral("DR AMINA KHAN"));
    addDoctor(db, 2, QStringLiteral("DR RASHID"));
    const QStringList names{"MUHAMMAD ALI", "SARA AHMED",    "ZAINAB NOOR",  "USMAN TARIQ",
                            "AYESHA MALIK", "BILAL HUSSAIN", "FATIMA IQBAL", "HAMZA SHEIKH",
                            "NIDA AKRAM",   "OMAR FAROOQ"};
    for (int i = 0; i < names.size(); ++i)
        addPatient(db, i + 1, names[i], QStringLiteral("0300-55501%1").arg(i));
    // Ages are derived from the patient id, so every row differs: PID 1 gives 20 + 4 = "24 Years"
    // and PID 10 gives "60 Years".
    db.exec(QStringLiteral("UPDATE Patient SET Age = CAST(20 + PID * 4 AS TEXT) || ' Years'"));
    // Visit i becomes invoice 101 + i for patient i + 1, so the list order fixes which patient
    // gets which tests.
    const QList<QList<OrderedTest>> visits{{{"CBC", 600}, {"URE", 250, 0, "Urine"}},
                                           {{"FBS", 150}},
                                           {{"LFT", 900, 100}, {"CBC", 600}},
                                           {{"URE", 250, 0, "Urine"}},
                                           {{"CBC", 600}, {"FBS", 150}},
                                           {{"LFT", 900}},
                                           {{"FBS", 150}, {"URE", 250, 0, "Urine"}},
                                           {{"CBC", 600}},
                                           {{"LFT", 900}, {"FBS", 150}},
                                           {{"URE", 250, 0, "Urine"}}};
    for (int i = 0; i < visits.size(); ++i)
        addInvoice(db, 101 + i, i + 1, 1 + i % 2, day, visits[i]);
    // Flags invoices 101 to 105, which makes the view show them apart from the other five.
    db.exec(QStringLiteral("UPDATE Lab SET EDT=1, Result=1 WHERE InvNo<=105"));
    // Moves 200 from received to balance on invoices 103 and 108, so the balance total is not zero
    // in the picture.
    db.exec(QStringLiteral("UPDATE Lab SET Rec=Rec-200, Bal=200 WHERE InvNo IN (103, 108)"));

    QTemporaryDir home;
    // The session's files sit under the temporary home, which is removed when the test ends.
    Session session(Paths::under(home.path()), QStringLiteral("[ ADMIN ]"));
    session.setDatabase(tdb.openAnother());
    // Every right flag is set in every section from reception to general, so no grid or button is
    // hidden by rights.
    for (int s = SectReception; s <= SectGeneral; ++s)
        session.rights[s] = {true, true, true, true, true};
    // The clock always returns 17:42:05 on the chosen day, so the clock label and the default date
    // are the same on every run.
    frmAd w(session, nullptr, [day] { return QDateTime(day, QTime(17, 42, 5)); });
    w.resize(1366, 700);
    w.show();
    // One pass handles the show and layout events, and the second handles anything those passes
    // posted; grab then renders the widget as it stands.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    w.grab().save(QDir(out).filePath(QStringLiteral("administration-view.png")));
}
