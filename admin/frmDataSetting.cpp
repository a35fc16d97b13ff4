/*
 * Handles database backups. It reads and changes the backup folder, which is stored in field Valu2
 * of the Info row keyed by Settings::Contacts. It also writes a verified backup file into that
 * folder, shows the PostgreSQL archive state and runs a typed statement. The constructor installs
 * the replaceable dialog and clock hooks, gates the statement on edit rights and both backup
 * buttons on Administration View, then fills the folder label and the archive label. A backup
 * follows a fixed path: shrink, check the folder, name the file, confirm, write, report, and
 * optionally open the folder. Each handler catches DbError itself and shows its message in a box.
 */
#include "frmDataSetting.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QStyle>
#include <QUrl>

#include "admin/Backup.h"
#include "admin/DataMaintenance.h"
#include "admin/DataWindows.h"
#include "core/Session.h"
#include "db/ServerArchive.h"
#include "db/Settings.h"
#include "ui/Messages.h"
#include "ui/RightsDenied.h"
#include "ui/WindowRegistry.h"
#include "ui_frmDataSetting.h"

namespace {
// One title is shared by every backup failure message, whether it comes from naming the file or
// from writing it.
const QString kBackupError = QStringLiteral("Data Backup Error");
}

frmDataSetting::frmDataSetting(Session& session, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::frmDataSetting>()), session_(session) {
    ui->setupUi(this);
    setObjectName(QStringLiteral("frmDataSetting"));
    // A standard icon of the current style, at 96 by 96 pixels, so no picture file is needed.
    ui->Image1->setPixmap(style()->standardIcon(QStyle::SP_DriveHDIcon).pixmap(96, 96));

    // Set in the constructor because the dialog is parented to this window; tests replace it so no
    // dialog opens.
    chooseFolder = [this](const QString& start) {
        return QFileDialog::getExistingDirectory(this, QStringLiteral("Set Data Backup Location"),
                                                 start);
    };
    // Trimmed because the label text it is given may be the single-space placeholder used when no
    // folder is stored.
    openFolder = [](const QString& folder) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder.trimmed()));
    };

    connect(ui->Command8, &QPushButton::clicked, this, &frmDataSetting::onCommand8Clicked);
    connect(ui->CmdBackup, &QPushButton::clicked, this, &frmDataSetting::onCmdBackupClicked);
    connect(ui->Command4, &QPushButton::clicked, this, &frmDataSetting::onCommand4Clicked);
    connect(ui->Command1, &QPushButton::clicked, this, &frmDataSetting::onCommand1Clicked);

    // A free statement changes data like the data-editing window does, so it needs its rights.
    ui->Command4->setEnabled(DataMaintenance::mayEditData(session_.rights));
    // A backup copies every patient's data to a folder of the user's choice.
    const bool mayBackUp = session_.rights[SectAdministration].View;
    // Changing the location and backing up need the same right; both handlers check it again
    // before acting.
    ui->CmdBackup->setEnabled(mayBackUp);
    ui->Command8->setEnabled(mayBackUp);
    LoadLocation();
    LoadArchiveState();
}

frmDataSetting::~frmDataSetting() = default;

QString frmDataSetting::backupFolder() {
    // Read directly: the settings reader would turn a failure into a blank the user cannot tell
    // from "no folder chosen".
    const QString folder =
        session_.db()
            .scalar(QStringLiteral("SELECT Valu2 FROM Info WHERE NBR=?"), {Settings::Contacts})
            .toString();
    // An empty value becomes one space, so the label never holds empty text. Callers trim before
    // using it as a path, which turns the placeholder back into empty.
    return folder.isEmpty() ? QStringLiteral(" ") : folder;
}

void frmDataSetting::LoadLocation() {
    try {
        // backupFolder throws DbError when the query fails; the label then falls back to the
        // placeholder.
        ui->Label2->setText(backupFolder());
    } catch (const DbError& e) {
        // A lost connection is re-established by the database layer itself; what is left is a
        // reason to show.
        ui->Label2->setText(QStringLiteral(" "));
        Messages::critical(this, e.message(), QStringLiteral("Error"));
    }
}

