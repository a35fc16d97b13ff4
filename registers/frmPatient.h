#pragma once

#include <memory>

#include "registers/PatientRegister.h"
#include "registers/RegisterWindow.h"

namespace Ui {
class frmPatient;
}
class WindowRegistry;

/// The patient register window: lists and searches patients, adds, corrects and deletes them.
class frmPatient : public RegisterWindow {
    Q_OBJECT
  public:
    explicit frmPatient(Session& session, QWidget* parent = nullptr);
    ~frmPatient() override;

    /// Adds "C&umulative Report" beside the register: the shown patient's results over his
    /// visits, in the window `registry` opens by name (frmPatientHistory.cpp).
    void addCumulativeButton(WindowRegistry& registry);

  private:
    registers::ListQuery listQuery() const override;
    long long nextNumber() override;
    void cleared() override;
    void rowShown() override;
    bool saveShown(long long pid) override;
    void deleteShown() override;

    std::unique_ptr<Ui::frmPatient> ui;
    PatientRegister register_;
    /// True while the number box holds a proposed number rather than a stored patient's.
    bool proposedNumber_ = true;
};
