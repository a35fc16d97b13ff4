#pragma once

#include <QList>
#include <QWidget>
#include <memory>

#include "reports/ResultCard.h"

class QTimer;
class ReportPreview;
class Session;
class WindowRegistry;
namespace Ui {
class frmTestRep;
}

/// The test report window: one invoice with its tests and their report types, the print
/// options, and "Repor&t", which prints the result card of the selected test's type (or the
/// combined report) through the preview.
class frmTestRep : public QWidget {
    Q_OBJECT
  public:
    explicit frmTestRep(Session& session, QWidget* parent = nullptr);
    ~frmTestRep() override;

    /// Shows an invoice: tests, patient, report types, the box's colour and "Repor&t".
    void LoadData233(long long invNo);
    /// "Test Required:" of a report of that type, from the tests listed.
    QString TestsOfType(const QString& type) const;
    /// The 4-second refresh of the highest invoice number.
    void Timer1Timer();
    long long maxInvoiceNo() const { return maxInvoiceNo_; }
    /// The preview the last print opened (null when nothing printed or it was closed).
    ReportPreview* lastPreview() const;
    /// Adds "C&umulative" before "Repor&t": the cumulative report of the shown invoice's
    /// patient, in the window `registry` opens by name (frmTestRepHistory.cpp).
    void addCumulativeButton(WindowRegistry& registry);

    /// Shown again after its Close (the window is kept): loaded as a new window would be.
    void reopen();
    const QTimer* timer() const { return timer1_; }

  public Q_SLOTS:
    /// Writes the number into the invoice box and loads it (the laboratory's "Go to Report").
    void showInvoice(long long invNo);

  protected:
    /// The refresh of the highest invoice number runs only while the window shows.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    /// The invoice box, the print options and the last invoice, as the window opens.
    void loadWindow();
    void onText1Enter();
    void onCommand2Clicked();
    void onCommand9Clicked();
    void onCommand10Clicked();
    void onCheck2Clicked();
    void onCheck3Clicked();
    bool reportRight() const;
    const InvoiceTest* selectedTest() const;

    std::unique_ptr<Ui::frmTestRep> ui;
    Session& session_;
    QTimer* timer1_;
    long long maxInvoiceNo_ = 0;
    long long shownInvNo_ = 0;
    bool invoiceCancelled_ = false;
    QList<InvoiceTest> tests_;
    QString lastLayout_;
};
