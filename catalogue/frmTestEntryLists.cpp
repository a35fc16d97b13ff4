/*
 * Fills the catalogue editor's grids of report headings, single-line tests and all tests with the
 * chosen test's parameters. It also saves, deletes and reorders what they show through catalogue_.
 * Both test lists filter by a name prefix bound as a parameter, and their record counts leave out
 * the grid's first row. A test goes to the single-line or single-page tab by its POP value as
 * Catalogue::isSingleLineType reads it. A failed write reports its DbError and stops, while the
 * reloads after a successful write mostly run inside ignoringErrors.
 */
#include <QLineEdit>

#include "catalogue/TestEntrySupport.h"
#include "catalogue/frmTestEntry.h"
#include "core/Session.h"
#include "db/Database.h"
#include "ui/FlexGrid.h"
#include "ui/InputHelpers.h"
#include "ui/Messages.h"
#include "ui_frmTestEntry.h"

// The single-line tab, the test list and the report headings of the catalogue editor.

using namespace testentry;

namespace {
/// The test lists' search: names starting with the typed text ("" matches every test).
QString nameStartsWith(const QString& search, QVariantList& values) {
    // An empty search adds a blank condition and binds nothing. "Glu" binds "Glu%", so LIKE
    // matches names starting with it, and the leading spaces keep the text apart from the clause
    // before it.
    if (search.isEmpty()) return QStringLiteral(" ");
    values << search + QLatin1Char('%');
    return QStringLiteral("  and ( TMain.NAME like ? ) ");
}
}  // namespace

void frmTestEntry::LoadReportHeadings() {
    FillGrid(session_.db(), QLatin1String(kReportHeadingsSql), ui->MSHM);
    ui->MSHM->setColWidth(1, 600);
    ui->MSHM->setColWidth(2, 2700);
}

// Lists only tests whose POP is C or D, the two types onSaveSingleLine writes, ordered by report
// heading. Data columns start at grid column 1, and width 0 on the last one keeps POP in the grid
// but out of sight.
void frmTestEntry::LoadSingleLineList() {
    const QString search = ui->Text12->text().trimmed();
    QVariantList values;
    const QString filter = nameStartsWith(search, values);
    FillGrid(session_.db(),
             QStringLiteral("SELECT TestRepHeading.HID, TestRepHeading.HeadName, TMain.SNO, "
                            "TMain.CODE, TMain.NAME, TMain.POP FROM TMain INNER JOIN "
                            "TestRepHeading ON TMain.HID = TestRepHeading.HID "
                            "WHERE ((TMain.POP = 'C') OR (TMain.POP = 'D')) ") +
                 filter +
                 QStringLiteral(" ORDER BY TestRepHeading.HID, TestRepHeading.HeadName, "
                                "TMain.SNO, TMain.CODE"),
             ui->MsTSL, values);
    const int widths[] = {600, 2175, 525, 630, 5100, 0};
    for (int c = 0; c < 6; ++c) ui->MsTSL->setColWidth(c + 1, widths[c]);
    ui->LbRec1->setText(QStringLiteral("Records:  %1").arg(ui->MsTSL->rows() - 1));
}

// Lists every test whatever its POP; WHERE 1=1 gives the filter's "and" something to follow. The
// first data row is selected and its parameters loaded into MSFT, and an empty list clears MSFT
// instead of leaving the old test's parameters.
void frmTestEntry::LoadTestList() {
    const QString search = ui->Text13->text().trimmed();
    QVariantList values;
    const QString filter = nameStartsWith(search, values);
    FillGrid(session_.db(),
             QStringLiteral("SELECT TestRepHeading.HID, TestRepHeading.HeadName, TMain.MSNO, "
                            "TMain.SNO, TMain.CODE, TMain.NAME, TMain.POP FROM TMain INNER JOIN "
                            "TestRepHeading ON TMain.HID = TestRepHeading.HID WHERE 1=1 ") +
                 filter +
                 QStringLiteral(" ORDER BY TestRepHeading.HID, TestRepHeading.HeadName, "
                                "TMain.MSNO, TMain.SNO, TMain.CODE"),
             ui->MSAllTest, values);
    const int widths[] = {450, 1900, 435, 435, 560, 2000, 600};
    for (int c = 0; c < 7; ++c) ui->MSAllTest->setColWidth(c + 1, widths[c]);
    const int dataRows = ui->MSAllTest->rows() - 1;
    if (dataRows > 0) {
        ui->MSAllTest->setRow(1);
        LoadTestDetails(ui->MSAllTest->textMatrix(1, LCode));
    } else {
        ui->MSFT->clear();
    }
    ui->Label11->setText(QStringLiteral("Records:  %1").arg(dataRows));
}

