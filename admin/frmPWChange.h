#pragma once

#include <QDialog>
#include <memory>

#include "admin/UserRegister.h"

class Session;
namespace Ui {
class frmPWChange;
}

/// The logged-in user changes his own name and password after typing his present password.
class frmPWChange : public QDialog {
    Q_OBJECT
  public:
    explicit frmPWChange(Session& session, QWidget* parent = nullptr);
    ~frmPWChange() override;

    // Tests reach the controls by their names.
    std::unique_ptr<Ui::frmPWChange> ui;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void onText1Entered();
    void onCommand1Clicked();
    void onCommand3Clicked();

    Session& session_;
    UserRegister users_;
};
