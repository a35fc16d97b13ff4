/*
 * Drives frmTestEntry, the catalogue window, on every backend, reaching its widgets by object
 * name. Its tab widget SST holds, by index: the single-page test with heading grid DGH, parameter
 * grid DGD and range grid DGR; the single-line test; the test list MSAllTest; the report headings
 * MSHM; and the catalogue report. Tests type into boxes and click buttons, queue answers for
 * questions with messages().answerNext, and then read the tables or the recorded messages. The
 * cases show that in session().rights[SectTestManagement] the second flag allows saving and the
 * third allows deleting.
 */
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSqlRecord>
#include <QTabWidget>

#include "catalogue/CatalogueWindows.h"
#include "catalogue/TestEntrySupport.h"
#include "catalogue/frmMrkt.h"
#include "catalogue/frmTestEntry.h"
#include "db/Helpers.h"
#include "history/DeltaCheck.h"
#include "reports/ReportContext.h"
#include "reports/ReportPreview.h"
#include "tests/catalogue/CatalogueWindowTest.h"
#include "tests/fixtures/Builders.h"
#include "ui/FlexGrid.h"
#include "ui/InputHelpers.h"
#include "ui/WindowRegistry.h"

namespace {

using namespace testentry;

class TestEntryWindowTest : public CatalogueWindowTest {
  protected:
    // Counts the rows of the table whose CODE equals the code, which is passed as a bound value.
    long long rows(const char* table, const QString& code) {
        return CountRecords(db(), QString::fromLatin1(table), QStringLiteral("CODE=?"), {code});
    }
    // Returns every column of the first row, or an empty list when the query finds no row.
    QVariantList values(const QString& sql, const QVariantList& bind) {
        QSqlQuery q = db().query(sql, bind);
        QVariantList out;
        if (q.next())
            for (int i = 0; i < q.record().count(); ++i) out << q.value(i);
        return out;
    }
    /// Test "T": heading H1 with parameters P1..P3 and heading H2 with Q1.
    void addTwoHeadingTest() {
        addCatalogueTest(db(), QStringLiteral("T"), QStringLiteral("Two headings"), 100,
                         QStringLiteral("A"),
                         {{QStringLiteral("H1"),
                           {{QStringLiteral("P1"), {}, {}, QStringLiteral("1 - 2")},
                            {QStringLiteral("P2"), {}, {}, {}},
                            {QStringLiteral("P3"), {}, {}, {}}}},
                          {QStringLiteral("H2"), {{QStringLiteral("Q1"), {}, {}, {}}}}});
    }
    // Heading items begin with their number, as in "3      CLINICAL CHEMISTRY", and the item whose
    // number matches is selected. With no match the selection stays as it was.
    static void selectHeading(QComboBox* box, long long hid) {
        for (int i = 0; i < box->count(); ++i)
            if (leadingNumber(box->itemText(i)) == hid) box->setCurrentIndex(i);
    }
    static QString cell(EditGrid* g, int row, int col) { return g->gridModel()->cell(row, col); }
};

// On the single-line tab, Label7 offers serial 1 for the first test. A new test gets type C, price
// 0, and a range stored as a single point. After the save the window shows the stored price and
// range.
TEST_P(TestEntryWindowTest, NewSingleLineTestIsOneOfEachAndSavingAgainAddsNoRow) {
    frmTestEntry w(session());
    show(w);
    EXPECT_EQ(w.windowTitle(), "Test Entry");
    child<QTabWidget>(w, "SST")->setCurrentIndex(1);
    EXPECT_EQ(child<QLabel>(w, "Label7")->text(), "1");
    type(w, "Text3", QStringLiteral("X"), true);
    type(w, "Text4", QStringLiteral("Xray"));
    selectHeading(child<QComboBox>(w, "Combo3"), 3);
    click(w, "WanButton2");
    EXPECT_TRUE(messages().records().isEmpty());

    EXPECT_EQ(values(QStringLiteral("SELECT SNO, POP, HID, Price, NAME FROM TMain WHERE CODE=?"),
                     {QStringLiteral("X")}),
              QVariantList({1, "C", 3, 0, "Xray"}));
    EXPECT_EQ(values(QStringLiteral("SELECT HSNO, HPNo, HEADING FROM THeading WHERE CODE=?"),
                     {QStringLiteral("X")}),
              QVariantList({1, 1, "Xray"}));
    EXPECT_EQ(
        values(QStringLiteral(
                   "SELECT HSNO, DSNO, DPNO, DES, Range, UNIT, RESULT FROM TDes WHERE CODE=?"),
               {QStringLiteral("X")}),
        QVariantList({1, 1, 1, "Xray", ".", "", ""}));
    EXPECT_EQ(child<QLineEdit>(w, "Text7")->text(), "0");
    EXPECT_EQ(child<QPlainTextEdit>(w, "Text9")->toPlainText(), ".");
    EXPECT_EQ(child<QLabel>(w, "LbRec1")->text(), "Records:  1");

    // Saving the same code again with a new name and unit updates the rows already there; the next
    // loop shows no row is added.
    type(w, "Text4", QStringLiteral("Xray chest"));
    type(w, "Text5", QStringLiteral("mm"));
    click(w, "WanButton2");
    for (const char* table : {"TMain", "THeading", "TDes"})
        EXPECT_EQ(rows(table, QStringLiteral("X")), 1) << table;
    EXPECT_EQ(values(QStringLiteral("SELECT HEADING FROM THeading WHERE CODE='X'"), {}).value(0),
              "Xray chest");
    EXPECT_EQ(values(QStringLiteral("SELECT UNIT FROM TDes WHERE CODE='X'"), {}).value(0), "mm");
}

// A code that has headings, typed on the single-line tab, switches to tab 0 and loads there.
// Heading 1 becomes current, so DGD holds H1's three parameters.
TEST_P(TestEntryWindowTest, SinglePageCodeOnSingleLineTabOpensTheSinglePageTab) {
    addTwoHeadingTest();
    frmTestEntry w(session());
    show(w);
    auto* tabs = child<QTabWidget>(w, "SST");
    tabs->setCurrentIndex(1);
    type(w, "Text3", QStringLiteral("t"), true);
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(child<QLineEdit>(w, "Text1")->text(), "t");
    EXPECT_EQ(child<QLineEdit>(w, "Text2")->text(), "Two headings");
    EXPECT_EQ(child<QLineEdit>(w, "Text8")->text(), "100");
    EXPECT_EQ(child<QComboBox>(w, "Combo4")->currentText(), "3      CLINICAL CHEMISTRY");
    auto* dgh = child<EditGrid>(w, "DGH");
    EXPECT_TRUE(dgh->isEnabled());
    EXPECT_EQ(dgh->gridModel()->storedRows(), 2);
    EXPECT_EQ(w.currentHeadingNo(), 1);
    EXPECT_EQ(child<EditGrid>(w, "DGD")->gridModel()->storedRows(), 3);

    // Saving that code as a single-line test would rename all its parameters: refused.
    tabs->setCurrentIndex(1);
    // setText puts the code in without pressing Enter, so the window does not load it and switch
    // tabs again.
    child<QLineEdit>(w, "Text3")->setText(QStringLiteral("T"));
    type(w, "Text4", QStringLiteral("Renamed"));
    click(w, "WanButton2");
    EXPECT_EQ(messages().last().title, "Code");
    EXPECT_EQ(
        values(QStringLiteral("SELECT count(*) FROM TDes WHERE CODE='T' AND DES='Renamed'"), {})
            .value(0)
            .toInt(),
        0);
}

// Older databases hold single-line tests with several parameters; loading one from either
// tab or from the test list used to recurse until the stack overflowed.
TEST_P(TestEntryWindowTest, SingleLineTestWithSeveralParametersShowsInTheGrids) {
    // A type C test with two parameters is the kind that loads into the grids. It is loaded in
    // three ways: the code on each tab, and the edit button on the list.
    addSimpleTest(db(), QStringLiteral("L"), QStringLiteral("Legacy"), 50, 2, QStringLiteral("C"));
    frmTestEntry w(session());
    show(w);
    auto* tabs = child<QTabWidget>(w, "SST");
    auto* dgd = child<EditGrid>(w, "DGD");
    const auto expectShown = [&](const char* how) {
        EXPECT_EQ(tabs->currentIndex(), 0) << how;
        EXPECT_EQ(child<QLineEdit>(w, "Text2")->text(), "Legacy") << how;
        EXPECT_EQ(dgd->gridModel()->storedRows(), 2) << how;
        EXPECT_EQ(cell(dgd, 1, 3), "P2") << how;
    };
    type(w, "Text1", QStringLiteral("L"), true);
    expectShown("code on the single-page tab");

    // Clears the window so that each path starts from empty boxes.
    w.ClearAll();
    tabs->setCurrentIndex(1);
    type(w, "Text3", QStringLiteral("L"), true);
    expectShown("code on the single-line tab");

    w.ClearAll();
    tabs->setCurrentIndex(2);
    auto* list = child<FlexGrid>(w, "MSAllTest");
    // Row 0 is the list's header, so row 1 is the only test.
    ASSERT_EQ(list->rows(), 2);
    list->setRow(1);
    click(w, "WanButton8");
    expectShown("edit from the test list");
    EXPECT_TRUE(messages().records().isEmpty());
}

// A price that is no number (pasted past the key filter) is refused, not stored as 0.
TEST_P(TestEntryWindowTest, APriceThatIsNoNumberIsRefused) {
    // The key filter drops letters as they are typed, so setText is used to put in text that no
    // key filter has seen. The save must still refuse it.
    frmTestEntry w(session());
    show(w);
    type(w, "Text1", QStringLiteral("P1"), true);
    type(w, "Text2", QStringLiteral("Price check"));
    type(w, "Text8", QStringLiteral("abc12x"));
    EXPECT_EQ(child<QLineEdit>(w, "Text8")->text(), "12");  // the key filter
    child<QLineEdit>(w, "Text8")->setText(QStringLiteral("abc12x"));
    selectHeading(child<QComboBox>(w, "Combo4"), 3);
    click(w, "WanButton1");
    EXPECT_EQ(messages().last().text, "Enter a number from 0 to 999999999 please.");
    EXPECT_EQ(rows("TMain", QStringLiteral("P1")), 0);
}

// The first half checks that hiding the verifier box leaves five other controls where they were.
// The second half checks that its choice is stored in TMain.Verifiers and restored on load.
TEST_P(TestEntryWindowTest, VerifiersAreSavedWithTheTestWithoutMovingAControl) {
    addTwoHeadingTest();
    frmTestEntry w(session());
    show(w);
    QComboBox* verifiers = child<QComboBox>(w, "CmbVerifiers");
    QList<QRect> placed;
    for (const char* name : {"Text8", "WanButton7", "WanButton9", "Combo4", "Text2"})
        placed << child<QWidget>(w, name)->geometry();
    verifiers->hide();
    // Delivers the events from hiding and makes the layout recompute now, so that any move would
    // show in the geometry.
    QApplication::processEvents();
    w.layout()->activate();
    int i = 0;
    for (const char* name : {"Text8", "WanButton7", "WanButton9", "Combo4", "Text2"})
        EXPECT_EQ(child<QWidget>(w, name)->geometry(), placed[i++]) << name;
    verifiers->show();

    type(w, "Text1", QStringLiteral("T"), true);
    EXPECT_EQ(verifiers->currentIndex(), 0);
    verifiers->setCurrentIndex(2);
    click(w, "WanButton1");
    EXPECT_EQ(
        values(QStringLiteral("SELECT Verifiers FROM TMain WHERE CODE=?"), {QStringLiteral("T")})
            .value(0)
            .toInt(),
        2);
    // WanButton9 clears the form, which puts the verifier choice back to 0 until the test is
    // loaded again.
    click(w, "WanButton9");
    EXPECT_EQ(verifiers->currentIndex(), 0);
    type(w, "Text1", QStringLiteral("T"), true);
    EXPECT_EQ(verifiers->currentIndex(), 2);
}

// The button previews the chosen type only; a type without tests says so and opens nothing.
TEST_P(TestEntryWindowTest, ReportButtonPreviewsTheCatalogueOfTheChosenType) {
    // On the report tab, the default choice prints T, which is type A, but not Sodium, which is
    // type C. The preview is found through the session's report context.
    addTwoHeadingTest();
    addSimpleTest(db(), QStringLiteral("NA"), QStringLiteral("Sodium"), 50, 1, QStringLiteral("C"));
    frmTestEntry w(session());
    show(w);
    child<QTabWidget>(w, "SST")->setCurrentIndex(4);
    click(w, "CmdRep");
    EXPECT_TRUE(messages().records().isEmpty());
    ReportPreview* preview =
        report::contextOf(session()).openPreview(QStringLiteral("rptCatalogue"));
    ASSERT_NE(preview, nullptr);
    const QStringList texts = preview->document().texts(0);
    EXPECT_TRUE(texts.contains(QStringLiteral("Two headings")));
    EXPECT_FALSE(texts.contains(QStringLiteral("Sodium")));
    preview->close();

    // Option7 chooses a type that has no tests, so the button gives a message and opens nothing.
    child<QRadioButton>(w, "Option7")->setChecked(true);
    click(w, "CmdRep");
    ASSERT_EQ(messages().records().size(), 1);
    EXPECT_EQ(messages().last().text, "No record to print.");
}

// The import adds 11 tests and skips none, because T is not among them. The list grows to 12 tests
// besides its header row.
TEST_P(TestEntryWindowTest, TheCatalogueMenuImportsTheStarterCatalogueBesideExistingTests) {
    addTwoHeadingTest();
    frmTestEntry w(session());
    show(w);
    QAction* starter = w.catalogueMenu()->findChild<QAction*>(QStringLiteral("actImportStarter"));
    ASSERT_NE(starter, nullptr);
    starter->trigger();
    ASSERT_EQ(messages().records().size(), 1);
    EXPECT_TRUE(messages().last().text.startsWith(QStringLiteral("11 tests added, 0 skipped.")))
        << messages().last().text.toStdString();
    EXPECT_EQ(rows("TMain", QStringLiteral("CBC")), 1);
    EXPECT_EQ(rows("TDes", QStringLiteral("T")), 4);  // the lab's own test is untouched
    // The test list shows the new tests at once.
    EXPECT_EQ(child<FlexGrid>(w, "MSAllTest")->rows() - 1, 12);

    // Without the right to save, the import is not offered.
    session().rights[SectTestManagement] = {true, false, false, false, false};
    // With only the first flag set the window is not shown, and the import action is still built
    // but disabled.
    frmTestEntry readOnly(session());
    EXPECT_FALSE(readOnly.catalogueMenu()
                     ->findChild<QAction*>(QStringLiteral("actImportStarter"))
                     ->isEnabled());
}

// Enter in a code box loads the test if the code exists and keeps the code if it is new. Either
// way focus moves on to the name box.
TEST_P(TestEntryWindowTest, EnterInTheCodeBoxesLoadsAndMovesOn) {
    addTwoHeadingTest();
    frmTestEntry w(session());
    show(w);
    type(w, "Text1", QStringLiteral("T"), true);
    EXPECT_EQ(w.focusWidget(), child<QWidget>(w, "Text2"));
    type(w, "Text1", QStringLiteral("NEW"), true);
    EXPECT_EQ(w.focusWidget(), child<QWidget>(w, "Text2"));
    EXPECT_EQ(child<QLineEdit>(w, "Text1")->text(), "NEW");

    child<QTabWidget>(w, "SST")->setCurrentIndex(1);
    type(w, "Text3", QStringLiteral("X"), true);
    EXPECT_EQ(w.focusWidget(), child<QWidget>(w, "Text4"));
    QTest::keyClicks(w.focusWidget(), QStringLiteral("Xray"));
    EXPECT_EQ(child<QLineEdit>(w, "Text3")->text(), "X");
    EXPECT_EQ(child<QLineEdit>(w, "Text4")->text(), "Xray");
}

// Heading 100 is put in by this test itself so that the highest id can be chosen and saved.
TEST_P(TestEntryWindowTest, SinglePageSaveChecksItsBoxesAndKeepsHeadingHundred) {
    db().exec(QStringLiteral("INSERT INTO TestRepHeading (HID, HeadName) VALUES (100, 'LAST')"));
    frmTestEntry w(session());
    show(w);
    auto* combo4 = child<QComboBox>(w, "Combo4");

    const struct {
        const char* code;
        const char* name;
        bool heading;
        const char* text;
        const char* title;
        const char* focus;
    } refusals[] = {{"", "Name", true, "Enter Test Code please.", "Code", "Text1"},
                    {"NEW", " ", true, "Enter Test Name please.", "Name", "Text2"},
                    {"NEW", "Name", false, "Enter Test Heading please.", "Heading", "Combo4"}};
    // Checks run in order, code then name then heading, and each refusal is a critical message
    // that puts focus on its box. A name of one space counts as empty.
    for (const auto& r : refusals) {
        type(w, "Text1", QString::fromLatin1(r.code));
        type(w, "Text2", QString::fromLatin1(r.name));
        if (r.heading)
            selectHeading(combo4, 3);
        else
            combo4->setCurrentIndex(-1);
        click(w, "WanButton1");
        EXPECT_EQ(messages().last().text, r.text);
        EXPECT_EQ(messages().last().title, r.title);
        EXPECT_EQ(messages().last().icon, Messages::Icon::Critical);
        EXPECT_EQ(QApplication::focusWidget(), child<QWidget>(w, r.focus));
    }
    EXPECT_EQ(CountRecords(db(), QStringLiteral("TMain"), QStringLiteral("1=1")), 0);

    // A new code proposes a price of 0; an emptied price box saves 0 as well.
    type(w, "Text1", QStringLiteral("NEW"), true);
    // Until the new test is saved it has no heading grid.
    EXPECT_EQ(child<QLineEdit>(w, "Text8")->text(), "0");
    EXPECT_FALSE(child<EditGrid>(w, "DGH")->isEnabled());
    // The proposed 0 gives way to the price typed, whether the box is reached by key or click.
    auto* price = child<QLineEdit>(w, "Text8");
    type(w, "Text2", QStringLiteral("New test"), true);
    ASSERT_EQ(w.focusWidget(), price);
    QCoreApplication::processEvents();
    // The typed digits replace the proposed 0 rather than adding to it, so the box shows "500" and
    // not "0500".
    QTest::keyClicks(price, QStringLiteral("500"));
    EXPECT_EQ(price->text(), "500");
    price->setText(QStringLiteral("0"));
    child<QLineEdit>(w, "Text2")->setFocus();
    QTest::mouseClick(price, Qt::LeftButton);
    QCoreApplication::processEvents();
    QTest::keyClicks(price, QStringLiteral("750"));
    EXPECT_EQ(price->text(), "750");
    // An empty price box is saved as 0, as the row below shows.
    type(w, "Text8", QString());
    type(w, "Text2", QStringLiteral("New test"));
    selectHeading(combo4, 100);
    EXPECT_EQ(combo4->currentText(), "100      LAST");
    click(w, "WanButton1");
    EXPECT_EQ(values(QStringLiteral("SELECT SNO, Price, HID, POP FROM TMain WHERE CODE='NEW'"), {}),
              QVariantList({1, 0, 100, "A"}));
    EXPECT_EQ(child<QLineEdit>(w, "Text8")->text(), "0");
    // After the save the heading grid opens for the new test.
    EXPECT_TRUE(child<EditGrid>(w, "DGH")->isEnabled());
}

TEST_P(TestEntryWindowTest, DeleteIsRefusedWhileInvoicesUseTheTest) {
    addTwoHeadingTest();
    addSimpleTest(db(), QStringLiteral("U"), QStringLiteral("Used"), 50, 2);
    addPatient(db(), 1, QStringLiteral("P"));
    addDoctor(db(), 1, QStringLiteral("D"));
    addInvoice(db(), 1, 1, 1, QDate(2026, 12, 1), {{QStringLiteral("U"), 50}});
    frmTestEntry w(session());
    show(w);
    auto* list = child<FlexGrid>(w, "MSAllTest");
    ASSERT_EQ(list->rows(), 3);
    // The list order is not fixed by the test, so it picks the row whose code column holds U.
    // Taking 3 minus that row gives the other test, since row 0 is the header.
    const int used = list->textMatrix(1, 5) == "U" ? 1 : 2;

    list->setRow(used);
    click(w, "Command3");
    EXPECT_EQ(messages().last().text,
              "Some records are attached to this test code. Cannot delete it.");
    EXPECT_EQ(messages().last().title, "Delete");
    EXPECT_EQ(messages().last().icon, Messages::Icon::Critical);
    EXPECT_EQ(rows("TDes", QStringLiteral("U")), 2);

    // Answering No keeps the test; Yes removes it with its headings and parameters.
    list->setRow(3 - used);
    // No answer is queued for this question, and the next check shows that T is kept.
    click(w, "Command3");
    EXPECT_EQ(messages().last().text, "Do you want to delete this test record?");
    EXPECT_EQ(rows("TMain", QStringLiteral("T")), 1);
    // Queues a Yes for the next question, so this click deletes T.
    messages().answerNext(true);
    click(w, "Command3");
    for (const char* table : {"TMain", "THeading", "TDes"})
        EXPECT_EQ(rows(table, QStringLiteral("T")), 0) << table;
    // Label11 counts the tests left after the delete.
    EXPECT_EQ(child<QLabel>(w, "Label11")->text(), "Records:  1");
}

// Column 1 of DGH holds the heading number and ignores keys, so "x5" neither changes it nor marks
// the row dirty.
TEST_P(TestEntryWindowTest, HeadingGridIgnoresKeysInKeyColumnsAndNumbersANewRowOnEnter) {
    addTwoHeadingTest();
    frmTestEntry w(session());
    show(w);
    type(w, "Text1", QStringLiteral("T"), true);
    auto* dgh = child<EditGrid>(w, "DGH");
    ASSERT_EQ(dgh->gridModel()->rowCount(), 3);  // two headings and the new row

    dgh->setFocus();
    dgh->setCurrentIndex(dgh->model()->index(0, 1));
    QTest::keyClicks(dgh, QStringLiteral("x5"));
    QTest::keyClick(dgh, Qt::Key_Return);
    EXPECT_FALSE(dgh->isEditing());
    EXPECT_EQ(cell(dgh, 0, 1), "1");
    EXPECT_FALSE(dgh->gridModel()->isDirty(0));

    // Enter in the new row stores heading 3 at position 3. A fresh new row is appended, and the
    // stored heading becomes current, so DGD now shows its parameters.
    typeInCell(dgh, 2, 2, QStringLiteral("Third"), true);
    EXPECT_EQ(values(QStringLiteral("SELECT HSNO, HPNo FROM THeading WHERE CODE='T' AND "
                                    "HEADING='Third'"),
                     {}),
              QVariantList({3, 3}));
    EXPECT_EQ(cell(dgh, 2, 1), "3");
    EXPECT_EQ(dgh->gridModel()->rowCount(), 4);
    EXPECT_EQ(w.currentHeadingNo(), 3);

    // Its first parameter is numbered inside the new heading.
    auto* dgd = child<EditGrid>(w, "DGD");
    ASSERT_TRUE(dgd->isEnabled());
    dgd->setFocus();
    // Column 2 of DGD also ignores typed keys.
    dgd->setCurrentIndex(dgd->model()->index(0, 2));
    QTest::keyClicks(dgd, QStringLiteral("7"));
    EXPECT_EQ(cell(dgd, 0, 2), "");
    // The first parameter under heading 3 gets serial 1 and position 1, counted inside that
    // heading.
    typeInCell(dgd, 0, 3, QStringLiteral("Glucose"), true);
    EXPECT_EQ(values(QStringLiteral("SELECT HSNO, DSNO, DPNO FROM TDes WHERE DES='Glucose'"), {}),
              QVariantList({3, 1, 1}));
    EXPECT_EQ(w.currentParameterNo(), 1);
}

TEST_P(TestEntryWindowTest, AnEditedRowLeftWithoutEnterIsStoredOnLeaving) {
    addTwoHeadingTest();
    frmTestEntry w(session());
    show(w);
    type(w, "Text1", QStringLiteral("T"), true);
    auto* dgh = child<EditGrid>(w, "DGH");
    // false means no Enter, so the database still holds H1 until the row is left.
    typeInCell(dgh, 0, 2, QStringLiteral("Blood"), false);
    EXPECT_EQ(values(QStringLiteral("SELECT HEADING FROM THeading WHERE CODE='T' AND HSNO=1"), {})
                  .value(0),
              "H1");
    dgh->setCurrentIndex(dgh->model()->index(1, 2));
    EXPECT_EQ(values(QStringLiteral("SELECT HEADING FROM THeading WHERE CODE='T' AND HSNO=1"), {})
                  .value(0),
              "Blood");
    // Moving to row 1 made heading 2 current, so DGD now lists Q1.
    EXPECT_EQ(w.currentHeadingNo(), 2);
    EXPECT_EQ(child<EditGrid>(w, "DGD")->gridModel()->cell(0, 3), "Q1");

    // A parameter typed into the new row is stored when the window closes.
    auto* dgd = child<EditGrid>(w, "DGD");
    // Typed in DGD's new row below Q1. On close it becomes heading 2's second parameter, with
    // serial 2 and position 2.
    typeInCell(dgd, 1, 3, QStringLiteral("Q2"), false);
    w.close();
    EXPECT_EQ(values(QStringLiteral("SELECT HSNO, DSNO, DPNO FROM TDes WHERE DES='Q2'"), {}),
              QVariantList({2, 2, 2}));
}

TEST_P(TestEntryWindowTest, MovingFirstHeadingUpOrLastParameterDownChangesNothing) {
    addTwoHeadingTest();
    frmTestEntry w(session());
    show(w);
    type(w, "Text1", QStringLiteral("T"), true);
    auto* dgh = child<EditGrid>(w, "DGH");
    auto* dgd = child<EditGrid>(w, "DGD");
    // Joins the first column of each result row with commas, so an order can be compared as one
    // string.
    const auto order = [this](const char* sql) {
        QStringList out;
        QSqlQuery q = db().query(QString::fromLatin1(sql));
        while (q.next()) out << q.value(0).toString();
        return out.join(',');
    };
    const char* headings = "SELECT HEADING FROM THeading WHERE CODE='T' ORDER BY HPNo";
    const char* params = "SELECT DES FROM TDes WHERE CODE='T' AND HSNO=1 ORDER BY DPNO";

    // Command6 moves the first heading up and Command1 moves the last parameter down. Neither has
    // anywhere to go, so both orders stay as they were.
    dgh->setCurrentIndex(dgh->model()->index(0, 2));
    click(w, "Command6");
    dgd->setCurrentIndex(dgd->model()->index(2, 3));
    click(w, "Command1");
    EXPECT_EQ(order(headings), "H1,H2");
    EXPECT_EQ(order(params), "P1,P2,P3");

    click(w, "Command2");  // last parameter up
    EXPECT_EQ(order(params), "P1,P3,P2");
    EXPECT_EQ(cell(dgd, 1, 3), "P3");
    dgh->setCurrentIndex(dgh->model()->index(0, 2));
    click(w, "Command5");  // first heading down
    EXPECT_EQ(order(headings), "H2,H1");
    // The grid is reloaded in the new order and the selection follows the moved heading to row 1.
    EXPECT_EQ(cell(dgh, 1, 2), "H1");
    EXPECT_EQ(dgh->currentRow(), 1);
}

TEST_P(TestEntryWindowTest, RangeEditorWritesTheRangeWhenItLosesFocus) {
    addTwoHeadingTest();
    frmTestEntry w(session());
    show(w);
    type(w, "Text1", QStringLiteral("T"), true);
    auto* dgd = child<EditGrid>(w, "DGD");
    // A double click on column 6, the range, opens the multi-line editor Text11 with the stored
    // range.
    doubleClick(dgd, 0, 6);
    auto* text11 = child<QPlainTextEdit>(w, "Text11");
    ASSERT_TRUE(text11->isVisible());
    EXPECT_EQ(text11->toPlainText(), "1 - 2");
    text11->setPlainText(QStringLiteral("Men 1 - 2\nWomen 1 - 3"));
    // Escape takes focus from the editor and hides it, and losing focus writes both lines of the
    // range.
    QTest::keyClick(text11, Qt::Key_Escape);
    EXPECT_FALSE(text11->isVisible());
    EXPECT_EQ(
        values(QStringLiteral("SELECT Range FROM TDes WHERE CODE='T' AND DES='P1'"), {}).value(0),
        "Men 1 - 2\nWomen 1 - 3");

    // A double click elsewhere edits that cell; the range is left alone.
    doubleClick(dgd, 0, 4);
    EXPECT_FALSE(text11->isVisible());
    ASSERT_TRUE(dgd->isEditing());
    auto* editor = dgd->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), "");  // the unit cell, not the range
    editor->setFocus();
    editor->setText(QStringLiteral("mmol/L"));
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(
        values(QStringLiteral("SELECT UNIT, Range FROM TDes WHERE CODE='T' AND DES='P1'"), {}),
        QVariantList({"mmol/L", "Men 1 - 2\nWomen 1 - 3"}));
}