// Fills MSFT with one test's parameters from QTestGroup, with the code bound as a parameter. A
// read error is swallowed, and the column widths after it are then not set.
void frmTestEntry::LoadTestDetails(const QString& code) {
    ignoringErrors([&] {
        FillGrid(session_.db(),
                 QStringLiteral("Select Heading, Des, POP, UNIT, Result from QTestGroup "
                                "where CODE=? order by Heading, Des"),
                 ui->MSFT, {code});
        ui->MSFT->setColWidth(0, 600);
        const int widths[] = {3400, 2475, 510, 870, 1000};
        for (int c = 0; c < 5; ++c) ui->MSFT->setColWidth(c + 1, widths[c]);
    });
}

// Swaps the order numbers (SNO and MSNO) of the selected test and the one delta rows away, reloads
// the list and reselects the target row. Example: row 3 with delta -1 swaps with row 2 and ends on
// row 2. Row 1 with delta -1 gives target 0 and nothing happens, as does a list of fewer than two
// tests.
void frmTestEntry::moveTest(int delta) {
    FlexGrid* g = ui->MSAllTest;
    const int dataRows = g->rows() - 1;
    const int row = g->row();
    const int target = row + delta;
    if (dataRows < 2 || row < 1 || target < 1 || target > dataRows) return;
    // The order numbers as the list shows them; an empty one reads 0.
    try {
        catalogue_.swapTestOrder(
            g->textMatrix(row, LSno).toLongLong(), g->textMatrix(row, LMsno).toLongLong(),
            g->textMatrix(target, LSno).toLongLong(), g->textMatrix(target, LMsno).toLongLong());
    } catch (const DbError& e) {
        reportSaveError(QStringLiteral("Order"), e.message());
        return;
    }
    LoadTestList();
    g->setRow(target);
}

// Picks one of three cases by the row count singleLineRows returns. Exactly one row of a
// single-line type fills the fields. No row, which includes an empty code or an ignored error,
// proposes the next serial number and empties the fields. Anything else hands the code to the
// single-page tab and, with several rows, also empties the fields here.
void frmTestEntry::LoadSingleLineTest() {
    const QString code = ui->Text3->text().trimmed();
    SingleLineTest t;
    long long sno = 0;
    int rows = 0;
    ignoringErrors([&] { rows = code.isEmpty() ? 0 : catalogue_.singleLineRows(code, t, sno); });
    const auto emptyFields = [this] {
        for (QLineEdit* box : {ui->Text4, ui->Text5, ui->Text6, ui->Text7}) box->clear();
        ui->Text9->clear();
    };
    if (rows == 1 && Catalogue::isSingleLineType(t.pop)) {
        ui->Label7->setText(QString::number(sno));
        ui->Text4->setText(t.name);
        ui->Text5->setText(t.unit);
        ui->Text6->setText(t.result);
        ui->Text7->setText(priceText(t.price));
        // C selects entry 0 whatever its case, and any other type selects entry 1;
        // onSaveSingleLine maps these back the same way.
        ui->Combo2->setCurrentIndex(
            t.pop.compare(QLatin1String("C"), Qt::CaseInsensitive) == 0 ? 0 : 1);
        ui->Text9->setPlainText(t.range);
        selectReportHeading(ui->Combo3, t.hid);
        ui->Text4->setFocus();
    } else if (rows == 0) {
        ignoringErrors([this] { ui->Label7->setText(QString::number(catalogue_.nextSno())); });
        emptyFields();
    } else {
        // A single-page test: edit it where its headings are.
        ui->Text1->setText(code);
        LoadTest();
        ui->SST->setCurrentIndex(0);
        if (rows > 1) emptyFields();
    }
}

