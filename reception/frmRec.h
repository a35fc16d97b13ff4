#pragma once

#include <QDateTime>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "reception/InvoiceStore.h"
#include "reception/ReceptionDraft.h"

class FlexGrid;
class QTimer;
class Session;

namespace Ui {
class frmRec;
}

/// The reception window: registers a visit's patient, doctor and tests, saves it as an invoice
/// with the day's token, reopens invoices for correction and shows the day's tokens and totals.
class frmRec : public QWidget {
    Q_OBJECT
  public:
    using Clock = std::function<QDateTime()>;

    /// `clock` gives "now" (tests move the day with it); the system clock when empty.
    explicit frmRec(Session& session, Clock clock = {}, QWidget* parent = nullptr);
    ~frmRec() override;

    enum class SearchKind { None = 0, Patient = 1, Doctor = 2, Test = 3 };

    // Procedures other parts of the window and the tests call.
    void ClearAll();
    void AddTest(const QString& code);
    void ShowStagedTests();
    void LoadInvoice(long long invNo);
    void LoadTokenList(const QDate& date);
    /// The "Today Summary" refresh, run every minute.
    void Timer3Tick();
    /// Keeps the entry date of a new invoice current.
    void Timer1Tick();
    /// The clock.
    void Timer2Tick();
    /// Shown again after its Close (the window is kept): loaded as a new window would be.
    void reopen();
    const QTimer* summaryTimer() const { return Timer3; }

    long long currentInvNo() const { return draft_.invNo(); }
    long long lastInvNo() const { return draft_.lastInvNo(); }
    bool editMode() const { return draft_.correcting(); }
    SearchKind searchKind() const { return searchKind_; }
    InvoiceStore& store() { return store_; }
    const ReceptionDraft& draft() const { return draft_; }
    QDate today() const { return clock_().date(); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    /// Staged tests not saved yet are discarded only when the user says so.
    void closeEvent(QCloseEvent* event) override;
    /// The timers run only while the window shows.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void loadWindow();
    void applyRights();
    void loadHeadingPictures();
    void setFieldsLocked(bool locked);
    void clearTextBoxes();
    void proposePatientNumber();
    void moveOn(QWidget* from);
    /// The draft's number and token in their labels and the number box.
    void showNumbers();
    void stepTo(long long invNo);
    static double value(const QString& text);
    void setDoctor(long long did, const QString& name);

    // Entry
    void onText4Enter();
    void stageResolvedTest(const QString& code, const QString& name);
    void onText10Enter();
    void editSelectedStagedTest();
    void removeSelectedStagedTest();
    void updateNet();

    // Save and reopen
    void onCommand1Clicked();
    void onCommand2Clicked();
    void onCommand3Clicked();
    void showNumberBox();
    void onText15Enter();
    void onCommand9Clicked();
    void onCommand10Clicked();

    // Searches
    void onText1Enter();
    void fillPatientBoxes(const PatientRow& p);
    void patientSearch();
    void doctorSearch();
    void testSearch();
    /// One search of the panel: its query, where the focus goes when nothing is found, and for
    /// several rows the text put into the panel's filter box and the columns' widths.
    struct SearchRun {
        SearchKind kind;
        QString sql;
        QVariantList values;
        QWidget* noneFocus;
        std::optional<QString> filter;
        QList<int> widths;
    };
    /// One row found is taken at once; several open the panel on them.
    void runSearch(const SearchRun& run);
    /// What a row of the search grid names, read before the grid is cleared.
    struct SearchPick {
        PatientRow patient;
        long long did = 0;
        QString code;
        QString name;
    };
    SearchPick searchRowAt(SearchKind kind, int row);
    void takePick(SearchKind kind, const SearchPick& pick);
    void showSearchPanel(SearchKind kind, const QString& caption);
    void closeSearchPanel();
    void onText5Changed(const QString& text);
    void enterSearchGrid();
    void pickFromSearchGrid();
    void escapeSearchGrid();
    int dgColumn(const QString& name);

    // Day list
    void onMSTListClicked(int row);
    void onWanButton2Clicked();

    /// Receipt printing is wired in by the reports area; nothing is printed yet.
    void printReceipt();

    Session& session_;
    Clock clock_;
    InvoiceStore store_;
    ReceptionDraft draft_;
    std::unique_ptr<Ui::frmRec> ui;
    QTimer* Timer1;
    QTimer* Timer2;
    QTimer* Timer3;

    SearchKind searchKind_ = SearchKind::None;
    /// The patient boxes were filled from the register, not typed as a new patient.
    bool patientKnown_ = false;
    /// The patient number this window proposed (the next free one when it was cleared).
    long long proposedPid_ = 0;
    /// Tests were staged, changed or removed since the window was cleared, loaded or saved.
    bool unsavedTests_ = false;
    /// The entry date followed the clock when the window was hidden.
    bool timer1WasActive_ = true;
};
