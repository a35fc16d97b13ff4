#pragma once

#include <QWidget>

#include "history/CumulativeReport.h"

class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class ReportPreview;
class Session;

/// "Cumulative Report": a patient's results over a date range, a row per parameter in the
/// catalogue's print order and a column per visit (newest first), with unit, current range and
/// a trend line; printed through the report engine with the laboratory heading.
class frmCumulative : public QWidget {
    Q_OBJECT
  public:
    explicit frmCumulative(Session& session, QWidget* parent = nullptr);

    const CumulativeData& data() const { return data_; }
    /// Shows the patient's results between the dates in the boxes; the grid keeps a row per
    /// test (its name) above its parameters.
    void showResults();
    /// Opens the preview of the report as shown; nullptr after a message when there is nothing
    /// to print or the printout failed.
    ReportPreview* printReport();

  public Q_SLOTS:
    /// Shows the patient's results from the last ten years (the patient and test report
    /// windows call it by name).
    void showPatient(long long pid);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void fillGrid();

    Session& session_;
    QLineEdit* TxtPID;
    QLabel* LbName;
    QDateEdit* DtFrom;
    QDateEdit* DtTo;
    QPushButton* CmdShow;
    QPushButton* CmdPrint;
    QPushButton* CmdClose;
    QTableWidget* Grid;
    CumulativeData data_;
};
