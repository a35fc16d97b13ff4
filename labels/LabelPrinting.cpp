/*
 * Prints an invoice's tube labels or shows them in the preview. print reads this workstation's
 * label printer and prepares the label rows with prepareLabels. It then sends them to the printer
 * or, with no printer and on request only, opens the preview. The preview flag marks a user's
 * request: after a save, a missing printer or an invoice with no labels returns quietly. On
 * request, every refusal is explained. addPrintLabelsAction ties the request to the current row of
 * an invoice grid.
 */
#include "LabelPrinting.h"

#include <QAction>

#include "core/Session.h"
#include "db/Database.h"
#include "labels/TubeLabels.h"
#include "reports/PrintTarget.h"
#include "reports/ReportContext.h"
#include "reports/ReportPreview.h"
#include "reports/ShowReport.h"
#include "reports/engine/Layouts.h"
#include "reports/engine/ReportError.h"
#include "ui/FlexGrid.h"
#include "ui/Messages.h"

namespace labels {

namespace {

const QString kTitle = QStringLiteral("Tube Labels");

// out starts as Failed, so every early return after an error or a message reports Failed, unless a
// status was set first.
LabelOutcome print(Session& session, long long invNo, bool preview, QWidget* parent) {
    LabelOutcome out;
    PreparedLabels prepared;
    try {
        out.printer = LabelSettings(session.db()).labelPrinter(session.workstationName());
        // After a save, no printer ends here, before the invoice is read at all.
        if (out.printer.isEmpty() && !preview) {
            out.status = LabelOutcome::Status::NoPrinter;
            return out;
        }
        prepared = prepareLabels(session.db(), invNo);
    } catch (const DbError& e) {
        Messages::critical(parent, e.message(), kTitle);
        return out;
    }
    if (prepared.status != LabelStatus::Ready) {
        out.status = LabelOutcome::Status::Refused;
        // Copies of 0 for every specimen are the lab's choice; a save need not say so.
        if (!preview && prepared.status == LabelStatus::NoLabels) return out;
        Messages::critical(parent, labelStatusText(prepared.status, invNo), kTitle);
        out.status = LabelOutcome::Status::Refused;
        return out;
    }
    if (out.printer.isEmpty()) {
        const std::shared_ptr<report::Report> layout =
            AcquireLayout(session, prepared.layout, parent);
        if (!layout) return out;
        out.preview = ShowReportData(session, layout, prepared.rows, parent);
        // A preview that did not open leaves the status Failed.
        if (!out.preview) return out;
        out.preview->setSuggestedFileName(QStringLiteral("Labels %1").arg(invNo));
        out.status = LabelOutcome::Status::Previewed;
        return out;
    }
    try {
        const report::RenderedReport doc =
            report::render(report::loadLayout(prepared.layout), prepared.rows);
        QString error;
        // One copy of the document is printed; the copies per specimen are already rows in it.
        if (!report::contextOf(session).printTarget().printOn(out.printer, doc, 1, &error)) {
            Messages::critical(parent,
                               QStringLiteral("The labels of invoice %1 were not printed: %2")
                                   .arg(invNo)
                                   .arg(error),
                               QStringLiteral("Error in Printing"));
            return out;
        }
        // labels is the rendered document's page count.
        out.labels = doc.pageCount();
        out.status = LabelOutcome::Status::Printed;
    } catch (const report::ReportError& e) {
        Messages::critical(parent, e.message(), QStringLiteral("Error in Printing"));
    }
    return out;
}

}  // namespace

LabelOutcome printLabelsAfterSave(Session& session, long long invNo, QWidget* parent) {
    return print(session, invNo, false, parent);
}

LabelOutcome printLabelsOnRequest(Session& session, long long invNo, QWidget* parent) {
    return print(session, invNo, true, parent);
}

QAction* addPrintLabelsAction(FlexGrid* grid, int invoiceColumn, Session& session) {
    auto* action = new QAction(QStringLiteral("Print &Labels"), grid);
    action->setObjectName(QStringLiteral("ActionPrintLabels"));
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    // Ctrl+L works only while focus is in the grid or one of its children, so several grids in one
    // window do not clash.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // Enabled once, from the reception's Report right when the action is created.
    action->setEnabled(session.rights[SectReception].Report);
    grid->addAction(action);
    grid->setContextMenuPolicy(Qt::ActionsContextMenu);
    QObject::connect(action, &QAction::triggered, grid, [grid, invoiceColumn, &session] {
        const int row = grid->row();
        // Row 0 is skipped, so the header row never counts as an invoice.
        if (row < 1) return;
        bool ok = false;
        const long long invNo = grid->textMatrix(row, invoiceColumn).toLongLong(&ok);
        // A cell that is not a whole number prints nothing and shows no message.
        if (ok) printLabelsOnRequest(session, invNo, grid->window());
    });
    return action;
}

}  // namespace labels
