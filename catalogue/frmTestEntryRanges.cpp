// The range grid of the catalogue editor: reference range rows of the parameter chosen in the
// parameter grid.

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QVBoxLayout>

#include "catalogue/EditGrid.h"
#include "catalogue/TestEntrySupport.h"
#include "catalogue/frmTestEntry.h"
#include "core/Session.h"
#include "ui/Messages.h"
#include "ui_frmTestEntry.h"

using namespace testentry;

namespace {

const QString kTitle = QStringLiteral("Reference Range");

// Twelve significant digits drop binary noise, so 0.30000000000000004 shows as 0.3; no limit is an
// empty cell.
QString limitCell(const std::optional<double>& v) {
    return v ? QString::number(*v, 'g', 12) : QString();
}

// Builds one grid row in the column order set in setupRangeGrid. The age unit is shown only for a
// row with an age limit.
QStringList rangeCells(const Ranges::RangeRow& r) {
    return {QString::number(r.rid),
            Ranges::sexCode(r.sex),
            limitCell(r.ageFrom),
            limitCell(r.ageTo),
            r.hasAgeLimit() ? QString(r.ageUnit) : QString(),
            limitCell(r.low),
            limitCell(r.high),
            limitCell(r.criticalLow),
            limitCell(r.criticalHigh),
            limitCell(r.plausibleLow),
            limitCell(r.plausibleHigh),
            r.rangeText};
}

/// A limit typed in a cell: empty is no limit; anything else must be a number (a sign is
/// allowed, limits such as a base excess go below zero).
bool readLimit(const QString& text, std::optional<double>& out) {
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        out.reset();
        return true;
    }
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok) return false;
    out = v;
    return true;
}

}  // namespace

// Places the range grid and its Delete Range button on the first tab, then the delta boxes under
// them. RID is the key column with width 0, and both ages are decimal columns. Leaving a dirty row
// stores it unless storing_ is set, which marks the model changes this code makes itself; entering
// a row always stores it.
void frmTestEntry::setupRangeGrid() {
    // Below the hint, so the controls above keep their places.
    rangeCaption_ = new QLabel(ui->tab0);
    rangeCaption_->setObjectName(QStringLiteral("LbRanges"));
    DGR_ = new EditGrid(ui->tab0);
    DGR_->setObjectName(QStringLiteral("DGR"));
    DGR_->setToolTip(QStringLiteral("Reference ranges of the selected parameter"));
    cmdDeleteRange_ = new QPushButton(QStringLiteral("Delete Range"), ui->tab0);
    cmdDeleteRange_->setObjectName(QStringLiteral("cmdDeleteRange"));
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(cmdDeleteRange_);
    buttons->addStretch();
    auto* row = new QHBoxLayout;
    row->addWidget(DGR_);
    row->addLayout(buttons);
    ui->vboxlayout_13->addWidget(rangeCaption_);
    ui->vboxlayout_13->addLayout(row, 2);

    EditGridModel* m = DGR_->gridModel();
    m->setColumns({QStringLiteral("RID"), QStringLiteral("Sex"), QStringLiteral("Age From"),
                   QStringLiteral("Age To"), QStringLiteral("Age Unit"), QStringLiteral("Low"),
                   QStringLiteral("High"), QStringLiteral("Critical Low"),
                   QStringLiteral("Critical High"), QStringLiteral("Plausible Low"),
                   QStringLiteral("Plausible High"), QStringLiteral("Range Text")});
    m->setKeyColumns({RRid});
    DGR_->setDecimalColumns({RAgeFrom, RAgeTo});
    const int widths[] = {0, 500, 950, 800, 950, 800, 800, 1250, 1350, 1450, 1550, 3000};
    for (int c = 0; c <= RText; ++c) DGR_->setColWidth(c, widths[c]);

    connect(DGR_, &EditGrid::currentRowChanged, this, [this](int, int previous) {
        if (storing_) return;
        if (DGR_->gridModel()->isDirty(previous)) storeRangeRow(previous);
    });
    connect(DGR_, &EditGrid::rowEntered, this, [this](int r) { storeRangeRow(r); });
    connect(cmdDeleteRange_, &QPushButton::clicked, this, &frmTestEntry::onDeleteRange);
    setupDeltaBoxes();
}

// Pending range and delta edits are stored first, while rangeCode_, rangeHsno_ and rangeDsno_
// still name their parameter; changing these first would save the edits under the new one. Only a
// stored DGD row with a test code gets ranges. A new row sets rangeDsno_ to 0, which empties and
// disables the grid and the delta boxes.
void frmTestEntry::LoadRanges() {
    storePendingRanges();
    const int row = ui->DGD->currentRow();
    const bool stored = row >= 0 && !ui->DGD->gridModel()->isNewRow(row);
    rangeCode_ = currentTestCode_;
    rangeHsno_ = currentHeadingNo_;
    rangeDsno_ = stored && !currentTestCode_.isEmpty() ? currentParameterNo_ : 0;
    rangeRows_.clear();
    QList<QStringList> rows;
    if (rangeDsno_ > 0) {
        ignoringErrors([&] { rangeRows_ = rangeStore_.rows(rangeCode_, rangeHsno_, rangeDsno_); });
        for (const Ranges::RangeRow& r : rangeRows_) rows << rangeCells(r);
    }
    {
        // The rollback sets storing_ for this block only, so row changes caused by refilling store
        // nothing.
        const QScopedValueRollback quiet(storing_, true);
        if (rangeDsno_ > 0)
            DGR_->gridModel()->setRows(rows, true);
        else
            DGR_->gridModel()->clear();
    }
    DGR_->setEnabled(rangeDsno_ > 0);
    rangeCaption_->setText(rangeDsno_ > 0
                               ? QStringLiteral("Reference Ranges of:  %1")
                                     .arg(ui->DGD->gridModel()->cell(row, PDes).trimmed())
                               : QStringLiteral("Reference Ranges:  choose a parameter"));
    LoadDelta();
}