// Entry 1 (type D) gets the wide result box of 5640 and entry 0 the narrow 1275, both converted by
// twipsToPixels.
void frmTestEntry::onCombo2Changed(int index) {
    ui->Text6->setFixedWidth(twipsToPixels(index == 1 ? 5640 : 1275));
}

// Checks code, name and heading in that order, stopping at the first empty one with focus on it.
// It then refuses a code held by a single-page test or a heading number with no stored heading,
// saves, and shows the serial number the save returns. Both test lists reload only after a
// successful save.
void frmTestEntry::onSaveSingleLine() {
    const QString code = ui->Text3->text().trimmed();
    if (code.isEmpty()) {
        Messages::critical(this, QStringLiteral("Enter Test Code please."), QStringLiteral("Code"));
        ui->Text3->setFocus();
        return;
    }
    const QString name = ui->Text4->text().trimmed();
    if (name.isEmpty()) {
        Messages::critical(this, QStringLiteral("Enter Test Name please."), QStringLiteral("Name"));
        ui->Text4->setFocus();
        return;
    }
    if (ui->Combo3->currentText().trimmed().isEmpty()) {
        Messages::critical(this, QStringLiteral("Enter Test Heading please."),
                           QStringLiteral("Heading"));
        ui->Combo3->setFocus();
        return;
    }
    const long long hid = leadingNumber(ui->Combo3->currentText());
    try {
        // Saving here would rename every parameter of a single-page test after the test.
        const std::optional<TestRecord> existing = catalogue_.findTest(code);
        if (existing && !Catalogue::isSingleLineType(existing->pop)) {
            Messages::critical(this,
                               QStringLiteral("This code belongs to a single page test. Edit it "
                                              "on the Single Page Test tab."),
                               QStringLiteral("Code"));
            ui->Text3->setFocus();
            return;
        }
        if (!catalogue_.reportHeadingExists(hid)) {
            Messages::critical(this, QStringLiteral("This report heading does not exist."),
                               QStringLiteral("Heading"));
            ui->Combo3->setFocus();
            return;
        }
        // An empty price is written into the box as 0 before amountIn reads it, and an empty range
        // as ".", so the user sees the values that are saved. If amountIn gives no value, the save
        // stops.
        if (ui->Text7->text().trimmed().isEmpty()) ui->Text7->setText(QStringLiteral("0"));
        const std::optional<double> price = amountIn(ui->Text7, QStringLiteral("Price"));
        if (!price) return;
        if (ui->Text9->toPlainText().trimmed().isEmpty())
            ui->Text9->setPlainText(QStringLiteral("."));
        const SingleLineTest t{
            code,
            name,
            ui->Text5->text().trimmed(),
            ui->Text6->text().trimmed(),
            ui->Text9->toPlainText().trimmed(),
            *price,
            ui->Combo2->currentIndex() == 0 ? QStringLiteral("C") : QStringLiteral("D"),
            hid};
        ui->Label7->setText(QString::number(catalogue_.saveSingleLineTest(t)));
    } catch (const DbError& e) {
        reportSaveError(QStringLiteral("Save Test"), e.message());
        return;
    }
    ignoringErrors([this] { LoadSingleLineList(); });
    ignoringErrors([this] { LoadTestList(); });
}

// Opens the selected test on the tab that matches its POP; a row below 1 means no data row is
// selected.
void frmTestEntry::editTestListRow() {
    const int row = ui->MSAllTest->row();
    if (row < 1) return;
    const QString code = ui->MSAllTest->textMatrix(row, LCode);
    if (Catalogue::isSingleLineType(ui->MSAllTest->textMatrix(row, LPop))) {
        // The tab first: a test that cannot be shown on one line moves on to the other tab.
        ui->SST->setCurrentIndex(1);
        ui->Text3->setText(code);
        LoadSingleLineTest();
    } else {
        ui->SST->setCurrentIndex(0);
        ui->Text1->setText(code);
        LoadTest();
    }
}

