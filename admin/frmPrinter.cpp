/*
 * Window that manages this workstation's printer queue. The list is filled from the printers the
 * operating system reports. The grid is filled from this workstation's DefaultPrinter rows, and
 * queue_ holds the same rows from PrinterQueue, so a grid row maps to a queue entry. Add, Remove
 * and Set Default each act through PrinterQueue or SetSelectedAsDefault, refill the grid, and ask
 * the main window to refresh its caption where the default may have changed. Database errors go to
 * a message box.
 */
#include "frmPrinter.h"

#include <QListWidget>
#include <QPushButton>

#include "admin/Printers.h"
#include "core/Session.h"
#include "ui/FlexGrid.h"
#include "ui/Messages.h"
#include "ui/WindowRegistry.h"
#include "ui_frmPrinter.h"

frmPrinter::frmPrinter(Session& session, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::frmPrinter>()), session_(session) {
    ui->setupUi(this);
    connect(ui->Command4, &QPushButton::clicked, this, &frmPrinter::onCommand4Clicked);
    connect(ui->Command5, &QPushButton::clicked, this, &frmPrinter::onCommand5Clicked);
    connect(ui->Command6, &QPushButton::clicked, this, &frmPrinter::onCommand6Clicked);
    // The Close button goes through closeWindowFrame rather than closing this widget directly.
    connect(ui->Command7, &QPushButton::clicked, this, [this] { closeWindowFrame(this); });
    // A double click on an installed printer adds it, the same as the Add button.
    connect(ui->List1, &QListWidget::itemDoubleClicked, this, &frmPrinter::onCommand4Clicked);
    // Only the queue reads the database; listing installed printers runs even if that read fails.
    try {
        FillQueue();
    } catch (const DbError& e) {
        Messages::critical(this, e.message(), QStringLiteral("Printer"));
    }
    FillInstalled();
}

frmPrinter::~frmPrinter() = default;

void frmPrinter::FillQueue() {
    // Remembers the selected grid row so the same position stays selected after the refill.
    const int keep = ui->MSDP->row();
    FillGrid(session_.db(),
             QStringLiteral("select * from DefaultPrinter where CompN=? order by SNO"), ui->MSDP,
             {session_.workstationName()});
    // Width 0 hides the first column.
    ui->MSDP->setColWidth(0, 0);
    ui->MSDP->setColWidth(1, 700);
    ui->MSDP->setColWidth(2, 3000);
    ui->MSDP->setColWidth(3, 700);
    // Reread so that queue_[r - 1] matches grid row r after every refill.
    queue_ = PrinterQueue(session_.db(), session_.workstationName()).printers();
    // The old row is restored only while the queue still reaches it. For example, row 3 with a
    // queue now of 2 printers leaves the grid's own selection.
    if (keep > 0 && keep <= queue_.size()) ui->MSDP->setRow(keep);
}

void frmPrinter::FillInstalled() {
    ui->List1->clear();
    // Blank names from the system are skipped so they cannot be queued.
    for (const QString& name : PrinterSystem::current().installedPrinters())
        if (!name.trimmed().isEmpty()) ui->List1->addItem(name);
    if (ui->List1->count() > 0) ui->List1->setCurrentRow(0);
}

const QueuedPrinter* frmPrinter::selected() const {
    const int row = ui->MSDP->row();
    // Grid row 0 and rows past the queue give nullptr; row r gives queue_[r - 1].
    if (row < 1 || row > queue_.size()) return nullptr;
    return &queue_[row - 1];
}

void frmPrinter::showDefaultPrinter() {
    // The main window is not a type this area knows; it offers the slot by name, as it does for
    // the windows it opens. Without a main window (tests) nothing happens.
    QWidget* main = window();
    // Checking that the slot exists first means a top-level frmPrinter, or a window without that
    // slot, gets no call at all.
    if (main != this && main->metaObject()->indexOfMethod("showDefaultPrinter()") >= 0)
        QMetaObject::invokeMethod(main, "showDefaultPrinter");
}

void frmPrinter::onCommand4Clicked() {
    const QListWidgetItem* item = ui->List1->currentItem();
    if (!item) return;
    try {
        // Duplicate and full-queue cases are refused by PrinterQueue::add and reported here
        // without refilling the grid.
        switch (PrinterQueue(session_.db(), session_.workstationName()).add(item->text())) {
            case PrinterQueue::AddResult::AlreadyQueued:
                Messages::critical(
                    this, QStringLiteral("Selected printer already exist. Cannot add again"),
                    QStringLiteral("Printer exist"));
                return;
            case PrinterQueue::AddResult::QueueFull:
                Messages::critical(this,
                                   QStringLiteral("This workstation already has %1 printers in "
                                                  "queue. Remove one before adding another.")
                                       .arg(PrinterQueue::kMaxPrinters),
                                   QStringLiteral("Printer Queue"));
                return;
            case PrinterQueue::AddResult::Added:
                break;
        }
        FillQueue();
    } catch (const DbError& e) {
        Messages::critical(this, e.message(), QStringLiteral("Printer"));
    }
}

void frmPrinter::onCommand5Clicked() {
    const QueuedPrinter* p = selected();
    if (!p) return;
    try {
        PrinterQueue(session_.db(), session_.workstationName()).remove(p->sno);
        FillQueue();
        // Rereads the session's default printer after the removal, since the removed printer may
        // have been the default.
        ReadDefaultPrinter(session_);
    } catch (const DbError& e) {
        Messages::critical(this, e.message(), QStringLiteral("Printer"));
        return;
    }
    // The caption keeps naming the system's default, which removing does not change; only an
    // emptied queue leaves no printer to name.
    if (session_.defaultPrinterSno == 0) showDefaultPrinter();
}

void frmPrinter::onCommand6Clicked() {
    const QueuedPrinter* p = selected();
    if (!p) return;
    QString error;
    bool accepted = true;
    try {
        // A false result with error filled means the operating system did not take the printer as
        // its default; the grid is refilled either way.
        accepted = SetSelectedAsDefault(session_, PrinterSystem::current(), p->sno, &error);
        FillQueue();
    } catch (const DbError& e) {
        Messages::critical(this, e.message(), QStringLiteral("Printer"));
        return;
    }
    // The caption is refreshed even when the system refused, since the session's default may still
    // have changed.
    showDefaultPrinter();
    if (!accepted)
        Messages::exclamation(this,
                              error + QStringLiteral("\nPrintouts still go to the computer's "
                                                     "default printer."),
                              QStringLiteral("Default Printer"));
}
