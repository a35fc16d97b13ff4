#pragma once

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QUrl>
#include <functional>

#include "app/frmabout.h"
#include "ui/RightsDenied.h"

class IdleLock;
class QAction;
class QCloseEvent;
class QMdiArea;
class QMenu;
class QToolBar;
class Session;
class WindowRegistry;

/// The main window: menus, toolbar and the area every other window opens in. Menus and toolbar
/// stay disabled until a login succeeds; every entry that opens a window goes through its gate.
class frmMD : public QMainWindow {
    Q_OBJECT
  public:
    frmMD(Session& session, WindowRegistry& registry, QWidget* parent = nullptr);
    ~frmMD() override;

    Session& session() { return session_; }
    WindowRegistry& registry() { return registry_; }
    QMdiArea* area() const { return area_; }

    /// Shows the login window inside the main window.
    void showLogin();
    /// Shows the home screen, creating it (and running its load) the first time.
    QWidget* showHome();

    /// Opens the named window when `allowed`, otherwise shows the rights-denied message.
    /// Returns the window, or nullptr when refused or when no such window is built in.
    QWidget* openGated(const QString& name, bool allowed,
                       const QString& deniedText = rightsDeniedText());
    /// Opens the named window without a gate.
    QWidget* openWindow(const QString& name);

    /// After a login: "&File", "&Report", "&Data" and the toolbar.
    void enableAfterLogin();
    /// At the home screen's load: "&File", "&Report", the fourth menu and "&Data".
    void enableMenus();
    void enableToolbar();
    /// Caption naming the workstation's default printer.
    void setPrinterCaption(const QString& printerName);
    /// The caption as set (Qt adds the name of a maximised child window when it shows it).
    QString caption() const { return caption_; }
    /// The caption names the session's default printer again; the printer window calls it by
    /// name after changing the default.
    Q_SLOT void showDefaultPrinter();
    /// The "Special" menu is shown exactly for lab special number 10.
    void applyLabSpecialNumber(int number);

    /// Toolbar button dispatch by key; unknown keys do nothing.
    void onTbMainButtonClick(const QString& key);
    /// "Update Database": the upgrade, with an error reported and the program kept running.
    void UpdateDatabase();
    /// "Change Default Printer" (F6): the next printer of this workstation's queue becomes the
    /// default, back to the first after the last.
    void ChangeDefaultPrinter();

    /// The menu entry with this caption (without shortcut), or nullptr.
    QAction* menuAction(const QString& caption) const;
    QMenu* fileMenu() const { return mnuFile_; }
    QMenu* reportMenu() const { return mnuReport_; }
    QMenu* specialMenu() const { return mnuSpecial_; }
    QMenu* helpMenu() const { return mnuHelp_; }
    QMenu* dataMenu() const { return mnuData_; }
    QMenu* learningMenu() const { return mnuLearning_; }
    QMenu* labMenu() const { return mnuLab_; }
    QToolBar* toolbar() const { return tbMain_; }
    frmabout* aboutWindow() const { return about_; }

    /// "Exit", F12, "Close" and closing the main window: ends the program once every open
    /// window agrees to close (a window holding work not saved asks first). False when one
    /// refused; that window is brought to the front.
    bool requestEnd();

    /// "Log Off": once every open window agrees to close (the question ending asks), every
    /// window is closed and discarded, the user's name, rights and menus go, and the login
    /// window comes back; the next login's user is the session's user. False when a window
    /// refused (it comes to the front and nothing changes).
    bool logOff();
    /// Between a successful login and the next log-off.
    bool isLoggedIn() const { return loggedIn_; }
    /// Locks the workstation after the options' idle minutes.
    IdleLock* idleLock() const { return idleLock_; }

    /// How addresses are opened and how the program ends; tests replace both.
    std::function<void(const QUrl&)> openUrl;
    std::function<void()> endProgram;

    static QString websiteAddress();
    static QUrl tutorialAddress(int number);

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    /// Asks every open window whether it may close; brings the first that refuses to the front.
    bool windowsAgreeToClose();
    void buildMenus();
    /// "Log Off" at the end of "&File" and the idle lock (LogOff.cpp).
    void addUserSwitch();
    /// The menus, toolbar and caption as before any login.
    void disableUntilLogin();
    void buildToolbar();
    /// "&Lab": the laboratory's lists beside its windows (the print queue); usable exactly
    /// when "&File" is.
    void buildLabMenu();
    QAction* addEntry(QMenu* menu, const QString& caption, const QKeySequence& shortcut,
                      std::function<void()> handler);
    void showAbout();
    void openOptionsOnGeneralTab();
    void openDataWindow(const char* frameSlot);

    Session& session_;
    WindowRegistry& registry_;
    QMdiArea* area_;
    QMenu* mnuFile_ = nullptr;
    QMenu* mnuReport_ = nullptr;
    QMenu* mnuSpecial_ = nullptr;
    QMenu* mnuHelp_ = nullptr;
    QMenu* mnuData_ = nullptr;
    QMenu* mnuLearning_ = nullptr;
    QMenu* mnuLab_ = nullptr;
    QToolBar* tbMain_ = nullptr;
    QHash<QString, QAction*> entries_;
    QPointer<frmabout> about_;
    QString caption_;
    bool loggedIn_ = false;
    IdleLock* idleLock_ = nullptr;
};
