#pragma once

#include <QDate>
#include <QWidget>
#include <memory>

#include "accounts/AccountsQueries.h"

class Session;
namespace Ui {
class frmRep;
}

/// The accounts window: lists the invoices of a period, optionally of one doctor, patient or
/// test, and prints the general report, the accounts report and the accounts summary.
class frmRep : public QWidget {
    Q_OBJECT
  public:
    /// `today` sets the period the window opens on (the current date when invalid).
    explicit frmRep(Session& session, QDate today = {}, QWidget* parent = nullptr);
    ~frmRep() override;

    /// Reads the criteria from the controls and rebuilds the titles and statements.
    void BuildReportQueries();
    /// Fills MS1 with the invoices, or with their tests when "Test" is checked.
    void ShowList();
    /// Shown again after its Close (the window is kept): loaded as a new window would be.
    void reopen();

  private:
    /// The month so far, up to the date given to the window or today.
    void showPeriod();
    AccountsCriteria criteria() const;
    void fillLists();
    void fillTestList();
    void onCheck1Toggled(bool on);
    void onCheck3Toggled(bool on);
    void onCheck4Toggled(bool on);
    void printReport(const QString& layoutName, const QString& secondTitle, const BoundSql& sql);
    void onCommand5Clicked();

    std::unique_ptr<Ui::frmRep> ui;
    Session& session_;
    AccountsQueries queries_;
    QDate today_;
    bool patientsFilled_ = false;
};