// Stores one grid row and returns true only when it was saved. Each refusal shows a message and
// leaves the row unmarked, and a new row nobody typed in is skipped. The key fields come from the
// range members rather than the grid, and a cached RID starts from its cached row.
bool frmTestEntry::storeRangeRow(int row) {
    EditGridModel* m = DGR_->gridModel();
    if (row < 0 || row >= m->rowCount() || rangeDsno_ <= 0) return false;
    if (m->isNewRow(row) && !m->isDirty(row)) return false;
    Ranges::RangeRow r;
    const long long rid = m->cell(row, RRid).toLongLong();
    for (const Ranges::RangeRow& known : rangeRows_)
        if (known.rid == rid) r = known;  // keeps the source, which the grid does not show
    r.rid = rid;
    r.code = rangeCode_;
    r.hsno = rangeHsno_;
    r.dsno = rangeDsno_;
    // An unreadable sex code stops the store before any limit is read.
    const std::optional<Ranges::Sex> sex = Ranges::sexFromCode(m->cell(row, RSex));
    if (!sex) {
        Messages::critical(this, QStringLiteral("Enter M, F or nothing for anyone as Sex."),
                           kTitle);
        return false;
    }
    r.sex = *sex;
    const struct {
        int column;
        std::optional<double>& value;
        const char* caption;
    } limits[] = {{RAgeFrom, r.ageFrom, "Age From"},
                  {RAgeTo, r.ageTo, "Age To"},
                  {RLow, r.low, "Low"},
                  {RHigh, r.high, "High"},
                  {RCritLow, r.criticalLow, "Critical Low"},
                  {RCritHigh, r.criticalHigh, "Critical High"},
                  {RPlausLow, r.plausibleLow, "Plausible Low"},
                  {RPlausHigh, r.plausibleHigh, "Plausible High"}};
    // The first limit cell that is not a number stops the store and is named in the message.
    for (const auto& l : limits) {
        if (!readLimit(m->cell(row, l.column), l.value)) {
            Messages::critical(
                this, QStringLiteral("Enter a number as %1.").arg(QLatin1String(l.caption)),
                kTitle);
            return false;
        }
    }
    // The unit is lowercased first, so "M" reads as m. Any other unit, such as w, is refused.
    const QString unit = m->cell(row, RAgeUnit).trimmed().toLower();
    if (unit.isEmpty()) {
        r.ageUnit = QLatin1Char('y');  // a bare age is in years, as at reception
    } else if (unit == QLatin1String("d") || unit == QLatin1String("m") ||
               unit == QLatin1String("y")) {
        r.ageUnit = unit.at(0);
    } else {
        Messages::critical(this, QStringLiteral("Enter d, m or y as Age Unit."), kTitle);
        return false;
    }
    r.rangeText = m->cell(row, RText).trimmed();
    QString problem;
    try {
        // save reports a refusal as non-empty text and a database failure as DbError.
        problem = rangeStore_.save(r);
    } catch (const DbError& e) {
        reportSaveError(kTitle, e.message());
        return false;
    }
    if (!problem.isEmpty()) {
        Messages::critical(this, problem, kTitle);
        return false;
    }
    // The cache is updated or extended, so a later store of the same RID starts from what was
    // saved.
    bool known = false;
    for (Ranges::RangeRow& k : rangeRows_)
        if (k.rid == r.rid) {
            k = r;
            known = true;
        }
    if (!known) rangeRows_ << r;
    const QScopedValueRollback quiet(storing_, true);
    m->markStored(row, rangeCells(r));
    return true;
}

// Saves the delta boxes, commits the cell being edited, then stores every dirty range row. A row
// that fails shows its message, and the loop goes on.
void frmTestEntry::storePendingRanges() {
    if (!DGR_) return;
    storeDelta();
    DGR_->finishEdit();
    for (int r = 0; r < DGR_->gridModel()->rowCount(); ++r)
        if (DGR_->gridModel()->isDirty(r)) storeRangeRow(r);
}

// Commits the open cell edit, then deletes the current stored range after a question; a new row
// has nothing stored and is left alone. A false result from remove means the range was already
// gone.
void frmTestEntry::onDeleteRange() {
    DGR_->finishEdit();
    EditGridModel* m = DGR_->gridModel();
    const int row = DGR_->currentRow();
    if (row < 0 || m->isNewRow(row)) return;
    if (!Messages::question(this, QStringLiteral("Do you want to delete this range?"),
                            QStringLiteral("Delete")))
        return;
    bool gone = false;
    try {
        gone = rangeStore_.remove(m->cell(row, RRid).toLongLong());
    } catch (const DbError& e) {
        reportSaveError(QStringLiteral("Delete"), e.message());
        return;
    }
    if (!gone)
        Messages::information(this, QStringLiteral("This range was deleted meanwhile."), kTitle);
    // Edits of the deleted row go with it; the other rows' are stored before the reload.
    {
        const QScopedValueRollback quiet(storing_, true);
        // Marking the row stored with blank cells clears its dirty state, so the
        // storePendingRanges run inside LoadRanges does not save the deleted range again.
        m->markStored(row, QStringList(m->columnCount(), QString()));
    }
    LoadRanges();
}
