/*
 * Builds and runs the program's main window. Windows open inside an MDI area that the window
 * registry uses. The menu bar and toolbar open registered windows by name, and most entries first
 * check a right in the session. Until a login only the Learning menu works; frmLogin calls
 * enableAfterLogin after its password check succeeds. Closing by menu, by toolbar or by the
 * window's own close first asks each visible subwindow as a close would, and stops at the first
 * refusal. openUrl and endProgram are replaceable function members, set here to open the desktop
 * browser and to exit the application.
 */
#include "frmMD.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMetaObject>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>

#include "IdleLock.h"
#include "Upgrade.h"
#include "admin/PrinterQueue.h"
#include "admin/Printers.h"
#include "core/Session.h"
#include "frmLogin.h"
#include "frmMain.h"
#include "frmabout.h"
#include "ui/Messages.h"
#include "ui/WindowRegistry.h"

namespace {
const QString kCaption = QStringLiteral("Clinical Laboratory System");
}

frmMD::frmMD(Session& session, WindowRegistry& registry, QWidget* parent)
    : QMainWindow(parent), session_(session), registry_(registry), area_(new QMdiArea(this)) {
    setObjectName(QStringLiteral("frmMD"));
    caption_ = kCaption;
    setWindowTitle(caption_);
    area_->setObjectName(QStringLiteral("MDIArea"));
    setCentralWidget(area_);
    // The registry opens windows in this area; the destructor clears the link again.
    registry_.setArea(area_);
    openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    endProgram = [] { QCoreApplication::exit(0); };
    // The Special menu follows the session's special number each time the session reports a
    // change. The destructor clears this callback so that the session cannot call into a destroyed
    // window.
    session_.labSpecialNumberChanged = [this] { applyLabSpecialNumber(session_.labSpecialNumber); };

    // The login and home windows are registered here because their factories need this window.
    registry_.registerWindow(QStringLiteral("frmLogin"),
                             [this] { return new frmLogin(session_, *this); });
    registry_.registerWindow(QStringLiteral("frmMain"), [this] {
        auto home = std::make_unique<frmMain>(session_, *this);
        // A home window made through the registry is loaded at once; the login builds its own home
        // window and calls load() itself.
        home->load();
        return home.release();
    });

    buildMenus();
    buildToolbar();
    addUserSwitch();
    // Must come after buildMenus and buildToolbar, because it disables the menus and toolbar they
    // create.
    disableUntilLogin();
    // Creates the status bar now, since QMainWindow makes it on first request.
    statusBar();
}

void frmMD::disableUntilLogin() {
    // Before a login only "Learning" is usable.
    mnuFile_->menuAction()->setEnabled(false);
    mnuReport_->menuAction()->setEnabled(false);
    // Help is not turned back on by enableAfterLogin; only enableMenus enables it again.
    mnuHelp_->menuAction()->setEnabled(false);
    mnuData_->menuAction()->setEnabled(false);
    // The Special menu is hidden rather than disabled, and only applyLabSpecialNumber shows it.
    mnuSpecial_->menuAction()->setVisible(false);
    tbMain_->setEnabled(false);
    caption_ = kCaption;
    setWindowTitle(caption_);
}

frmMD::~frmMD() {
    // Child windows go with the area; the registry must not reach into it afterwards.
    registry_.setArea(nullptr);
    session_.labSpecialNumberChanged = nullptr;
}

QString frmMD::websiteAddress() {
    return QStringLiteral("https://clinlab.example.org");
}

QUrl frmMD::tutorialAddress(int number) {
    // The page is chosen by (number - 1) % 3: lessons 1, 2 and 3 map to the three pages in order,
    // and 4 would wrap back to the first.
    static const char* const pages[] = {"basic-settings", "test-managing", "reception-entry"};
    return QUrl(websiteAddress() + QStringLiteral("/learn/") +
                QString::fromLatin1(pages[(number - 1) % 3]));
}