TEST_P(TestEntryWindowTest, ReportHeadingsTakeTheLowestFreeNumberAndInUseOnesStay) {
    addTwoHeadingTest();  // uses heading 3
    frmTestEntry w(session());
    show(w);
    // With no heading picked, the delete button explains how to pick one.
    click(w, "WB11");
    EXPECT_EQ(messages().last().text, "Double click a heading to delete.");
    EXPECT_EQ(messages().last().icon, Messages::Icon::Information);

    // WB5 proposes the lowest free id: headings 1 to 8 exist, so it offers 9. WB10 refuses to save
    // it without a name.
    click(w, "WB5");
    EXPECT_EQ(child<QLineEdit>(w, "Text14")->text(), "9");
    click(w, "WB10");
    EXPECT_EQ(messages().last().text, "Enter Test Head name please.");
    type(w, "Text15", QStringLiteral("VIROLOGY"));
    click(w, "WB10");
    EXPECT_EQ(
        values(QStringLiteral("SELECT HeadName FROM TestRepHeading WHERE HID=9"), {}).value(0),
        "VIROLOGY");
    auto* list = child<FlexGrid>(w, "MSHM");
    // The list and the heading choice box on the test tab both show the new heading at once.
    EXPECT_EQ(list->rows(), 10);
    EXPECT_GE(child<QComboBox>(w, "Combo4")->findText(QStringLiteral("9      VIROLOGY")), 0);

    child<QTabWidget>(w, "SST")->setCurrentIndex(3);
    // Row 2 of the list is heading 3, which T uses, so the delete is refused.
    doubleClick(list, 2, 1);
    EXPECT_EQ(child<QLineEdit>(w, "Text14")->text(), "3");
    click(w, "WB11");
    EXPECT_EQ(messages().last().text, "The heading is in use. cannot delete it.");
    EXPECT_EQ(CountRecords(db(), QStringLiteral("TestRepHeading"), QStringLiteral("HID=3")), 1);

    // Row 8 is the new heading 9, which is unused, so with Yes queued it is deleted.
    doubleClick(list, 8, 1);
    messages().answerNext(true);
    click(w, "WB11");
    EXPECT_EQ(messages().last().text, "DO you want to delete the selected record?");
    EXPECT_EQ(CountRecords(db(), QStringLiteral("TestRepHeading"), QStringLiteral("HID=9")), 0);
}

