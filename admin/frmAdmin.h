#pragma once

#include <QWidget>
#include <array>
#include <memory>
#include <optional>

#include "admin/AdminCredentials.h"
#include "admin/UserRegister.h"

class QCheckBox;
class QGridLayout;
class Session;
namespace Ui {
class frmAdmin;
}

/// The administrator window: behind the administrator password (the lab's, in the database, or
/// an older workstation's file), the users, the administrator's own log-in and every user's
/// rights.
class frmAdmin : public QWidget {
    Q_OBJECT
  public:
    explicit frmAdmin(Session& session, QWidget* parent = nullptr);
    ~frmAdmin() override;

    /// Empties every box, proposes the next user number and refills the user grid.
    void ClearAll();
    /// Creates the missing rights rows of user `u`, every flag 0.
    void ADDRights(int u);
    /// Shows the rights of user `u`; a user without rows leaves the boxes as they are.
    void USRLoad(int u);

    /// The rights boxes: Ch[0] is View (Ch1) ... Ch[4] Report (Ch5), index 0..8 = section 1..9.
    std::array<std::array<QCheckBox*, 9>, 5> Ch{};
    /// "Verify" of the laboratory row, in a column of its own after Report.
    QCheckBox* verifyBox_ = nullptr;
    // Tests reach the controls by their names.
    std::unique_ptr<Ui::frmAdmin> ui;

  private:
    /// Reads the administrator's credential in force; false (said in a box) when it cannot be.
    bool loadCredentials();
    void buildRightsGrid();
    void addVerifyRight(QGridLayout* grid);
    void fillUserGrid();
    void onCommand1Clicked();
    void onCommand3Clicked();
    void onCommand4Clicked();
    void onCommand5Clicked();
    void onCommand6Clicked();
    void onCommand7Clicked();
    void onCommand8Clicked();
    void onGRDDoubleClicked(int row);
    void onSSTChanged(int index);
    void onCombo1Changed();
    void onViewClicked(int row);
    void enableRow(int row);
    int chosenUser() const;
    SectionRights shownRights() const;

    Session& session_;
    UserRegister users_;
    std::optional<AdminCredentials> credentials_;
};