QAction* frmMD::addEntry(QMenu* menu, const QString& caption, const QKeySequence& shortcut,
                         std::function<void()> handler) {
    // Each action is recorded by its caption for menuAction(). A repeated caption replaces the
    // earlier lookup, though both actions stay in the menu.
    QAction* a = menu->addAction(caption);
    if (!shortcut.isEmpty()) a->setShortcut(shortcut);
    // The handler is moved into the lambda, and the connection is removed when this window is
    // destroyed.
    connect(a, &QAction::triggered, this, [handler = std::move(handler)] { handler(); });
    entries_.insert(caption, a);
    return a;
}

QAction* frmMD::menuAction(const QString& caption) const {
    return entries_.value(caption);
}

void frmMD::buildMenus() {
    // The handlers capture the rights by reference, so each click reads the rights as they are at
    // that moment.
    auto& r = session_.rights;
    QMenuBar* bar = menuBar();

    mnuFile_ = bar->addMenu(QStringLiteral("&File"));
    mnuFile_->setObjectName(QStringLiteral("mnuFile"));
    addEntry(mnuFile_, QStringLiteral("Main Menu"), QKeySequence(Qt::CTRL | Qt::Key_M),
             [this] { showHome(); });
    addEntry(mnuFile_, QStringLiteral("&Lab Information"), QKeySequence(Qt::CTRL | Qt::Key_I),
             [this, &r] {
                 if (!r[SectGeneral].View) return ShowRightsDenied(this);
                 openOptionsOnGeneralTab();
             });
    addEntry(mnuFile_, QStringLiteral("Receiption"), QKeySequence(Qt::Key_F2),
             [this, &r] { openGated(QStringLiteral("frmRec"), r[SectReception].View); });
    addEntry(mnuFile_, QStringLiteral("Lab &Test"), QKeySequence(Qt::Key_F3),
             [this, &r] { openGated(QStringLiteral("frmLabMain"), r[SectLaboratory].View); });
    addEntry(mnuFile_, QStringLiteral("Patie&nt"), QKeySequence(Qt::Key_F8),
             [this, &r] { openGated(QStringLiteral("frmPatient"), r[SectPatient].View); });
    addEntry(mnuFile_, QStringLiteral("Doctor"), QKeySequence(Qt::Key_F7),
             [this, &r] { openGated(QStringLiteral("frmDoc"), r[SectDoctor].View); });
    addEntry(mnuFile_, QStringLiteral("Test Management"), QKeySequence(Qt::Key_F5),
             [this, &r] { openGated(QStringLiteral("frmTestEntry"), r[SectTestManagement].View); });
    // Test Printing is the only entry that passes its own text for a denial.
    addEntry(mnuFile_, QStringLiteral("Test Printing"), QKeySequence(Qt::Key_F4), [this, &r] {
        openGated(QStringLiteral("frmTestRep"), r[SectTestManagement].View,
                  testPrintingDeniedText());
    });
    addEntry(mnuFile_, QStringLiteral("Adminitsrator View"), {},
             [this] { openWindow(QStringLiteral("frmAd")); });
    mnuFile_->addSeparator();
    addEntry(mnuFile_, QStringLiteral("Admin Section"), {},
             [this] { openWindow(QStringLiteral("frmAdmin")); });
    addEntry(mnuFile_, QStringLiteral("Change User Password"), {},
             [this] { openWindow(QStringLiteral("frmPWChange")); });
    addEntry(mnuFile_, QStringLiteral("Options"), QKeySequence(Qt::Key_F11),
             [this, &r] { openGated(QStringLiteral("frmOptions"), r[SectGeneral].View); });
    mnuFile_->addSeparator();
    addEntry(mnuFile_, QStringLiteral("Printer Queue"), QKeySequence(Qt::CTRL | Qt::Key_P),
             [this] { openWindow(QStringLiteral("frmPrinter")); });
    addEntry(mnuFile_, QStringLiteral("Change Default Printer"), QKeySequence(Qt::Key_F6),
             [this] { ChangeDefaultPrinter(); });
    mnuFile_->addSeparator();
    addEntry(mnuFile_, QStringLiteral("Exit"), QKeySequence(Qt::Key_F12), [this] { requestEnd(); });

    mnuReport_ = bar->addMenu(QStringLiteral("&Report"));
    mnuReport_->setObjectName(QStringLiteral("mnuReport"));
    addEntry(mnuReport_, QStringLiteral("General Report"), QKeySequence(Qt::CTRL | Qt::Key_G),
             [this, &r] { openGated(QStringLiteral("frmRep"), r[SectAccount].Report); });
    addEntry(mnuReport_, QStringLiteral("Accounts"), QKeySequence(Qt::Key_F9),
             [this, &r] { openGated(QStringLiteral("frmRep"), r[SectAccount].Report); });

    mnuSpecial_ = bar->addMenu(QStringLiteral("Special"));
    mnuSpecial_->setObjectName(QStringLiteral("mnuSpecial"));
    addEntry(mnuSpecial_, QStringLiteral("Market Prices"), {},
             [this] { openWindow(QStringLiteral("frmMrkt")); });

    mnuHelp_ = bar->addMenu(QStringLiteral("&Help"));
    mnuHelp_->setObjectName(QStringLiteral("mnuHelp"));
    addEntry(mnuHelp_, QStringLiteral("WebSite  ") + websiteAddress(), {},
             [this] { openUrl(QUrl(websiteAddress())); });
    addEntry(mnuHelp_, QStringLiteral("About Velmo Soft"), {}, [this] { showAbout(); });

    mnuData_ = bar->addMenu(QStringLiteral("&Data"));
    mnuData_->setObjectName(QStringLiteral("mnuData"));
    addEntry(mnuData_, QStringLiteral("Edit Data"), QKeySequence(Qt::CTRL | Qt::Key_F8),
             [this] { openDataWindow("showQueryFrame"); });
    addEntry(mnuData_, QStringLiteral("Emptify Database"), {},
             [this] { openDataWindow("showAdminPasswordFrame"); });
    addEntry(mnuData_, QStringLiteral("Backup Database"), {},
             [this] { openWindow(QStringLiteral("frmDataSetting")); });
    addEntry(mnuData_, QStringLiteral("Update Database"), {}, [this] { UpdateDatabase(); });
    addEntry(mnuData_, QStringLiteral("Analyzers"), {},
             [this, &r] { openGated(QStringLiteral("frmAnalyzers"), r[SectAdministration].View); });

    mnuLearning_ = bar->addMenu(QStringLiteral("Learning"));
    mnuLearning_->setObjectName(QStringLiteral("mnuLearning"));
    const QStringList lessons = {QStringLiteral("1. Basic Settings"),
                                 QStringLiteral("2. Test Managing"),
                                 QStringLiteral("3. Main Reception Entry")};
    // Entry i opens tutorialAddress(i + 1), so the first entry asks for page 1.
    for (int i = 0; i < lessons.size(); ++i)
        addEntry(mnuLearning_, lessons[i], {}, [this, i] { openUrl(tutorialAddress(i + 1)); });
    buildLabMenu();
}

