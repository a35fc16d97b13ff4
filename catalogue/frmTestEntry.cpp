/*
 * Drives the test catalogue editor: a tab for single-page tests whose headings grid DGH feeds a
 * parameters grid DGD and then the range grid DGR_, a tab for single-line tests, a searchable list
 * of all tests, and a tab for report headings. Choosing a test runs a chain: LoadTest,
 * LoadHeadings, onHeadingRowChanged, LoadParameters, onParameterRowChanged, then LoadRanges, each
 * step keyed by currentTestCode_, currentHeadingNo_ and currentParameterNo_. Grid edits reach the
 * database one row at a time through Catalogue, when the user leaves a dirty row or presses Enter
 * in it. storing_ is raised while code refills or rewrites a grid, so the row-change handlers
 * neither store nor reload then. storePendingRows must run before anything replaces the grids or
 * closes the window.
 */
#include "frmTestEntry.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QToolButton>

#include "catalogue/CatalogueReport.h"
#include "catalogue/ExamplePictures.h"
#include "catalogue/TestEntrySupport.h"
#include "core/Session.h"
#include "db/Database.h"
#include "ranges/CatalogueCsv.h"
#include "reports/ShowReport.h"
#include "ui/FlexGrid.h"
#include "ui/InputHelpers.h"
#include "ui/LoadingStep.h"
#include "ui/Messages.h"
#include "ui/WindowRegistry.h"
#include "ui_frmTestEntry.h"

using namespace testentry;

// The order of steps matters: setupGrids must run before ClearAll and applyRights, because both
// use DGR_ and cmdDeleteRange_, which start as null pointers, and the catalogue menu must exist
// before applyRights walks its actions.
frmTestEntry::frmTestEntry(Session& session, QWidget* parent)
    : QWidget(parent),
      ui(std::make_unique<Ui::frmTestEntry>()),
      session_(session),
      catalogue_(session.db()),
      rangeStore_(session.db()) {
    ui->setupUi(this);
    // Text11 is the floating range editor that showRangeEditor places over a cell; Frame1 and
    // Frame2 are the example pop-ups that showExample opens, and all three start hidden.
    ui->Text11->hide();
    ui->Frame1->hide();
    ui->Frame2->hide();
    // All four pictures are set once here; showExample only toggles which of each pair is visible.
    ui->Image1->setPixmap(examplePicture(ExampleLayout::OneTestPerPage));
    ui->Image2->setPixmap(examplePicture(ExampleLayout::MixedTestsPerPage));
    ui->Image3->setPixmap(examplePicture(ExampleLayout::ShortResult));
    ui->Image4->setPixmap(examplePicture(ExampleLayout::LongResult));
    connect(ui->CmdRep, &QPushButton::clicked, this, &frmTestEntry::printCatalogue);
    setupGrids();

    // Enter moves on in the plain entry boxes; the code boxes load the test instead.
    for (QWidget* box : {static_cast<QWidget*>(ui->Text2), static_cast<QWidget*>(ui->Text8),
                         static_cast<QWidget*>(ui->Text6), static_cast<QWidget*>(ui->Text15)})
        installEnterMovesFocus(box);
    installDecimalFilter(ui->Text8);
    // Text8 is the price box, and Text7 gets the same decimal filter.
    selectAllOnFocus(ui->Text8);  // the proposed "0" gives way to the price typed
    installDecimalFilter(ui->Text7);
    // Every widget in this list is routed through eventFilter, which handles Enter in the code and
    // entry boxes, swallows typed characters in the combos, hides the example frames on a click
    // and handles Esc and focus loss for the range editor.
    for (QObject* watched :
         {static_cast<QObject*>(ui->Text1), static_cast<QObject*>(ui->Text3),
          static_cast<QObject*>(ui->Text4), static_cast<QObject*>(ui->Text5),
          static_cast<QObject*>(ui->Text7), static_cast<QObject*>(ui->Combo1),
          static_cast<QObject*>(ui->Combo2), static_cast<QObject*>(ui->Combo3),
          static_cast<QObject*>(ui->Combo4), static_cast<QObject*>(ui->Text11),
          static_cast<QObject*>(ui->Image1), static_cast<QObject*>(ui->Image2),
          static_cast<QObject*>(ui->Label13), static_cast<QObject*>(ui->Image3),
          static_cast<QObject*>(ui->Image4), static_cast<QObject*>(ui->Label8),
          static_cast<QObject*>(ui->DGH->viewport()), static_cast<QObject*>(ui->DGD->viewport())})
        watched->installEventFilter(this);

    // Single-page tab.
    connect(ui->WanButton1, &QPushButton::clicked, this, &frmTestEntry::onSaveSinglePage);
    connect(ui->WanButton9, &QPushButton::clicked, this, &frmTestEntry::onClearSinglePage);
    // A delta of -1 moves the current heading one place up, +1 one place down; the parameter
    // buttons below work the same way.
    connect(ui->Command6, &QPushButton::clicked, this, [this] { moveHeading(-1); });
    connect(ui->Command5, &QPushButton::clicked, this, [this] { moveHeading(+1); });
    connect(ui->Command2, &QPushButton::clicked, this, [this] { moveParameter(-1); });
    connect(ui->Command1, &QPushButton::clicked, this, [this] { moveParameter(+1); });
    connect(ui->WB7, &QPushButton::clicked, this, [this] { showExample(true); });
    // Single-line tab.
    connect(ui->WanButton2, &QPushButton::clicked, this, &frmTestEntry::onSaveSingleLine);
    connect(ui->WanButton3, &QPushButton::clicked, this, &frmTestEntry::ClearAll);
    // Combo2 is the single-line result type, so its own handler runs whenever the choice changes.
    connect(ui->Combo2, &QComboBox::currentIndexChanged, this, &frmTestEntry::onCombo2Changed);
    connect(ui->WB1, &QPushButton::clicked, this, [this] { showExample(false); });
    connect(ui->Text12, &QLineEdit::textChanged, this, [this] { LoadSingleLineList(); });
    // Row 0 is skipped, and column 4 holds the test code; the code is copied into Text3 so that
    // LoadSingleLineTest reads it from there.
    connect(ui->MsTSL, &FlexGrid::cellDoubleClicked, this, [this](int row, int) {
        if (row < 1) return;
        ui->Text3->setText(ui->MsTSL->textMatrix(row, 4));
        LoadSingleLineTest();
    });
    // Test list tab.
    connect(ui->Text13, &QLineEdit::textChanged, this, [this] { LoadTestList(); });
    // Model row n is read as textMatrix row n + 1, matching the grids' double-click handlers,
    // which treat row 0 as unusable.
    connect(ui->MSAllTest->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid())
                    LoadTestDetails(ui->MSAllTest->textMatrix(current.row() + 1, LCode));
            });
    connect(ui->MSAllTest, &FlexGrid::cellDoubleClicked, this, [this] { editTestListRow(); });
    connect(ui->WanButton8, &QPushButton::clicked, this, &frmTestEntry::editTestListRow);
    connect(ui->Command3, &QPushButton::clicked, this, &frmTestEntry::onDeleteTest);
    connect(ui->WBU, &QPushButton::clicked, this, [this] { moveTest(-1); });
    connect(ui->WBD, &QPushButton::clicked, this, [this] { moveTest(+1); });
    // Report headings tab.
    connect(ui->MSHM, &FlexGrid::cellDoubleClicked, this, [this](int row, int) {
        if (row < 1) return;
        ui->Text14->setText(ui->MSHM->textMatrix(row, 1));
        ui->Text15->setText(ui->MSHM->textMatrix(row, 2));
    });
    connect(ui->WB5, &QPushButton::clicked, this, &frmTestEntry::onNewReportHeading);
    connect(ui->WB10, &QPushButton::clicked, this, &frmTestEntry::onSaveReportHeading);
    connect(ui->WB11, &QPushButton::clicked, this, &frmTestEntry::onDeleteReportHeading);
    // All five close buttons share one handler, so every tab closes the same way.
    for (QPushButton* close :
         {ui->WanButton7, ui->cmdClose, ui->WanButton6, ui->WanButton5, ui->WanButton4})
        connect(close, &QPushButton::clicked, this, &frmTestEntry::closeWindow);

    // ClearAll fills the combos, grids and lists once the menu and grids exist; applyRights comes
    // last, so the states it sets are not undone by the setup.
    setupCatalogueMenu();
    ClearAll();
    applyRights();
}

