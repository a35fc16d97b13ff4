#pragma once

#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class Session;

/// "Import from the Older Program": moves the data of the older program's SQL Server database,
/// from one of the two exports its tools write, into this database while it is still empty,
/// with a progress bar and the report of what was moved. Opened from "Data Editing" behind the
/// maintenance password.
class frmImportLegacy : public QWidget {
    Q_OBJECT
  public:
    explicit frmImportLegacy(Session& session, QWidget* parent = nullptr);

    /// The dialogs that pick the export; empty when cancelled. Replaceable for tests.
    std::function<QString()> chooseScript;
    std::function<QString()> chooseFolder;

    QLineEdit* txtExport;
    QPushButton* cmdScript;
    QPushButton* cmdFolder;
    QPushButton* cmdImport;
    QPushButton* cmdClose;
    QProgressBar* ProgressBar1;
    QLabel* lblStage;
    QPlainTextEdit* txtReport;

    void onCmdImportClicked();

  private:
    Session& session_;
};