void frmMD::buildToolbar() {
    tbMain_ = addToolBar(QStringLiteral("TbMain"));
    tbMain_->setObjectName(QStringLiteral("TbMain"));
    tbMain_->setMovable(false);
    tbMain_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // An empty caption stands for a separator; its key is used only as the separator's object
    // name.
    const QList<QPair<QString, QString>> buttons = {
        {QStringLiteral("Main"), QStringLiteral("M1")},
        {QStringLiteral("Lab"), QStringLiteral("M2")},
        {QStringLiteral("Recip"), QStringLiteral("M3")},
        {QStringLiteral("Test Rep"), QStringLiteral("R1")},
        {{}, QStringLiteral("sd")},
        {QStringLiteral("Test"), QStringLiteral("M4")},
        {QStringLiteral("Patient"), QStringLiteral("M6")},
        {QStringLiteral("Account"), QStringLiteral("M7")},
        {QStringLiteral("Info"), QStringLiteral("M8")},
        {QStringLiteral("Report"), QStringLiteral("M12")},
        {QStringLiteral("Admin"), QStringLiteral("MA")},
        {{}, QStringLiteral("rwewe")},
        {QStringLiteral("Close"), QStringLiteral("M10")},
    };
    for (const auto& [caption, key] : buttons) {
        if (caption.isEmpty()) {
            tbMain_->addSeparator()->setObjectName(key);
            continue;
        }
        QAction* a = tbMain_->addAction(caption);
        a->setObjectName(key);
        // key is copied into the lambda because the list is local to this method.
        connect(a, &QAction::triggered, this, [this, key = key] { onTbMainButtonClick(key); });
    }
}

