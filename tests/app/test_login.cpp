/*
 * Tests the login window and the logic behind it: the log-type label and server box, the
 * credentials chosen from workstation files, the password check, creating the first administrator,
 * and connecting without freezing the interface. Window tests go through the fixture's showLogin
 * and pressLogin and read the outcome from recorded messages, the session, the workstation files
 * and the database. ServerConnect tests use SilentServer, a loopback socket that accepts
 * connections but never answers, to cover cancelling a hung connection and naming a refused one.
 * CheckUserStore calls LoginLogic directly on each back end from testBackends, with its own
 * Session on a second connection while tdb.db() prepares rows.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "AppFixture.h"
#include "admin/AdminWindows.h"
#include "admin/Passwords.h"
#include "admin/Users.h"
#include "admin/frmOptions.h"
#include "app/LoginLogic.h"
#include "app/ServerConnect.h"
#include "app/WorkstationFiles.h"
#include "db/DataSource.h"
#include "tests/fixtures/TestDatabase.h"
#include "ui_frmOptions.h"

namespace {
// The single refusal text given for every failed name and password check, whatever the reason.
const QString kRefused = QStringLiteral("User Name or Password is incorrect. Can not login.");
}

// Everything comes from AppFixture; the tests here add no state of their own.
class Login : public AppFixture {};

// Each click flips the caption and the session flag, and rewrites the log-type file as one line
// ending in CRLF.
TEST_F(Login, LogInTypeLabelTogglesAndWritesItsFile) {
    frmLogin* w = showLogin();
    QTest::mouseClick(w->ui->Label1, Qt::LeftButton);
    EXPECT_EQ(w->ui->Label1->text(), QStringLiteral("Client"));
    EXPECT_FALSE(session_.isServerLogin);
    EXPECT_EQ(fileText(WorkstationFiles::kLogType), QStringLiteral("Client\r\n"));
    QTest::mouseClick(w->ui->Label1, Qt::LeftButton);
    EXPECT_EQ(w->ui->Label1->text(), QStringLiteral("Server"));
    EXPECT_TRUE(session_.isServerLogin);
    EXPECT_EQ(fileText(WorkstationFiles::kLogType), QStringLiteral("Server\r\n"));
}

// A double-click makes the server box editable and paints it green; a focus-out event sent
// straight to the box makes it read-only again, without needing a focused window.
TEST_F(Login, ServerBoxUnlocksOnDoubleClickAndLocksOnLeaving) {
    frmLogin* w = showLogin();
    EXPECT_TRUE(w->ui->Text1->isReadOnly());
    QTest::mouseDClick(w->ui->Text1, Qt::LeftButton);
    EXPECT_FALSE(w->ui->Text1->isReadOnly());
    EXPECT_TRUE(w->ui->Text1->styleSheet().contains(QStringLiteral("rgb(128,255,128)")));
    QFocusEvent out(QEvent::FocusOut);
    QCoreApplication::sendEvent(w->ui->Text1, &out);
    EXPECT_TRUE(w->ui->Text1->isReadOnly());

    QTest::mouseClick(w->ui->Label7, Qt::LeftButton);
    EXPECT_EQ(endCalls_, 1) << "the X label ends the program at once";
}

TEST_F(Login, ClientLogInTakesTheRoleFromItsWorkstationFile) {
    // The first line is taken as the role and the second as its password.
    writeFile(WorkstationFiles::kClientLogin, "labrole\r\nrole's pw\r\n");
    WorkstationFiles files(session_.paths());
    const QString loginFile = files.path(WorkstationFiles::kClientLogin);
    // A password file others can read is refused, as PostgreSQL's client refuses its own.
    QFile::setPermissions(
        loginFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    try {
        // Reaching ADD_FAILURE means no StartupError was thrown.
        LoginLogic::connectionSpec(session_, files, QStringLiteral("dbhost:5433"), false);
        ADD_FAILURE() << "a password file readable by others was used";
    } catch (const StartupError& e) {
        // The error names the file and the command that fixes its permissions.
        EXPECT_TRUE(e.description.contains(QStringLiteral("PgLogin.sys")));
        EXPECT_TRUE(e.description.contains(QStringLiteral("chmod 600")));
    }
    // Owner read and write only is the mode that is accepted.
    QFile::setPermissions(loginFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const ConnectionSpec client =
        LoginLogic::connectionSpec(session_, files, QStringLiteral("dbhost:5433"), false);
    EXPECT_EQ(client.kind, Dialect::Kind::Postgres);
    EXPECT_EQ(client.host, QStringLiteral("dbhost"));
    EXPECT_EQ(client.port, 5433);
    EXPECT_EQ(client.user, QStringLiteral("labrole"));
    EXPECT_EQ(client.password, QStringLiteral("role's pw"));
    // A server login ignores the role file: it uses a different user and an empty password.
    const ConnectionSpec server =
        LoginLogic::connectionSpec(session_, files, QStringLiteral("dbhost:5433"), true);
    EXPECT_NE(server.user, QStringLiteral("labrole"));
    EXPECT_TRUE(server.password.isEmpty());

    // "PP" in an older file means a client log-in, and so does any unknown text.
    EXPECT_FALSE(LoginLogic::isServerLogin(LoginLogic::logTypeCaption(QStringLiteral("PP"))));
    EXPECT_FALSE(LoginLogic::isServerLogin(LoginLogic::logTypeCaption(QStringLiteral("xyz"))));
    // Only "OP" maps to a server login among these three inputs.
    EXPECT_TRUE(LoginLogic::isServerLogin(LoginLogic::logTypeCaption(QStringLiteral("OP"))));
}

TEST_F(Login, PPFileLogsInAsClient) {
    writeFile(WorkstationFiles::kLogType, "PP\r\n");
    addUser(1, QStringLiteral("Admin"), QStringLiteral("pw"), allRights());
    showLogin();
    EXPECT_EQ(login()->ui->Label1->text(), QStringLiteral("Client"));
    pressLogin(QStringLiteral("Admin"), QStringLiteral("pw"));
    ASSERT_NE(home(), nullptr) << rec_.last().text.toStdString();
    EXPECT_FALSE(session_.isServerLogin);
    // The file still holds "PP" after the login, so reading an older value does not rewrite it.
    EXPECT_EQ(fileText(WorkstationFiles::kLogType), QStringLiteral("PP\r\n"));
}

TEST_F(Login, SuccessfulLoginCompletesEveryStep) {
    // The stored hash keeps the leading space, while the name below has spaces around it, so the
    // name is trimmed but the password is compared as typed.
    addUser(3, QStringLiteral("Admin"), Passwords::hash(QStringLiteral(" s3cret")), allRights());
    // An empty version starts at 0, so the login's upgrade runs every step.
    db().exec(QStringLiteral("update Info set Valu2=NULL where NBR=9"));
    // A default printer row for this workstation, which the login loads into the session and the
    // main window caption.
    db().exec(QStringLiteral("insert into DefaultPrinter (SNO, PrinterName, Def, CompN) values "
                             "(2, 'Laser 1', 1, ?)"),
              {session_.workstationName()});
    showLogin();
    pressLogin(QStringLiteral("  Admin "), QStringLiteral(" s3cret"));

    ASSERT_TRUE(rec_.records().isEmpty()) << rec_.last().text.toStdString();
    ASSERT_NE(home(), nullptr);
    // Runs the deletions queued by the login, so a window closed with a deferred delete is really
    // gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(login(), nullptr) << "the login window closes";
    EXPECT_EQ(session_.currentUserName, QStringLiteral("Admin"));
    EXPECT_EQ(session_.currentUserId, 3);
    EXPECT_TRUE(session_.rights[SectGeneral].Report);
    EXPECT_EQ(session_.serverVersionTag, QStringLiteral("SQLITE3"));
    EXPECT_EQ(fileText(WorkstationFiles::kUserName), QStringLiteral("Admin\r\n"));
    EXPECT_EQ(db().scalar(QStringLiteral("select Valu2 from Info where NBR=9")).toString(),
              QStringLiteral("4"));
    EXPECT_EQ(session_.defaultPrinterSno, 2);
    EXPECT_EQ(md_->caption(), QStringLiteral("Clinical Laboratory System    (Printer : Laser 1 )"));
    EXPECT_TRUE(md_->fileMenu()->menuAction()->isEnabled());
    EXPECT_TRUE(md_->helpMenu()->menuAction()->isEnabled());
    EXPECT_TRUE(md_->toolbar()->isEnabled());
    EXPECT_TRUE(home()->parentWidget()->isMaximized());
}

// Each attempt differs from the stored password by case, a trailing space, a leading space,
// emptiness, or quoted SQL-like text, and each must fail the same way.
TEST_F(Login, PasswordIsComparedExactlyAndWrongOnesNeverLogIn) {
    addUser(1, QStringLiteral("Admin"), Passwords::hash(QStringLiteral("Secret")), allRights());
    showLogin();
    for (const QString& typed :
         {QStringLiteral("secret"), QStringLiteral("Secret "), QStringLiteral(" Secret"), QString(),
          QStringLiteral("x' or '1'='1")}) {
        SCOPED_TRACE(typed.toStdString());
        rec_.clear();
        // Set before each try so the check below shows the failed match clears whatever user was
        // current.
        session_.currentUserName = QStringLiteral("someone");
        pressLogin(QStringLiteral("Admin"), typed);
        EXPECT_EQ(home(), nullptr);
        ASSERT_EQ(rec_.records().size(), 1);
        EXPECT_EQ(rec_.last().text, kRefused);
        EXPECT_EQ(rec_.last().title, QStringLiteral("Login"));
        EXPECT_EQ(rec_.last().icon, Messages::Icon::Critical);
        EXPECT_TRUE(session_.currentUserName.isEmpty()) << "no match clears the current user";
        EXPECT_FALSE(md_->fileMenu()->menuAction()->isEnabled());
    }
    // The typed name is written to its file even though the login was refused.
    EXPECT_EQ(fileText(WorkstationFiles::kUserName), QStringLiteral("Admin\r\n"));
    EXPECT_TRUE(session_.isConnected()) << "a refused login keeps the connection";
}

// A refused login leaves no home or options window behind, even as a child of the main window; a
// good one builds the options window hidden, with a control enabled because it was made before the
// rights were read.
TEST_F(Login, WindowsBuiltWhileThePasswordIsCheckedAreDroppedOnRefusalAndGetTheUsersRights) {
    registerAdminWindows(registry_, session_);
    addUser(1, QStringLiteral("Admin"), Passwords::hash(QStringLiteral("pw")), allRights());
    showLogin();
    pressLogin(QStringLiteral("Admin"), QStringLiteral("wrong"));
    EXPECT_EQ(rec_.last().text, kRefused);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(md_->findChildren<frmMain*>().isEmpty());
    EXPECT_TRUE(md_->findChildren<frmOptions*>().isEmpty());
    EXPECT_EQ(registry_.find(QStringLiteral("frmOptions")), nullptr);

    rec_.clear();
    pressLogin(QStringLiteral("Admin"), QStringLiteral("pw"));
    ASSERT_NE(home(), nullptr) << rec_.last().text.toStdString();
    EXPECT_TRUE(home()->ui->WanButton10->isEnabled());
    auto* options = qobject_cast<frmOptions*>(registry_.find(QStringLiteral("frmOptions")));
    ASSERT_NE(options, nullptr);
    EXPECT_FALSE(options->isVisible()) << "the options stay hidden until asked for";
    EXPECT_TRUE(options->ui->Check3->isEnabled()) << "made before the rights were known";
    EXPECT_TRUE(session_.reportOptions.loaded);
}

// The name matches both rows regardless of case and the password matches both, one stored plainly
// and one hashed; two matches refuse the login without clearing the earlier user, and the plain
// row is not upgraded.
TEST_F(Login, TwoRowsWithTheSameNameAndPasswordRefuseWithoutClearingTheCurrentUser) {
    addUser(1, QStringLiteral("Twin"), QStringLiteral("pw"), allRights());
    addUser(2, QStringLiteral("twin"), Passwords::hash(QStringLiteral("pw")), allRights());
    showLogin();
    session_.currentUserName = QStringLiteral("Earlier");
    session_.currentUserId = 9;
    pressLogin(QStringLiteral("Twin"), QStringLiteral("pw"));
    EXPECT_EQ(rec_.last().text, kRefused);
    EXPECT_EQ(home(), nullptr);
    EXPECT_EQ(session_.currentUserName, QStringLiteral("Earlier"));
    EXPECT_EQ(session_.currentUserId, 9);
    EXPECT_EQ(db().scalar(QStringLiteral("select PW from usr where USRID=1")).toString(),
              QStringLiteral("pw"))
        << "a refused login stores nothing";
}

// After the first login with a plain password, the row and the session both hold a hash that still
// matches it; the upgrade also hashes the other user's plain password.
TEST_F(Login, PlainTextPasswordLogsInOnceAndIsStoredHashedAfterwards) {
    addUser(4, QStringLiteral("Old"), QStringLiteral("plain pw"), allRights());
    addUser(5, QStringLiteral("Other"), QStringLiteral("left alone"), allRights());
    showLogin();
    pressLogin(QStringLiteral("Old"), QStringLiteral("plain pw"));
    ASSERT_NE(home(), nullptr) << rec_.last().text.toStdString();
    const QString stored =
        db().scalar(QStringLiteral("select PW from usr where USRID=4")).toString();
    EXPECT_TRUE(Passwords::isHash(stored));
    EXPECT_TRUE(Passwords::matches(stored, QStringLiteral("plain pw")));
    EXPECT_EQ(session_.currentUserPassword, stored);
    // The upgrade after the login hashes the passwords of users who have not logged in yet.
    const QString other =
        db().scalar(QStringLiteral("select PW from usr where USRID=5")).toString();
    EXPECT_TRUE(Passwords::isHash(other));
    EXPECT_TRUE(Passwords::matches(other, QStringLiteral("left alone")));
}

TEST_F(Login, WrongServerNameIsWrittenBeforeTheConnectionFails) {
    addUser(1, QStringLiteral("Admin"), QStringLiteral("pw"), allRights());
    frmLogin* w = showLogin();
    // The server text is written to its file before connecting, so it is remembered even though
    // this connection fails.
    w->ui->Text1->setText(QStringLiteral("127.0.0.1:1"));
    pressLogin(QStringLiteral("Admin"), QStringLiteral("pw"));
    EXPECT_EQ(fileText(WorkstationFiles::kServer), QStringLiteral("127.0.0.1:1\r\n"));
    ASSERT_EQ(rec_.records().size(), 1);
    // The failure is shown with no icon and the default title, unlike the critical refusal of a
    // bad password.
    EXPECT_EQ(rec_.last().icon, Messages::Icon::None);
    EXPECT_EQ(rec_.last().title, Messages::defaultTitle());
    EXPECT_FALSE(rec_.last().text.isEmpty());
    EXPECT_EQ(home(), nullptr);
    EXPECT_EQ(login(), w) << "the login window stays as it was";
    EXPECT_EQ(w->ui->Text2->text(), QStringLiteral("Admin"));

    // The next start shows the remembered name.
    frmLogin again(session_, *md_);
    EXPECT_EQ(again.ui->Text1->text(), QStringLiteral("127.0.0.1:1"));
}

TEST_F(Login, AdministrationShortcutConnectsWithoutUserCheck) {
    // A probe in the registry records each window name that is opened, in opened_.
    registerProbe(QStringLiteral("frmAdmin"));
    frmLogin* w = showLogin();
    w->ui->Text1->setText(QStringLiteral("127.0.0.1:1"));
    // The administration shortcut to an unreachable server shows a critical Connection Error and
    // opens nothing.
    w->ui->Image4->click();
    EXPECT_EQ(fileText(WorkstationFiles::kServer), QStringLiteral("127.0.0.1:1\r\n"));
    EXPECT_EQ(rec_.last().title, QStringLiteral("Connection Error"));
    EXPECT_EQ(rec_.last().icon, Messages::Icon::Critical);
    EXPECT_TRUE(opened_.isEmpty());

    rec_.clear();
    // Makes the fixture's database exist, so the next attempt at this computer's own name can
    // connect.
    db();
    w->ui->Text1->setText(Paths::computerName());
    // This time frmAdmin opens without any user check, the login window stays, and no user or menu
    // is enabled.
    w->ui->Image4->click();
    EXPECT_TRUE(rec_.records().isEmpty());
    EXPECT_EQ(opened_, QStringList{QStringLiteral("frmAdmin")});
    EXPECT_EQ(login(), w) << "the login window stays open";
    EXPECT_TRUE(session_.currentUserName.isEmpty());
    EXPECT_FALSE(md_->fileMenu()->menuAction()->isEnabled());
}

TEST_F(Login, EnterInThePasswordBoxPressesLogin) {
    addUser(1, QStringLiteral("Admin"), QStringLiteral("pw"), allRights());
    frmLogin* w = showLogin();
    w->ui->Text3->setText(QStringLiteral("pw"));
    // Return in the password box presses Login, so no button click is needed.
    QTest::keyClick(w->ui->Text3, Qt::Key_Return);
    EXPECT_NE(home(), nullptr) << rec_.last().text.toStdString();
}

TEST_F(Login, FirstStartAsksForTheAdministratorTwiceThenLogsIn) {
    // An empty database, with no users, is what puts the window into first-administrator mode.
    db();  // a new, empty database
    frmLogin* w = showLogin();
    // The embedded database is looked at as the window opens: the prompt is there at once.
    EXPECT_TRUE(w->isFirstAdministratorMode());
    EXPECT_TRUE(rec_.records().isEmpty());
    EXPECT_FALSE(w->ui->Text4->isHidden());
    EXPECT_EQ(home(), nullptr);

    struct Attempt {
        QString name, pw, again, message;
    };
    // A blank name, an empty password, and two passwords differing only in case are each refused
    // with their own message.
    const QList<Attempt> refused = {
        {QStringLiteral("  "), QStringLiteral("a"), QStringLiteral("a"),
         QStringLiteral("Enter the administrator's name.")},
        {QStringLiteral("Chief"), QString(), QString(),
         QStringLiteral("Enter a password for the administrator.")},
        {QStringLiteral("Chief"), QStringLiteral("one"), QStringLiteral("One"),
         QStringLiteral("The two passwords are not the same.")},
    };
    for (const Attempt& a : refused) {
        SCOPED_TRACE(a.message.toStdString());
        w->ui->Text2->setText(a.name);
        w->ui->Text3->setText(a.pw);
        w->ui->Text4->setText(a.again);
        w->ui->Command1->click();
        EXPECT_EQ(rec_.last().text, a.message);
        // No refused attempt creates a user row.
        EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from usr")).toInt(), 0);
    }

    // Enter in the first password box moves to the second; Enter there creates.
    rec_.clear();
    w->ui->Text2->setText(QStringLiteral(" O'Hara "));
    w->ui->Text3->setText(QStringLiteral("it's mine"));
    w->ui->Text4->clear();
    w->ui->Text3->setFocus();
    // Return in the first password box only moves focus to the second while it is empty; nothing
    // is created yet.
    QTest::keyClick(w->ui->Text3, Qt::Key_Return);
    EXPECT_TRUE(rec_.records().isEmpty());
    EXPECT_EQ(w->focusWidget(), w->ui->Text4);
    EXPECT_EQ(home(), nullptr);
    QTest::keyClicks(w->ui->Text4, QStringLiteral("it's mine"));
    QTest::keyClick(w->ui->Text4, Qt::Key_Return);
    ASSERT_NE(home(), nullptr) << rec_.last().text.toStdString();
    // The name is stored trimmed, and the apostrophes in name and password are kept as data.
    EXPECT_EQ(session_.currentUserName, QStringLiteral("O'Hara"));
    const QString stored = db().scalar(QStringLiteral("select PW from usr")).toString();
    EXPECT_TRUE(Passwords::matches(stored, QStringLiteral("it's mine")));
    // The new administrator gets one rights row for each of the 9 sections, with all five flags
    // set.
    EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from UsrRight where Viw=1 and Sav=1 "
                                         "and Edt=1 and Dlt=1 and Rpt=1"))
                  .toInt(),
              9);
    for (int s = 1; s <= 9; ++s) EXPECT_TRUE(session_.rights[s].View) << s;
}

TEST_F(Login, FirstStartCreatesTheEmbeddedDatabaseAndYieldsToAUserMadeMeanwhile) {
    frmLogin* w = showLogin();
    // The embedded database file is created in the data folder as soon as the login window opens.
    const QString file = QDir(session_.paths().dataFolder()).filePath(QStringLiteral("VUro.db"));
    EXPECT_TRUE(QFile::exists(file));
    // Patient data is for the user running the program alone.
    EXPECT_EQ(QFileInfo(file).permissions().toInt() & 0x0077, 0)
        << std::hex << QFileInfo(file).permissions().toInt();
    EXPECT_EQ(QFileInfo(session_.paths().dataFolder()).permissions().toInt() & 0x0077, 0);
    EXPECT_TRUE(w->isFirstAdministratorMode());
    // A user added while the window waits means a login is attempted instead of creating an
    // administrator, and only this one user exists afterwards.
    addUser(1, QStringLiteral("Tech"), QStringLiteral("pw"), allRights());  // another workstation
    pressLogin(QStringLiteral("Tech"), QStringLiteral("pw"));
    EXPECT_FALSE(w->isFirstAdministratorMode());
    EXPECT_NE(home(), nullptr) << rec_.last().text.toStdString();
    EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from usr")).toInt(), 1);
}

TEST_F(Login, ASecondWorkstationPointedAtADatabaseWithUsersGetsTheNormalLogin) {
    // The lab's shared database, already in use.
    const QString shared = dir_.filePath(QStringLiteral("shared.db"));
    {
        // A second data source on a shared SQLite file, prepared and given an administrator, makes
        // a database that already has users.
        auto other = DataSource::openAndPrepare(
            DataSource::fromServerName(QStringLiteral("sqlite:") + shared, Paths::computerName(),
                                       session_.paths().dataFolder(), true));
        Users::createAdministrator(*other, QStringLiteral("Chief"), QStringLiteral("chief"));
    }
    frmLogin* w = showLogin();
    ASSERT_TRUE(w->isFirstAdministratorMode()) << "this workstation's own database is new";
    // The main window must be active for the typed keys and the Tab below to reach the server box.
    md_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(md_.get()));

    // As a person does: double-click the server box, type the server, leave the box.
    QTest::mouseDClick(w->ui->Text1, Qt::LeftButton);
    w->ui->Text1->selectAll();
    QTest::keyClicks(w->ui->Text1, QStringLiteral("sqlite:") + shared);
    // Leaving the box locks it and rechecks the chosen database; finding users there switches back
    // to the normal login, hiding the second password box.
    QTest::keyClick(w->ui->Text1, Qt::Key_Tab);
    EXPECT_FALSE(w->isFirstAdministratorMode());
    EXPECT_TRUE(w->ui->Text4->isHidden());
    EXPECT_EQ(w->ui->Command1->text(), QStringLiteral("&Login"));

    w->ui->Text2->setText(QStringLiteral("Chief"));
    w->ui->Text3->setFocus();
    QTest::keyClicks(w->ui->Text3, QStringLiteral("chief"));
    QTest::keyClick(w->ui->Text3, Qt::Key_Return);
    EXPECT_NE(home(), nullptr) << rec_.last().text.toStdString();
    EXPECT_EQ(session_.currentUserName, QStringLiteral("Chief"));
}

TEST_F(Login, ClientLogInWithoutItsPasswordFileSaysTheFileIsMissing) {
    frmLogin* w = showLogin();
    // One click switches to a client login, which needs the role password file.
    QTest::mouseClick(w->ui->Label1, Qt::LeftButton);
    ASSERT_EQ(w->ui->Label1->text(), QStringLiteral("Client"));
    w->ui->Text1->setText(QStringLiteral("127.0.0.1:1"));
    pressLogin(QStringLiteral("Admin"), QStringLiteral("pw"));
    ASSERT_EQ(rec_.records().size(), 1);
    const QString file = WorkstationFiles(session_.paths()).path(WorkstationFiles::kClientLogin);
    // The message names the missing file with its full path and the permission to give it, and
    // does not speak of an unreachable server, so the file is checked before any connection is
    // tried.
    EXPECT_TRUE(rec_.last().text.startsWith(QStringLiteral("File not found: ") + file))
        << rec_.last().text.toStdString();
    EXPECT_TRUE(rec_.last().text.contains(QStringLiteral("chmod 600")));
    EXPECT_FALSE(rec_.last().text.contains(QStringLiteral("could not be reached")));
    EXPECT_EQ(home(), nullptr);
}

/// A port that takes connections but never answers them, as a hung server or a firewall does.
class SilentServer {
  public:
    // Binding to port 0 on loopback lets the system choose a free port, which getsockname then
    // reads back; if any step fails, port_ stays 0.
    SilentServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        // A listening socket that never calls accept still completes the TCP handshake for up to
        // its backlog, so a client connects but never gets a reply.
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) == 0 && ::listen(fd_, 4) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port_ = ntohs(a.sin_port);
    }
    // Closing the socket frees the port, so nothing listens there afterwards.
    ~SilentServer() { ::close(fd_); }
    int port() const { return port_; }

  private:
    int fd_ = -1;
    int port_ = 0;
};

TEST(ServerConnect, ASilentServerCanBeCancelledAndAnAbsentOneIsNamed) {
    SilentServer silent;
    ASSERT_NE(silent.port(), 0);
    ConnectionSpec spec;
    spec.kind = Dialect::Kind::Postgres;
    spec.host = QStringLiteral("127.0.0.1");
    spec.port = silent.port();
    spec.user = QStringLiteral("lab");
    QWidget parent;
    bool sawBox = false;
    // The timer can fire only if connectWithoutFreezing runs an event loop while it waits; it then
    // finds the progress dialog named "Connecting" and clicks its button to cancel.
    QTimer::singleShot(200, [&] {
        if (auto* box = parent.findChild<QProgressDialog*>(QStringLiteral("Connecting"))) {
            sawBox = box->isVisible() && box->labelText().startsWith(QStringLiteral("Connecting"));
            QTest::mouseClick(box->findChild<QPushButton*>(), Qt::LeftButton);
        }
    });
    // A cancelled attempt returns null instead of throwing.
    EXPECT_TRUE(connectWithoutFreezing(&parent, spec) == nullptr);
    EXPECT_TRUE(sawBox);

    // Nothing listens on the port once it is closed: refused at once, in words.
    {
        // The server is closed at the end of this block, leaving its port with no listener.
        const SilentServer closed;
        spec.port = closed.port();
    }
    try {
        // A refused connection throws DbError with a message in words, not a null result.
        connectWithoutFreezing(&parent, spec);
        ADD_FAILURE() << "connected to a closed port";
    } catch (const DbError& e) {
        EXPECT_TRUE(
            e.message().startsWith(QStringLiteral("The database server could not be reached (")))
            << e.what();
    }
}

// A server that answers at once is used without the "Connecting" box and its event loop.
TEST(ServerConnect, AServerThatAnswersAtOnceIsUsedWithoutTheBox) {
    // The Postgres back end is present only when the test backends include a second entry.
    if (testBackends().size() < 2) GTEST_SKIP() << "needs CLINLAB_TEST_PG";
    TestDatabase tdb(Dialect::Kind::Postgres);
    QWidget parent;
    bool loopRan = false;
    // This zero-delay timer runs only if an event loop runs, so loopRan staying false shows none
    // did.
    QTimer::singleShot(0, &parent, [&] { loopRan = true; });
    const std::unique_ptr<Database> db = connectWithoutFreezing(&parent, tdb.spec());
    ASSERT_TRUE(db);
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT 1")).toInt(), 1);
    EXPECT_FALSE(loopRan);
}

// Each test below runs once per back end from testBackends.
class CheckUserStore : public ::testing::TestWithParam<Dialect::Kind> {};

// The tag names the back end and its major version, read from the server itself.
TEST_P(CheckUserStore, VersionTagNamesTheBackEndAndItsMajorVersion) {
    TestDatabase tdb(GetParam());
    // The session works on a second connection, so tdb.db() stays free for preparing rows and
    // reading results.
    Session session(Paths::under(QDir::tempPath()), QStringLiteral("[ test ]"));
    session.setDatabase(tdb.openAnother());
    LoginLogic::DetectServerVersion(session);
    if (GetParam() == Dialect::Kind::Sqlite) {
        EXPECT_EQ(session.serverVersionTag, QStringLiteral("SQLITE3"));
    } else {
        const long long num =
            tdb.db().scalar(QStringLiteral("SHOW server_version_num")).toLongLong();
        EXPECT_EQ(session.serverVersionTag, QStringLiteral("PG%1").arg(num / 10000));
    }
}

TEST_P(CheckUserStore, NameTrimmedCaseBlindQuotesAreDataAndOneMatchOnly) {
    TestDatabase tdb(GetParam());
    Session session(Paths::under(QDir::tempPath()), QStringLiteral("[ test ]"));
    session.setDatabase(tdb.openAnother());
    Database& db = tdb.db();
    db.exec(QStringLiteral("insert into usr (USRID, Name, PW) values (1, ?, ?)"),
            {QStringLiteral("D'Souza"), QStringLiteral("a'b")});
    db.exec(
        QStringLiteral("insert into UsrRight (UsrID, Sect, Viw, Sav, Edt, Dlt, Rpt) values "
                       "(1, 6, 1, 0, 0, 0, 0)"));
    db.exec(
        QStringLiteral("insert into usr (USRID, Name, PW) values (2, 'Pair', ?), (3, 'Pair', ?)"),
        {Passwords::hash(QStringLiteral("same")), QStringLiteral("same")});
    db.exec(QStringLiteral("insert into usr (USRID, Name, PW) values (4, 'Pair', NULL)"));

    using R = LoginLogic::CheckResult;
    // The name is trimmed and matched regardless of case, and the quotes in name and password are
    // treated as data.
    EXPECT_EQ(LoginLogic::CheckUser(session, QStringLiteral(" d'souza  "), QStringLiteral("a'b")),
              R::Accepted);
    EXPECT_EQ(session.currentUserName, QStringLiteral("D'Souza"));
    EXPECT_EQ(session.currentUserId, 1);
    EXPECT_TRUE(session.rights[SectPatient].View);
    // A plain password that matched is replaced by its hash in the session.
    EXPECT_TRUE(Passwords::isHash(session.currentUserPassword));
    // Logged in again with the same password, now against its hash.
    EXPECT_EQ(LoginLogic::CheckUser(session, QStringLiteral("D'Souza"), QStringLiteral("a'b")),
              R::Accepted);

    // Row 2 holds the hash of "same" and row 3 holds it plainly, so two rows match and the result
    // is Ambiguous.
    EXPECT_EQ(LoginLogic::CheckUser(session, QStringLiteral("Pair"), QStringLiteral("same")),
              R::Ambiguous);
    // An ambiguous result leaves the earlier user in place and does not upgrade row 3.
    EXPECT_EQ(session.currentUserName, QStringLiteral("D'Souza"));
    EXPECT_EQ(db.scalar(QStringLiteral("select PW from usr where USRID=3")).toString(),
              QStringLiteral("same"));

    // Row 4 has a NULL password, which must not match an empty one; NoMatch clears the current
    // user and password.
    EXPECT_EQ(LoginLogic::CheckUser(session, QStringLiteral("Pair"), QString()), R::NoMatch)
        << "a missing password never matches";
    EXPECT_TRUE(session.currentUserName.isEmpty());
    EXPECT_TRUE(session.currentUserPassword.isEmpty());
}

// The login checks the user before it upgrades the database; one the previous version left has
// no verification right yet.
TEST_P(CheckUserStore, ADatabaseFromBeforeTheVerifyRightStillLogsIn) {
    TestDatabase tdb(GetParam());
    Session session(Paths::under(QDir::tempPath()), QStringLiteral("[ test ]"));
    session.setDatabase(tdb.openAnother());
    Database& db = tdb.db();
    db.exec(QStringLiteral("insert into usr (USRID, Name, PW) values (1, 'Admin', ?)"),
            {Passwords::hash(QStringLiteral("pw"))});
    db.exec(QStringLiteral("insert into UsrRight (UsrID, Sect, Viw, Sav, Edt, Dlt, Rpt) values "
                           "(1, ?, 1, 1, 0, 0, 0)"),
            {static_cast<int>(SectLaboratory)});
    // Dropping the column leaves a rights table without the verification flag.
    db.exec(QStringLiteral("ALTER TABLE UsrRight DROP COLUMN Vrf"));

    // The login still succeeds, reading the other flags and treating the missing Verify flag as
    // false.
    EXPECT_EQ(LoginLogic::CheckUser(session, QStringLiteral("Admin"), QStringLiteral("pw")),
              LoginLogic::CheckResult::Accepted);
    EXPECT_TRUE(session.rights[SectLaboratory].Save);
    EXPECT_FALSE(session.rights[SectLaboratory].Verify);
}

// Runs the suite once per back end, naming each instance with BackendParamName.
INSTANTIATE_TEST_SUITE_P(Backends, CheckUserStore, ::testing::ValuesIn(testBackends()),
                         BackendParamName());