void frmDataSetting::LoadArchiveState() {
    // Other database kinds get no archive label at all.
    if (session_.db().kind() != Dialect::Kind::Postgres) return;
    // Below the backup controls, so none of them moves.
    auto* label = findChild<QLabel*>(QStringLiteral("LabelArchive"));
    // A second call reuses the label found by name instead of adding another one.
    if (!label) {
        label = new QLabel(ui->tabBackup);
        label->setObjectName(QStringLiteral("LabelArchive"));
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Inserted at the spacer's index, so the label sits after the backup controls and before
        // the spacing.
        ui->backupLayout->insertWidget(ui->backupLayout->indexOf(ui->backupSpacer), label);
    }
    QStringList lines;
    try {
        // Each line is HTML-escaped before it is wrapped, because the label renders rich text
        // joined with <br>. Warning lines are shown bold and dark red.
        for (const ServerArchive::Line& line : ServerArchive::read(session_.db()).lines(now()))
            lines << (line.warning
                          ? QStringLiteral("<span style=\"color:#c00000\"><b>%1</b></span>")
                          : QStringLiteral("%1"))
                         .arg(line.text.toHtmlEscaped());
    } catch (const DbError& e) {
        // A read failure becomes one line in the label instead of a message box.
        lines << QStringLiteral("The archive's state could not be read: %1")
                     .arg(e.message().toHtmlEscaped());
    }
    label->setText(lines.join(QStringLiteral("<br>")));
}

void frmDataSetting::onCommand8Clicked() {
    const QString title = QStringLiteral("Change Location");
    // ShowRightsDenied returns void, so its call can stand in the return.
    if (!session_.rights[SectAdministration].View) return ShowRightsDenied(this);
    try {
        const QString current = backupFolder();
        // Starts at the stored folder. When only the placeholder or nothing is stored, it starts
        // at the home folder.
        const QString start = current.trimmed().isEmpty() ? QDir::homePath() : current.trimmed();
        QString chosen = chooseFolder(start);
        if (chosen.isEmpty()) return;
        // cleanPath removes doubled separators and "." or ".." parts, and a trailing separator is
        // then added. For example, on Windows "C:/data//bak/" becomes "C:\data\bak\".
        chosen = QDir::toNativeSeparators(QDir::cleanPath(chosen));
        if (!chosen.endsWith(QDir::separator())) chosen += QDir::separator();
        // set returns false when the Info row is missing. The label changes only after the value
        // is stored.
        if (!Settings(session_.db()).set(Settings::Contacts, Settings::Field::Valu2, chosen)) {
            Messages::critical(this,
                               QStringLiteral("The backup location could not be stored: the "
                                              "settings row 4 is missing from table Info."),
                               title);
            return;
        }
        ui->Label2->setText(chosen);
    } catch (const DbError& e) {
        Messages::critical(this, e.message(), title);
    }
}

void frmDataSetting::onCmdBackupClicked() {
    if (!session_.rights[SectAdministration].View) return ShowRightsDenied(this);
    Database& db = session_.db();
    QString file;
    try {
        // The shrink runs before the folder check and before the user is asked, so it happens even
        // when the backup is then declined.
        Backup::shrink(db);
        const QString folder = backupFolder().trimmed();
        // The placeholder trims to empty and fails here, just as a folder that does not exist on
        // this workstation does.
        if (folder.isEmpty() || !QDir(folder).exists()) {
            Messages::critical(this, QStringLiteral("Distination Folder does not exist."),
                               QStringLiteral("Distination"));
            return;
        }
        // The server's tag from the session is preferred; the database is asked only when the
        // session has none.
        const QString tag =
            session_.serverVersionTag.isEmpty() ? db.versionTag() : session_.serverVersionTag;
        // The name is fixed before the question, so the file written is the one derived at this
        // moment. `file` is declared outside the try so it survives for the write.
        file = Backup::filePath(folder, tag, now());
    } catch (const DbError& e) {
        Messages::critical(this, e.message(), kBackupError);
        return;
    }
    if (!Messages::question(this, QStringLiteral("Do you want to backup database?"),
                            QStringLiteral("Backup")))
        return;
    // The wait cursor covers only the write; both catches restore it before their box.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    Backup::WriteOutcome written;
    try {
        Backup::WriteOptions options;
        options.workstation = session_.workstationName();
        written = Backup::write(db, file, options);
    } catch (const BackupError& e) {
        QApplication::restoreOverrideCursor();
        Messages::critical(this, e.message(), kBackupError);
        return;
    } catch (const DbError& e) {
        QApplication::restoreOverrideCursor();
        Messages::critical(this, e.message(), kBackupError);
        return;
    }
    QApplication::restoreOverrideCursor();
    // The verified path is shown with native separators, followed by whatever note leftoversNote
    // derives from the write outcome.
    Messages::information(this,
                          QStringLiteral("Data Backup completed successfully.\nThe backup was "
                                         "verified: %1")
                                  .arg(QDir::toNativeSeparators(file)) +
                              Backup::leftoversNote(written),
                          QStringLiteral("Backup"));
    // The folder opened is the text Label2 holds, as last set by LoadLocation or by a change of
    // location.
    if (ui->Check1->isChecked()) openFolder(ui->Label2->text());
}

void frmDataSetting::onCommand4Clicked() {
    runQueryBox(this, session_.db(), ui->Text2->toPlainText());
}

void frmDataSetting::onCommand1Clicked() {
    closeWindowFrame(this);
}
