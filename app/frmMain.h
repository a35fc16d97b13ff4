#pragma once

#include <QWidget>
#include <memory>

namespace Ui {
class frmMain;
}
class QTimer;
class Session;
class frmMD;

/// The home screen: buttons to the main windows, the lab's name and monogram and two monthly
/// charts. Made without reading anything, so a login can build it while the password is being
/// checked; its load runs once, after the login.
class frmMain : public QWidget {
    Q_OBJECT
  public:
    frmMain(Session& session, frmMD& md, QWidget* parent = nullptr);

    /// For the user just logged in: menus, rights, printer, the lab's heading; starts Timer1.
    void load();

    /// The one-second timer after load: shows the charts to users with the Account view right.
    void onTimer1Timer();

    ~frmMain() override;

    /// The form's controls by their names.
    std::unique_ptr<Ui::frmMain> ui;
    QTimer* Timer1;

  private:
    void setUpControls();
    void fillCharts();

    Session& session_;
    frmMD& md_;
    int ticks_ = 0;
};