// The button sits in the tab widget's top-right corner and opens its menu on the first click; the
// object names let applyRights tell export apart from the two imports.
void frmTestEntry::setupCatalogueMenu() {
    // Beside the tabs, so no control of the pages moves.
    catalogueButton_ = new QToolButton(this);
    catalogueButton_->setObjectName(QStringLiteral("CatalogueFile"));
    catalogueButton_->setText(QStringLiteral("Catalogue File"));
    catalogueButton_->setPopupMode(QToolButton::InstantPopup);
    catalogueMenu_ = new QMenu(catalogueButton_);
    QAction* import = catalogueMenu_->addAction(QStringLiteral("Import Catalogue File..."));
    import->setObjectName(QStringLiteral("actImportCatalogue"));
    // An empty path means the dialog was cancelled, so nothing is imported.
    connect(import, &QAction::triggered, this, [this] {
        const QString path =
            QFileDialog::getOpenFileName(this, QStringLiteral("Import Catalogue File"), QString(),
                                         QStringLiteral("Catalogue files (*.csv);;All files (*)"));
        if (!path.isEmpty()) importCatalogue(path);
    });
    QAction* starter = catalogueMenu_->addAction(QStringLiteral("Import Starter Catalogue"));
    starter->setObjectName(QStringLiteral("actImportStarter"));
    connect(starter, &QAction::triggered, this,
            [this] { importCatalogue(CatalogueCsv::starterPath()); });
    QAction* exportFile = catalogueMenu_->addAction(QStringLiteral("Export Catalogue File..."));
    exportFile->setObjectName(QStringLiteral("actExportCatalogue"));
    connect(exportFile, &QAction::triggered, this, &frmTestEntry::exportCatalogue);
    catalogueButton_->setMenu(catalogueMenu_);
    ui->SST->setCornerWidget(catalogueButton_, Qt::TopRightCorner);
}

