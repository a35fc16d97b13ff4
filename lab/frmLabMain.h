#pragma once

#include <QSet>
#include <QWidget>
#include <memory>
#include <optional>

#include "lab/ResultStore.h"

class FlexGrid;
class OpenCallsPanel;
class QLabel;
class QPushButton;
class QTimer;
class Session;
class WindowRegistry;

namespace Ui {
class frmLabMain;
}

/// The laboratory window: the pending and conducted worklists, and result entry for one
/// invoice, parameter after parameter, finished with a note.
class frmLabMain : public QWidget {
    Q_OBJECT
  public:
    /// `registry` opens the test report window from "Go to Report"; may be null.
    explicit frmLabMain(Session& session, WindowRegistry* registry = nullptr,
                        QWidget* parent = nullptr);
    ~frmLabMain() override;

    void ShowLabInvoice(long long invNo);
    void ShowParameter(const ParameterKey& key);
    /// The worklist refresh, run every four seconds: when the change counter differs from the
    /// one the lists were loaded at, reloads both lists and the results of the lines listed.
    void Timer1Tick();

    ResultStore& store() { return store_; }
    long long shownInvoice() const { return shownInvNo_; }
    bool invoiceCancelled() const { return InvoiceCancelled; }
    long long maxInvoiceNo() const { return MaxInvoiceNo; }
    QTimer* timer() const { return Timer1; }
    /// Who stores a typed result: the user logged in now, at this workstation.
    ResultOrigin resultOrigin() const;
    /// Kept and shown again (frmLabMainKept.cpp): loaded as a new window is, so it shows the
    /// last invoice and lists read afresh.
    void reopen();

  signals:
    /// `invNo` is on show, 0 for none (panels added to the window follow it).
    void invoiceShown(long long invNo);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    /// Asks first when a typed note is not saved.
    void closeEvent(QCloseEvent* event) override;
    /// The worklist refresh runs only while the window shows.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void loadWindow();
    void applyInvoiceState();
    void clearHeader();
    /// Shows the invoice in the box; false when the box holds no invoice number.
    bool onText1Enter();
    void onMSTMClicked();
    void onMSTLClicked();
    void onMSTLEntered();
    void showLines();
    void showParameterOfRow(int row);
    /// The line on show, as read from the store; null when none is.
    ParameterLine* shownLine();
    void showStoredResult(ParameterLine& line, const QVariant& result);
    /// Pending invoices holding a critical value show in red.
    void markCriticalInvoices();
    /// The flag column of a parameter row, the row red for a critical flag.
    void showFlag(int row);
    /// False when the typed result is outside the plausible limits and the user keeps it out.
    bool plausibleOrConfirmed(const ParameterKey& key, const QString& typed);
    void moveParameter(int by);
    void onText2Enter();
    void onCommand1Clicked();
    void onCommand3Clicked();
    void onCommand9Clicked();
    void onCommand10Clicked();
    void closeWindow();
    /// "Verify" beside Save, and the invoice's verification state beside it
    /// (frmLabMainVerify.cpp).
    void setupVerification();
    void onVerifyClicked();
    void showVerification();
    static void toggleBold(FlexGrid* grid);
    /// The open critical-value calls below the worklists.
    void addOpenCalls();
    /// Shows the results stored meanwhile on the lines listed (another screen stored them).
    void refreshShownResults();

    // The patient's history beside the result box (frmLabMainHistory.cpp).
    void addHistoryControls();
    /// The same parameter's previous result of this patient, under the result box.
    void showPreviousResult(const ParameterKey& key);
    /// False when the typed result is beyond the parameter's delta limit and the user keeps
    /// it out.
    bool deltaOrConfirmed(const ParameterKey& key, const QString& typed);
    /// Reads which lines of the test listed carry the delta mark.
    void loadDeltaMarks();
    /// The flag column's text: the frozen flag and the delta mark.
    QString flagText(int row) const;
    /// Pending invoices holding a result beyond its delta limit show "D" after the name.
    void markDeltaInvoices();

    Session& session_;
    WindowRegistry* registry_;
    ResultStore store_;
    std::unique_ptr<Ui::frmLabMain> ui;
    QTimer* Timer1;
    /// Says when the patient's typed age cannot be read, so only ranges without an age limit
    /// apply to this invoice.
    QLabel* ageNote_;
    /// The same parameter's previous result of this patient.
    QLabel* previous_ = nullptr;
    /// The lines of the test listed that carry the delta mark (DeltaCheck::lineTag).
    QSet<QString> deltaMarked_;
    OpenCallsPanel* openCalls_ = nullptr;
    QPushButton* cmdVerify_ = nullptr;
    QLabel* verifyState_ = nullptr;

    bool InvoiceCancelled = false;
    long long MaxInvoiceNo = 0;
    /// The parameter grid's row whose result is shown in the result box.
    int CurrentRowSerial = 1;
    /// The invoice whose tests and note are on screen (the box may hold a number being typed).
    long long shownInvNo_ = 0;
    std::optional<ParameterKey> shownParameter_;
    /// The tests and the parameter lines listed, as the store read them (row n is entry n-1).
    QList<LabInvoiceTest> tests_;
    QList<ParameterLine> lines_;
    /// The change counter the worklists were last loaded at; none before the first load.
    std::optional<long long> loadedCounter_;
};