void frmMD::onTbMainButtonClick(const QString& key) {
    auto& r = session_.rights;
    if (key == QLatin1String("M1")) {
        showHome();
    } else if (key == QLatin1String("M2")) {
        openGated(QStringLiteral("frmLabMain"), r[SectLaboratory].View);
    } else if (key == QLatin1String("M3")) {
        openGated(QStringLiteral("frmRec"), r[SectReception].View);
    } else if (key == QLatin1String("R1")) {
        openGated(QStringLiteral("frmTestRep"), r[SectTestManagement].View);
    } else if (key == QLatin1String("M4")) {
        openGated(QStringLiteral("frmTestEntry"), r[SectTestManagement].View);
    } else if (key == QLatin1String("M6")) {
        openGated(QStringLiteral("frmPatient"), r[SectPatient].View);
    } else if (key == QLatin1String("M7")) {
        // The Account and Report buttons both open frmRep, but they check different rights:
        // Account needs Report, Report needs View.
        openGated(QStringLiteral("frmRep"), r[SectAccount].Report);
    } else if (key == QLatin1String("M8")) {
        if (!r[SectGeneral].View) return ShowRightsDenied(this);
        openOptionsOnGeneralTab();
    } else if (key == QLatin1String("M12")) {
        openGated(QStringLiteral("frmRep"), r[SectAccount].View);
    } else if (key == QLatin1String("MA")) {
        openGated(QStringLiteral("frmAd"), r[SectAdministration].View);
    } else if (key == QLatin1String("M10")) {
        requestEnd();
    }
}

bool frmMD::windowsAgreeToClose() {
    // Each window is asked as closing it would ask, without closing any, so a "No" leaves every
    // window as it was.
    // A hidden window (the options window, loaded at login) holds nothing the user is working
    // on, and one whose closing only hides it has nothing to lose either.
    for (QMdiSubWindow* sub : area_->subWindowList()) {
        QWidget* w = sub->widget();
        if (!w || sub->isHidden()) continue;
        QCloseEvent ask;
        // A new QCloseEvent starts out accepted; the window's close handling may ignore it.
        QCoreApplication::sendEvent(w, &ask);
        // Checking isHidden again lets a window that hid itself while handling the event count as
        // agreeing, even though it ignored the event.
        if (!ask.isAccepted() && !sub->isHidden()) {
            // The refusing window is made active so the user sees which window declined.
            area_->setActiveSubWindow(sub);
            return false;
        }
    }
    return true;
}

bool frmMD::requestEnd() {
    if (!windowsAgreeToClose()) return false;
    // By default this leaves the event loop with exit code 0.
    endProgram();
    return true;
}

