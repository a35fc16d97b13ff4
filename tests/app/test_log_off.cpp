/*
 * Tests log-off, the fate of open windows at log-off and Exit, and the idle lock, by driving the
 * main window through its menu captions. The LogOff fixture registers the admin, laboratory and
 * user windows plus frmGuard, then creates two users who differ only in the reception right, so
 * each login shows whose rights apply. frmGuard's close asks the recorder's question and refuses
 * on "No", so the recorder's default answer decides whether a log-off or Exit goes through.
 * KeptWindows adds the program's full window catalogue on top of these registrations. The
 * idle-lock tests give the lock a clock that returns now_, so minutes pass by assignment instead
 * of waiting.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QSpinBox>
#include <QTest>

#include "AppFixture.h"
#include "admin/AdminWindows.h"
#include "admin/OptionsStore.h"
#include "admin/UserWindows.h"
#include "admin/frmOptions.h"
#include "admin/frmPWChange.h"
#include "app/IdleLock.h"
#include "app/WindowCatalog.h"
#include "lab/LabWindows.h"
#include "lab/frmLabMain.h"
#include "reception/frmRec.h"
#include "tests/fixtures/Builders.h"
#include "ui_frmPWChange.h"

namespace {

/// Work not saved: closing asks, as reception and the laboratory do.
class UnsavedWork : public QWidget {
  protected:
    // Ignoring the event keeps the window open; this is the only way a log-off in these tests is
    // held back.
    void closeEvent(QCloseEvent* event) override {
        if (!Messages::question(this, QStringLiteral("Discard?"), QStringLiteral("Close")))
            event->ignore();
    }
};

// One minute in milliseconds, the unit of now_ and of the test clock.
constexpr qint64 kMinute = 60 * 1000;

}  // namespace

/// Two users sharing one workstation, with the real options, laboratory and password windows.
class LogOff : public AppFixture {
  protected:
    // Windows are registered before any login so the menu entries find them, and the main window
    // is shown so visibility and focus checks mean something.
    LogOff() {
        registerAdminWindows(registry_, session_);
        registerLabWindows(registry_, session_);
        registerUserWindows(registry_, session_);
        // A factory under its own name lets a test open a window that asks before it closes.
        registry_.registerWindow(QStringLiteral("frmGuard"), [] { return new UnsavedWork; });
        addUser(1, QStringLiteral("Amy"), QStringLiteral("amy pw"), allRights());
        // The second user gets every right except reception, so only the reception entry tells the
        // two logins apart.
        QMap<int, QString> noReception = allRights();
        noReception.remove(SectReception);
        addUser(2, QStringLiteral("Ben"), QStringLiteral("ben pw"), noReception);
        md_->show();
    }
    void trigger(const QString& caption) {
        QAction* a = md_->menuAction(caption);
        ASSERT_NE(a, nullptr) << caption.toStdString();
        a->trigger();
    }
    // On failure the message includes the last recorded box text, which is usually the reason the
    // login was refused.
    void logIn(const QString& name, const QString& password) {
        pressLogin(name, password);
        ASSERT_TRUE(md_->isLoggedIn())
            << (rec_.records().isEmpty() ? std::string() : rec_.last().text.toStdString());
        ASSERT_EQ(session_.currentUserName, name);
    }
    // Returns null both when no laboratory window is registered and when log-off has destroyed it.
    frmLabMain* lab() const {
        return qobject_cast<frmLabMain*>(registry_.find(QStringLiteral("frmLabMain")));
    }
    /// The idle lock on a clock the test moves.
    IdleLock* lockOnTestClock() {
        IdleLock* lock = md_->idleLock();
        // The lambda reads now_ at each check, so changing the field moves the lock's time.
        lock->setClock([this] { return now_; });
        return lock;
    }
    // The options window is created at login, so this helper only works after logIn; setting the
    // spin box alone changes the stored value, as a later test reads back.
    void setIdleMinutes(int minutes) {
        auto* options = qobject_cast<frmOptions*>(registry_.find(QStringLiteral("frmOptions")));
        ASSERT_NE(options, nullptr);
        options->IdleLockMinutes->setValue(minutes);
    }

    // Starts at zero milliseconds; tests only move it forward.
    qint64 now_ = 0;
};

TEST_F(LogOff, TheNextLoginsUserIsWhoTheWindowsWorkAndSaveAs) {
    addSimpleTest(db(), QStringLiteral("GLU"), QStringLiteral("Glucose"), 100);
    addPatient(db(), 1, QStringLiteral("SARA"));
    addDoctor(db(), 1, QStringLiteral("DR ONE"));
    // The invoice gives the laboratory window something to load when invoice 1 is typed in later.
    addInvoice(db(), 1, 1, 1, QDate(2026, 12, 12), {{QStringLiteral("GLU")}});

    logIn(QStringLiteral("Amy"), QStringLiteral("amy pw"));
    trigger(QStringLiteral("Lab &Test"));
    ASSERT_NE(lab(), nullptr);
    EXPECT_EQ(lab()->resultOrigin().user, QStringLiteral("Amy"));
    // The recorder is cleared right after, so any message this entry raises is ignored; it only
    // shows the first user is not refused.
    trigger(QStringLiteral("Receiption"));  // allowed to Amy (no such window here)
    rec_.clear();

    trigger(QStringLiteral("Log Off"));
    EXPECT_FALSE(md_->isLoggedIn());
    EXPECT_TRUE(rec_.records().isEmpty()) << "nothing unsaved: nothing asked";
    // Null here means the window was destroyed, so the next user gets a freshly built one.
    EXPECT_EQ(lab(), nullptr) << "windows are discarded, not kept for the next user";
    EXPECT_EQ(registry_.find(QStringLiteral("frmOptions")), nullptr);
    ASSERT_NE(login(), nullptr);
    EXPECT_FALSE(login()->isHidden());
    EXPECT_FALSE(md_->fileMenu()->menuAction()->isEnabled());
    EXPECT_TRUE(session_.currentUserName.isEmpty());
    // The name box keeps the user who just logged off, so the next login starts from it.
    EXPECT_EQ(login()->ui->Text2->text(), QStringLiteral("Amy")) << "the last user, as at a start";

    logIn(QStringLiteral("Ben"), QStringLiteral("ben pw"));
    trigger(QStringLiteral("Receiption"));
    // Exactly one message, the rights refusal, proves the second login's rights replaced the first
    // one's.
    ASSERT_EQ(rec_.records().size(), 1) << "Ben's rights, not Amy's";
    EXPECT_EQ(rec_.last().title, QStringLiteral("User Rights"));
    rec_.clear();

    // The laboratory works on the connection of the new login and saves as Ben.
    trigger(QStringLiteral("Lab &Test"));
    ASSERT_NE(lab(), nullptr);
    EXPECT_EQ(lab()->resultOrigin().user, QStringLiteral("Ben"));
    EXPECT_EQ(lab()->resultOrigin().workstation, session_.workstationName());
    auto* invoice = lab()->findChild<QLineEdit*>(QStringLiteral("Text1"));
    auto* result = lab()->findChild<QLineEdit*>(QStringLiteral("Text2"));
    invoice->setText(QStringLiteral("1"));
    // Return in the invoice box loads invoice 1, and Return in the result box saves the typed
    // result, which the query below reads back.
    QTest::keyClick(invoice, Qt::Key_Return);
    result->setText(QStringLiteral("5.4"));
    QTest::keyClick(result, Qt::Key_Return);
    EXPECT_EQ(db().scalar(QStringLiteral("SELECT Result FROM LabTest WHERE Invno=1")).toString(),
              QStringLiteral("5.4"));
    EXPECT_TRUE(rec_.records().isEmpty()) << rec_.last().text.toStdString();

    // The password window knows Ben: his password opens it, showing his name.
    trigger(QStringLiteral("Change User Password"));
    auto* pw = qobject_cast<frmPWChange*>(registry_.find(QStringLiteral("frmPWChange")));
    ASSERT_NE(pw, nullptr);
    // The first user's password is wrong for the current user and raises one message; the right
    // one fills the name box and raises none.
    pw->ui->Text1->setText(QStringLiteral("amy pw"));
    QTest::keyClick(pw->ui->Text1, Qt::Key_Return);
    ASSERT_EQ(rec_.records().size(), 1);
    pw->ui->Text1->setText(QStringLiteral("ben pw"));
    QTest::keyClick(pw->ui->Text1, Qt::Key_Return);
    EXPECT_EQ(pw->ui->Text2->text(), QStringLiteral("Ben"));
    EXPECT_EQ(rec_.records().size(), 1);
}

// Log Off asks what ending asks; "No" keeps everything. The options window, loaded hidden at
// every login and only hidden by its Close, stops neither log-off nor Exit.
TEST_F(LogOff, UnsavedWorkIsAskedAboutFirstAndNoKeepsEverythingOpen) {
    logIn(QStringLiteral("Amy"), QStringLiteral("amy pw"));
    ASSERT_NE(registry_.find(QStringLiteral("frmOptions")), nullptr);
    // Exit with nothing unsaved ends the program at once; the second call shows the options
    // window, though opened, does not hold Exit back.
    trigger(QStringLiteral("Exit"));
    EXPECT_EQ(endCalls_, 1);
    trigger(QStringLiteral("Options"));
    trigger(QStringLiteral("Exit"));
    EXPECT_EQ(endCalls_, 2) << "the options window holds nothing unsaved";

    QWidget* guard = md_->openWindow(QStringLiteral("frmGuard"));
    ASSERT_NE(guard, nullptr);
    md_->showHome();
    rec_.clear();
    // With "No" as the answer, frmGuard refuses to close, and the whole log-off stops after that
    // one question.
    rec_.setDefaultAnswer(false);
    trigger(QStringLiteral("Log Off"));
    ASSERT_EQ(rec_.records().size(), 1);
    EXPECT_EQ(rec_.last().title, QStringLiteral("Close"));
    EXPECT_TRUE(md_->isLoggedIn());
    EXPECT_EQ(session_.currentUserName, QStringLiteral("Amy"));
    EXPECT_EQ(registry_.find(QStringLiteral("frmGuard")), guard);
    // The guard's parent widget is its subwindow frame, which stays the active one after the
    // refused log-off.
    EXPECT_EQ(md_->area()->activeSubWindow(), guard->parentWidget());
    EXPECT_NE(home(), nullptr);

    rec_.setDefaultAnswer(true);
    trigger(QStringLiteral("Log Off"));
    EXPECT_FALSE(md_->isLoggedIn());
    EXPECT_EQ(registry_.find(QStringLiteral("frmGuard")), nullptr);
    EXPECT_EQ(home(), nullptr);
    EXPECT_NE(login(), nullptr);
}

/// The program's own catalogue of windows, where an area may register a window again to add
/// to it.
class KeptWindows : public LogOff {
  protected:
    // Runs after the LogOff constructor, so the catalogue registrations are made on top of the
    // fixture's own.
    KeptWindows() { registerAllWindows(registry_, session_); }
};

// The windows opened many times a day stay kept as the program registers them: Close hides
// them (reception after its question), Exit does not ask a hidden one again, Log Off destroys
// them and the next user's rights decide again.
TEST_F(KeptWindows, CloseHidesThemExitSkipsThemHiddenAndLogOffDestroysThem) {
    addSimpleTest(db(), QStringLiteral("GLU"), QStringLiteral("Glucose"), 100);
    addPatient(db(), 1, QStringLiteral("SARA"));
    addDoctor(db(), 1, QStringLiteral("DR ONE"));
    addInvoice(db(), 1, 1, 1, QDate(2026, 12, 12), {{QStringLiteral("GLU")}});
    logIn(QStringLiteral("Amy"), QStringLiteral("amy pw"));
    const QStringList names{QStringLiteral("frmPatient"), QStringLiteral("frmDoc"),
                            QStringLiteral("frmLabMain"), QStringLiteral("frmRec"),
                            QStringLiteral("frmTestRep"), QStringLiteral("frmRep")};
    // "Yes" is needed so that reception, once it has a test added, agrees to close.
    rec_.setDefaultAnswer(true);
    for (const QString& name : names) {
        QWidget* w = md_->openWindow(name);
        ASSERT_NE(w, nullptr) << name.toStdString();
        // Adding a test gives reception unsaved work, so its close asks exactly one question and
        // the others ask none.
        if (auto* reception = qobject_cast<frmRec*>(w)) reception->AddTest(QStringLiteral("GLU"));
        rec_.clear();
        closeWindowFrame(w);
        // Flushes deletions queued by the close, so a window deleted on close would already be
        // gone by the find below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(registry_.find(name), w) << name.toStdString();
        // The subwindow frame, not the form, is what Close hides.
        EXPECT_TRUE(w->parentWidget()->isHidden()) << name.toStdString();
        EXPECT_EQ(rec_.records().size(), name == QLatin1String("frmRec") ? 1 : 0)
            << name.toStdString();
    }
    rec_.clear();
    // "No" as the default would cancel Exit if reception asked again, so one end call and no
    // message show the hidden window is skipped.
    rec_.setDefaultAnswer(false);
    trigger(QStringLiteral("Exit"));
    EXPECT_EQ(endCalls_, 1);
    EXPECT_TRUE(rec_.records().isEmpty()) << "the discarded visit is not asked about again";

    rec_.setDefaultAnswer(true);
    trigger(QStringLiteral("Log Off"));
    EXPECT_FALSE(md_->isLoggedIn());
    // Every kept window, hidden or not, is destroyed by log-off.
    for (const QString& name : names)
        EXPECT_EQ(registry_.find(name), nullptr) << name.toStdString();

    // The next user without the reception right is refused it, as before it was kept.
    logIn(QStringLiteral("Ben"), QStringLiteral("ben pw"));
    rec_.clear();
    trigger(QStringLiteral("Receiption"));
    ASSERT_EQ(rec_.records().size(), 1);
    EXPECT_EQ(rec_.last().title, QStringLiteral("User Rights"));
    // Still null after the refusal: the rights check runs before any kept window could be rebuilt.
    EXPECT_EQ(registry_.find(QStringLiteral("frmRec")), nullptr);
}

// With a limit of 5 minutes (300000 ms), 299999 ms idle stays unlocked and reaching exactly 300000
// locks, so the lock fires once the elapsed time reaches the limit.
TEST_F(LogOff, IdleLockFiresAfterTheSetMinutesAndUnlocksWithTheRightPasswordOnly) {
    logIn(QStringLiteral("Amy"), QStringLiteral("amy pw"));
    IdleLock* lock = lockOnTestClock();
    // A large elapsed time with the default of 0 shows that 0 turns the lock off.
    now_ = 1000 * kMinute;
    lock->check();
    EXPECT_FALSE(lock->isLocked()) << "0 minutes, the default, never locks";

    setIdleMinutes(5);
    EXPECT_EQ(OptionsStore(db()).idleLockMinutes(), 5);
    // Restarts the idle time from now_, so only the time added below counts.
    lock->touch();
    now_ += 5 * kMinute - 1;
    lock->check();
    EXPECT_FALSE(lock->isLocked());
    QTest::keyClick(home(), Qt::Key_Shift);  // input starts the idle time again
    now_ += 5 * kMinute - 1;
    lock->check();
    EXPECT_FALSE(lock->isLocked());
    now_ += 1;
    lock->check();
    ASSERT_TRUE(lock->isLocked());
    frmLock* screen = lock->lockWindow();
    EXPECT_TRUE(screen->isVisible());
    EXPECT_TRUE(screen->isModal());
    EXPECT_TRUE(screen->LabelUser->text().contains(QStringLiteral("Amy")));

    rec_.clear();
    // An empty password, the right one in another case and the other user's password must all
    // fail.
    for (const char* wrong : {"", "Amy pw", "ben pw"}) {
        screen->TextPassword->setText(QString::fromLatin1(wrong));
        QTest::keyClick(screen->TextPassword, Qt::Key_Return);
        EXPECT_TRUE(lock->isLocked()) << wrong;
    }
    // Each wrong try raises its own message, three in all.
    ASSERT_EQ(rec_.records().size(), 3);
    EXPECT_EQ(rec_.last().text, QStringLiteral("Password is incorrect. Cannot unlock."));
    // The box is cleared after a wrong try, so the next try starts empty.
    EXPECT_TRUE(screen->TextPassword->text().isEmpty());

    screen->TextPassword->setText(QStringLiteral("amy pw"));
    // The button unlocks just as Return in the box does, and a correct password raises no message.
    screen->CommandUnlock->click();
    EXPECT_FALSE(lock->isLocked());
    EXPECT_FALSE(screen->isVisible());
    EXPECT_EQ(rec_.records().size(), 3);
    EXPECT_TRUE(md_->isLoggedIn());
    EXPECT_EQ(session_.currentUserName, QStringLiteral("Amy"));
    // One millisecond short of the limit after the unlock stays unlocked, so the idle time
    // restarts at the unlock.
    now_ += 5 * kMinute - 1;
    lock->check();
    EXPECT_FALSE(lock->isLocked()) << "the idle time starts again at the unlock";
}

TEST_F(LogOff, AnotherUserAtTheLockLogsOffAfterTheUnsavedWorkQuestion) {
    logIn(QStringLiteral("Amy"), QStringLiteral("amy pw"));
    IdleLock* lock = lockOnTestClock();
    setIdleMinutes(2);
    QWidget* guard = md_->openWindow(QStringLiteral("frmGuard"));
    // Exactly the limit of 2 minutes is enough to lock.
    now_ += 2 * kMinute;
    lock->check();
    ASSERT_TRUE(lock->isLocked());

    rec_.clear();
    rec_.setDefaultAnswer(false);
    // The lock window's log-off asks frmGuard's question first; "No" leaves both the lock and the
    // window in place.
    lock->lockWindow()->CommandLogOff->click();
    ASSERT_EQ(rec_.records().size(), 1);
    EXPECT_EQ(rec_.last().title, QStringLiteral("Close"));
    EXPECT_TRUE(lock->isLocked());
    EXPECT_EQ(registry_.find(QStringLiteral("frmGuard")), guard);

    rec_.setDefaultAnswer(true);
    lock->lockWindow()->CommandLogOff->click();
    EXPECT_FALSE(lock->isLocked());
    EXPECT_FALSE(md_->isLoggedIn());
    EXPECT_EQ(registry_.find(QStringLiteral("frmGuard")), nullptr);

    logIn(QStringLiteral("Ben"), QStringLiteral("ben pw"));
    EXPECT_EQ(session_.currentUserId, 2);
    // The limit of 2 minutes set by the first user is read again at the second login, so it
    // applies to any user on this database.
    EXPECT_EQ(session_.idleLockMinutes, 2) << "the lab's setting, read again at the login";
}