// A test in use is refused both before the question and again through deleteTest's result. After a
// delete, the single-page tab is cleared when it shows the same code, compared without case, and
// both lists reload.
void frmTestEntry::onDeleteTest() {
    const int row = ui->MSAllTest->row();
    if (row < 1) return;
    const QString code = ui->MSAllTest->textMatrix(row, LCode);
    try {
        const auto refuse = [this] {
            Messages::critical(this,
                               QStringLiteral("Some records are attached to this test code. "
                                              "Cannot delete it."),
                               QStringLiteral("Delete"));
        };
        if (catalogue_.testInUse(code)) return refuse();
        if (!Messages::question(this, QStringLiteral("Do you want to delete this test record?"),
                                QStringLiteral("Delete")))
            return;
        // Another workstation may have invoiced the test while the question was open.
        if (!catalogue_.deleteTest(code)) return refuse();
    } catch (const DbError& e) {
        reportSaveError(QStringLiteral("Delete"), e.message());
        return;
    }
    if (code.compare(currentTestCode_, Qt::CaseInsensitive) == 0) onClearSinglePage();
    ignoringErrors([this] { LoadTestList(); });
    ignoringErrors([this] { LoadSingleLineList(); });
}

// Empties the name box and proposes the lowest free heading number. A result of 0 or an ignored
// error leaves the number box as it was.
void frmTestEntry::onNewReportHeading() {
    ui->Text15->clear();
    long long n = 0;
    ignoringErrors([&] { n = catalogue_.lowestFreeReportHeading(); });
    if (n > 0) ui->Text14->setText(QString::number(n));
    ui->Text15->setFocus();
}

// Saves the name under the number in Text14, or under the lowest free number when Text14 gives
// less than 1, and shows the number chosen. Afterwards the heading grid and both heading combos
// are refilled, and each combo is reselected by the number it showed before, so a combo on heading
// 4 stays on 4.
void frmTestEntry::onSaveReportHeading() {
    const QString name = ui->Text15->text().trimmed();
    if (name.isEmpty()) {
        Messages::critical(this, QStringLiteral("Enter Test Head name please."),
                           QStringLiteral("Head Name"));
        ui->Text15->setFocus();
        return;
    }
    try {
        // The cast drops any fraction, so 3.7 becomes heading 3.
        auto hid = static_cast<long long>(Catalogue::numericValue(ui->Text14->text()));
        if (hid < 1) {
            // No number chosen yet: take the next free one rather than writing heading 0.
            hid = catalogue_.lowestFreeReportHeading();
            if (hid == 0) {
                Messages::critical(this,
                                   QStringLiteral("All report heading numbers from 1 to 100 "
                                                  "are in use."),
                                   QStringLiteral("Head ID"));
                return;
            }
            ui->Text14->setText(QString::number(hid));
        }
        catalogue_.saveReportHeading(hid, name);
    } catch (const DbError& e) {
        reportSaveError(QStringLiteral("Head Name"), e.message());
        return;
    }
    LoadReportHeadings();
    const QString combo4 = ui->Combo4->currentText();
    const QString combo3 = ui->Combo3->currentText();
    ignoringErrors([&] {
        FillList(session_.db(), QLatin1String(kReportHeadingsSql), ui->Combo4, true);
        FillList(session_.db(), QLatin1String(kReportHeadingsSql), ui->Combo3, true);
    });
    selectReportHeading(ui->Combo4, leadingNumber(combo4));
    selectReportHeading(ui->Combo3, leadingNumber(combo3));
}

// Deletes the heading whose number is in Text14; a number with no stored heading only asks for a
// double click. A heading in use is refused before the question and, through deleteReportHeading's
// result, after it.
void frmTestEntry::onDeleteReportHeading() {
    const auto hid = static_cast<long long>(Catalogue::numericValue(ui->Text14->text()));
    try {
        if (!catalogue_.reportHeadingExists(hid)) {
            Messages::information(this, QStringLiteral("Double click a heading to delete."),
                                  QStringLiteral("Delete"));
            return;
        }
        const auto refuse = [this] {
            Messages::critical(this, QStringLiteral("The heading is in use. cannot delete it."),
                               QStringLiteral("Delete"));
        };
        if (catalogue_.reportHeadingInUse(hid)) return refuse();
        if (!Messages::question(this, QStringLiteral("DO you want to delete the selected record?"),
                                QStringLiteral("Delete")))
            return;
        if (!catalogue_.deleteReportHeading(hid)) return refuse();
    } catch (const DbError& e) {
        reportSaveError(QStringLiteral("Delete"), e.message());
        return;
    }
    ui->Text14->clear();
    ui->Text15->clear();
    LoadReportHeadings();
}