// Both Edit and Save rights are checked again here, because this method is public and is also
// reached from the starter action, while applyRights only greys out the menu entries.
void frmTestEntry::importCatalogue(const QString& path) {
    const SectionRight& r = session_.rights[SectTestManagement];
    if (!(r.Edit && r.Save)) return;
    const CatalogueCsv::ImportReport report = CatalogueCsv::importFile(session_.db(), path);
    // A failed import shows the error and stops before the lists reload.
    if (!report.ok()) {
        Messages::critical(this,
                           QStringLiteral("The catalogue was not imported.\n\n") + report.error,
                           QStringLiteral("Import Catalogue"));
        return;
    }
    // For example, three new tests and one already in the catalogue give "3 tests added, 1
    // skipped.", followed by the two name lists.
    QString text = QStringLiteral("%1 tests added, %2 skipped.")
                       .arg(report.added.size())
                       .arg(report.skipped.size());
    if (!report.added.isEmpty())
        text += QStringLiteral("\n\nAdded:\n") + report.added.join(QLatin1Char('\n'));
    if (!report.skipped.isEmpty())
        text += QStringLiteral("\n\nSkipped (existing tests are not changed):\n") +
                report.skipped.join(QLatin1Char('\n'));
    // The warning about example reference ranges appears only when at least one test was added.
    if (!report.added.isEmpty())
        text += QStringLiteral(
            "\n\nThe reference ranges are examples: confirm each for your "
            "own method before release.");
    Messages::information(this, text, QStringLiteral("Import Catalogue"));
    // The three lists are reloaded after the message, so the imported tests show at once on every
    // tab.
    ignoringErrors([&] {
        LoadReportHeadings();
        LoadTestList();
        LoadSingleLineList();
    });
}

// A cancelled dialog does nothing; a failed write shows a message only when exportFile filled in
// error text.
void frmTestEntry::exportCatalogue() {
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Export Catalogue File"),
                                                      QStringLiteral("catalogue.csv"),
                                                      QStringLiteral("Catalogue files (*.csv)"));
    if (path.isEmpty()) return;
    QString error;
    bool written = false;
    ignoringErrors([&] { written = CatalogueCsv::exportFile(session_.db(), path, &error); });
    if (!written && !error.isEmpty())
        Messages::critical(this, error, QStringLiteral("Export Catalogue"));
}

frmTestEntry::~frmTestEntry() = default;

// HCode, PCode and the other column constants index the columns named here in order. Key columns
// identify a row, and the digit columns hold the position numbers.
void frmTestEntry::setupGrids() {
    EditGridModel* h = ui->DGH->gridModel();
    h->setColumns({QStringLiteral("CODE"), QStringLiteral("HSNO"), QStringLiteral("HEADING"),
                   QStringLiteral("HPNo")});
    h->setKeyColumns({HCode, HHsno});
    ui->DGH->setDigitColumns({HHpno});
    EditGridModel* d = ui->DGD->gridModel();
    d->setColumns({QStringLiteral("CODE"), QStringLiteral("HSNO"), QStringLiteral("DSNO"),
                   QStringLiteral("DES"), QStringLiteral("UNIT"), QStringLiteral("RESULT"),
                   QStringLiteral("Range"), QStringLiteral("DPNO")});
    d->setKeyColumns({PCode, PHsno, PDsno});
    ui->DGD->setDigitColumns({PDpno});
    // A double click edits the cell it is on; on the range it opens the range editor.
    ui->DGD->setPopupColumn(PRange);

    // A dirty row is stored as the user leaves it; storing_ stops this while code refills a grid
    // or marks a row stored, or a reload would try to store the rows it is replacing.
    connect(ui->DGH, &EditGrid::currentRowChanged, this, [this](int, int previous) {
        if (storing_) return;
        if (ui->DGH->gridModel()->isDirty(previous)) storeHeadingRow(previous);
        onHeadingRowChanged();
    });
    // Enter stores the row in place, without leaving it.
    connect(ui->DGH, &EditGrid::rowEntered, this, [this](int row) { storeHeadingRow(row); });
    connect(ui->DGD, &EditGrid::currentRowChanged, this, [this](int, int previous) {
        if (storing_) return;
        if (ui->DGD->gridModel()->isDirty(previous)) storeParameterRow(previous);
        onParameterRowChanged();
    });
    connect(ui->DGD, &EditGrid::rowEntered, this, [this](int row) { storeParameterRow(row); });
    connect(ui->DGD, &EditGrid::popupRequested, this, &frmTestEntry::showRangeEditor);
    setupRangeGrid();
    setupVerifierChoice();
}

