// The patient's history beside the result box: the previous result of the parameter on show,
// the delta check before a typed result is stored, and the delta marks.
#include <QLabel>

#include "core/Session.h"
#include "frmLabMain.h"
#include "history/DeltaCheck.h"
#include "history/PatientHistory.h"
#include "ui/FlexGrid.h"
#include "ui/LoadingStep.h"
#include "ui/Messages.h"
#include "ui_frmLabMain.h"

namespace {

// Builds the line identity that the history calls take from a parameter key: invoice number, test
// code, hsno and dsno, in that order.
ResultLine lineOf(const ParameterKey& key) {
    return {key.invNo, key.code, key.hsno, key.dsno};
}

const char* const kDeltaMark = "D";

}  // namespace

void frmLabMain::addHistoryControls() {
    previous_ = new QLabel(this);
    previous_->setObjectName(QStringLiteral("LbPrevious"));
    previous_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ui->resultLayout->addWidget(previous_);
}

void frmLabMain::showPreviousResult(const ParameterKey& key) {
    std::optional<PreviousResult> previous;
    // previous is assigned only when previousResult returns, so a failed read leaves it empty and
    // the label reads "Previous: none".
    ignoringErrors([&] { previous = PatientHistory::previousResult(session_.db(), lineOf(key)); });
    previous_->setText(previous ? QStringLiteral("Previous: ") + PatientHistory::describe(*previous)
                                : QStringLiteral("Previous: none"));
}

// Returns true when the typed value is within the delta limit; otherwise the user's answer to the
// question decides whether it may be stored.
bool frmLabMain::deltaOrConfirmed(const ParameterKey& key, const QString& typed) {
    DeltaFinding finding;
    // finding is assigned only when evaluate returns.
    ignoringErrors([&] { finding = DeltaCheck(session_.db()).evaluate(lineOf(key), typed); });
    if (!finding.beyond) return true;
    return Messages::question(this, DeltaCheck::question(typed, finding),
                              QStringLiteral("Delta Check"));
}

// Clearing first means marks from the test listed before do not carry over, even when nothing is
// listed now or the read fails.
void frmLabMain::loadDeltaMarks() {
    deltaMarked_.clear();
    if (lines_.isEmpty()) return;
    ignoringErrors([&] {
        // The first line's invoice number and code stand for the whole list, because the lines
        // listed all belong to the one test on show.
        deltaMarked_ = DeltaCheck(session_.db())
                           .markedLines(lines_.first().key.invNo, lines_.first().key.code);
    });
}

// Rows are 1-based grid rows, so row 1 is lines_[0]. A marked line with flag "H" reads "H D", one
// with no flag reads "D", and an unmarked line keeps its flag.
QString frmLabMain::flagText(int row) const {
    const ParameterLine& line = lines_[row - 1];
    if (!deltaMarked_.contains(DeltaCheck::lineTag(line.key.hsno, line.key.dsno))) return line.flag;
    return line.flag.isEmpty() ? QLatin1String(kDeltaMark)
                               : line.flag + QLatin1Char(' ') + QLatin1String(kDeltaMark);
}

void frmLabMain::markDeltaInvoices() {
    const QSet<long long> marked = DeltaCheck(session_.db()).pendingWithDelta();
    if (marked.isEmpty()) return;
    // Every pending row is loaded: the worklist is short, and a mark must not hide below.
    ui->MST1->gridModel()->fetchAll();
    // Row 0 is the header. Column 1 holds the invoice number that is matched, and "  D" is
    // appended to column 3.
    for (int row = 1; row < ui->MST1->rows(); ++row)
        if (marked.contains(ui->MST1->textMatrix(row, 1).toLongLong()))
            ui->MST1->gridModel()->setCell(row, 3,
                                           ui->MST1->textMatrix(row, 3) + QStringLiteral("  D"));
}
