#pragma once

#include <QWidget>
#include <memory>

#include "registers/PatientRegister.h"

class Session;
namespace Ui {
class frmPatient;
}

/// The patient register window: lists and searches patients, adds, corrects and deletes them.
class frmPatient : public QWidget {
    Q_OBJECT
  public:
    explicit frmPatient(Session& session, QWidget* parent = nullptr);
    ~frmPatient() override;

    /// Refills the list from the search option and text.
    void GRD();
    /// Empties the boxes and proposes the next number.
    void ClearAll();

  private:
    void onCommand1Clicked();
    void onCommand2Clicked();
    void onCommand3Clicked();
    void onCommand4Clicked();
    void onCommand5Clicked();
    void onGRDSDoubleClicked(int row);
    void applyRights();
    /// The "Report" button's printout: the whole register through ShowReport.
    void printPatientList();

    std::unique_ptr<Ui::frmPatient> ui;
    Session& session_;
    PatientRegister register_;
    /// True while the number box holds a proposed number rather than a stored patient's.
    bool proposedNumber_ = true;
};
