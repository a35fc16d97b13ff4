#pragma once

#include <QWidget>
#include <functional>
#include <memory>

namespace Ui {
class frmStart;
}
class QTimer;

/// The splash: counts 31 ticks of 10 ms with a growing row of dots and a spinning sign, then
/// goes on to the login. Any error on that way ends the program after "Data Validation".
class frmStart : public QWidget {
    Q_OBJECT
  public:
    /// `proceed` shows the main window with the login; it may throw.
    explicit frmStart(std::function<void()> proceed, QWidget* parent = nullptr);

    void onTimer1Timer();
    int ticks() const { return counter_; }

    /// How the program ends after a start-up error; tests replace it.
    std::function<void(int)> endProgram;

    ~frmStart() override;

    std::unique_ptr<Ui::frmStart> ui;
    QTimer* Timer1;

  private:
    void goOnToLogin();

    std::function<void()> proceed_;
    int counter_ = 0;
};