TEST_P(TestEntryWindowTest, TestListMovesExchangeTheOrderNumbersShown) {
    addSimpleTest(db(), QStringLiteral("A1"), QStringLiteral("Alpha"), 10);
    addSimpleTest(db(), QStringLiteral("B1"), QStringLiteral("Beta"), 10);
    frmTestEntry w(session());
    show(w);
    auto* list = child<FlexGrid>(w, "MSAllTest");
    // Reads a test's order number straight from TMain.
    const auto msno = [this](const char* code) {
        return values(QStringLiteral("SELECT MSNO FROM TMain WHERE CODE=?"),
                      {QString::fromLatin1(code)})
            .value(0)
            .toInt();
    };
    list->setRow(1);
    // Moving the first test up changes nothing. Moving it down swaps its order number with B1's,
    // and the selection follows it to row 2.
    click(w, "WBU");
    EXPECT_EQ(msno("A1"), 1);
    click(w, "WBD");
    EXPECT_EQ(msno("A1"), 2);
    EXPECT_EQ(msno("B1"), 1);
    EXPECT_EQ(list->textMatrix(1, 5), "B1");
    EXPECT_EQ(list->row(), 2);
    // It is now last, so moving it down changes nothing.
    click(w, "WBD");
    EXPECT_EQ(msno("A1"), 2);
}