// Saving a test and editing any grid need both Edit and Save rights; the move buttons need only
// Edit; the delete and heading buttons each check one right alone.
void frmTestEntry::applyRights() {
    const SectionRight& r = session_.rights[SectTestManagement];
    ui->WanButton1->setEnabled(r.Edit && r.Save);
    ui->WanButton2->setEnabled(r.Edit && r.Save);
    for (QPushButton* move :
         {ui->WBU, ui->WBD, ui->Command1, ui->Command2, ui->Command5, ui->Command6})
        move->setEnabled(r.Edit);
    // Deleting and saving need their own rights, whatever else the user may do here.
    ui->Command3->setEnabled(r.Delete);
    ui->WB11->setEnabled(r.Delete);
    ui->WB5->setEnabled(r.Save);
    ui->WB10->setEnabled(r.Save);
    // Without both rights the three grids become read-only, which showRangeEditor also checks
    // before opening.
    if (!(r.Edit && r.Save)) {
        ui->DGH->setEditTriggers(QAbstractItemView::NoEditTriggers);
        ui->DGD->setEditTriggers(QAbstractItemView::NoEditTriggers);
        DGR_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    }
    cmdDeleteRange_->setEnabled(r.Delete);
    // Without the Report right the two search boxes cannot be typed in and printing is off.
    ui->Text12->setReadOnly(!r.Report);
    ui->Text13->setReadOnly(!r.Report);
    ui->CmdRep->setEnabled(r.Report);
    // Only export stays enabled whatever the rights; the imports need Edit and Save.
    for (QAction* a : catalogueMenu_->actions())
        if (a->objectName() != QLatin1String("actExportCatalogue")) a->setEnabled(r.Edit && r.Save);
}

// A width of 0 hides a column, so the code column of DGH and the code and heading-number columns
// of DGD stay out of sight. afterClear only narrows the range column, from 6000 to 5800.
void frmTestEntry::resetGridWidths(bool afterClear) {
    const int hw[] = {0, 600, 10550, 600};
    for (int c = 0; c < 4; ++c) ui->DGH->setColWidth(c, hw[c]);
    const int dw[] = {0, 0, 500, 3000, 600, 1000, afterClear ? 5800 : 6000, 600};
    for (int c = 0; c < 8; ++c) ui->DGD->setColWidth(c, dw[c]);
}

// The leading digit of each item matters: showExample tests whether the text starts with '1', and
// index 0 of Combo1 is stored as type "A".
void frmTestEntry::fillTypeLists() {
    ui->Combo1->clear();
    ui->Combo1->addItems({QStringLiteral("1   One Test on single Page"),
                          QStringLiteral("2   Mixed Tests on single Page")});
    ui->Combo1->setCurrentIndex(0);
    ui->Combo2->clear();
    ui->Combo2->addItems(
        {QStringLiteral("1   Short Result"), QStringLiteral("2   Descriptive and long Result")});
    ui->Combo2->setCurrentIndex(0);
}

// Each item starts with its heading number, which leadingNumber reads. With no match the index
// becomes -1, so no heading is chosen rather than a wrong one.
void frmTestEntry::selectReportHeading(QComboBox* box, long long hid) {
    for (int i = 0; i < box->count(); ++i) {
        if (leadingNumber(box->itemText(i)) == hid) {
            box->setCurrentIndex(i);
            return;
        }
    }
    box->setCurrentIndex(-1);
}

// Clears every tab without storing edits left in the grids; onClearSinglePage is the variant that
// stores them first.
void frmTestEntry::ClearAll() {
    for (QLineEdit* box : {ui->Text1, ui->Text2, ui->Text3, ui->Text4, ui->Text5, ui->Text6,
                           ui->Text7, ui->Text8, ui->Text12, ui->Text13, ui->Text14, ui->Text15}) {
        // Text12 and Text13 reload their lists on textChanged, so signals are blocked to avoid a
        // reload for each box cleared.
        const QSignalBlocker quiet(box);  // the lists reload once, below
        box->clear();
    }
    ui->Text9->clear();
    ui->Text11->clear();
    ignoringErrors([this] {
        // The next serial number is shown on both the single-page and the single-line tab.
        const QString sno = QString::number(catalogue_.nextSno());
        ui->Label2->setText(sno);
        ui->Label7->setText(sno);
    });
    fillTypeLists();
    ignoringErrors([this] {
        FillList(session_.db(), QLatin1String(kReportHeadingsSql), ui->Combo4, true);
        FillList(session_.db(), QLatin1String(kReportHeadingsSql), ui->Combo3, true);
    });
    currentTestCode_.clear();
    ui->DGH->gridModel()->clear();
    ui->DGD->gridModel()->clear();
    ui->DGH->setEnabled(false);
    ui->DGD->setEnabled(false);
    currentHeadingNo_ = 0;
    currentParameterNo_ = 0;
    DGR_->gridModel()->clear();  // like the other grids, Clear drops what was not stored
    LoadRanges();
    resetGridWidths(false);
    // Focus goes to the code box of whichever of the first two tabs is open; other tabs keep their
    // focus.
    if (ui->SST->currentIndex() == 0) ui->Text1->setFocus();
    if (ui->SST->currentIndex() == 1) ui->Text3->setFocus();
    ignoringErrors([this] { LoadReportHeadings(); });
    ignoringErrors([this] { LoadSingleLineList(); });
    ignoringErrors([this] { LoadTestList(); });
}

