#pragma once

#include <QWidget>
#include <memory>

#include "registers/DoctorRegister.h"

class Session;
namespace Ui {
class frmDoc;
}

/// The doctor register window: lists referring doctors by name, adds, corrects and deletes them.
class frmDoc : public QWidget {
    Q_OBJECT
  public:
    explicit frmDoc(Session& session, QWidget* parent = nullptr);
    ~frmDoc() override;

    /// Refills the list from the search text.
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
    void printDoctorList();

    std::unique_ptr<Ui::frmDoc> ui;
    Session& session_;
    DoctorRegister register_;
};
