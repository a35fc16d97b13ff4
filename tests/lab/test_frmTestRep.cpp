/*
 * Tests frmTestRep, the window that picks a laboratory invoice and prints its test reports. The
 * suite runs once per database back end. Each test starts from the same fixture data: patient 12,
 * invoice 41 with three tests, invoice 42 cancelled, and invoice 43 with no tests whose doctor id
 * has no row. Each test builds a window on the fixture's session and finds its widgets by object
 * name. It drives the window by clicking buttons, typing into Text1 or calling the showInvoice
 * slot, then checks labels, the MSR grid, stored settings and the recorded messages.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMetaObject>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "db/Helpers.h"
#include "db/Settings.h"
#include "lab/TestReportWindows.h"
#include "lab/frmTestRep.h"
#include "reports/ReportContext.h"
#include "reports/ReportPreview.h"
#include "reports/engine/Layouts.h"
#include "tests/fixtures/Builders.h"
#include "tests/fixtures/WindowArea.h"
#include "tests/reports/ReportTestSupport.h"
#include "ui/FlexGrid.h"
#include "ui/Messages.h"
#include "ui/WindowRegistry.h"

using namespace report;

// Fixture parametrised by back end; rs builds the session and database for the current Dialect,
// and the helpers find widgets by object name.
class TestRepWindow : public ::testing::TestWithParam<Dialect::Kind> {
  protected:
    void SetUp() override {
        Database& db = rs.db();
        addSimpleTest(db, "CBC", "Blood Count", 500, 3, "A");
        addSimpleTest(db, "ESR", "ESR", 200, 1, "A");
        addSimpleTest(db, "GLU", "Glucose", 150, 1, "C");
        addPatient(db, 12, "ali raza", "0300-1234567", "canal road", QDate(2024, 3, 5));
        addDoctor(db, 1, "dr amina");
        addInvoice(db, 41, 12, 1, QDate(2024, 3, 5), {{"CBC", 500}, {"ESR", 200}, {"GLU", 150}});
        addInvoice(db, 42, 12, 1, QDate(2024, 3, 6), {{"GLU", 150}});
        // Invoice 42 is cancelled so tests can check the red box and the disabled Report button.
        db.exec("UPDATE Lab SET CNCL=1 WHERE InvNo=42");
        // An invoice whose header is gone (its doctor deleted) and one without tests.
        db.exec("INSERT INTO Lab (InvNo, PID, Did, Dat, EDT, CNCL) VALUES (43, 12, 99, ?, 0, 0)",
                {QDate(2024, 3, 6)});
        // Without the Report right, Command2 cannot be checked as enabled for an uncancelled
        // invoice.
        rs.session.rights[SectLabReports].Report = true;
    }
    template <class T>
    T* child(QWidget& w, const char* name) {
        T* c = w.findChild<T*>(QLatin1String(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    QString label(QWidget& w, const char* name) { return child<QLabel>(w, name)->text(); }
    void select(frmTestRep& w, const QString& code) {
        FlexGrid* grid = child<FlexGrid>(w, "MSR");
        // Row 0 holds the headers and column 2 holds the test code; when several rows match, the
        // last match stays selected.
        for (int r = 1; r < grid->rows(); ++r)
            if (grid->textMatrix(r, 2) == code) grid->setRow(r);
    }
    void click(QWidget& w, const char* button) { child<QAbstractButton>(w, button)->click(); }

    // Built per test from the current parameter; messages keeps each message the window raises so
    // tests can read its title and text.
    ReportSession rs{GetParam()};
    Messages::Recorder messages;
};

TEST_P(TestRepWindow, OpensOnTheHighestInvoiceAndShowsOneOnRequest) {
    frmTestRep w(rs.session);
    // The fixture's highest invoice number is 43, so the window opens on it.
    EXPECT_EQ(child<QLineEdit>(w, "Text1")->text(), "43");

    // The laboratory's "Go to Report" calls the slot by name.
    ASSERT_TRUE(QMetaObject::invokeMethod(&w, "showInvoice", Q_ARG(long long, 41)));
    EXPECT_EQ(child<QLineEdit>(w, "Text1")->text(), "41");
    EXPECT_EQ(label(w, "LbID"), "12");
    EXPECT_EQ(label(w, "LbName"), "ali raza");
    EXPECT_EQ(label(w, "LbD"), "dr amina");
    EXPECT_EQ(label(w, "LbD1"), "05-Mar-2024");
    EXPECT_EQ(label(w, "Label1"), "Reports : 1--Mix,  2--Single Page");
    EXPECT_EQ(label(w, "LbTest"), "Blood Count,  ESR,  Glucose");
    FlexGrid* grid = child<FlexGrid>(w, "MSR");
    // One header row plus invoice 41's three tests.
    ASSERT_EQ(grid->rows(), 4);
    EXPECT_EQ(grid->textMatrix(1, 5), "A");
    EXPECT_TRUE(child<QPushButton>(w, "Command2")->isEnabled());

    // A cancelled invoice turns the box red and disables "Repor&t".
    w.showInvoice(42);
    EXPECT_TRUE(child<QLineEdit>(w, "Text1")->styleSheet().contains("#ff8080"));
    EXPECT_FALSE(child<QPushButton>(w, "Command2")->isEnabled());

    // A number without an invoice keeps the labels and empties the list.
    w.showInvoice(41);
    w.showInvoice(999);
    EXPECT_EQ(label(w, "LbName"), "ali raza");
    EXPECT_EQ(grid->rows(), 1);
    EXPECT_EQ(label(w, "LbTest"), "");

    // An invoice whose doctor row is gone shows its patient, not the one shown before.
    w.showInvoice(43);
    EXPECT_EQ(label(w, "LbID"), "12");
    EXPECT_EQ(label(w, "LbD"), "");
    EXPECT_EQ(label(w, "LbD1"), "06-Mar-2024");

    // A number no invoice can have is said, not read as invoice 0.
    auto* box = child<QLineEdit>(w, "Text1");
    box->setFocus();
    box->selectAll();
    // Twenty digits exceed long long's nineteen-digit range, so the text cannot be an invoice
    // number: one "Report" message appears and the labels keep invoice 43.
    QTest::keyClicks(box, "12345678901234567890");
    QTest::keyClick(box, Qt::Key_Return);
    ASSERT_EQ(messages.records().size(), 1);
    EXPECT_EQ(messages.last().title, "Report");
    EXPECT_EQ(label(w, "LbD1"), "06-Mar-2024");
    messages.clear();

    // Previous and next stop at the ends; the timer learns of a new invoice.
    w.showInvoice(43);
    // At 43, the highest invoice, Next (Command10) stays put; Previous (Command9) moves to 42.
    click(w, "Command10");
    EXPECT_EQ(child<QLineEdit>(w, "Text1")->text(), "43");
    click(w, "Command9");
    EXPECT_EQ(child<QLineEdit>(w, "Text1")->text(), "42");
    addInvoice(rs.db(), 44, 12, 1, QDate(2024, 3, 7), {{"GLU", 150}});
    // The timer slot is called directly rather than waited for; it picks up the newly added
    // invoice 44 as the maximum.
    w.Timer1Timer();
    EXPECT_EQ(w.maxInvoiceNo(), 44);
}

// The test grid's headers read the same on both back ends, and the invoice box and the
// test-names label have their quarter-point sizes.
TEST_P(TestRepWindow, GridHeadersAndFontsAreThoseOfTheDesign) {
    frmTestRep w(rs.session);
    w.showInvoice(41);
    FlexGrid* grid = child<FlexGrid>(w, "MSR");
    QStringList headers;
    // Column 0 is skipped and row 0 holds the headers.
    for (int c = 1; c < grid->cols(); ++c) headers << grid->textMatrix(0, c);
    EXPECT_EQ(headers, QStringList({"LabNo", "Code", "Name", "RTYpe", "POP", "Specimen"}));
    // 21.75 points is 87 quarter points and 11.25 is 45, matching sizes given in quarter points.
    EXPECT_DOUBLE_EQ(child<QLineEdit>(w, "Text1")->font().pointSizeF(), 21.75);
    EXPECT_DOUBLE_EQ(child<QLabel>(w, "LbTest")->font().pointSizeF(), 11.25);
}

TEST_P(TestRepWindow, ShowsAtAnySize) {
    frmTestRep w(rs.session);
    w.showInvoice(41);
    w.resize(1000, 700);
    w.show();
    const QImage shot = w.grab().toImage();
    EXPECT_FALSE(shot.isNull());
    // CLINLAB_SCREENSHOT_DIR keeps the picture for the documentation.
    if (const QString dir = qEnvironmentVariable("CLINLAB_SCREENSHOT_DIR"); !dir.isEmpty())
        shot.save(dir + QStringLiteral("/frmTestRep.png"));
}

TEST_P(TestRepWindow, OptionsAreStoredAtEveryClickAndReadAtLoad) {
    {
        frmTestRep w(rs.session);
        // Each click writes its option at once: Check2 to CombinedResults and Check3 to
        // ExtraInfo's Valu2, with Label1 hidden once both are checked.
        click(w, "Check2");
        click(w, "Check3");
        Settings s(rs.db());
        EXPECT_EQ(s.number(Settings::CombinedResults), 1);
        EXPECT_EQ(s.number(Settings::ExtraInfo, Settings::Field::Valu2), 1);
        EXPECT_TRUE(child<QLabel>(w, "Label1")->isHidden());
    }
    // A fresh window reads the stored options at construction; Check1 was never clicked, so it
    // loads unchecked.
    frmTestRep again(rs.session);
    EXPECT_TRUE(child<QCheckBox>(again, "Check2")->isChecked());
    EXPECT_TRUE(child<QCheckBox>(again, "Check3")->isChecked());
    EXPECT_FALSE(child<QCheckBox>(again, "Check1")->isChecked());
    EXPECT_TRUE(child<QLabel>(again, "Label1")->isHidden());
    click(again, "Check2");
    // Unchecking is stored at once too, as 0.
    EXPECT_EQ(Settings(rs.db()).number(Settings::CombinedResults), 0);
}

TEST_P(TestRepWindow, ReportPrintsTheSelectedTypeOrSaysWhyNot) {
    frmTestRep w(rs.session);
    w.showInvoice(41);
    // With the ESR row selected and no option checked, Command2 opens a single-test "Detailed
    // Report" preview.
    select(w, "ESR");
    click(w, "Command2");
    ReportPreview* single = w.lastPreview();
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->document().caption, "Detailed Report");
    QStringList names;
    for (const Primitive* p : single->document().find(0, "txtDes")) names << p->text;
    EXPECT_EQ(names, QStringList{"P1"});
    EXPECT_EQ(single->document().find(0, "Label13").first()->text, "ESR");
    EXPECT_TRUE(messages.records().isEmpty());

    // An invoice without tests prints nothing and says nothing.
    w.showInvoice(999);
    click(w, "Command2");
    EXPECT_TRUE(messages.records().isEmpty());

    // The combined report needs the invoice's header.
    child<QCheckBox>(w, "Check2")->setChecked(true);
    w.showInvoice(43);
    click(w, "Command2");
    ASSERT_EQ(messages.records().size(), 1);
    EXPECT_EQ(messages.records().first().text, "No record to print.");
    EXPECT_EQ(messages.records().first().title, "No Record.");

    w.showInvoice(41);
    click(w, "Command2");
    // Printing invoice 41 combined opens the combined layout's preview and leaves rows in
    // TestRepMn tagged with this workstation's name.
    ASSERT_NE(contextOf(rs.session).openPreview(kCombinedLayout), nullptr);
    EXPECT_EQ(CountRecords(rs.db(), "TestRepMn", "CompN=?", {rs.session.workstationName()}), 5);
}

TEST_P(TestRepWindow, OpensByNameAndTakesTheLaboratorysInvoice) {
    // The registry creates the window by its registered name; the test deletes it at the end.
    WindowRegistry registry;
    registerTestReportWindows(registry, rs.session);
    QWidget* w = registry.show("frmTestRep");
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(QMetaObject::invokeMethod(w, "showInvoice", Q_ARG(long long, 41)));
    EXPECT_EQ(label(*w, "LbName"), "ali raza");
    delete w;
}

// Opened for every report printed: Close hides it with its refresh stopped and closes the
// preview it opened; shown again it opens on the highest invoice with the options as stored.
TEST_P(TestRepWindow, KeptAfterCloseAndLoadedAfreshWhenShownAgain) {
    // WindowArea supplies both the MDI area and the registry that places windows in it.
    WindowArea shown;
    QMdiArea& area = shown.area;
    WindowRegistry& registry = shown.registry;
    registerTestReportWindows(registry, rs.session);
    auto* w = qobject_cast<frmTestRep*>(registry.show("frmTestRep"));
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    // Focus at first show is kept so the reshown window can be compared against it.
    QWidget* openingFocus = w->focusWidget();
    ASSERT_NE(openingFocus, nullptr);
    EXPECT_TRUE(w->timer()->isActive());
    w->showInvoice(41);
    select(*w, "ESR");
    // Changing an option, printing and bolding the grid give the window state that reloading on
    // the next show must undo.
    click(*w, "Check1");
    click(*w, "Command2");
    QPointer<ReportPreview> preview = w->lastPreview();
    ASSERT_FALSE(preview.isNull());
    QFont bold = child<FlexGrid>(*w, "MSR")->font();
    bold.setBold(true);
    child<FlexGrid>(*w, "MSR")->setFont(bold);

    // WanButton1 closes the window; flushing DeferredDelete runs any pending deleteLater, so the
    // checks below see the window kept only hidden and its preview destroyed.
    click(*w, "WanButton1");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(registry.find("frmTestRep"), w);
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(w->timer()->isActive());
    EXPECT_TRUE(preview.isNull()) << "the preview closes with its window";

    addInvoice(rs.db(), 44, 12, 1, QDate(2024, 3, 7), {{"ESR", 200}});
    // The stored option changes while the window is hidden, so showing it again must reread it.
    Settings(rs.db()).set(Settings::CombinedResults, Settings::Field::Valu1, 1);
    EXPECT_EQ(registry.show("frmTestRep"), w);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->timer()->isActive());
    EXPECT_EQ(child<QLineEdit>(*w, "Text1")->text(), "44");
    EXPECT_EQ(w->maxInvoiceNo(), 44);
    EXPECT_EQ(label(*w, "LbTest"), "ESR");
    EXPECT_FALSE(child<QCheckBox>(*w, "Check1")->isChecked());
    EXPECT_TRUE(child<QCheckBox>(*w, "Check2")->isChecked());
    EXPECT_TRUE(child<QLabel>(*w, "Label1")->isHidden());
    EXPECT_FALSE(child<FlexGrid>(*w, "MSR")->font().bold());
    EXPECT_EQ(w->lastPreview(), nullptr);
    EXPECT_EQ(w->focusWidget(), openingFocus);

    // discardAll drops every registered window and its MDI subwindow.
    registry.discardAll();  // Log Off
    EXPECT_EQ(registry.find("frmTestRep"), nullptr);
    EXPECT_TRUE(area.subWindowList().isEmpty());
}

// One instance of each test per back end from testBackends().
INSTANTIATE_TEST_SUITE_P(Backends, TestRepWindow, ::testing::ValuesIn(testBackends()),
                         BackendParamName());
