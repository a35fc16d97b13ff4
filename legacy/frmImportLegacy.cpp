/*
 * Builds the import window and runs one import per click. The path comes from the field, which the
 * script or folder pickers fill, or the user types. onCmdImportClicked asks for confirmation,
 * disables the buttons and calls LegacyImport::run synchronously on the session's database. Its
 * progress callback moves the bar and the stage label. The returned report fills the fixed-width
 * box, and a closing message says whether the totals agree. ImportError and DbError are caught and
 * shown as critical messages.
 */
#include "frmImportLegacy.h"

#include <QApplication>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

#include "core/Session.h"
#include "legacy/import/LegacyImport.h"
#include "ui/Messages.h"
#include "ui/WindowRegistry.h"

namespace {
// The window title, and the caption of every picker and message box.
const QString kTitle = QStringLiteral("Import from the Older Program");
}

frmImportLegacy::frmImportLegacy(Session& session, QWidget* parent)
    : QWidget(parent), session_(session) {
    setObjectName(QStringLiteral("frmImportLegacy"));
    setWindowTitle(kTitle);
    // Four columns: labels in 0, the stretching path field in 1, the two picker buttons in 2 and
    // 3; rows run from the intro (0) to Close (6).
    auto* grid = new QGridLayout(this);
    auto* intro = new QLabel(
        QStringLiteral("Make one of two exports of the older program's VUro database in SQL "
                       "Server's tools: the script of \"Generate Scripts\" with schema and data, "
                       "or a folder of bcp files (-c -C 65001 or -w), one per table, with the "
                       "schema script beside them. The data goes into this database, which must "
                       "hold no visits, patients or tests yet."),
        this);
    intro->setWordWrap(true);
    grid->addWidget(intro, 0, 0, 1, 4);
    grid->addWidget(new QLabel(QStringLiteral("Export:"), this), 1, 0);
    txtExport = new QLineEdit(this);
    txtExport->setObjectName(QStringLiteral("txtExport"));
    grid->addWidget(txtExport, 1, 1);
    cmdScript = new QPushButton(QStringLiteral("&Script..."), this);
    cmdFolder = new QPushButton(QStringLiteral("bcp &Folder..."), this);
    grid->addWidget(cmdScript, 1, 2);
    grid->addWidget(cmdFolder, 1, 3);
    cmdImport = new QPushButton(QStringLiteral("&Import"), this);
    cmdImport->setObjectName(QStringLiteral("cmdImport"));
    grid->addWidget(cmdImport, 2, 1, 1, 1, Qt::AlignLeft);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    grid->addWidget(ProgressBar1, 3, 0, 1, 4);
    lblStage = new QLabel(this);
    grid->addWidget(lblStage, 4, 0, 1, 4);
    txtReport = new QPlainTextEdit(this);
    txtReport->setObjectName(QStringLiteral("txtReport"));
    txtReport->setReadOnly(true);
    txtReport->setLineWrapMode(QPlainTextEdit::NoWrap);
    // A fixed-pitch font keeps the report's padded table columns aligned.
    txtReport->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    grid->addWidget(txtReport, 5, 0, 1, 4);
    // The report row and the path column take the spare space when the window grows.
    grid->setRowStretch(5, 1);
    grid->setColumnStretch(1, 1);
    cmdClose = new QPushButton(QStringLiteral("&Close"), this);
    grid->addWidget(cmdClose, 6, 3);

    // The buttons reach the pickers only through these members, so a test can swap them; an empty
    // result, as from a cancelled dialog, leaves the path field as it was.
    chooseScript = [this] {
        return QFileDialog::getOpenFileName(this, kTitle, {},
                                            QStringLiteral("Scripts (*.sql);;All Files (*)"));
    };
    chooseFolder = [this] { return QFileDialog::getExistingDirectory(this, kTitle); };
    connect(cmdScript, &QPushButton::clicked, this, [this] {
        const QString path = chooseScript();
        if (!path.isEmpty()) txtExport->setText(path);
    });
    connect(cmdFolder, &QPushButton::clicked, this, [this] {
        const QString path = chooseFolder();
        if (!path.isEmpty()) txtExport->setText(path);
    });
    // Return only moves focus to Import, so an import still starts only from the button and its
    // confirmation.
    connect(txtExport, &QLineEdit::returnPressed, this, [this] { cmdImport->setFocus(); });
    connect(cmdImport, &QPushButton::clicked, this, &frmImportLegacy::onCmdImportClicked);
    connect(cmdClose, &QPushButton::clicked, this, [this] { closeWindowFrame(this); });
}

void frmImportLegacy::onCmdImportClicked() {
    // Surrounding blanks are dropped; an empty path stops here with focus back in the field.
    const QString path = txtExport->text().trimmed();
    if (path.isEmpty()) {
        Messages::critical(this, QStringLiteral("Choose the export to import first."), kTitle);
        txtExport->setFocus();
        return;
    }
    // Declining returns before anything is cleared or disabled.
    if (!Messages::question(this,
                            QStringLiteral("Do you want to import the older program's data from "
                                           "%1 into this database?\nThe other workstations "
                                           "should stop working until it is done.")
                                .arg(path),
                            kTitle))
        return;
    txtReport->clear();
    ProgressBar1->setValue(0);
    // No button can start a second import or close the window mid-run; all four are enabled again
    // after the try block.
    for (QPushButton* b : {cmdImport, cmdScript, cmdFolder, cmdClose}) b->setEnabled(false);
    LegacyImport::Options options;
    // run calls this with a percentage from 0 to 100 and the name of the stage it is in.
    options.progress = [this](int percent, const QString& stage) {
        ProgressBar1->setValue(percent);
        lblStage->setText(stage);
        // The import runs on this connection's thread: the window repaints between pieces.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    // Each branch restores the cursor before its message box opens, so the box never shows under
    // the wait cursor.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        const LegacyImport::Report report = LegacyImport::run(session_.db(), path, options);
        QApplication::restoreOverrideCursor();
        txtReport->setPlainText(report.text());
        // totalsAgree compares the export's totals, less the refused rows, with what the database
        // holds after the upgrade.
        QString text = report.totalsAgree()
                           ? QStringLiteral(
                                 "The older program's data was imported and the "
                                 "totals agree.")
                           : QStringLiteral(
                                 "The older program's data was imported, but the "
                                 "totals do not agree: read the report before using "
                                 "the database.");
        // reportFile stays empty when the report could not be saved, and then this sentence is
        // left out.
        if (!report.reportFile.isEmpty())
            text += QStringLiteral("\nThe report is saved as %1.").arg(report.reportFile);
        text += QStringLiteral(
            "\nClose the program and log in again with a user of the older "
            "program.");
        Messages::information(this, text, kTitle);
    } catch (const ImportError& e) {
        // The bar and the stage label are reset so no partial progress stays on screen.
        QApplication::restoreOverrideCursor();
        ProgressBar1->setValue(0);
        lblStage->clear();
        Messages::critical(this, e.message() + QStringLiteral("\nNothing was imported."), kTitle);
    } catch (const DbError& e) {
        // A DbError gets the same handling as an ImportError.
        QApplication::restoreOverrideCursor();
        ProgressBar1->setValue(0);
        lblStage->clear();
        Messages::critical(this, e.message() + QStringLiteral("\nNothing was imported."), kTitle);
    }
    for (QPushButton* b : {cmdImport, cmdScript, cmdFolder, cmdClose}) b->setEnabled(true);
}