TEST_P(TestEntryWindowTest, CatalogueWindowsOpenByName) {
    WindowRegistry registry;
    registerCatalogueWindows(registry, session());
    QWidget* entry = registry.show(QStringLiteral("frmTestEntry"));
    EXPECT_NE(qobject_cast<frmTestEntry*>(entry), nullptr);
    // Showing the same name again returns the window already open, not a new one.
    EXPECT_EQ(registry.show(QStringLiteral("frmTestEntry")), entry);
    QWidget* prices = registry.show(QStringLiteral("frmMrkt"));
    EXPECT_NE(qobject_cast<frmMrkt*>(prices), nullptr);
    entry->close();
    prices->close();
    // Delivers pending deferred deletions so that the closed windows are gone before the fixture
    // is torn down.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_P(TestEntryWindowTest, RightsGateSavingMovingAndSearching) {
    // With saving off and deleting on, the save buttons are disabled while moving stays enabled.
    // Text13 becomes read-only and the report button is disabled.
    session().rights[SectTestManagement] = {true, false, true, false, false};
    frmTestEntry w(session());
    EXPECT_FALSE(child<QWidget>(w, "WanButton1")->isEnabled());
    EXPECT_FALSE(child<QWidget>(w, "WanButton2")->isEnabled());
    EXPECT_TRUE(child<QWidget>(w, "WBU")->isEnabled());
    EXPECT_TRUE(child<QLineEdit>(w, "Text13")->isReadOnly());
    EXPECT_FALSE(child<QWidget>(w, "CmdRep")->isEnabled());
}