// Pending grid edits of the previous test are stored first, because each branch below replaces the
// grids. An empty code clears the page, a known test is shown here or on the single-line tab, and
// an unknown code starts a new test with the next serial number and price 0.
void frmTestEntry::LoadTest() {
    storePendingRows();
    const QString code = ui->Text1->text().trimmed();
    if (code.isEmpty()) {
        ui->Text2->clear();
        ui->Text8->clear();
        LoadHeadings(code);
        ui->DGH->setEnabled(false);
        return;
    }
    std::optional<TestRecord> test;
    int parameterRows = 0;
    ignoringErrors([&] {
        test = catalogue_.findTest(code);
        SingleLineTest unused;
        long long sno = 0;
        // parameterRows stays 0 unless the test has a single-line type, so it only counts for the
        // branch choice in that case.
        if (test && Catalogue::isSingleLineType(test->pop))
            parameterRows = catalogue_.singleLineRows(code, unused, sno);
    });
    // A single-line test left with several parameters by an older program cannot be shown as
    // one line; its grids show all of them.
    if (test && (!Catalogue::isSingleLineType(test->pop) || parameterRows > 1)) {
        ui->Label2->setText(QString::number(test->sno));
        ui->Text2->setText(test->name);
        ui->Text8->setText(priceText(test->price));
        // Type "A", in any letter case, selects the first choice; any other type selects the
        // second.
        ui->Combo1->setCurrentIndex(
            test->pop.compare(QLatin1String("A"), Qt::CaseInsensitive) == 0 ? 0 : 1);
        selectReportHeading(ui->Combo4, test->hid);
        loadVerifiers(code);
        LoadHeadings(code);
        ui->DGH->setEnabled(true);
    } else if (test) {
        // A single-line test belongs on the other tab.
        ui->Text3->setText(code);
        ui->Text2->clear();
        ui->Text8->clear();
        // The headings grid is emptied and currentTestCode_ cleared, so grid edits cannot be
        // stored against the single-line test.
        LoadHeadings(QString());
        ui->DGH->setEnabled(false);
        LoadSingleLineTest();
        ui->SST->setCurrentIndex(1);
    } else {
        ignoringErrors([this] { ui->Label2->setText(QString::number(catalogue_.nextSno())); });
        ui->Text2->clear();
        ui->Text8->setText(QStringLiteral("0"));
        LoadHeadings(code);
        ui->DGH->setEnabled(false);
    }
}

// currentTestCode_ is set before anything else, because storeHeadingRow and LoadParameters read
// it.
void frmTestEntry::LoadHeadings(const QString& code) {
    currentTestCode_ = code;
    QList<QStringList> rows;
    ignoringErrors([&] {
        if (!code.isEmpty())
            for (const HeadingRow& h : catalogue_.headings(code)) rows << headingCells(h);
    });
    // While storing_ is set, filling the grid and selecting its first row do not trigger the
    // row-change handler; it is called once, explicitly, at the end.
    storing_ = true;
    ui->DGH->gridModel()->setRows(rows, !code.isEmpty());
    if (ui->DGH->gridModel()->rowCount() > 0)
        ui->DGH->setCurrentIndex(ui->DGH->gridModel()->index(0, HHeading));
    storing_ = false;
    resetGridWidths(false);
    onHeadingRowChanged();
}

// No parameters are read without a test code and a stored heading number above 0, so a new,
// unstored heading shows an empty grid.
void frmTestEntry::LoadParameters() {
    QList<QStringList> rows;
    ignoringErrors([&] {
        if (!currentTestCode_.isEmpty() && currentHeadingNo_ > 0)
            for (const ParameterRow& p : catalogue_.parameters(currentTestCode_, currentHeadingNo_))
                rows << parameterCells(p);
    });
    storing_ = true;
    ui->DGD->gridModel()->setRows(rows, currentHeadingNo_ > 0);
    if (ui->DGD->gridModel()->rowCount() > 0)
        ui->DGD->setCurrentIndex(ui->DGD->gridModel()->index(0, PDes));
    storing_ = false;
}

// A row with an empty or non-numeric HSNO gives 0, and 0 keeps the parameters grid disabled, so
// parameters can only be added under a heading already stored.
void frmTestEntry::onHeadingRowChanged() {
    const int row = ui->DGH->currentRow();
    currentHeadingNo_ = row >= 0 ? ui->DGH->gridModel()->cell(row, HHsno).toLongLong() : 0;
    ui->DGD->setEnabled(currentHeadingNo_ > 0);
    LoadParameters();
    onParameterRowChanged();
}

void frmTestEntry::onParameterRowChanged() {
    const int row = ui->DGD->currentRow();
    // The same holds one level down: DSNO 0 means no stored parameter, for LoadRanges.
    currentParameterNo_ = row >= 0 ? ui->DGD->gridModel()->cell(row, PDsno).toLongLong() : 0;
    LoadRanges();
}

