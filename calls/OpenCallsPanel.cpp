/*
 * Lists the open critical-value calls in a grid under a caption, with a button that records the
 * chosen one. `reload` reads `CriticalCalls::open()` into `calls_`, and grid row N stands for
 * `calls_[N-1]`. A click on a row emits `invoiceChosen`. A double-click, Enter or the button opens
 * `frmCallRecord` for that row, and the dialog's `accepted` signal runs `reload` again, so a
 * recorded call leaves the list. Recording needs the Laboratory save right.
 */
#include "OpenCallsPanel.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "calls/frmCallRecord.h"
#include "core/Session.h"
#include "db/DbError.h"
#include "ui/FlexGrid.h"

// The label, grid and button are children of the panel. The button stays disabled until a reload
// finds calls and the user may save.
OpenCallsPanel::OpenCallsPanel(Session& session, QWidget* parent)
    : QWidget(parent),
      session_(session),
      caption_(new QLabel(this)),
      grid_(new FlexGrid(this)),
      record_(new QPushButton(QStringLiteral("Record &Call..."), this)) {
    setObjectName(QStringLiteral("OpenCalls"));
    caption_->setObjectName(QStringLiteral("LbOpenCalls"));
    grid_->setObjectName(QStringLiteral("MSCalls"));
    record_->setObjectName(QStringLiteral("cmdRecordCall"));
    QFont bold = caption_->font();
    bold.setBold(true);
    caption_->setFont(bold);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(caption_);
    layout->addWidget(grid_);
    layout->addWidget(record_);
    record_->setEnabled(false);
    // Grid rows start at 1 for data, so a click on the heading row or outside the list emits
    // nothing.
    connect(grid_, &FlexGrid::cellClicked, this, [this](int row, int) {
        if (row >= 1 && row <= calls_.size()) emit invoiceChosen(calls_[row - 1].invNo);
    });
    connect(grid_, &FlexGrid::cellDoubleClicked, this, [this] { recordChosen(); });
    connect(grid_, &FlexGrid::enterPressed, this, [this] { recordChosen(); });
    connect(record_, &QPushButton::clicked, this, &OpenCallsPanel::recordChosen);
}

void OpenCallsPanel::reload() {
    QList<OpenCall> now;
    try {
        now = CriticalCalls(session_.db()).open();
    } catch (const DbError&) {
        return;  // tried again at the next change
    }
    // `calls_` is replaced only after a successful read, so row numbers keep matching what the
    // grid shows.
    calls_ = now;
    QList<QVariantList> rows;
    const QDateTime at = QDateTime::currentDateTime();
    for (const OpenCall& c : calls_) {
        // Whole minutes, rounded down: opened 479 seconds ago shows "7 min". The result is held at
        // 0 when the opening time is later than this workstation's clock.
        const qint64 minutes = std::max<qint64>(0, c.openedAt.secsTo(at) / 60);
        rows << QVariantList{
            c.invNo,
            c.patient,
            c.parameter,
            c.result,
            c.flag,
            QStringLiteral("%1 min").arg(minutes),
            c.corrected() ? QStringLiteral("Corrected to ") + c.correctedTo : QString()};
    }
    FillGridRows(grid_,
                 {QStringLiteral("LabNo"), QStringLiteral("Name"), QStringLiteral("Parameter"),
                  QStringLiteral("Result"), QStringLiteral("Flag"), QStringLiteral("Waiting"),
                  QStringLiteral("Note")},
                 rows);
    grid_->setColWidths({{1, 650}, {2, 1100}, {3, 1100}, {4, 650}, {5, 450}, {6, 800}, {7, 1600}});
    // Only calls still critical turn red; a call whose result was corrected keeps the normal
    // colour.
    for (int row = 1; row <= calls_.size(); ++row)
        if (!calls_[row - 1].corrected()) grid_->gridModel()->setRowColour(row, QColor(Qt::red));
    caption_->setText(calls_.isEmpty()
                          ? QStringLiteral("Open Critical-Value Calls: none")
                          : QStringLiteral("Open Critical-Value Calls: %1").arg(calls_.size()));
    caption_->setStyleSheet(calls_.isEmpty() ? QString() : QStringLiteral("color: #C00000;"));
    // `recordChosen` checks the same right again, because double-click and Enter reach it without
    // the button.
    record_->setEnabled(!calls_.isEmpty() && session_.rights[SectLaboratory].Save);
    // Selects the first call, so the button works at once.
    if (!calls_.isEmpty()) grid_->setRow(1);
}

// Ignores a row past the end of `calls_` and users without the save right. The dialog returns at
// once from `show()` and deletes itself when closed. Only an accepted dialog reloads the list; a
// cancelled one leaves it as it is.
void OpenCallsPanel::recordChosen() {
    const int row = grid_->row();
    if (row < 1 || row > calls_.size() || !session_.rights[SectLaboratory].Save) return;
    auto* dialog = new frmCallRecord(session_, calls_[row - 1], this);
    dialog->setWindowModality(Qt::ApplicationModal);
    connect(dialog, &QDialog::accepted, this, &OpenCallsPanel::reload);
    dialog->show();
}
