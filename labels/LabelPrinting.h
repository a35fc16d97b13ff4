#pragma once

#include <QString>

class FlexGrid;
class QAction;
class QTabWidget;
class QWidget;
class ReportPreview;
class Session;

namespace labels {

/// What printing an invoice's labels did.
struct LabelOutcome {
    enum class Status { NoPrinter, Printed, Previewed, Refused, Failed };
    Status status = Status::Failed;
    int labels = 0;                    // labels sent to the printer
    QString printer;                   // where they went
    ReportPreview* preview = nullptr;  // still open only when Previewed
};

/// After an invoice is saved: prints its labels on this workstation's label printer without a
/// dialog; without a label printer nothing happens (NoPrinter) and nothing is said.
LabelOutcome printLabelsAfterSave(Session& session, long long invNo, QWidget* parent = nullptr);

/// "Print Labels" for any invoice: on the label printer when this workstation has one,
/// otherwise in the preview (print with a dialog, or save as PDF). An invoice without labels
/// is refused with its reason.
LabelOutcome printLabelsOnRequest(Session& session, long long invNo, QWidget* parent = nullptr);

/// Gives a grid of invoices the action "Print Labels" (context menu, Ctrl+L) for the invoice
/// of its current row, whose number is in `invoiceColumn`; it needs the reception's Report
/// right. Returns the action.
QAction* addPrintLabelsAction(FlexGrid* grid, int invoiceColumn, Session& session);

/// Adds the "Labels" tab to the options window's tabs: label size, this workstation's label
/// printer and the copies per specimen, each stored when changed. Returns the tab.
QWidget* addLabelsTab(QTabWidget* tabs, Session& session);

}  // namespace labels