void frmMD::closeEvent(QCloseEvent* event) {
    // Closing the main window asks the same question as the Exit entry does.
    if (!windowsAgreeToClose()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

QWidget* frmMD::openWindow(const QString& name) {
    QWidget* w = registry_.show(name);
    // A null from the registry is reported to the user as not available, and the null is passed on
    // to the caller.
    if (!w)
        Messages::information(this,
                              QStringLiteral("This part of the program is not available yet."));
    return w;
}

QWidget* frmMD::openGated(const QString& name, bool allowed, const QString& deniedText) {
    if (!allowed) {
        ShowRightsDenied(this, deniedText);
        return nullptr;
    }
    return openWindow(name);
}

void frmMD::openOptionsOnGeneralTab() {
    QWidget* w = openWindow(QStringLiteral("frmOptions"));
    if (!w) return;
    // Index 2 is taken from the first tab widget found; a window with fewer than three tabs keeps
    // its current tab.
    if (auto* tabs = w->findChild<QTabWidget*>(); tabs && tabs->count() > 2)
        tabs->setCurrentIndex(2);
}

void frmMD::showDefaultPrinter() {
    setPrinterCaption(session_.defaultPrinterName);
}

void frmMD::openDataWindow(const char* frameSlot) {
    // The data window keeps its frames itself; it offers one slot per way of opening it.
    if (QWidget* w = openWindow(QStringLiteral("frmData"))) QMetaObject::invokeMethod(w, frameSlot);
}

QWidget* frmMD::showHome() {
    return registry_.show(QStringLiteral("frmMain"));
}

void frmMD::showLogin() {
    if (QWidget* w = registry_.show(QStringLiteral("frmLogin"))) {
        w->setWindowTitle(QStringLiteral("Login "));
        // Focus goes to the password box, since the user name is usually already filled in.
        if (auto* login = qobject_cast<frmLogin*>(w)) login->focusPassword();
    }
}

void frmMD::enableAfterLogin() {
    loggedIn_ = true;
    // When an idle lock is present, the login is counted as activity.
    if (idleLock_) idleLock_->touch();
    mnuFile_->menuAction()->setEnabled(true);
    mnuReport_->menuAction()->setEnabled(true);
    mnuData_->menuAction()->setEnabled(true);
    tbMain_->setEnabled(true);
}

void frmMD::enableMenus() {
    mnuFile_->menuAction()->setEnabled(true);
    mnuReport_->menuAction()->setEnabled(true);
    mnuHelp_->menuAction()->setEnabled(true);
    mnuData_->menuAction()->setEnabled(true);
}

void frmMD::enableToolbar() {
    tbMain_->setEnabled(true);
}

void frmMD::setPrinterCaption(const QString& printerName) {
    // Example: a printer named Lab1 gives the title "Clinical Laboratory System    (Printer : Lab1
    // )".
    caption_ = kCaption + QStringLiteral("    (Printer : ") + printerName + QStringLiteral(" )");
    setWindowTitle(caption_);
}

void frmMD::applyLabSpecialNumber(int number) {
    // Shown only when the number is exactly 10; any other value hides the menu.
    mnuSpecial_->menuAction()->setVisible(number == 10);
}

void frmMD::UpdateDatabase() {
    const QString title = QStringLiteral("Update Database");
    try {
        // Runs the full upgrade even on a current schema, then hashes plain-text passwords. A
        // DbError is shown, and the success message is then skipped.
        RunSchemaUpgrade(session_.db());
    } catch (const DbError& e) {
        Messages::critical(this, e.message(), title);
        return;
    }
    Messages::information(this, QStringLiteral("The database is up to date."), title);
}

void frmMD::ChangeDefaultPrinter() {
    QString error;
    bool accepted = true;
    try {
        // Calls the global ChangeDefaultPrinter. accepted stays true unless that call returns
        // false, in which case its error text is used for the message below.
        accepted = ::ChangeDefaultPrinter(session_, PrinterSystem::current(), &error);
    } catch (const DbError& e) {
        Messages::critical(this, e.message(), QStringLiteral("Change Default Printer"));
        return;
    }
    // The caption is updated even when the printer was refused, showing whatever name the session
    // now holds.
    setPrinterCaption(session_.defaultPrinterName);
    if (!accepted)
        Messages::exclamation(
            this, error + QStringLiteral("\nPrintouts still go to the computer's default printer."),
            QStringLiteral("Default Printer"));
}

void frmMD::showAbout() {
    // The about box is made once as a child of this window; later calls only show it again, raise
    // it and activate it.
    if (!about_) about_ = new frmabout(this);
    about_->show();
    about_->raise();
    about_->activateWindow();
}