TEST_P(TestEntryWindowTest, DeletingAndSavingNeedTheirOwnRights) {
    struct Case {
        SectionRight rights;
        bool deletes, saves, editsGrids;
    };
    // Deleting follows the third flag and saving the second. The grids are editable only in the
    // case where all five flags are set.
    const Case cases[] = {{{true, false, false, false, false}, false, false, false},
                          {{true, true, false, false, false}, false, true, false},
                          {{true, false, true, true, false}, true, false, false},
                          {{true, true, true, true, true}, true, true, true}};
    for (const Case& c : cases) {
        session().rights[SectTestManagement] = c.rights;
        frmTestEntry w(session());
        for (const char* name : {"Command3", "WB11"})
            EXPECT_EQ(child<QWidget>(w, name)->isEnabled(), c.deletes) << name;
        for (const char* name : {"WB5", "WB10"})
            EXPECT_EQ(child<QWidget>(w, name)->isEnabled(), c.saves) << name;
        EXPECT_EQ(child<QWidget>(w, "cmdDeleteRange")->isEnabled(), c.deletes);
        for (const char* name : {"DGH", "DGD", "DGR"})
            EXPECT_EQ(child<QAbstractItemView>(w, name)->editTriggers() !=
                          QAbstractItemView::NoEditTriggers,
                      c.editsGrids)
                << name;
    }
}

