/*
 * Tests the startup path: the splash screen's timer, which hands over to the login or ends the
 * program when the handover throws a StartupError, and then the login window's reading and writing
 * of the workstation files. The splash tests run its timer slot by hand and replace endProgram, so
 * no real exit happens. The login tests check that the files are created with defaults on a first
 * start and that older log-type words are translated. They also check that a file that is too
 * short stops the start with error 62 and that writing a file with the same content leaves it
 * untouched.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QTimer>

#include "AppFixture.h"
#include "app/WorkstationFiles.h"
#include "app/frmStart.h"
#include "ui_frmStart.h"

TEST(Splash, CountsThirtyOneTicksThenGoesOnToTheLogin) {
    int proceeded = 0;
    QStringList status;
    // The callback counts how often the splash hands over; it must happen exactly once, after the
    // last tick.
    frmStart splash([&] { ++proceeded; });
    splash.endProgram = [](int) { FAIL() << "a good start must not end the program"; };
    splash.show();
    // The timer is started only so the test can check that the splash stopped it after handing
    // over.
    splash.Timer1->start();
    // The label text is recorded after every tick, so the status at each tick can be checked
    // afterwards.
    for (int tick = 0; tick < 31; ++tick) {
        ASSERT_EQ(proceeded, 0) << "went on after " << tick << " ticks";
        splash.onTimer1Timer();
        status << splash.ui->Label1->text();
    }
    EXPECT_EQ(proceeded, 1);
    EXPECT_FALSE(splash.Timer1->isActive());
    EXPECT_FALSE(splash.isVisible());
    // "Loading " returns at ticks 0, 10 and 20; "Complete" from tick 29 on.
    for (int n : {0, 10, 20}) EXPECT_EQ(status[n], QStringLiteral("Loading ")) << n;
    EXPECT_EQ(status[28], QStringLiteral("Loading "));
    EXPECT_EQ(status[29], QStringLiteral("Complete"));
    EXPECT_EQ(status[30], QStringLiteral("Complete"));
    // Ten dots are left in the second label after all 31 ticks.
    EXPECT_EQ(splash.ui->Label2->text(), QString(10, QLatin1Char('.')));
}

TEST(Splash, StartupErrorEndsTheProgramAfterDataValidation) {
    Messages::Recorder rec;
    int ended = -1;
    // The handover throws, as the login does when it reads a short file; the splash must catch the
    // error rather than let it escape.
    frmStart splash([] { throw StartupError(62, QStringLiteral("Input past end of file")); });
    splash.endProgram = [&](int code) { ended = code; };
    for (int tick = 0; tick < 31; ++tick) splash.onTimer1Timer();
    EXPECT_EQ(ended, 1);
    ASSERT_EQ(rec.records().size(), 1);
    EXPECT_EQ(rec.last().title, QStringLiteral("Data Validation"));
    // The message text is the error number, two spaces, then the description; the program then
    // ends with code 1.
    EXPECT_EQ(rec.last().text, QStringLiteral("62  Input past end of file"));
    EXPECT_EQ(rec.last().icon, Messages::Icon::Critical);
}

class LoginLoad : public AppFixture {};

TEST_F(LoginLoad, FirstStartCreatesTheFolderAndFourFilesWithDefaults) {
    // The lab folder does not exist yet, so showing the login window must create it together with
    // its files.
    ASSERT_FALSE(QFileInfo::exists(session_.paths().labFolder()));
    frmLogin* w = showLogin();
    ASSERT_NE(w, nullptr);
    // Each file ends with CRLF; the server file defaults to this computer's name and the user-name
    // file to Admin.
    EXPECT_EQ(fileText(WorkstationFiles::kServer), Paths::computerName() + QStringLiteral("\r\n"));
    EXPECT_EQ(fileText(WorkstationFiles::kUserName), QStringLiteral("Admin\r\n"));
    EXPECT_EQ(fileText(WorkstationFiles::kLogType), QStringLiteral("Server\r\n"));
    // The maintenance file holds two lines, and both are the default password.
    EXPECT_EQ(fileText(WorkstationFiles::kMaintenance), QStringLiteral("ropek\r\nropek\r\n"));
    // The client-login file is not among the files created on a first start.
    EXPECT_EQ(fileText(WorkstationFiles::kClientLogin), QStringLiteral("<missing>"));
    // The files and their folder are for the user running the program alone; the maintenance
    // password is among them.
    for (const char* file : {WorkstationFiles::kServer, WorkstationFiles::kUserName,
                             WorkstationFiles::kLogType, WorkstationFiles::kMaintenance}) {
        const QFileInfo info(WorkstationFiles(session_.paths()).path(file));
        // The mask 0x0077 covers the group and other bits of QFileDevice::Permissions, so only the
        // owner may have any access.
        EXPECT_EQ(info.permissions().toInt() & 0x0077, 0)
            << file << " " << std::hex << info.permissions().toInt();
    }
    for (const QString& folder : {session_.paths().systemFolder(), session_.paths().labFolder()})
        EXPECT_EQ(QFileInfo(folder).permissions().toInt() & 0x0077, 0) << folder.toStdString();
    // The server field shows the computer name and cannot be edited.
    EXPECT_EQ(w->ui->Text1->text(), Paths::computerName());
    EXPECT_EQ(w->ui->Text2->text(), QStringLiteral("Admin"));
    EXPECT_EQ(w->ui->Label1->text(), QStringLiteral("Server"));
    EXPECT_TRUE(w->ui->Text1->isReadOnly());
    EXPECT_EQ(session_.maintenancePassword, QStringLiteral("ropek"));
    // The workstation name is the computer name inside "[ " and " ]".
    EXPECT_EQ(session_.workstationName(),
              QStringLiteral("[ ") + Paths::computerName() + QStringLiteral(" ]"));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Login "));
    EXPECT_TRUE(w->ui->Label10->text().contains(
        QRegularExpression(QStringLiteral("^Version : \\d+\\.\\d+\\.\\d+$"))))
        << w->ui->Label10->text().toStdString();
    // Before a login only "Learning" is usable.
    EXPECT_FALSE(md_->fileMenu()->menuAction()->isEnabled());
    EXPECT_FALSE(md_->reportMenu()->menuAction()->isEnabled());
    EXPECT_FALSE(md_->dataMenu()->menuAction()->isEnabled());
    EXPECT_FALSE(md_->helpMenu()->menuAction()->isEnabled());
    EXPECT_FALSE(md_->toolbar()->isEnabled());
    EXPECT_TRUE(md_->learningMenu()->menuAction()->isEnabled());
}

TEST_F(LoginLoad, ExistingFilesAreReadAndOlderLogTypesTranslated) {
    writeFile(WorkstationFiles::kServer, "dbhost:5433\r\n");
    writeFile(WorkstationFiles::kUserName, "Reception 2\r\n");
    // Only the second line of the maintenance file is used as the password.
    writeFile(WorkstationFiles::kMaintenance, "x\r\nmaint pw\r\n");
    // "OP" and "PP" are older words for Server and Client; any other word is shown as it stands,
    // and only "Server" sets isServerLogin.
    const QList<QPair<QByteArray, QString>> cases = {
        {"OP\r\n", QStringLiteral("Server")},
        {"PP\r\n", QStringLiteral("Client")},
        {"Client\r\n", QStringLiteral("Client")},
        {"Other\r\n", QStringLiteral("Other")},
    };
    for (const auto& [file, caption] : cases) {
        SCOPED_TRACE(file.toStdString());
        writeFile(WorkstationFiles::kLogType, file);
        // A new login window is built for each case, so each one reads the log-type file again.
        frmLogin w(session_, *md_);
        EXPECT_EQ(w.ui->Label1->text(), caption);
        EXPECT_EQ(session_.isServerLogin, caption == QLatin1String("Server"));
        EXPECT_EQ(w.ui->Text1->text(), QStringLiteral("dbhost:5433"));
        EXPECT_EQ(w.ui->Text2->text(), QStringLiteral("Reception 2"));
        EXPECT_EQ(session_.maintenancePassword, QStringLiteral("maint pw"));
        // The file is not rewritten by reading it.
        EXPECT_EQ(fileText(WorkstationFiles::kLogType), QString::fromLatin1(file));
    }
}

TEST_F(LoginLoad, ShortFilesStopTheStartNamingTheFileAndTheMend) {
    // Two empty files and a maintenance file with only one line, each written over an otherwise
    // complete set.
    const QList<QPair<const char*, QByteArray>> cases = {{WorkstationFiles::kServer, ""},
                                                         {WorkstationFiles::kUserName, ""},
                                                         {WorkstationFiles::kMaintenance, "x\r\n"}};
    for (const auto& [file, bytes] : cases) {
        SCOPED_TRACE(file);
        // The other files are rewritten with one line each, so the only short file in each case is
        // the one under test.
        for (const char* other : {WorkstationFiles::kServer, WorkstationFiles::kUserName})
            writeFile(other, "A\r\n");
        writeFile(WorkstationFiles::kMaintenance, "x\r\ny\r\n");
        writeFile(file, bytes);
        try {
            frmLogin w(session_, *md_);
            ADD_FAILURE() << "a short file must stop the start";
        } catch (const StartupError& e) {
            EXPECT_EQ(e.number, 62);
            // The description is expected to name the short file and to tell the user to delete
            // it.
            EXPECT_TRUE(e.description.startsWith(QStringLiteral("Input past end of file: ")));
            EXPECT_TRUE(e.description.contains(QString::fromLatin1(file)));
            EXPECT_TRUE(e.description.contains(QStringLiteral("delete the file")));
        }
    }
}

TEST_F(LoginLoad, UnchangedFilesAreNotWrittenAgain) {
    WorkstationFiles files(session_.paths());
    files.ensureFolder();
    files.write(WorkstationFiles::kServer, {QStringLiteral("HOST")});
    const QString path = files.path(WorkstationFiles::kServer);
    // The file is backdated three days, so an unneeded rewrite would show up as a newer
    // modification time.
    const QDateTime old = QDateTime::currentDateTime().addDays(-3);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(old, QFileDevice::FileModificationTime));
    }
    // The same content again leaves the modification time alone; seconds are compared to allow for
    // coarse file-system time stamps.
    files.write(WorkstationFiles::kServer, {QStringLiteral("HOST")});
    EXPECT_EQ(QFileInfo(path).lastModified().toSecsSinceEpoch(), old.toSecsSinceEpoch());
    // Different content is written, with a CRLF after the line.
    files.write(WorkstationFiles::kServer, {QStringLiteral("OTHER")});
    EXPECT_EQ(fileText(WorkstationFiles::kServer), QStringLiteral("OTHER\r\n"));
}