// Returns true only when the row reached the database. On a refusal the message is shown and the
// row stays dirty, so the next attempt to leave it tries again.
bool frmTestEntry::storeHeadingRow(int row) {
    EditGridModel* m = ui->DGH->gridModel();
    if (row < 0 || row >= m->rowCount() || currentTestCode_.isEmpty()) return false;
    // An untouched new row is no heading yet.
    if (m->isNewRow(row) && !m->isDirty(row)) return false;
    HeadingRow h{currentTestCode_, m->cell(row, HHsno).toLongLong(),
                 m->cell(row, HHeading).trimmed(), m->cell(row, HHpno).toLongLong()};
    // The count passed includes the new row; for example, 3 stored rows plus an unsaved new row
    // gives 4.
    const int listRows = m->storedRows() + (m->isNewRow(row) ? 1 : 0);
    try {
        catalogue_.storeHeading(h, listRows);
    } catch (const DbError& e) {
        reportSaveError(QStringLiteral("Heading"), e.message());
        return false;
    }
    storing_ = true;
    // markStored rewrites the row from the record just stored; storing_ keeps that rewrite from
    // firing the row-change handler.
    m->markStored(row, headingCells(h));
    storing_ = false;
    const long long previous = currentHeadingNo_;
    // Parameters are reloaded only when the stored row is the current one and its heading number
    // changed, as can happen for a new heading; otherwise the parameter grid and its unsaved edits
    // stay as they are.
    if (ui->DGH->currentRow() == row) {
        currentHeadingNo_ = h.hsno;
        ui->DGD->setEnabled(currentHeadingNo_ > 0);
        if (previous != currentHeadingNo_) {
            LoadParameters();
            onParameterRowChanged();
        }
    }
    return true;
}

bool frmTestEntry::storeParameterRow(int row) {
    EditGridModel* m = ui->DGD->gridModel();
    if (row < 0 || row >= m->rowCount() || currentTestCode_.isEmpty()) return false;
    if (m->isNewRow(row) && !m->isDirty(row)) return false;
    // A new parameter row has no HSNO of its own, so it takes the heading currently selected; with
    // neither it is not stored.
    const long long hsno = m->cell(row, PHsno).toLongLong();
    ParameterRow p{currentTestCode_,
                   hsno > 0 ? hsno : currentHeadingNo_,
                   m->cell(row, PDsno).toLongLong(),
                   m->cell(row, PDes).trimmed(),
                   m->cell(row, PUnit),
                   m->cell(row, PResult),
                   m->cell(row, PRange),
                   m->cell(row, PDpno).toLongLong()};
    if (p.hsno <= 0) return false;
    const int listRows = m->storedRows() + (m->isNewRow(row) ? 1 : 0);
    try {
        catalogue_.storeParameter(p, listRows);
    } catch (const DbError& e) {
        reportSaveError(QStringLiteral("Parameter"), e.message());
        return false;
    }
    storing_ = true;
    m->markStored(row, parameterCells(p));
    storing_ = false;
    // Ranges are reloaded for the current row only, since a new parameter gets its DSNO on storing
    // and its ranges are keyed by that number.
    if (ui->DGD->currentRow() == row) {
        currentParameterNo_ = p.dsno;
        LoadRanges();  // a new parameter may have ranges now
    }
    return true;
}

// The order counts: closing the range editor writes its text into the range cell, and finishEdit
// commits any open cell editor, so isDirty sees those edits. Headings are stored before
// parameters.
void frmTestEntry::storePendingRows() {
    hideRangeEditor();
    storePendingRanges();
    ui->DGH->finishEdit();
    ui->DGD->finishEdit();
    for (int r = 0; r < ui->DGH->gridModel()->rowCount(); ++r)
        if (ui->DGH->gridModel()->isDirty(r)) storeHeadingRow(r);
    for (int r = 0; r < ui->DGD->gridModel()->rowCount(); ++r)
        if (ui->DGD->gridModel()->isDirty(r)) storeParameterRow(r);
}

// The editor opens only on a current row of an enabled, editable grid. rangeRow_ remembers the
// row, because the current row can change before hideRangeEditor runs.
void frmTestEntry::showRangeEditor() {
    const int row = ui->DGD->currentRow();
    if (row < 0 || !ui->DGD->isEnabled()) return;
    if (ui->DGD->editTriggers() == QAbstractItemView::NoEditTriggers) return;
    rangeRow_ = row;
    ui->Text11->setPlainText(ui->DGD->gridModel()->cell(row, PRange));
    const QRect cell = ui->DGD->visualRect(ui->DGD->gridModel()->index(row, PRange));
    // The cell's corner is mapped into tab0 coordinates, where Text11 lives, and y is kept at 0 or
    // more so a partly scrolled cell still shows the editor. Its size is at least 300 by 160.
    const QPoint at = ui->DGD->viewport()->mapTo(ui->tab0, cell.topLeft());
    ui->Text11->move(at.x(), qMax(0, at.y()));
    ui->Text11->resize(qMax(cell.width(), 300), 160);
    ui->Text11->show();
    ui->Text11->raise();
    ui->Text11->setFocus();
}

// rangeRow_ is reset before the store, so a second focus loss during the store, for instance from
// an error message, returns at once instead of writing the text twice.
void frmTestEntry::hideRangeEditor() {
    if (rangeRow_ < 0) return;
    const int row = rangeRow_;
    rangeRow_ = -1;
    ui->DGD->gridModel()->setCell(row, PRange, ui->Text11->toPlainText());
    ui->Text11->hide();
    if (ui->DGD->gridModel()->isDirty(row)) storeParameterRow(row);
}

