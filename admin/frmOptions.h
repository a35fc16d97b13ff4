#pragma once

#include <QWidget>
#include <functional>
#include <memory>

#include "core/Pictures.h"

class QSpinBox;
class Session;
class QCheckBox;

namespace Ui {
class frmOptions;
}

/// The options window: the laboratory's name and address lines, the pictures printouts carry
/// and the print options. Every change is stored at once; the print options the test report
/// reads are kept in the session as the boxes stand. Loaded hidden at login and only hidden by
/// "Close", so the boxes keep their state for the whole run.
class frmOptions : public QWidget {
    Q_OBJECT
  public:
    explicit frmOptions(Session& session, QWidget* parent = nullptr);
    ~frmOptions() override;

    /// Fills the five "General" boxes from the settings rows, discarding unsaved typing.
    void LoadBasic();
    /// Shows picture file `picture` in its control, or leaves the control empty.
    void ShowPicture(LabPicture picture);
    /// Writes the stored picture back to its file and shows it.
    void SavePicture(LabPicture picture);
    /// Enables changing the options for users with the General Edit and Save rights; again after
    /// a login, when the window was made while the password was being checked.
    void applyRights();

    /// Asks for a picture file ("Graphics Files|*.jpg"); an empty name means cancelled. Tests
    /// replace it.
    std::function<QString()> chooseFile;

    /// The form's controls by their names.
    std::unique_ptr<Ui::frmOptions> ui;
    /// Idle minutes before the workstation locks, on the "Options" tab (made in code).
    QSpinBox* IdleLockMinutes = nullptr;

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void load();
    void browse(LabPicture picture);
    void onCheckClicked(int flag, bool checked);
    void onUpDown1Changed(int value);
    void onUpDown3Changed(int value);
    void onText7LostFocus();
    void onSSTClick(int tab);
    void onWanButton1Click();
    void onWanButton2Click();
    void onWanButton3Click();
    void onWanButton4Click();
    void hideWindow();
    void enableCopies(bool on);
    /// The idle lock's box (frmOptionsIdleLock.cpp): made once, filled at load.
    void addIdleLockBox();
    void loadIdleLock();
    void onIdleLockChanged(int minutes);
    /// "Print Unverified Result Cards" at the end of the Options tab (settings row 21;
    /// frmOptionsVerify.cpp).
    void setupUnverifiedOption();
    void loadUnverifiedOption();
    QCheckBox* unverified_ = nullptr;

    Session& session_;
};
