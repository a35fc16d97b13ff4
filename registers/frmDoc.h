#pragma once

#include <memory>

#include "registers/DoctorRegister.h"
#include "registers/RegisterWindow.h"

namespace Ui {
class frmDoc;
}

/// The doctor register window: lists referring doctors by name, adds, corrects and deletes them.
class frmDoc : public RegisterWindow {
    Q_OBJECT
  public:
    explicit frmDoc(Session& session, QWidget* parent = nullptr);
    ~frmDoc() override;

  private:
    registers::ListQuery listQuery() const override;
    long long nextNumber() override;
    bool saveShown(long long did) override;
    void deleteShown() override;

    std::unique_ptr<Ui::frmDoc> ui;
    DoctorRegister register_;
};
