#pragma once

#include <QDialog>
#include <functional>

#include "reports/engine/RecordSet.h"

class QHBoxLayout;
class QPushButton;
class QTableWidget;
class Session;

/// The history of one invoice: every result typed and changed, its notes, verifications,
/// printouts and critical-value call records in order, with who, where, when and why; "Print"
/// prints it through the report engine (layout rptHistory). Needs the View right of the Lab Reports
/// section.
class frmHistory : public QDialog {
  public:
    frmHistory(Session& session, long long invNo, QWidget* parent = nullptr);

    QTableWidget* grid() const { return grid_; }
    void print();

  private:
    void load();
    /// The rows the window and its printout show, from one read.
    report::RecordSet rows();

    Session& session_;
    long long invNo_;
    QTableWidget* grid_;
};

/// Adds "History" to `row` at `index` (left of the buttons that follow a spacer, so none of them
/// moves); it opens frmHistory for the invoice `invoice` gives. Hidden without the right.
QPushButton* addHistoryButton(QWidget* owner, QHBoxLayout* row, int index, Session& session,
                              std::function<long long()> invoice);
