/*
 * Drives the import through its window and through the program's command line. A fixture opens a
 * Session on a second connection to a TestDatabase, with every right and a maintenance password
 * set, and a Messages::Recorder captures the window's messages and answers its questions in
 * advance. The window tests replace the folder dialog and the opening of windows with lambdas. The
 * command test starts the built program with QProcess against a SQLite file and reads its exit
 * code and output.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "SampleExport.h"
#include "admin/frmData.h"
#include "core/Paths.h"
#include "core/Session.h"
#include "legacy/frmImportLegacy.h"
#include "tests/fixtures/TestDatabase.h"
#include "ui/Messages.h"

namespace {

class ImportWindow : public ::testing::TestWithParam<Dialect::Kind> {
  protected:
    // The session's home is a temporary folder, and its database is a separate connection opened
    // on the fixture's test database.
    ImportWindow() : tdb(GetParam()), session(Paths::under(home.path()), QStringLiteral("[ WS ]")) {
        session.setDatabase(tdb.openAnother());
        // Grants all five rights in every section from SectReception to SectGeneral.
        for (int s = SectReception; s <= SectGeneral; ++s)
            session.rights[s] = {true, true, true, true, true};
        session.maintenancePassword = QStringLiteral("ropek");
    }

    TestDatabase tdb;
    QTemporaryDir home;
    Session session;
    Messages::Recorder messages;
};

// The import button stays hidden until the maintenance password is typed into Text3 and confirmed
// with Return; the openWindow hook records the window name instead of opening it.
TEST_P(ImportWindow, DataEditingOpensItBehindTheMaintenancePassword) {
    frmData data(session);
    QString opened;
    data.openWindow = [&](const QString& name) { opened = name; };
    data.show();
    data.showAdminPasswordFrame();
    auto* button = data.findChild<QPushButton*>(QStringLiteral("CmdImportLegacy"));
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->isVisible());
    QTest::keyClicks(data.findChild<QLineEdit*>(QStringLiteral("Text3")), QStringLiteral("ropek"));
    QTest::keyClick(data.findChild<QLineEdit*>(QStringLiteral("Text3")), Qt::Key_Return);
    ASSERT_TRUE(button->isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(opened, QStringLiteral("frmImportLegacy"));
}

// Pressing import before an export is chosen must only warn. The version 4 bcp folder is then
// imported with the confirmation answered yes, and a second import must be refused, resetting
// progress and leaving Lab at 3 rows.
TEST_P(ImportWindow, ImportsWithProgressShowsTheReportAndRefusesASecondTime) {
    QTemporaryDir dir;
    const QString path = SampleExport::write(SampleExport::tables(4),
                                             SampleExport::Format::BcpUtf16, dir.path() + "/bcp");
    frmImportLegacy w(session);
    w.resize(900, 600);
    w.show();
    QTest::mouseClick(w.cmdImport, Qt::LeftButton);
    EXPECT_EQ(messages.last().text, QStringLiteral("Choose the export to import first."));

    w.chooseFolder = [&] { return path; };
    QTest::mouseClick(w.cmdFolder, Qt::LeftButton);
    EXPECT_EQ(w.txtExport->text(), path);
    messages.answerNext(true);
    QTest::mouseClick(w.cmdImport, Qt::LeftButton);
    EXPECT_EQ(w.ProgressBar1->value(), 100);
    EXPECT_TRUE(w.txtReport->toPlainText().contains(QStringLiteral("The totals agree")))
        << w.txtReport->toPlainText().toStdString();
    EXPECT_TRUE(messages.last().text.contains(QStringLiteral("imported and the totals agree")))
        << messages.last().text.toStdString();
    EXPECT_EQ(tdb.db().scalar(QStringLiteral("SELECT count(*) FROM Lab")).toInt(), 3);
    // A screenshot of the finished window is saved only when CLINLAB_SCREENSHOT_DIR is set.
    if (!qEnvironmentVariableIsEmpty("CLINLAB_SCREENSHOT_DIR"))
        w.grab().save(qEnvironmentVariable("CLINLAB_SCREENSHOT_DIR") +
                      QStringLiteral("/frmImportLegacy.png"));

    messages.answerNext(true);
    QTest::mouseClick(w.cmdImport, Qt::LeftButton);
    EXPECT_TRUE(messages.last().text.contains(QStringLiteral("already holds data")))
        << messages.last().text.toStdString();
    EXPECT_EQ(w.ProgressBar1->value(), 0);
    EXPECT_TRUE(w.cmdImport->isEnabled());
    EXPECT_EQ(tdb.db().scalar(QStringLiteral("SELECT count(*) FROM Lab")).toInt(), 3);
}

INSTANTIATE_TEST_SUITE_P(Backends, ImportWindow, ::testing::ValuesIn(testBackends()),
                         BackendParamName{});

struct ProgramRun {
    int code = -1;
    QString out;
    QString err;
};

// Runs the program without DISPLAY and with CLINLAB_HOME pointing at the test's home. After 120000
// ms (two minutes) the process is killed and code stays -1 with empty output; an abnormal exit
// also gives -1.
ProgramRun runClinlab(const QStringList& arguments, const QString& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.insert(QStringLiteral("CLINLAB_HOME"), home);
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(CLINLAB_EXE), arguments);
    ProgramRun r;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// The first run must exit 0, print the version and the verdict, and leave a report named after the
// script. The second run against the same SQLite file must exit 1 because the database now holds
// data.
TEST(ImportCommand, ImportsIntoTheNamedDatabaseAndRefusesItOnceItHoldsData) {
    QTemporaryDir home;
    const QString script = SampleExport::write(
        SampleExport::tables(0), SampleExport::Format::ScriptUtf16, home.path() + "/export");
    const QString server = QStringLiteral("sqlite:") + home.path() + QStringLiteral("/new.db");
    const QStringList args = {QStringLiteral("--import-legacy"), script, QStringLiteral("--server"),
                              server};

    const ProgramRun first = runClinlab(args, home.path());
    EXPECT_EQ(first.code, 0) << first.err.toStdString();
    EXPECT_TRUE(first.out.contains(QStringLiteral("Version of the older database: 0")))
        << first.out.toStdString();
    EXPECT_TRUE(first.out.contains(QStringLiteral("The totals agree"))) << first.out.toStdString();
    EXPECT_TRUE(QFile::exists(script + QStringLiteral(".import-report.txt")));

    const ProgramRun second = runClinlab(args, home.path());
    EXPECT_EQ(second.code, 1);
    EXPECT_TRUE(second.err.contains(QStringLiteral("Nothing was imported: The database")))
        << second.err.toStdString();
}

}  // namespace
