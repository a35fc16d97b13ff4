#pragma once

#include <QWidget>
#include <memory>

#include "catalogue/Catalogue.h"
#include "ranges/RangeStore.h"

class EditGrid;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;
class Session;
class QComboBox;
namespace Ui {
class frmTestEntry;
}

/// The test catalogue editor: single-page tests with their headings and parameters, single-line
/// tests, the list of all tests with their print order, and the report headings.
class frmTestEntry : public QWidget {
    Q_OBJECT
  public:
    explicit frmTestEntry(Session& session, QWidget* parent = nullptr);
    ~frmTestEntry() override;

    /// The generated form, for tests that drive the controls by name.
    Ui::frmTestEntry* form() const { return ui.get(); }

    void ClearAll();
    void LoadReportHeadings();
    void LoadSingleLineList();
    void LoadTestList();
    void LoadTestDetails(const QString& code);
    void LoadTest();
    void LoadHeadings(const QString& code);
    void LoadParameters();
    void LoadSingleLineTest();
    /// Adds the tests of a catalogue file (ranges/CatalogueCsv.h) that the catalogue lacks and
    /// says what was added and skipped; the lists show them at once.
    void importCatalogue(const QString& path);
    /// The "Catalogue File" menu beside the tabs.
    QMenu* catalogueMenu() const { return catalogueMenu_; }

    const QString& currentTestCode() const { return currentTestCode_; }
    long long currentHeadingNo() const { return currentHeadingNo_; }
    long long currentParameterNo() const { return currentParameterNo_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void setupCatalogueMenu();
    void exportCatalogue();
    void printCatalogue();

    QMenu* catalogueMenu_ = nullptr;
    QToolButton* catalogueButton_ = nullptr;
    /// Closes the window, or its frame inside the main window.
    void closeWindow();
    void applyRights();
    void setupGrids();
    void resetGridWidths(bool afterClear);
    void fillTypeLists();
    void selectReportHeading(QComboBox* box, long long hid);

    void onHeadingRowChanged();
    void onParameterRowChanged();
    bool storeHeadingRow(int row);
    bool storeParameterRow(int row);
    /// Stores rows the user edited and left without Enter, before the lists are reloaded.
    void storePendingRows();
    /// The range grid below the parameters: reference range rows (`TRefRange`) of the chosen
    /// parameter, stored through RangeStore (frmTestEntryRanges.cpp).
    void setupRangeGrid();
    /// "Verifiers" (0, 1 or 2) of a single-page test, in the free cell between Clear and Close
    /// (frmTestEntryVerify.cpp).
    void setupVerifierChoice();
    void loadVerifiers(const QString& code);
    void storeVerifiers(const QString& code);
    /// Stores the range rows left pending, then shows those of the chosen parameter.
    void LoadRanges();
    bool storeRangeRow(int row);
    void storePendingRanges();
    void onDeleteRange();
    void showRangeEditor();
    // Delta check limits of the chosen parameter, below its ranges (frmTestEntryDelta.cpp).
    void setupDeltaBoxes();
    /// Shows the limits of the parameter the range grid shows.
    void LoadDelta();
    /// Stores limits typed and not stored yet; false when refused (the message was shown).
    bool storeDelta();
    void hideRangeEditor();
    void moveHeading(int delta);
    void moveParameter(int delta);
    void moveTest(int delta);

    void onSaveSinglePage();
    void onClearSinglePage();
    void onSaveSingleLine();
    void onCombo2Changed(int index);
    void editTestListRow();
    void onDeleteTest();
    void onNewReportHeading();
    void onSaveReportHeading();
    void onDeleteReportHeading();
    void showExample(bool singlePage);
    /// Reports a database refusal of a save in the system's words; false for none.
    void reportSaveError(const QString& title, const QString& detail);

    std::unique_ptr<Ui::frmTestEntry> ui;
    Session& session_;
    Catalogue catalogue_;
    QString currentTestCode_;
    long long currentHeadingNo_ = 0;
    long long currentParameterNo_ = 0;
    int rangeRow_ = -1;
    RangeStore rangeStore_;
    EditGrid* DGR_ = nullptr;
    QLabel* rangeCaption_ = nullptr;
    QPushButton* cmdDeleteRange_ = nullptr;
    /// The parameter whose ranges the range grid shows (DSNO 0: none) and its rows as read,
    /// which keep what the grid does not show (the source).
    QString rangeCode_;
    long long rangeHsno_ = 0;
    long long rangeDsno_ = 0;
    QList<Ranges::RangeRow> rangeRows_;
    /// Delta check boxes: absolute change, per cent of the previous result, look-back in days.
    QLineEdit* deltaAbs_ = nullptr;
    QLineEdit* deltaPct_ = nullptr;
    QLineEdit* deltaDays_ = nullptr;
    QLabel* deltaCaption_ = nullptr;
    bool storing_ = false;
    QComboBox* verifiers_ = nullptr;
};
