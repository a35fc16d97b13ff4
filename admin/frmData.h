#pragma once

#include <QDateTime>
#include <QWidget>
#include <functional>
#include <memory>

class Session;
namespace Ui {
class frmData;
}

/// Data editing: a box for a statement, and behind the maintenance password the bulk delete
/// and the restore of a backup.
class frmData : public QWidget {
    Q_OBJECT
  public:
    explicit frmData(Session& session, QWidget* parent = nullptr);
    ~frmData() override;

    /// The file dialog that picks a backup to restore; empty when cancelled. Replaceable for
    /// tests.
    std::function<QString()> chooseBackupFile;
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    /// Opens a window of the main window by name ("frmImportLegacy"); set by the registration.
    std::function<void(const QString&)> openWindow;

  public slots:
    /// "Edit Data": only the query frame.
    void showQueryFrame();
    /// "Emptify Database": only the password frame.
    void showAdminPasswordFrame();

  private:
    void onText3ReturnPressed();
    void onCommand1Clicked();
    void onCommand3Clicked();
    void onCmdRestoreClicked();
    void onCommand2Clicked();

    std::unique_ptr<Ui::frmData> ui;
    Session& session_;
};
