/*
 * Runs the data-editing window, which has three panels. One is a box that runs a typed statement.
 * Another asks for the maintenance password. The last two hold the bulk delete, the restore of a
 * backup and an import button, and appear only after that password is accepted. The constructor
 * wires the buttons, enables the destructive ones only when the session's rights allow data
 * editing, and hides Frame1, Frame4 and Frame2. The two public slots then choose which panel is
 * visible. Delete and restore hand their work to DataMaintenance and Backup and report the
 * outcome, a refusal or a caught error in a message box.
 */
#include "frmData.h"

#include <QApplication>
#include <QFileDialog>

#include "admin/Backup.h"
#include "admin/DataMaintenance.h"
#include "admin/DataWindows.h"
#include "core/Session.h"
#include "ui/Messages.h"
#include "ui/WindowRegistry.h"
#include "ui_frmData.h"

frmData::frmData(Session& session, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::frmData>()), session_(session) {
    ui->setupUi(this);
    setObjectName(QStringLiteral("frmData"));
    // Set here rather than in the header because the dialog needs `this` as its parent; tests
    // overwrite it after construction. An empty result, as on Cancel, ends the restore before
    // anything is asked.
    chooseBackupFile = [this] {
        return QFileDialog::getOpenFileName(this, QStringLiteral("Restore Database"), {},
                                            QStringLiteral("Backups (*.bak);;All Files (*)"));
    };

    connect(ui->Text3, &QLineEdit::returnPressed, this, &frmData::onText3ReturnPressed);
    connect(ui->Command1, &QPushButton::clicked, this, &frmData::onCommand1Clicked);
    connect(ui->Command3, &QPushButton::clicked, this, &frmData::onCommand3Clicked);
    connect(ui->CmdRestore, &QPushButton::clicked, this, &frmData::onCmdRestoreClicked);
    connect(ui->Command2, &QPushButton::clicked, this, &frmData::onCommand2Clicked);

    // One rights check gates delete, statement and restore together; the import button added below
    // takes the same state.
    const bool mayEdit = DataMaintenance::mayEditData(session_.rights);
    ui->Command1->setEnabled(mayEdit);
    ui->Command3->setEnabled(mayEdit);
    ui->CmdRestore->setEnabled(mayEdit);
    // Created in code and added to Frame4's layout, which reparents it into Frame4. It is
    // therefore shown and hidden with that frame, behind the password. The object name lets tests
    // find it.
    auto* importLegacy = new QPushButton(QStringLiteral("Import from the Older Program..."));
    importLegacy->setObjectName(QStringLiteral("CmdImportLegacy"));
    importLegacy->setEnabled(mayEdit);
    ui->Frame4->layout()->addWidget(importLegacy);
    connect(importLegacy, &QPushButton::clicked, this, [this] {
        // openWindow stays empty unless the registration sets it; a click then does nothing.
        if (openWindow) openWindow(QStringLiteral("frmImportLegacy"));
    });
    // Frame3 keeps its designer visibility here; the two public slots decide what is shown later.
    ui->Frame1->hide();
    ui->Frame4->hide();
    ui->Frame2->hide();
}

frmData::~frmData() = default;

void frmData::showQueryFrame() {
    ui->Frame1->hide();
    ui->Frame4->hide();
    ui->Frame3->hide();
    ui->Frame2->show();
    ui->Text2->setFocus();
}

void frmData::showAdminPasswordFrame() {
    ui->Frame2->hide();
    ui->Frame1->hide();
    ui->Frame4->hide();
    // Cleared on every show, so a password typed earlier is never reused.
    ui->Text3->clear();
    ui->Frame3->show();
    ui->Text3->setFocus();
}

void frmData::onText3ReturnPressed() {
    // A blank password in the workstation file opens nothing.
    const bool accepted = !session_.maintenancePassword.isEmpty() &&
                          ui->Text3->text() == session_.maintenancePassword;
    if (!accepted) {
        Messages::critical(this, QStringLiteral("Password Invalid. Can not login"),
                           QStringLiteral("Login"));
        ui->Text3->setFocus();
        // Hiding again on refusal means a wrong password typed after a right one closes the
        // protected panels.
        ui->Frame1->hide();
        ui->Frame4->hide();
        return;
    }
    ui->Frame1->show();
    ui->Frame4->show();
}

void frmData::onCommand1Clicked() {
    DataMaintenance::Choice choice;
    choice.patients = ui->Check1->isChecked();
    choice.doctors = ui->Check2->isChecked();
    choice.tests = ui->Check3->isChecked();
    choice.resultsAndReports = ui->Check4->isChecked();
    // With no box ticked, nothing is asked and nothing is deleted.
    if (!choice.any()) {
        Messages::critical(this, QStringLiteral("Seelct records to delete."),
                           QStringLiteral("Select Record"));
        return;
    }
    if (!Messages::question(this, QStringLiteral("Do you want to delete the selected record?"),
                            QStringLiteral("Delete")))
        return;
    // Built for this one call with the current user and workstation. When `deleted` is false,
    // `refusal` carries the reason shown.
    const DataMaintenance::DeleteOutcome outcome =
        DataMaintenance(session_.db(), session_.currentUserName, session_.workstationName())
            .deleteRecords(choice);
    if (!outcome.deleted) Messages::critical(this, outcome.refusal, QStringLiteral("Delete"));
}

void frmData::onCommand3Clicked() {
    runQueryBox(this, session_.db(), ui->Text2->toPlainText());
}

void frmData::onCmdRestoreClicked() {
    const QString title = QStringLiteral("Restore Database");
    const QString file = chooseBackupFile();
    if (file.isEmpty()) return;
    if (!Messages::question(this,
                            QStringLiteral("Do you want to restore the database from %1?\nThe "
                                           "other workstations should stop working until it is "
                                           "done. The database as it is now is kept aside.")
                                .arg(file),
                            title))
        return;
    // Each way out of the try restores the cursor before its message box, so the box is shown with
    // the normal cursor.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        Backup::RestoreOptions options;
        // Taken from the replaceable clock, so tests fix the time of the restore. outcome.keptAs
        // names where the previous database was put aside.
        options.now = now();
        const Backup::RestoreOutcome outcome = Backup::restore(session_.db(), file, options);
        QApplication::restoreOverrideCursor();
        Messages::information(this,
                              QStringLiteral("The database was restored from %1 and opens "
                                             "cleanly.\nThe database as it was is kept as %2.")
                                  .arg(file, outcome.keptAs),
                              title);
    } catch (const BackupError& e) {
        QApplication::restoreOverrideCursor();
        Messages::critical(this, e.message(), title);
    } catch (const DbError& e) {
        QApplication::restoreOverrideCursor();
        Messages::critical(this, e.message(), title);
    }
}

void frmData::onCommand2Clicked() {
    closeWindowFrame(this);
}