TEST_P(TestEntryWindowTest, RangeGridAddsEditsRefusesAndDeletesRangesOfTheChosenParameter) {
    addTwoHeadingTest();
    frmTestEntry w(session());
    show(w);
    type(w, "Text1", QStringLiteral("T"), true);
    auto* dgd = child<EditGrid>(w, "DGD");
    auto* dgr = child<EditGrid>(w, "DGR");
    // Loading T chose P1. Its grid holds only the new row, because P1 has no stored ranges yet.
    ASSERT_TRUE(dgr->isEnabled());  // P1, the first parameter, is chosen
    ASSERT_EQ(dgr->gridModel()->rowCount(), 1);
    // Renders each TRefRange row as its columns joined by spaces, with "-" for NULL and an empty
    // last field when there is no range text. "1 M 18 - y 3.5 5.1 6.5 " reads as: parameter 1,
    // male, from age 18 with no upper age, age unit y, low 3.5, high 5.1, critical high 6.5.
    const auto stored = [this] {
        QStringList out;
        QSqlQuery q = db().query(
            QStringLiteral("SELECT DSNO, Sex, AgeFrom, AgeTo, AgeUnit, Low, High, CritHigh, "
                           "coalesce(RangeText, '') FROM TRefRange ORDER BY RID"));
        while (q.next()) {
            QStringList cells;
            for (int i = 0; i < 9; ++i)
                cells << (q.value(i).isNull() ? QStringLiteral("-") : q.value(i).toString());
            out << cells.join(' ');
        }
        return out;
    };
    // Cells typed one after the other, Enter in the last stores the row.
    const auto typeRow = [&](int row, const QList<std::pair<int, QString>>& cells) {
        for (int i = 0; i < cells.size(); ++i)
            typeInCell(dgr, row, cells[i].first, cells[i].second, i == cells.size() - 1);
    };

    // The lower-case "m" is stored and shown as M. Storing the row appends a new empty one.
    typeRow(0, {{RSex, "m"}, {RAgeFrom, "18"}, {RLow, "3.5"}, {RHigh, "5.1"}, {RCritHigh, "6.5"}});
    EXPECT_EQ(stored(), QStringList{"1 M 18 - y 3.5 5.1 6.5 "});
    EXPECT_EQ(dgr->gridModel()->cell(0, RSex), "M");
    EXPECT_EQ(dgr->gridModel()->rowCount(), 2);

    // Editing the stored row updates the same record rather than adding a second one.
    typeRow(0, {{RHigh, "5.3"}, {RText, "3.5 - 5.3 mmol/L"}});
    EXPECT_EQ(stored(), QStringList{"1 M 18 - y 3.5 5.3 6.5 3.5 - 5.3 mmol/L"});

    // Refusals leave the database as it was and name what is wrong.
    struct Refusal {
        QList<std::pair<int, QString>> cells;
        QString message;
    };
    const Refusal refusals[] = {
        {{{RSex, "M"}, {RAgeFrom, "60"}, {RAgeTo, "120"}, {RHigh, "6"}},
         "This range overlaps the range for male, age 18 to any years (3.5 - 5.3 mmol/L)."},
        {{{RSex, "F"}, {RLow, "5"}, {RHigh, "3"}}, "The low normal limit is above the high one."},
        {{{RSex, "X"}}, "Enter M, F or nothing for anyone as Sex."},
        {{{RLow, "abc"}}, "Enter a number as Low."}};
    for (const Refusal& r : refusals) {
        messages().clear();
        typeRow(1, r.cells);
        EXPECT_EQ(messages().last().text, r.message);
        EXPECT_EQ(stored().size(), 1);
        dgr->setFocus();
        // Escape drops the refused edit, and the cells are emptied so that the next refusal starts
        // clean.
        QTest::keyClick(dgr, Qt::Key_Escape);
        for (int c = RSex; c <= RText; ++c) dgr->gridModel()->setCell(1, c, QString());
    }

    // A one-sided row for women, with a negative limit, is stored beside the men's.
    typeRow(1, {{RSex, "F"}, {RLow, "-2"}});
    EXPECT_EQ(stored().size(), 2);
    EXPECT_EQ(stored().value(1), "1 F - - y -2 - - ");

    // Another parameter shows its own (no) ranges; back on P1 both rows are there.
    dgd->setCurrentIndex(dgd->model()->index(1, PDes));
    // P2 has no ranges. Going back to P1 reloads both of its rows.
    EXPECT_EQ(dgr->gridModel()->storedRows(), 0);
    dgd->setCurrentIndex(dgd->model()->index(0, PDes));
    ASSERT_EQ(dgr->gridModel()->storedRows(), 2);

    dgr->setCurrentIndex(dgr->model()->index(0, RSex));
    messages().answerNext(false);
    // The first question is answered No and nothing is deleted. Yes then deletes the male row, the
    // selected one.
    click(w, "cmdDeleteRange");
    EXPECT_EQ(stored().size(), 2);
    messages().answerNext(true);
    click(w, "cmdDeleteRange");
    EXPECT_EQ(stored(), QStringList{"1 F - - y -2 - - "});
    EXPECT_EQ(dgr->gridModel()->storedRows(), 1);

    // The new row of the parameter grid has no ranges yet.
    dgd->setCurrentIndex(dgd->model()->index(3, PDes));
    // Row 3 of DGD is the new row after P1 to P3, so the range grid is disabled.
    EXPECT_FALSE(dgr->isEnabled());
    if (!qEnvironmentVariableIsEmpty("CLINLAB_SHOT_DIR")) {
        dgd->setCurrentIndex(dgd->model()->index(0, PDes));
        w.grab().save(qEnvironmentVariable("CLINLAB_SHOT_DIR") + "/range-grid.png");
    }
}