// Only stored rows can move. For example, with 3 stored rows and the cursor on row 2, +1 gives
// target 3, which is out of range, so nothing happens; an unsaved new row never moves either.
void frmTestEntry::moveHeading(int delta) {
    storePendingRows();
    EditGridModel* m = ui->DGH->gridModel();
    const int count = m->storedRows();
    const int row = ui->DGH->currentRow();
    const int target = row + delta;
    if (count < 2 || row < 0 || row >= count || target < 0 || target >= count) return;
    try {
        catalogue_.swapHeadingPositions(currentTestCode_, m->cell(row, HHsno).toLongLong(),
                                        m->cell(target, HHsno).toLongLong());
    } catch (const DbError& e) {
        reportSaveError(QStringLiteral("Heading"), e.message());
        return;
    }
    // After the swap the grid is reloaded and the target row reselected, so the moved heading
    // stays selected and its parameters follow it.
    LoadHeadings(currentTestCode_);
    ui->DGH->setCurrentIndex(m->index(target, HHeading));
}

void frmTestEntry::moveParameter(int delta) {
    storePendingRows();
    EditGridModel* m = ui->DGD->gridModel();
    const int count = m->storedRows();
    const int row = ui->DGD->currentRow();
    const int target = row + delta;
    if (count < 2 || row < 0 || row >= count || target < 0 || target >= count) return;
    try {
        catalogue_.swapParameterPositions(currentTestCode_, currentHeadingNo_,
                                          m->cell(row, PDsno).toLongLong(),
                                          m->cell(target, PDsno).toLongLong());
    } catch (const DbError& e) {
        reportSaveError(QStringLiteral("Parameter"), e.message());
        return;
    }
    // LoadParameters selects row 0 under storing_, so the ranges of the reselected parameter are
    // loaded explicitly.
    LoadParameters();
    ui->DGD->setCurrentIndex(m->index(target, PDes));
    onParameterRowChanged();
}

// The checks run in order (code, name, heading, price), and each failure puts focus on the box at
// fault. An empty price counts as 0.
void frmTestEntry::onSaveSinglePage() {
    const QString code = ui->Text1->text().trimmed();
    if (code.isEmpty()) {
        Messages::critical(this, QStringLiteral("Enter Test Code please."), QStringLiteral("Code"));
        ui->Text1->setFocus();
        return;
    }
    const QString name = ui->Text2->text().trimmed();
    if (name.isEmpty()) {
        Messages::critical(this, QStringLiteral("Enter Test Name please."), QStringLiteral("Name"));
        ui->Text2->setFocus();
        return;
    }
    if (ui->Combo4->currentText().trimmed().isEmpty()) {
        Messages::critical(this, QStringLiteral("Enter Test Heading please."),
                           QStringLiteral("Heading"));
        ui->Combo4->setFocus();
        return;
    }
    if (ui->Text8->text().trimmed().isEmpty()) ui->Text8->setText(QStringLiteral("0"));
    const std::optional<double> price = amountIn(ui->Text8, QStringLiteral("Price"));
    if (!price) return;
    // Only the heading number before the text is kept, and it must still exist in the database,
    // because the combo list may be older than the table.
    const long long hid = leadingNumber(ui->Combo4->currentText());
    try {
        if (!catalogue_.reportHeadingExists(hid)) {
            Messages::critical(this, QStringLiteral("This report heading does not exist."),
                               QStringLiteral("Heading"));
            ui->Combo4->setFocus();
            return;
        }
        // Pending grid rows are stored before the test itself, inside the same try, so a refusal
        // at any step stops before the grids reload.
        storePendingRows();
        // Index 0 of Combo1 is saved as type "A", the reverse of the mapping in LoadTest.
        const long long sno = catalogue_.saveTest(
            {0, code, name, *price,
             ui->Combo1->currentIndex() == 0 ? QStringLiteral("A") : QStringLiteral("B"), hid});
        ui->Label2->setText(QString::number(sno));
        storeVerifiers(code);
    } catch (const DbError& e) {
        reportSaveError(QStringLiteral("Save Test"), e.message());
        return;
    }
    // Reloading enables the headings grid even for a test saved for the first time.
    LoadHeadings(code);
    ui->DGH->setEnabled(true);
    ignoringErrors([this] { LoadTestList(); });
}

// Unlike ClearAll this stores pending edits first and leaves the other tabs, the lists and the
// report headings untouched.
void frmTestEntry::onClearSinglePage() {
    storePendingRows();
    ui->Text1->clear();
    ui->Text2->clear();
    ui->Text8->setText(QStringLiteral("0"));
    verifiers_->setCurrentIndex(0);
    ignoringErrors([this] { ui->Label2->setText(QString::number(catalogue_.nextSno())); });
    currentTestCode_.clear();
    currentHeadingNo_ = 0;
    currentParameterNo_ = 0;
    ui->DGH->gridModel()->clear();
    ui->DGD->gridModel()->clear();
    ui->DGH->setEnabled(false);
    ui->DGD->setEnabled(false);
    LoadRanges();
    resetGridWidths(true);
    ui->Text1->setFocus();
}

