/*
 * Tests for the main window, driven through AppFixture. Each test builds state, often logs in with
 * loginWith and a map of section rights, and then acts on the window. It acts by triggering menu
 * actions found by caption, by passing toolbar object names to onTbMainButtonClick, or by clicking
 * home-screen buttons. It then checks the message boxes kept by rec_, the window names in opened_,
 * the URLs in openedUrls_ and the count in endCalls_. UnsavedWorkWindow lets the ending paths meet
 * a window that refuses to close. The MainWindow fixture adds caption lookup and the insertion of
 * dated Lab rows.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QBarCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QCloseEvent>
#include <QDate>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QValueAxis>

#include "AppFixture.h"
#include "admin/UserRegister.h"
#include "app/HomeCharts.h"
#include "app/LoginLogic.h"
#include "app/frmabout.h"
#include "db/Schema.h"

/// A window holding work not saved: closing it asks, as reception and the laboratory do.
class UnsavedWorkWindow : public QWidget {
  protected:
    // Messages::question decides the outcome. A false answer ignores the event, so the window
    // stays open. In the tests below, the recorder's default answer is what that question returns,
    // and its title "Close" shows up in rec_.
    void closeEvent(QCloseEvent* event) override {
        if (!Messages::question(this, QStringLiteral("Discard?"), QStringLiteral("Close")))
            event->ignore();
    }
};

class MainWindow : public AppFixture {
  protected:
    // Finds the action by its exact caption, ampersands included. ASSERT_NE inside a void helper
    // returns only from the helper, so the calling test records the failure and keeps running.
    void trigger(const QString& caption) {
        QAction* a = md_->menuAction(caption);
        ASSERT_NE(a, nullptr) << caption.toStdString();
        a->trigger();
    }
    // Each call adds one Lab row with an invoice number, a date and an amount received.
    // monthlyTotals groups these rows for the home-screen charts.
    void addVisit(int invNo, const QDate& date, double received) {
        db().exec(QStringLiteral("insert into Lab (InvNo, Dat, Rec) values (?,?,?)"),
                  {invNo, date, received});
    }
};

TEST_F(MainWindow, MenuShortcutsEachTriggerTheirOwnEntry) {
    // Pairs of a caption, spelled exactly as the menu shows it, and the expected shortcut text. An
    // empty string means the entry has no shortcut and is skipped when keys are pressed.
    const QList<QPair<const char*, const char*>> entries = {
        {"Main Menu", "Ctrl+M"},
        {"&Lab Information", "Ctrl+I"},
        {"Receiption", "F2"},
        {"Lab &Test", "F3"},
        {"Patie&nt", "F8"},
        {"Doctor", "F7"},
        {"Test Management", "F5"},
        {"Test Printing", "F4"},
        {"Adminitsrator View", ""},
        {"Admin Section", ""},
        {"Change User Password", ""},
        {"Options", "F11"},
        {"Printer Queue", "Ctrl+P"},
        {"Change Default Printer", "F6"},
        {"Exit", "F12"},
        {"General Report", "Ctrl+G"},
        {"Accounts", "F9"},
        {"Market Prices", ""},
        {"About Velmo Soft", ""},
        {"Edit Data", "Ctrl+F8"},
        {"Emptify Database", ""},
        {"Backup Database", ""},
        {"Update Database", ""},
        {"1. Basic Settings", ""},
        {"2. Test Managing", ""},
        {"3. Main Reception Entry", ""},
    };
    // First pass, before any login: only the shortcut assigned to each action is compared.
    for (const auto& [caption, keys] : entries) {
        QAction* a = md_->menuAction(QString::fromLatin1(caption));
        ASSERT_NE(a, nullptr) << caption;
        EXPECT_EQ(a->shortcut().toString(), QString::fromLatin1(keys)) << caption;
    }
    // Each key reaches its own entry once logged in: a key given twice would reach neither.
    md_->show();
    // Shortcuts act only after a login, as ShortcutsWorkOnlyAfterLogin shows, so the key presses
    // come after it.
    ASSERT_NE(loginWith(allRights()), nullptr);
    for (const auto& [caption, keys] : entries) {
        if (*keys == '\0') continue;
        QAction* a = md_->menuAction(QString::fromLatin1(caption));
        QSignalSpy fired(a, &QAction::triggered);
        // Qt matches window shortcuts only in the active window, so the main window is made active
        // again before every key.
        QApplication::setActiveWindow(md_.get());
        QTest::keySequence(md_.get(), QKeySequence(QString::fromLatin1(keys)));
        // Exactly one trigger is expected. If a sequence were bound twice, Qt would report an
        // ambiguous activation and neither triggered signal would fire, leaving the count at zero.
        EXPECT_EQ(fired.count(), 1) << caption;
    }
    // Lists every toolbar button in bar order as objectName=text, skipping separators. The object
    // names are the keys that onTbMainButtonClick receives elsewhere in these tests.
    QStringList toolbar;
    for (QAction* a : md_->toolbar()->actions())
        if (!a->isSeparator()) toolbar << a->objectName() + QLatin1Char('=') + a->text();
    EXPECT_EQ(toolbar.join(QLatin1Char(' ')),
              QStringLiteral("M1=Main M2=Lab M3=Recip R1=Test Rep M4=Test M6=Patient M7=Account "
                             "M8=Info M12=Report MA=Admin M10=Close"));
}

// The Info row with NBR 13 holds the number in Valu2. Only the exact text "10" shows the special
// menu, so "100", "9", an empty value and "0" all leave it hidden.
TEST_F(MainWindow, SpecialMenuOnlyForLabSpecialNumberTen) {
    frmMain* home = nullptr;
    for (const char* value : {"10", "9", "100", "", "0"}) {
        SCOPED_TRACE(value);
        db().exec(QStringLiteral("update Info set Valu2=? where NBR=13"),
                  {QString::fromLatin1(value)});
        // The first value is read by the login's home screen. Later values need a fresh home
        // screen, because the number is read once per home screen.
        if (!home) {
            home = loginWith(allRights());
            ASSERT_NE(home, nullptr);
        } else {
            // The home screen reads the number once; a new home screen reads it again.
            registry_.find(QStringLiteral("frmMain"))->parentWidget()->close();
            // Flushes pending deferred deletions, so the closed home screen is destroyed before
            // showHome is asked to build a new one.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            ASSERT_NE(md_->showHome(), nullptr);
        }
        EXPECT_EQ(md_->specialMenu()->menuAction()->isVisible(),
                  QLatin1String(value) == QLatin1String("10"));
    }
    // A window that stores a new number tells the main window at once.
    session_.labSpecialNumber = 10;
    session_.labSpecialNumberChanged();
    EXPECT_TRUE(md_->specialMenu()->menuAction()->isVisible());
}

TEST_F(MainWindow, CaptionWithoutADefaultPrinterOfThisWorkstation) {
    ASSERT_NE(loginWith(allRights()), nullptr);
    // With no default printer for this workstation, the caption keeps its "(Printer :  )" frame
    // with an empty name, and the session holds number 0.
    EXPECT_EQ(md_->caption(), QStringLiteral("Clinical Laboratory System    (Printer :  )"));
    EXPECT_EQ(session_.defaultPrinterSno, 0);
    EXPECT_TRUE(session_.defaultPrinterName.isEmpty());
    // A printer of another workstation, or one that is not the default, does not count.
    db().exec(QStringLiteral("insert into DefaultPrinter (SNO, PrinterName, Def, CompN) values "
                             "(1, 'Elsewhere', 1, '[ other ]'), (2, 'Spare', 0, ?)"),
              {session_.workstationName()});
    LoginLogic::readDefaultPrinter(session_);
    EXPECT_TRUE(session_.defaultPrinterName.isEmpty());
}

TEST_F(MainWindow, AccountReportWithoutAccountViewHasNoChartsButOpensReports) {
    registerProbe(QStringLiteral("frmRep"));
    addVisit(1, QDate(2026, 11, 3), 500);
    // "R" without "V" on the account section gives the report right but not the view right.
    frmMain* home = loginWith({{SectAccount, QStringLiteral("R")}});
    ASSERT_NE(home, nullptr);
    // Calls the timer slot directly instead of waiting for the timer. Without the view right, the
    // charts stay hidden even after a tick.
    home->onTimer1Timer();
    EXPECT_TRUE(home->ui->Chart1->isHidden());
    EXPECT_TRUE(home->ui->Chart2->isHidden());
    EXPECT_FALSE(home->Timer1->isActive());
    EXPECT_FALSE(home->ui->WanButton8->isEnabled());

    // The Accounts menu entry is gated on the report right, so frmRep opens and no box is shown.
    trigger(QStringLiteral("Accounts"));
    EXPECT_EQ(opened_, QStringList{QStringLiteral("frmRep")});
    EXPECT_TRUE(rec_.records().isEmpty());
    // The "Report" toolbar button asks for the view right instead.
    md_->onTbMainButtonClick(QStringLiteral("M12"));
    EXPECT_EQ(rec_.last().text, rightsDeniedText());
}

TEST_F(MainWindow, AccountViewShowsChartsAfterOneTick) {
    // With the view right, the charts start hidden and the timer is running. The first tick fills
    // and shows them.
    frmMain* home = loginWith({{SectAccount, QStringLiteral("V")}});
    ASSERT_NE(home, nullptr);
    EXPECT_TRUE(home->ui->Chart1->isHidden()) << "hidden at load";
    EXPECT_TRUE(home->Timer1->isActive());
    home->onTimer1Timer();
    EXPECT_FALSE(home->ui->Chart1->isHidden());
    EXPECT_FALSE(home->ui->Chart2->isHidden());
    EXPECT_TRUE(home->ui->WanButton8->isEnabled());
    // Button 8 is enabled by the view right, but its click checks the report right, which "V"
    // alone lacks.
    home->ui->WanButton8->click();
    EXPECT_EQ(rec_.last().text, rightsDeniedText()) << "the button gate is the report right";
}

TEST_F(MainWindow, ChartsOfADatabaseWithoutVisitsAreEmpty) {
    frmMain* home = loginWith(allRights());
    ASSERT_NE(home, nullptr);
    home->onTimer1Timer();
    EXPECT_TRUE(rec_.records().isEmpty());
    EXPECT_TRUE(home->ui->Chart1->chart()->series().isEmpty());
    EXPECT_TRUE(home->ui->Chart2->chart()->series().isEmpty());
    // With no Lab rows, a tick adds no series and shows no message.
    EXPECT_TRUE(monthlyTotals(db()).isEmpty());
}

TEST_F(MainWindow, ChartsSumEachCalendarMonth) {
    // Worked totals: December 2025 holds only 100.5. January 2026 sums 200 + 50 + 25 = 275 over 3
    // invoices. January 2025 forms its own month holding 7. The January 2024 row and the undated
    // row 6 produce no month, leaving 3 months, oldest first.
    addVisit(1, QDate(2025, 12, 30), 100.5);
    addVisit(2, QDate(2026, 1, 2), 200);
    addVisit(3, QDate(2026, 1, 2), 50);
    addVisit(4, QDate(2026, 1, 31), 25);
    addVisit(5, QDate(2025, 1, 15), 7);  // same month a year earlier stays apart
    addVisit(7, QDate(2024, 1, 31), 9);  // before the two years up to the latest visit
    db().exec(QStringLiteral("insert into Lab (InvNo, Rec) values (6, 999)"));  // no date
    // Month names follow the workstation's language; under US English:
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QList<MonthTotal> months = monthlyTotals(db());
    QLocale::setDefault(QLocale::system());
    ASSERT_EQ(months.size(), 3);
    EXPECT_EQ(months[0].label, QStringLiteral("January-2025"));
    EXPECT_EQ(months[1].label, QStringLiteral("December-2025"));
    EXPECT_DOUBLE_EQ(months[1].received, 100.5);
    EXPECT_EQ(months[2].label, QStringLiteral("January-2026"));
    EXPECT_DOUBLE_EQ(months[2].received, 275);
    EXPECT_EQ(months[2].invoices, 3);

    frmMain* home = loginWith(allRights());
    ASSERT_NE(home, nullptr);
    // Chart data is built on the first tick, not at login.
    EXPECT_TRUE(home->ui->Chart2->chart()->series().isEmpty()) << "filled when shown";
    home->onTimer1Timer();
    auto* axis =
        qobject_cast<QBarCategoryAxis*>(home->ui->Chart2->chart()->axes(Qt::Horizontal).value(0));
    ASSERT_NE(axis, nullptr);
    EXPECT_EQ(axis->categories().size(), 3);
    // Counts are labelled at whole steps only.
    auto* counts =
        qobject_cast<QValueAxis*>(home->ui->Chart2->chart()->axes(Qt::Vertical).value(0));
    ASSERT_NE(counts, nullptr);
    EXPECT_EQ(counts->tickType(), QValueAxis::TicksDynamic);
    EXPECT_DOUBLE_EQ(counts->tickInterval(), 1);
    // The count axis tops out at 3, the largest month's invoice count (January 2026), and is
    // labelled at steps of 1.
    EXPECT_DOUBLE_EQ(counts->max(), 3);
}

TEST_F(MainWindow, TestPrintingAndTestManagementRefuseInTheirOwnWords) {
    registerProbe(QStringLiteral("frmTestRep"));
    registerProbe(QStringLiteral("frmTestEntry"));
    // Only the Lab Reports view right is granted, so both test windows refuse from the menu and
    // from the toolbar.
    frmMain* home = loginWith({{SectLabReports, QStringLiteral("V")}});
    ASSERT_NE(home, nullptr);

    trigger(QStringLiteral("Test Printing"));
    // Test Printing and Test Management word their refusals differently. Each text is compared
    // letter for letter.
    EXPECT_EQ(rec_.last().text, QStringLiteral("User Rights Limitations. Cannot display."));
    EXPECT_EQ(rec_.last().title, QStringLiteral("User Rights"));
    trigger(QStringLiteral("Test Management"));
    EXPECT_EQ(rec_.last().text, QStringLiteral("User Rights Limitaions. Cannot display."));
    md_->onTbMainButtonClick(QStringLiteral("R1"));
    EXPECT_EQ(rec_.last().text, QStringLiteral("User Rights Limitaions. Cannot display."));
    // Three refusals are counted: the two menu entries and toolbar key R1. None of them opened a
    // window.
    EXPECT_EQ(rec_.records().size(), 3);
    EXPECT_TRUE(opened_.isEmpty());

    // The home screen's button is enabled by the Lab Reports right and has no gate of its own.
    EXPECT_TRUE(home->ui->WanButton2->isEnabled());
    EXPECT_FALSE(home->ui->WanButton3->isEnabled());
    // The home button opens frmTestRep with no message, so the record count stays at 3.
    home->ui->WanButton2->click();
    EXPECT_EQ(opened_, QStringList{QStringLiteral("frmTestRep")});
    EXPECT_EQ(rec_.records().size(), 3);
}

TEST_F(MainWindow, HomeButtonsFollowTheViewRights) {
    // Writes a 40x40 picture at the monogram path before login, so the home screen finds the file
    // and shows it.
    QDir().mkpath(session_.paths().pictureFolder());
    QImage mono(40, 40, QImage::Format_RGB32);
    mono.fill(Qt::darkBlue);
    ASSERT_TRUE(mono.save(session_.paths().picture(QStringLiteral("LabMono.jpg"))));
    // View rights for reception, doctor and the general section only. The enabled buttons follow
    // these three rights and the rest stay disabled.
    frmMain* home = loginWith({{SectReception, QStringLiteral("V")},
                               {SectDoctor, QStringLiteral("V")},
                               {SectGeneral, QStringLiteral("V")}});
    ASSERT_NE(home, nullptr);
    EXPECT_TRUE(home->ui->WanButton1->isEnabled());
    EXPECT_FALSE(home->ui->WanButton5->isEnabled());
    EXPECT_FALSE(home->ui->WanButton2->isEnabled());
    EXPECT_FALSE(home->ui->WanButton4->isEnabled());
    EXPECT_TRUE(home->ui->WanButton6->isEnabled());
    EXPECT_FALSE(home->ui->WanButton7->isEnabled());
    EXPECT_TRUE(home->ui->WanButton10->isEnabled());
    EXPECT_TRUE(home->ui->WanButton9->isEnabled());
    EXPECT_FALSE(home->ui->ImgMono->pixmap().isNull())
        << "the monogram is shown when its file exists";
}

TEST_F(MainWindow, WindowsNotBuiltInOpenNothingAndOpenWindowsComeToTheFront) {
    frmMain* home = loginWith(allRights());
    ASSERT_NE(home, nullptr);
    // Each says so in a box the user sees.
    for (const char* caption : {"Receiption", "Lab &Test", "Admin Section", "Edit Data",
                                "Printer Queue", "Market Prices"}) {
        rec_.clear();
        trigger(QString::fromLatin1(caption));
        ASSERT_EQ(rec_.records().size(), 1) << caption;
        EXPECT_EQ(rec_.last().icon, Messages::Icon::Information) << caption;
        EXPECT_TRUE(rec_.last().text.contains(QStringLiteral("not available yet"))) << caption;
    }
    rec_.clear();
    EXPECT_EQ(md_->area()->subWindowList().size(), 1) << "only the home screen";

    // "&Lab Information" switches the options window to its third tab, every time.
    registry_.registerWindow(QStringLiteral("frmOptions"), [] {
        auto* w = new QWidget;
        auto* tabs = new QTabWidget(w);
        for (int i = 0; i < 3; ++i) tabs->addTab(new QWidget, QString::number(i));
        return w;
    });
    trigger(QStringLiteral("Options"));
    QWidget* options = registry_.find(QStringLiteral("frmOptions"));
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->findChild<QTabWidget*>()->currentIndex(), 0);
    // Reuses the same options window, which registry_.find still returns, and moves it to index 2.
    trigger(QStringLiteral("&Lab Information"));
    EXPECT_EQ(registry_.find(QStringLiteral("frmOptions")), options);
    EXPECT_EQ(options->findChild<QTabWidget*>()->currentIndex(), 2);
    trigger(QStringLiteral("Main Menu"));
    // "Main Menu" brings the existing home screen forward. The two subwindows are the home screen
    // and the options window.
    EXPECT_EQ(md_->area()->activeSubWindow(), home->parentWidget());
    EXPECT_EQ(md_->area()->subWindowList().size(), 2);
}

TEST_F(MainWindow, ShortcutsWorkOnlyAfterLogin) {
    md_->show();
    md_->activateWindow();
    QApplication::setActiveWindow(md_.get());
    // F12 is the Exit shortcut. While the login is showing it does nothing, and endCalls_ stays 0.
    showLogin();
    QTest::keyClick(md_.get(), Qt::Key_F12);
    EXPECT_EQ(endCalls_, 0);
    ASSERT_NE(loginWith(allRights()), nullptr);
    QApplication::setActiveWindow(md_.get());
    QTest::keyClick(md_.get(), Qt::Key_F12);
    EXPECT_EQ(endCalls_, 1);
}

TEST_F(MainWindow, AddressesOpenAndExitEndsAtOnce) {
    // This learning entry opens its address before any login.
    trigger(QStringLiteral("2. Test Managing"));
    EXPECT_EQ(openedUrls_.size(), 1) << "Learning works before a login";
    ASSERT_NE(loginWith(allRights()), nullptr);
    // The website entry's caption is the label followed by the address itself.
    trigger(QStringLiteral("WebSite  ") + frmMD::websiteAddress());
    ASSERT_EQ(openedUrls_.size(), 2);
    EXPECT_EQ(openedUrls_[1], QUrl(frmMD::websiteAddress()));

    // The Exit menu entry, toolbar key M10 and home button 9 each end the program once, giving 3
    // calls.
    trigger(QStringLiteral("Exit"));
    md_->onTbMainButtonClick(QStringLiteral("M10"));
    home()->ui->WanButton9->click();
    EXPECT_EQ(endCalls_, 3);
    // Keys with no toolbar meaning, such as "sd" and an unknown name, neither end the program nor
    // show a box.
    md_->onTbMainButtonClick(QStringLiteral("sd"));
    md_->onTbMainButtonClick(QStringLiteral("nothing"));
    EXPECT_EQ(endCalls_, 3);
    EXPECT_TRUE(rec_.records().isEmpty());

    trigger(QStringLiteral("About Velmo Soft"));
    ASSERT_NE(md_->aboutWindow(), nullptr);
    EXPECT_EQ(md_->aboutWindow()->windowTitle(), QStringLiteral("About"));
    // The banner has the room its text needs.
    auto* banner = md_->aboutWindow()->findChild<QLabel*>(QStringLiteral("Image1"));
    ASSERT_NE(banner, nullptr);
    // The banner label is at least as wide as its size hint, so its text is not cut.
    EXPECT_GE(banner->width(), banner->sizeHint().width());
}

// Every way of ending the program asks a window with work not saved first; "No" keeps the
// program and the window, which comes to the front.
TEST_F(MainWindow, EndingAsksAWindowWithUnsavedWorkFirst) {
    // Registers the window that asks before closing, then opens it through openWindow.
    registry_.registerWindow(QStringLiteral("frmGuard"), [] { return new UnsavedWorkWindow; });
    md_->show();
    ASSERT_NE(loginWith(allRights()), nullptr);
    QWidget* guard = md_->openWindow(QStringLiteral("frmGuard"));
    ASSERT_NE(guard, nullptr);
    md_->showHome();
    QApplication::setActiveWindow(md_.get());
    // Every question from here on answers No.
    rec_.setDefaultAnswer(false);

    // Five ending paths in turn: F12, the Exit menu entry, toolbar key M10, home button 9, and
    // closing the main window. Each asks once, so 5 records appear and endCalls_ stays 0.
    QTest::keyClick(md_.get(), Qt::Key_F12);
    trigger(QStringLiteral("Exit"));
    md_->onTbMainButtonClick(QStringLiteral("M10"));
    home()->ui->WanButton9->click();
    EXPECT_FALSE(md_->close()) << "Alt+F4 on the main window";
    EXPECT_EQ(endCalls_, 0);
    EXPECT_EQ(rec_.records().size(), 5);
    EXPECT_EQ(rec_.last().title, QStringLiteral("Close"));
    EXPECT_EQ(registry_.find(QStringLiteral("frmGuard")), guard);
    // After a refusal, the guard window is the active subwindow again.
    EXPECT_EQ(md_->area()->activeSubWindow(), guard->parentWidget());

    // With Yes as the answer, one Exit ends the program, and the main window then closes.
    rec_.setDefaultAnswer(true);
    trigger(QStringLiteral("Exit"));
    EXPECT_EQ(endCalls_, 1);
    EXPECT_TRUE(md_->close());
}

TEST_F(MainWindow, UpdateDatabaseReportsACleanUpErrorAndCarriesOn) {
    ASSERT_NE(loginWith(allRights()), nullptr);
    trigger(QStringLiteral("Update Database"));
    ASSERT_EQ(rec_.records().size(), 1);
    // On a database with nothing to change, Update Database reports that it is up to date under
    // its own title.
    EXPECT_EQ(rec_.last().text, QStringLiteral("The database is up to date."));
    EXPECT_EQ(rec_.last().title, QStringLiteral("Update Database"));
    rec_.clear();

    // A test without headings must go, but the database refuses the deletion.
    db().exec(QStringLiteral("insert into TMain (SNO, CODE, NAME) values (99, 'X1', 'Bare')"));
    // An SQLite trigger aborts every delete on TMain with its own message.
    db().exec(
        QStringLiteral("create trigger keep_tests before delete on TMain begin "
                       "select raise(abort, 'catalogue is locked'); end"));
    trigger(QStringLiteral("Update Database"));
    ASSERT_EQ(rec_.records().size(), 1);
    EXPECT_EQ(rec_.last().title, QStringLiteral("Update Database"));
    // The update shows one Critical box holding the database's error text. The program does not
    // end, and the File menu stays enabled.
    EXPECT_EQ(rec_.last().icon, Messages::Icon::Critical);
    EXPECT_TRUE(rec_.last().text.contains(QStringLiteral("catalogue is locked")))
        << rec_.last().text.toStdString();
    EXPECT_EQ(endCalls_, 0);
    EXPECT_TRUE(md_->fileMenu()->menuAction()->isEnabled());
}

TEST_F(MainWindow, NewUserFromTheUserRegisterLogsInAndEveryGateRefusesHim) {
    addUser(1, QStringLiteral("Chief"), QStringLiteral("chief"), allRights());
    UserRegister users(db());
    // Saves a user with only a name and password, so no section rights are set.
    ASSERT_EQ(users.save({0, QStringLiteral("Newcomer"), {}, {}, QStringLiteral("new pw")}).status,
              UserRegister::SaveStatus::Saved);
    const QStringList windows = {"frmRec",     "frmLabMain", "frmTestRep", "frmTestEntry", "frmDoc",
                                 "frmPatient", "frmRep",     "frmAd",      "frmOptions"};
    for (const QString& name : windows) registerProbe(name);
    // Logs in through the login form with the new user's name and password.
    pressLogin(QStringLiteral("Newcomer"), QStringLiteral("new pw"));
    ASSERT_NE(home(), nullptr) << rec_.last().text.toStdString();
    // The login itself loads the options window hidden; only the gates count from here.
    rec_.clear();
    opened_.clear();

    const QStringList entries = {
        "Receiption", "Lab &Test",      "Test Printing", "Test Management", "Doctor",
        "Patie&nt",   "General Report", "Accounts",      "Options",         "&Lab Information"};
    for (const QString& caption : entries) trigger(caption);
    const QStringList keys = {"M3", "M2", "R1", "M4", "M6", "M7", "M12", "MA", "M8"};
    for (const QString& key : keys) md_->onTbMainButtonClick(key);
    // Each of the 10 menu entries and 9 toolbar keys refuses once, giving 19 boxes, all titled
    // "User Rights", and no window opens.
    EXPECT_EQ(rec_.records().size(), entries.size() + keys.size());
    for (const auto& r : rec_.records()) EXPECT_EQ(r.title, QStringLiteral("User Rights"));
    EXPECT_TRUE(opened_.isEmpty()) << opened_.join(QLatin1Char(' ')).toStdString();
}

// "&Lab" comes last on the bar and is usable exactly when "&File" is; the print queue opens with
// the Lab Reports View right and refuses without it.
TEST_F(MainWindow, LabMenuOpensThePrintQueueWithTheLabReportsRight) {
    registerProbe(QStringLiteral("frmPrintQueue"));
    // The Lab menu is the last entry on the menu bar and stays disabled until a login.
    EXPECT_EQ(md_->menuBar()->actions().last(), md_->labMenu()->menuAction());
    EXPECT_FALSE(md_->labMenu()->menuAction()->isEnabled());
    ASSERT_NE(loginWith({{SectLaboratory, QStringLiteral("V")}}), nullptr);
    EXPECT_TRUE(md_->labMenu()->menuAction()->isEnabled());
    trigger(QStringLiteral("Print Queue"));
    EXPECT_EQ(rec_.last().title, QStringLiteral("User Rights"));
    EXPECT_TRUE(opened_.isEmpty());
    // Setting the right in the session takes effect at the next trigger, without a new login.
    session_.rights[SectLabReports].View = true;
    trigger(QStringLiteral("Print Queue"));
    EXPECT_EQ(opened_, QStringList{QStringLiteral("frmPrintQueue")});
}
