#pragma once

#include <QWidget>
#include <memory>

#include "WorkstationFiles.h"

namespace Ui {
class frmLogin;
}
class Session;
class frmMD;

/// The login window inside the main window: server, user name and password, the log-in type,
/// and on a database without users the first administrator.
class frmLogin : public QWidget {
    Q_OBJECT
  public:
    /// Runs the load: creates the LAB folder and the workstation files when missing and reads
    /// them. Throws StartupError when they cannot be read.
    frmLogin(Session& session, frmMD& md, QWidget* parent = nullptr);

    /// The login button.
    void onCommand1Clicked();
    /// The log-in type label: toggles "Server" / "Client" and writes it to its file.
    void onLabel1Click();
    /// The administration shortcut next to the login button.
    void onImage4Click();
    void focusPassword();

    bool isFirstAdministratorMode() const { return firstAdminMode_; }

    ~frmLogin() override;

    /// The form's controls by their names; Text4 and Label4 (second password) and LabelFirst
    /// are shown only while the first administrator is created.
    std::unique_ptr<Ui::frmLogin> ui;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void load();
    void setUpControls();
    void setServerBoxLocked(bool locked);
    /// Steps shared by the login button and the administration shortcut: remember the server
    /// box, then open the connection it names.
    void connectToServer();
    /// Offers back the data an earlier program's unfinished restore set aside, if any.
    void offerUnfinishedRestore();
    void enterFirstAdministratorMode();
    void leaveFirstAdministratorMode();
    /// On the embedded database, a new lab meets the first-administrator prompt at once; any
    /// other server box leaves it (a server is looked at when the button is pressed).
    void probeFirstStart();
    /// Validates the boxes and creates the first administrator; false (after a message) when
    /// the boxes are not fit.
    bool createFirstAdministrator();
    /// Writes the pictures this workstation lacks, then makes the options window, loaded but
    /// not shown, so that its print options are in place for report printing.
    std::unique_ptr<QWidget> makeOptionsHidden();

    Session& session_;
    frmMD& md_;
    WorkstationFiles files_;
    bool firstAdminMode_ = false;
    /// The server box's text when the prompt was last decided.
    QString probedServer_;
};
