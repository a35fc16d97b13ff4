#pragma once

#include <QDateTime>
#include <QWidget>
#include <functional>
#include <memory>

class Session;
namespace Ui {
class frmDataSetting;
}

/// The backup window: the backup folder shared by every workstation, a verified backup of the
/// database into it, and a box for a statement.
class frmDataSetting : public QWidget {
    Q_OBJECT
  public:
    explicit frmDataSetting(Session& session, QWidget* parent = nullptr);
    ~frmDataSetting() override;

    /// The folder dialog, starting at `start`; empty when cancelled. Replaceable for tests.
    std::function<QString(const QString& start)> chooseFolder;
    /// Shows a folder in the desktop's file manager.
    std::function<void(const QString& folder)> openFolder;
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };

    /// Shows the backup folder in Label2.
    void LoadLocation();
    /// PostgreSQL: shows in LabelArchive when the server last archived its WAL and when its
    /// last base backup ended, in red when either is more than a day old.
    void LoadArchiveState();

  private:
    void onCommand8Clicked();
    void onCmdBackupClicked();
    void onCommand4Clicked();
    void onCommand1Clicked();
    /// The stored folder; a single space when none is stored.
    QString backupFolder();

    std::unique_ptr<Ui::frmDataSetting> ui;
    Session& session_;
};
