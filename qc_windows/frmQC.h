#pragma once

#include <QList>
#include <QWidget>

#include "qc/QcStore.h"

class QChartView;
class QComboBox;
class QDateEdit;
class QDateTimeEdit;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;
class Session;

/// "Quality Control": control lots and their targets, entering a run's values with the
/// Westgard evaluation shown at once, accepting a rejected run with a comment, and the
/// Levey-Jennings chart of a lot's level, printable.
class frmQC : public QWidget {
    Q_OBJECT
  public:
    explicit frmQC(Session& session, QWidget* parent = nullptr);

    /// The window's controls, for its tests.
    struct Controls {
        QTableWidget* lots = nullptr;
        QLineEdit* lotName = nullptr;
        QSpinBox* lotLevel = nullptr;
        QComboBox* lotParameter = nullptr;
        QLineEdit* lotNumber = nullptr;
        QDateEdit* lotExpiry = nullptr;
        QLineEdit* lotMean = nullptr;
        QLineEdit* lotSd = nullptr;
        QPushButton* saveLot = nullptr;
        QComboBox* runLot = nullptr;
        QDateTimeEdit* runTime = nullptr;
        QLineEdit* runInstrument = nullptr;
        QList<QLineEdit*> runValues;  // one per level of the chosen lot
        QPushButton* storeRun = nullptr;
        QLabel* evaluation = nullptr;
        QTableWidget* runs = nullptr;
        QLineEdit* acceptComment = nullptr;
        QPushButton* acceptRun = nullptr;
        QComboBox* chartLevel = nullptr;
        QDateEdit* from = nullptr;
        QDateEdit* to = nullptr;
        QChartView* chart = nullptr;
        QPushButton* print = nullptr;
    };
    Controls c;

    /// Reads the lots again and shows the chosen one's runs and chart.
    void reload();

  private:
    QWidget* buildLotPanel();
    QWidget* buildRunPanel();
    QWidget* buildChartPanel();
    /// The value boxes follow the levels of the lot chosen for a run.
    void showRunLevels();
    void showRuns();
    void showChart();
    void onSaveLot();
    /// The run as typed; false (with a message unless `quiet`) when a value is not a number.
    bool readRun(Qc::RunInput& input, bool quiet);
    /// The rules the typed values would break, shown before the run is stored.
    void showPreview();
    void onStoreRun();
    void onAcceptRun();
    void onPrint();
    QList<Qc::ControlLot> chosenLevels() const;

    Session& session_;
    Qc::Store store_;
    QList<Qc::ControlLot> lots_;
    QList<Qc::Parameter> parameters_;
    QFormLayout* valueForm_ = nullptr;
};