// Which picture shows depends on whether the chosen type starts with '1'. The frame is centred
// horizontally, 40 pixels from the top of its parent, and stays up until a click in eventFilter
// hides it.
void frmTestEntry::showExample(bool singlePage) {
    QFrame* frame = singlePage ? ui->Frame1 : ui->Frame2;
    const bool first = (singlePage ? ui->Combo1 : ui->Combo2)->currentText().startsWith('1');
    (singlePage ? ui->Image1 : ui->Image3)->setVisible(first);
    (singlePage ? ui->Image2 : ui->Image4)->setVisible(!first);
    frame->adjustSize();
    frame->move((frame->parentWidget()->width() - frame->width()) / 2, 40);
    frame->show();
    frame->raise();
}

void frmTestEntry::reportSaveError(const QString& title, const QString& detail) {
    Messages::critical(this, QStringLiteral("Could not save the changes:\n%1").arg(detail), title);
}

// Clicks return false so they still reach their widget; they only hide the example frames as a
// side effect.
bool frmTestEntry::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        if (watched == ui->Image1 || watched == ui->Image2 || watched == ui->Label13 ||
            watched == ui->DGH->viewport() || watched == ui->DGD->viewport())
            ui->Frame1->hide();
        if (watched == ui->Image3 || watched == ui->Image4 || watched == ui->Label8)
            ui->Frame2->hide();
        return false;
    }
    // Esc does not cancel the range text: moving focus to the grid causes FocusOut, which calls
    // hideRangeEditor, and that writes and stores the text.
    if (watched == ui->Text11) {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            ui->DGD->setFocus();
            return true;
        }
        if (event->type() == QEvent::FocusOut) hideRangeEditor();
        return false;
    }
    // Enter jumps to a fixed next box for Combo2, Combo3 and Combo4, and to the next child for
    // Combo1.
    if (watched == ui->Combo1 || watched == ui->Combo2 || watched == ui->Combo3 ||
        watched == ui->Combo4) {
        if (event->type() != QEvent::KeyPress) return false;
        if (isEnterKey(event)) {
            if (watched == ui->Combo4)
                ui->Text1->setFocus();
            else if (watched == ui->Combo2)
                ui->Text6->setFocus();
            else if (watched == ui->Combo3)
                ui->Text3->setFocus();
            else
                focusNextChild();
            return true;
        }
        // Typed characters are ignored; arrows and Tab still work.
        const QString text = static_cast<QKeyEvent*>(event)->text();
        // Swallowing printable keys stops typing from changing the choice; keys without printable
        // text still pass.
        return !text.isEmpty() && text.at(0).isPrint();
    }
    // From here on only Enter matters; every other event reaches its widget unchanged.
    if (!isEnterKey(event)) return false;
    // The code boxes load the test, then Enter moves on as everywhere.
    if (watched == ui->Text1) {
        LoadTest();
        // LoadTest may switch to the single-line tab and move focus, so Text2 gets focus only when
        // focus is still in Text1.
        if (focusWidget() == ui->Text1) ui->Text2->setFocus();
        return true;
    }
    if (watched == ui->Text3) {
        LoadSingleLineTest();
        if (focusWidget() == ui->Text3) ui->Text4->setFocus();
        return true;
    }
    if (watched == ui->Text4) {
        ui->Text5->setFocus();
        return true;
    }
    if (watched == ui->Text5) {
        ui->Combo2->setFocus();
        return true;
    }
    if (watched == ui->Text7) {
        ui->Text9->setFocus();
        return true;
    }
    return false;
}

void frmTestEntry::closeWindow() {
    closeWindowFrame(this);
}

// Pending edits are stored, and the window closes even if a store was refused and its message
// shown.
void frmTestEntry::closeEvent(QCloseEvent* event) {
    storePendingRows();
    event->accept();
}

void frmTestEntry::printCatalogue() {
    // Option6 gives choice 1, Option7 choice 2, and neither gives 0; catalogueReportTypes turns
    // the choice into the test types to print.
    const int choice = ui->Option6->isChecked() ? 1 : ui->Option7->isChecked() ? 2 : 0;
    const QStringList types = catalogueReportTypes(choice);
    report::RecordSet data;
    try {
        data = catalogueReportData(session_.db(), types);
    } catch (const DbError& e) {
        Messages::critical(this, e.message(), QStringLiteral("Error in Printing"));
        return;
    }
    // An empty result is reported and no layout is acquired.
    if (data.isEmpty()) {
        Messages::information(this, QStringLiteral("No record to print."),
                              QStringLiteral("Report"));
        return;
    }
    const std::shared_ptr<report::Report> layout =
        AcquireLayout(session_, QStringLiteral("rptCatalogue"), this);
    // A null layout ends printing here without a further message.
    if (!layout) return;
    prepareCatalogueReport(*layout, types);
    try {
        // The lab heading goes into the layout section "Section4" before the data is shown.
        FillLabHeading(session_.db(), session_.paths(), *layout, QStringLiteral("Section4"));
    } catch (const DbError& e) {
        Messages::critical(this, e.message(), QStringLiteral("Error in Printing"));
        return;
    }
    ShowReportData(session_, layout, data, this);
}
