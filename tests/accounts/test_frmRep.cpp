/*
 * Drives the accounts window frmRep through its widgets on every backend. The tests cover its
 * opening dates and list, how each criterion filters the grid and titles the printouts, how the
 * search box narrows the test list, and its being kept hidden after Close and reloaded when shown
 * again. SetUp builds invoices and people numbered 1234 and 12345 before each test. Helpers find
 * named children, click buttons, read a grid column and pick combo entries. printed opens the
 * preview of the printout the last click prepared and collects its titles, one detail column and
 * its Section5 sums. Tests end by checking that no message was recorded.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QMdiArea>
#include <QPushButton>
#include <QTest>

#include "accounts/AccountsWindows.h"
#include "accounts/frmRep.h"
#include "reports/ReportContext.h"
#include "reports/ReportPreview.h"
#include "reports/engine/Layouts.h"
#include "tests/fixtures/Builders.h"
#include "tests/fixtures/WindowArea.h"
#include "tests/reports/ReportTestSupport.h"
#include "ui/FlexGrid.h"
#include "ui/Messages.h"
#include "ui/WindowRegistry.h"

namespace {

class AccountsWindowTest : public ::testing::TestWithParam<Dialect::Kind> {
  protected:
    // Doctors, patients and tests numbered 1234 and 12345 (alike in their first four digits);
    // March invoices on the 1st, 15th (cancelled) and 31st, one in April.
    void SetUp() override {
        Database& db = rs.db();
        addSimpleTest(db, "CBC", "Blood Count", 500, 3);
        addSimpleTest(db, "LFT", "Liver Function", 900, 2);
        db.exec(QStringLiteral("UPDATE TMain SET SNO=12345 WHERE CODE='LFT'"));
        db.exec(QStringLiteral("UPDATE TMain SET SNO=1234 WHERE CODE='CBC'"));
        addDoctor(db, 1234, "Dr. Short");
        addDoctor(db, 12345, "Dr. Long");
        addPatient(db, 1234, "Patient Short");
        addPatient(db, 12345, "Patient Long");
        addInvoice(db, 1, 1234, 1234, QDate(2026, 3, 1), {{"CBC", 500, 50}});
        addInvoice(db, 2, 12345, 12345, QDate(2026, 3, 31), {{"CBC", 500, 0}, {"LFT", 900, 100}});
        addInvoice(db, 3, 12345, 1234, QDate(2026, 3, 15), {{"LFT", 900, 0}});
        db.exec(QStringLiteral("UPDATE Lab SET CNCL=1 WHERE InvNo=3"));
        addInvoice(db, 4, 1234, 1234, QDate(2026, 4, 1), {{"CBC", 500, 0}});
    }
    template <class T>
    static T* child(QWidget& w, const char* name) {
        T* c = w.findChild<T*>(QLatin1String(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    static void click(QWidget& w, const char* button) {
        QTest::mouseClick(child<QPushButton>(w, button), Qt::LeftButton);
    }
    // Reads column `col` of MS1 from row 1 onward; row 0 is left out.
    static QStringList gridColumn(QWidget& w, int col) {
        FlexGrid* g = child<FlexGrid>(w, "MS1");
        QStringList out;
        for (int r = 1; r < g->rows(); ++r) out << g->textMatrix(r, col);
        return out;
    }
    // The entry must match exactly. The ASSERT leaves only this helper when the entry is absent.
    static void choose(QWidget& w, const char* combo, const QString& entry) {
        auto* box = child<QComboBox>(w, combo);
        const int i = box->findText(entry);
        ASSERT_GE(i, 0) << entry.toStdString();
        box->setCurrentIndex(i);
    }
    // What a printout shows: its two titles, the texts of one detail column and the footer's
    // sums.
    struct Printed {
        QString period, second;
        QStringList column, sums;
    };
    // Walks every page of the preview. The last Label8 and Label9 texts become the titles, and
    // each occurrence of the control is added in page order. Only Section5's Function controls go
    // into the sums, as "name=text". The preview is closed so the next call opens a new one.
    Printed printed(const QString& layout, const QString& control) {
        Printed p;
        ReportPreview* preview = report::contextOf(rs.session).openPreview(layout);
        EXPECT_NE(preview, nullptr) << layout.toStdString();
        if (!preview) return p;
        const report::RenderedReport& doc = preview->document();
        for (int page = 0; page < doc.pageCount(); ++page) {
            for (const report::Primitive& x : doc.pages[page].items) {
                if (x.control == QLatin1String("Label8")) p.period = x.text;
                if (x.control == QLatin1String("Label9")) p.second = x.text;
                if (x.control == control) p.column << x.text;
                if (x.section == QLatin1String("Section5") &&
                    x.control.startsWith(QLatin1String("Function")))
                    p.sums << x.control + QLatin1Char('=') + x.text;
            }
        }
        preview->close();
        return p;
    }

    ReportSession rs{GetParam()};
    Messages::Recorder messages;
};

TEST_P(AccountsWindowTest, OpensOnTheMonthSoFarAndPrintsIt) {
    WindowRegistry registry;
    registerAccountsWindows(registry, rs.session);
    // The registry builds the window by name, and the unique_ptr deletes it when the test ends.
    std::unique_ptr<QWidget> opened(registry.show(QStringLiteral("frmRep")));
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->windowTitle(), "Report Generation");

    // Given 20 March, the window opens on 1 to 20 March. Invoice 2 on the 31st is therefore
    // outside the list.
    frmRep w(rs.session, QDate(2026, 3, 20));
    EXPECT_EQ(child<QDateEdit>(w, "DT1")->date(), QDate(2026, 3, 1));
    EXPECT_EQ(child<QDateEdit>(w, "DT2")->date(), QDate(2026, 3, 20));
    EXPECT_EQ(child<QComboBox>(w, "Combo1")->currentText(), "1234      Dr. Short");
    // The list as the window opens: a cancelled invoice received nothing; amounts are whole.
    EXPECT_EQ(gridColumn(w, 1), (QStringList{"1", "3"}));
    EXPECT_EQ(gridColumn(w, 3), (QStringList{"Patient Short", "Patient Long"}));
    // 450 is 500 - 50; cancelled invoice 3 shows 0.
    EXPECT_EQ(gridColumn(w, 6), (QStringList{"450", "0"}));

    click(w, "Command2");
    const Printed general = printed("rptGen", "Text1");
    EXPECT_EQ(general.period, "from : 01-Mar-2026    To:20-Mar-2026");
    EXPECT_EQ(general.second, "");
    // The general report leaves cancelled invoice 3 out, so only invoice 1 is printed.
    EXPECT_EQ(general.column, QStringList{"1"});

    click(w, "Command3");
    EXPECT_EQ(printed("rptAcc", "Text1").column, (QStringList{"1", "3"}));
    click(w, "WanButton1");
    const Printed summary = printed("rptAccSM", "Text9");
    EXPECT_EQ(summary.column, (QStringList{"OK", "CANCELED"}));
    // Whole amounts, the cancelled invoice's money included.
    EXPECT_EQ(summary.sums, (QStringList{"Function1=1400", "Function2=50", "Function3=1350"}));
    EXPECT_TRUE(messages.records().isEmpty());
}

// Each case sets the criteria as a user does, then lists and prints the accounts report.
TEST_P(AccountsWindowTest, CriteriaFilterTheListAndTitleThePrintouts) {
    const struct {
        const char* name;
        bool date;
        const char* doctor;   // entry picked in Combo1, or none
        const char* patient;  // Combo2
        const char* test;     // Combo3
        // In the grid, a test filter gives one row per matching test. The accounts report always
        // prints one line per test, so invoice 2 appears twice there without a filter.
        QStringList listed;   // invoices in the grid
        QStringList charged;  // invoice of each line of the accounts report
        const char* period;
        const char* second;
    } cases[] = {
        {"no filter",
         false,
         nullptr,
         nullptr,
         nullptr,
         {"1", "2", "3", "4"},
         {"1", "2", "2", "3", "4"},
         "All Records",
         ""},
        {"doctor only",
         false,
         "12345      Dr. Long",
         nullptr,
         nullptr,
         {"2"},
         {"2", "2"},
         "Doctor : 12345      Dr. Long",
         ""},
        {"month and doctor",
         true,
         "1234      Dr. Short",
         nullptr,
         nullptr,
         {"1", "3"},
         {"1", "3"},
         "from : 01-Mar-2026    To:31-Mar-2026, Doctor : 1234      Dr. Short",
         ""},
        {"patient",
         false,
         nullptr,
         "12345      Patient Long",
         nullptr,
         {"2", "3"},
         {"2", "2", "3"},
         "",
         "Patient Name : 12345      Patient Long"},
        {"test",
         false,
         nullptr,
         nullptr,
         "12345      Liver Function",
         {"2"},
         {"2", "3"},
         "All Records",
         "Test : 12345      Liver Function"},
        {"patient and test",
         false,
         nullptr,
         "1234      Patient Short",
         "1234      Blood Count",
         {"1", "4"},
         {"1", "4"},
         "",
         "Patient Name : 1234      Patient Short, Test : 1234      Blood Count"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        frmRep w(rs.session, QDate(2026, 3, 31));
        child<QCheckBox>(w, "Check1")->setChecked(c.date);
        const struct {
            const char* check;
            const char* combo;
            const char* entry;
        } filters[] = {{"Check2", "Combo1", c.doctor},
                       {"Check3", "Combo2", c.patient},
                       {"Check4", "Combo3", c.test}};
        for (const auto& f : filters) {
            // A combo is enabled only while its check is on. The entry is therefore chosen after
            // the check is set.
            child<QCheckBox>(w, f.check)->setChecked(f.entry != nullptr);
            EXPECT_EQ(child<QComboBox>(w, f.combo)->isEnabled(), f.entry != nullptr);
            if (f.entry) choose(w, f.combo, QString::fromUtf8(f.entry));
        }
        click(w, "Command1");
        // With a test chosen the grid lists each invoice's tests: one row per matching test.
        EXPECT_EQ(gridColumn(w, 1), c.listed);
        click(w, "Command3");
        const Printed acc = printed("rptAcc", "Text1");
        EXPECT_EQ(acc.column, c.charged);
        EXPECT_EQ(acc.period, QString::fromUtf8(c.period));
        EXPECT_EQ(acc.second, QString::fromUtf8(c.second));
    }
    EXPECT_TRUE(messages.records().isEmpty());
}

// The search box stays read-only until the test filter is checked. Typed text narrows the test
// list with case and outer spaces ignored. "%" matches nothing, and empty text brings back both
// entries. The current index is 0 when the list has entries and -1 when it is empty.
TEST_P(AccountsWindowTest, SearchNarrowsTheTestListAndListsTakeNoTyping) {
    frmRep w(rs.session, QDate(2026, 3, 31));
    auto* search = child<QLineEdit>(w, "Text1");
    auto* tests = child<QComboBox>(w, "Combo3");
    EXPECT_TRUE(search->isReadOnly());
    EXPECT_EQ(tests->count(), 2);
    child<QCheckBox>(w, "Check4")->setChecked(true);
    EXPECT_FALSE(search->isReadOnly());

    const struct {
        const char* text;
        QStringList entries;
    } cases[] = {{"liv", {"12345      Liver Function"}},
                 {" blood ", {"1234      Blood Count"}},
                 {"zz", {}},
                 {"%", {}},
                 {"", {"1234      Blood Count", "12345      Liver Function"}}};
    for (const auto& c : cases) {
        // The box is cleared before each case is typed, so cases do not add to one another.
        search->selectAll();
        QTest::keyClick(search, Qt::Key_Backspace);
        QTest::keyClicks(search, QString::fromUtf8(c.text));
        QStringList entries;
        for (int i = 0; i < tests->count(); ++i) entries << tests->itemText(i);
        EXPECT_EQ(entries, c.entries) << c.text;
        EXPECT_EQ(tests->currentIndex(), c.entries.isEmpty() ? -1 : 0) << c.text;
    }

    // A typed letter does not pick an entry by its name; arrows still move through the list.
    QTest::keyClick(tests, Qt::Key_L);
    EXPECT_EQ(tests->currentIndex(), 0);
    QTest::keyClick(tests, Qt::Key_Down);
    EXPECT_EQ(tests->currentIndex(), 1);

    // With the test list empty the test filter matches nothing rather than everything.
    QTest::keyClicks(search, QStringLiteral("zz"));
    // The date filter is off, so only the emptied test filter can narrow the grid.
    child<QCheckBox>(w, "Check1")->setChecked(false);
    click(w, "Command1");
    EXPECT_EQ(gridColumn(w, 1), QStringList{});
}

// Opened many times a day: Close hides it; shown again it opens on the month so far with no
// criterion set and every list read again.
TEST_P(AccountsWindowTest, KeptAfterCloseAndLoadedAfreshWhenShownAgain) {
    WindowArea shown;
    QMdiArea& area = shown.area;
    WindowRegistry& registry = shown.registry;
    registerAccountsWindows(registry, rs.session);
    QWidget* w = registry.show(QStringLiteral("frmRep"));
    ASSERT_NE(w, nullptr);
    // Waiting for activation lets the window's focus widget be set before it is recorded.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    QWidget* openingFocus = w->focusWidget();
    ASSERT_NE(openingFocus, nullptr);
    const QDate today = QDate::currentDate();
    EXPECT_EQ(gridColumn(*w, 1), QStringList{});
    child<QCheckBox>(*w, "Check1")->setChecked(false);
    child<QCheckBox>(*w, "Check3")->setChecked(true);
    child<QCheckBox>(*w, "Check4")->setChecked(true);
    QTest::keyClicks(child<QLineEdit>(*w, "Text1"), "Liv");
    child<QDateEdit>(*w, "DT1")->setDate(QDate(2026, 3, 1));
    // Command5 closes the window. Flushing deferred deletes would remove a window deleted on
    // close, so finding the same pointer shows it was only hidden.
    click(*w, "Command5");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(registry.find(QStringLiteral("frmRep")), w);
    EXPECT_FALSE(w->isVisible());

    // A patient and an invoice dated today are added while the window is hidden. They must appear
    // once it is shown again.
    addPatient(rs.db(), 7, "Patient Seven");
    addInvoice(rs.db(), 5, 7, 1234, today, {{"CBC", 500, 0}});
    EXPECT_EQ(registry.show(QStringLiteral("frmRep")), w);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(child<QDateEdit>(*w, "DT1")->date(), QDate(today.year(), today.month(), 1));
    EXPECT_EQ(child<QDateEdit>(*w, "DT2")->date(), today);
    EXPECT_TRUE(child<QCheckBox>(*w, "Check1")->isChecked());
    EXPECT_TRUE(child<QDateEdit>(*w, "DT1")->isEnabled());
    EXPECT_FALSE(child<QCheckBox>(*w, "Check3")->isChecked());
    EXPECT_FALSE(child<QComboBox>(*w, "Combo2")->isEnabled());
    EXPECT_FALSE(child<QCheckBox>(*w, "Check4")->isChecked());
    EXPECT_EQ(child<QLineEdit>(*w, "Text1")->text(), "");
    EXPECT_TRUE(child<QLineEdit>(*w, "Text1")->isReadOnly());
    EXPECT_EQ(child<QComboBox>(*w, "Combo3")->count(), 2);
    EXPECT_EQ(gridColumn(*w, 1), QStringList{"5"});
    child<QCheckBox>(*w, "Check3")->setChecked(true);
    EXPECT_GE(child<QComboBox>(*w, "Combo2")->findText("Patient Seven", Qt::MatchEndsWith), 0);
    // Focus returns to the widget that had it when the window first opened.
    EXPECT_EQ(w->focusWidget(), openingFocus);

    // discardAll drops the kept window and its sub-window from the area.
    registry.discardAll();  // Log Off
    EXPECT_EQ(registry.find(QStringLiteral("frmRep")), nullptr);
    EXPECT_TRUE(area.subWindowList().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Backends, AccountsWindowTest, ::testing::ValuesIn(testBackends()),
                         BackendParamName());

}  // namespace