TEST_P(TestEntryWindowTest, DeltaLimitsOfTheChosenParameterAreStoredOnEnterAndOnLeavingIt) {
    addTwoHeadingTest();
    frmTestEntry w(session());
    show(w);
    type(w, "Text1", QStringLiteral("T"), true);
    auto* dgd = child<EditGrid>(w, "DGD");
    // Reads the stored limit of test T, heading 1, for one parameter serial, shown as absolute,
    // percent and look-back days, with "-" where one is missing.
    const auto limits = [this](long long dsno) {
        const DeltaLimit l = DeltaCheck(db()).limit(QStringLiteral("T"), 1, dsno);
        return QStringList{l.absolute ? QString::number(*l.absolute) : "-",
                           l.percent ? QString::number(*l.percent) : "-",
                           l.lookBackDays ? QString::number(*l.lookBackDays) : "-"}
            .join(' ');
    };

    type(w, "TxtDeltaAbs", QStringLiteral("2.5"));
    // Enter in the days box stores the limits of the current parameter, P1: an absolute change of
    // 2.5 within 7 days.
    type(w, "TxtDeltaDays", QStringLiteral("7"), true);
    EXPECT_EQ(limits(1), QStringLiteral("2.5 - 7"));

    // A change without the days it applies within is refused with a message, nothing stored.
    dgd->setCurrentIndex(dgd->model()->index(1, 3));
    EXPECT_EQ(child<QLineEdit>(w, "TxtDeltaAbs")->text(), QString());
    // A percent with no days is refused with a Delta Check message, and nothing is stored for P2.
    type(w, "TxtDeltaPct", QStringLiteral("20"), true);
    EXPECT_EQ(messages().last().title, QStringLiteral("Delta Check"));
    EXPECT_EQ(limits(2), QStringLiteral("- - -"));
    // Typed and left for another parameter: stored on leaving it.
    type(w, "TxtDeltaDays", QStringLiteral("3"));
    // Leaving P2 stores the percent and days that were typed. Returning to P1 shows its own stored
    // limits again.
    dgd->setCurrentIndex(dgd->model()->index(0, 3));
    EXPECT_EQ(limits(2), QStringLiteral("- 20 3"));
    EXPECT_EQ(child<QLineEdit>(w, "TxtDeltaAbs")->text(), QStringLiteral("2.5"));

    // Emptied: no check.
    type(w, "TxtDeltaAbs", QString());
    // With both values emptied and Enter pressed, P1 keeps no limit.
    type(w, "TxtDeltaDays", QString(), true);
    EXPECT_EQ(limits(1), QStringLiteral("- - -"));
}

INSTANTIATE_TEST_SUITE_P(Backends, TestEntryWindowTest, ::testing::ValuesIn(testBackends()),
                         BackendParamName());

}  // namespace
