/*
 * Tests the administration day view frmAd against each database backend from testBackends(). The
 * fixture gives the session a separate connection, adds three tests, a doctor and two patients,
 * and fixes the clock through the member now, which the view's clock function reads on every call.
 * Tests change that time and then call Timer1Tick to drive the view. They read back three grids,
 * which are every invoice of the day plus two lists split by the Lab flags, and three total
 * labels. They also check the buttons against a WindowRegistry and a message recorder.
 */
#include <gtest/gtest.h>

#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "core/Session.h"
#include "core/WorklistSignal.h"
#include "dayview/frmAd.h"
#include "lab/ResultStore.h"
#include "tests/fixtures/Builders.h"
#include "tests/fixtures/TestDatabase.h"
#include "ui/FlexGrid.h"
#include "ui/Messages.h"
#include "ui/WindowRegistry.h"

namespace {

const QDate kDay(2026, 12, 12);

// Starts at row 1 to skip the header, so a grid with only its header yields an empty list.
QStringList column(FlexGrid* grid, int col) {
    QStringList out;
    for (int r = 1; r < grid->rows(); ++r) out << grid->textMatrix(r, col);
    return out;
}

class frmAdTest : public ::testing::TestWithParam<Dialect::Kind> {
  protected:
    // home is declared before session, so its path exists when the session is built from it.
    frmAdTest() : tdb(GetParam()), session(Paths::under(home.path()), QStringLiteral("[ ADM ]")) {
        session.setDatabase(tdb.openAnother());
        for (int s = SectReception; s <= SectGeneral; ++s)
            session.rights[s] = {true, true, true, true, true};
        addSimpleTest(db(), QStringLiteral("CBC"), QStringLiteral("COMPLETE BLOOD COUNT"), 500, 3);
        addSimpleTest(db(), QStringLiteral("GLU"), QStringLiteral("GLUCOSE"), 150, 1);
        addSimpleTest(db(), QStringLiteral("URE"), QStringLiteral("URINE ROUTINE"), 200, 1);
        addDoctor(db(), 1, QStringLiteral("DR ONE"));
        addPatient(db(), 1, QStringLiteral("ALI"));
        addPatient(db(), 2, QStringLiteral("SARA"));
        // The lambda passed in open() reads this member on every call, so tests move time just by
        // assigning it.
        now = QDateTime(kDay, QTime(10, 15, 30));
    }
    // w is null until open() runs, and deleting null does nothing.
    ~frmAdTest() override { delete w; }

    Database& db() { return tdb.db(); }

    frmAd* open() {
        // Any earlier window is dropped, so each call builds a fresh view that loads on
        // construction.
        delete w;
        w = new frmAd(session, &registry, [this] { return now; });
        w->show();
        return w;
    }
    FlexGrid* grid(const char* name) { return w->findChild<FlexGrid*>(QString::fromLatin1(name)); }
    // The result is dereferenced, so the name must exist in the window.
    QString label(const char* name) {
        return w->findChild<QLabel*>(QString::fromLatin1(name))->text();
    }
    QPushButton* button(const char* name) {
        return w->findChild<QPushButton*>(QString::fromLatin1(name));
    }
    // Bill, received and balance, in that order, as the checks below read them.
    QStringList totals() { return {label("Label3"), label("Label6"), label("Label7")}; }

    TestDatabase tdb;
    QTemporaryDir home;
    Session session;
    WindowRegistry registry;
    QDateTime now;
    frmAd* w = nullptr;
    Messages::Recorder messages;
};

TEST_P(frmAdTest, DayWithoutInvoicesShowsEmptyGridsAndZeroTotals) {
    // Invoices on the days before and after must not appear.
    addInvoice(db(), 1, 1, 1, kDay.addDays(-1), {{QStringLiteral("GLU"), 150}});
    addInvoice(db(), 2, 2, 1, kDay.addDays(1), {{QStringLiteral("GLU"), 150}});
    open();

    EXPECT_EQ(w->findChild<QDateEdit*>(QStringLiteral("Dt1"))->date(), kDay);
    for (const char* name : {"MSF", "MST1", "MST2"}) {
        EXPECT_EQ(grid(name)->rows(), 1) << name;  // the header row only
        EXPECT_GT(grid(name)->cols(), 1) << name;  // but loaded
    }
    // With data loaded, zero shows as "0"; without the view right the labels keep "0.00" instead.
    EXPECT_EQ(totals(), (QStringList{"0", "0", "0"}));
    EXPECT_EQ(label("Label5_16"), QStringLiteral("12-Dec-2026"));
    EXPECT_TRUE(messages.records().isEmpty());
}

TEST_P(frmAdTest, EachInvoiceIsListedOnceWithItsSpecimensAndCountedOnce) {
    addInvoice(db(), 1, 1, 1, kDay,
               {{QStringLiteral("CBC"), 500, 0, QStringLiteral("Blood")},
                {QStringLiteral("URE"), 200, 0, QStringLiteral("Urine")},
                {QStringLiteral("GLU"), 150, 50, QStringLiteral("Blood")}});
    addInvoice(db(), 2, 2, 1, kDay, {{QStringLiteral("GLU"), 150}});
    // A doctor row that is gone hides neither the invoice nor its money.
    addInvoice(db(), 3, 2, 99, kDay, {{QStringLiteral("URE"), 200, 0, QStringLiteral("Urine")}});
    db().exec(QStringLiteral("UPDATE Lab SET Rec=600, Bal=200 WHERE InvNo=1"));
    db().exec(QStringLiteral("UPDATE Lab SET EDT=1, Result=1 WHERE InvNo=2"));
    open();

    FlexGrid* msf = grid("MSF");
    // The full list runs from the highest invoice number down.
    EXPECT_EQ(column(msf, 1), (QStringList{"3", "2", "1"}));
    EXPECT_EQ(column(msf, 4), (QStringList{"SARA", "SARA", "ALI"}));
    // Doctor 99 has no row, so the name is blank but the invoice stays.
    EXPECT_EQ(column(msf, 6), (QStringList{"", "DR ONE", "DR ONE"}));
    // One total per invoice: invoice 1 is 500 + 200 + 150 = 850.
    EXPECT_EQ(column(msf, 7), (QStringList{"200", "150", "850"}));
    EXPECT_EQ(msf->textMatrix(0, 7), QStringLiteral("Total"));
    auto* dates = qobject_cast<QStyledItemDelegate*>(msf->itemDelegateForColumn(2));
    ASSERT_NE(dates, nullptr);
    EXPECT_EQ(dates->displayText(msf->textMatrix(1, 2), QLocale()), QStringLiteral("12-Dec-2026"));
    // Bill 850 + 150 + 200, received 600 + 150 + 200, balance 200 + 0 + 0: once per invoice.
    EXPECT_EQ(totals(), (QStringList{"1200", "950", "200"}));

    EXPECT_EQ(column(grid("MST1"), 1), (QStringList{"1", "3"}));
    // Specimens are distinct and joined: invoice 1 has Blood twice but shows "Blood, Urine".
    EXPECT_EQ(column(grid("MST1"), 4), (QStringList{"Blood, Urine", "Urine"}));
    // Invoice 2, flagged EDT and Result, moves to MST2 and leaves MST1.
    EXPECT_EQ(column(grid("MST2"), 1), QStringList{"2"});
    EXPECT_EQ(column(grid("MST2"), 3), QStringList{"SARA"});
    EXPECT_EQ(column(grid("MST2"), 4), QStringList{"Blood"});
}

TEST_P(frmAdTest, TotalsAreWholeNumbersOfTheExactSums) {
    for (int inv = 1; inv <= 3; ++inv) addInvoice(db(), inv, 1, 1, kDay, {{QStringLiteral("GLU")}});
    // Every Lab row gets the same fractional amounts in place of the builder's prices.
    db().exec(QStringLiteral("UPDATE Lab SET BillT=10.5, Rec=10.25, Bal=0.25"));
    open();

    // 31.5, 30.75 and 0.75; rounding after each addition would have given 30, 30 and 0.
    EXPECT_EQ(totals(), (QStringList{"32", "31", "1"}));
    // The grid shows the bill unrounded, while only the totals are rounded.
    EXPECT_EQ(column(grid("MSF"), 7), (QStringList{"10.5", "10.5", "10.5"}));
}

TEST_P(frmAdTest, WithoutTheViewRightTheGridsStayEmptyWhileClockAndButtonsWork) {
    addInvoice(db(), 1, 1, 1, kDay, {{QStringLiteral("GLU"), 150}});
    // Both the Administration and the Laboratory view rights are removed.
    session.rights[SectAdministration].View = false;
    session.rights[SectLaboratory].View = false;
    open();
    // A tick with a changed clock and a raised counter still leaves the grids with no columns.
    now = now.addSecs(1);
    WorklistSignal::raise(db());
    w->Timer1Tick();

    for (const char* name : {"MSF", "MST1", "MST2"}) EXPECT_EQ(grid(name)->cols(), 0) << name;
    EXPECT_EQ(totals(), (QStringList{"0.00", "0.00", "0.00"}));
    EXPECT_EQ(label("Label5_17"), QStringLiteral("10:15:31 AM"));
    EXPECT_TRUE(button("WanButton2")->isEnabled());
    // WanButton3 opens frmLabMain, as the button test shows, and is the only button that goes dark
    // here.
    EXPECT_FALSE(button("WanButton3")->isEnabled());
    EXPECT_TRUE(button("WanButton4")->isEnabled());
    EXPECT_TRUE(button("WanButton5")->isEnabled());
}

TEST_P(frmAdTest, ALaboratorySaveReachesTheOpenViewByItsNextTick) {
    addInvoice(db(), 1, 1, 1, kDay, {{QStringLiteral("GLU"), 150}});
    open();
    ASSERT_EQ(column(grid("MST1"), 1), QStringList{"1"});

    // A tick without a change keeps what is on screen.
    grid("MST1")->gridModel()->setCell(1, 3, QStringLiteral("marked"));
    w->Timer1Tick();
    EXPECT_EQ(grid("MST1")->textMatrix(1, 3), QStringLiteral("marked"));

    // The laboratory on another workstation saves the invoice; reception saves a new one.
    auto lab = tdb.openAnother();
    // Finalising on another connection moves invoice 1 from MST1 to MST2 once the view reloads.
    ResultStore(*lab).finalise(1, QStringLiteral("done"));
    addInvoice(*lab, 2, 2, 1, kDay, {{QStringLiteral("GLU"), 150}});
    // The counter is what the tick compares; without raising it the view keeps its old rows.
    WorklistSignal::raise(*lab);
    w->Timer1Tick();

    EXPECT_EQ(column(grid("MST1"), 1), QStringList{"2"});
    EXPECT_EQ(column(grid("MST2"), 1), QStringList{"1"});
    EXPECT_EQ(column(grid("MSF"), 1), (QStringList{"2", "1"}));
    EXPECT_EQ(totals()[0], QStringLiteral("300"));
    // The counter is left as it is for the other windows that follow it.
    EXPECT_EQ(WorklistSignal::read(db()), WorklistSignal::read(*lab));
    EXPECT_GT(WorklistSignal::read(db()), 0);
    // The timer keeps its one-second interval after a reload.
    EXPECT_EQ(w->timer()->interval(), 1000);
    EXPECT_TRUE(w->timer()->isActive());
}

TEST_P(frmAdTest, ALoadThatFailedIsTriedAgainAtTheNextTick) {
    addInvoice(db(), 1, 1, 1, kDay, {{QStringLiteral("GLU"), 150}});
    open();
    // The specimens cannot be read for a moment while another invoice is saved.
    db().exec(QStringLiteral("ALTER TABLE TestSpecimen RENAME TO TestSpecimenAway"));
    addInvoice(db(), 2, 2, 1, kDay, {});
    WorklistSignal::raise(db());
    w->Timer1Tick();
    EXPECT_EQ(grid("MST1")->rows(), 1);
    EXPECT_EQ(column(grid("MSF"), 1), (QStringList{"2", "1"}));

    // Back again: the next tick loads, although the counter has not moved since.
    db().exec(QStringLiteral("ALTER TABLE TestSpecimenAway RENAME TO TestSpecimen"));
    // The failed load is remembered, so this tick reloads without a new raise.
    w->Timer1Tick();
    EXPECT_EQ(column(grid("MST1"), 1), (QStringList{"1", "2"}));
    EXPECT_TRUE(messages.records().isEmpty());
}

TEST_P(frmAdTest, FollowsAChosenDateAndTodayAcrossMidnight) {
    addInvoice(db(), 1, 1, 1, kDay.addDays(-1), {{QStringLiteral("GLU"), 150}});
    addInvoice(db(), 2, 2, 1, kDay, {{QStringLiteral("CBC"), 500}});
    addInvoice(db(), 3, 1, 1, kDay.addDays(1), {{QStringLiteral("URE"), 200}});
    open();
    auto* dt1 = w->findChild<QDateEdit*>(QStringLiteral("Dt1"));

    // Changing the date reloads at once, with no tick needed.
    dt1->setDate(kDay.addDays(-1));
    EXPECT_EQ(column(grid("MSF"), 1), QStringList{"1"});
    EXPECT_EQ(totals()[0], QStringLiteral("150"));

    // A chosen earlier day stays on screen after midnight ...
    now = QDateTime(kDay.addDays(1), QTime(0, 0, 1));
    w->Timer1Tick();
    EXPECT_EQ(dt1->date(), kDay.addDays(-1));
    // The date label follows the clock even when the chosen date stays.
    EXPECT_EQ(label("Label5_16"), QStringLiteral("13-Dec-2026"));

    // ... while a view left on today moves on to the new day.
    dt1->setDate(kDay.addDays(1));
    EXPECT_EQ(column(grid("MSF"), 1), QStringList{"3"});
    now = QDateTime(kDay.addDays(2), QTime(0, 0, 1));
    w->Timer1Tick();
    // It follows to kDay plus two, which has no invoices, so the grid and totals empty.
    EXPECT_EQ(dt1->date(), kDay.addDays(2));
    EXPECT_EQ(grid("MSF")->rows(), 1);
    EXPECT_EQ(totals()[0], QStringLiteral("0"));
}

TEST_P(frmAdTest, ButtonsOpenTheirWindowsByName) {
    QStringList opened;
    // The factories log each open; name points at a string literal, so the capture stays valid.
    for (const char* name : {"frmRec", "frmLabMain"})
        registry.registerWindow(QString::fromLatin1(name), [&opened, name] {
            opened << QString::fromLatin1(name);
            return new QWidget;
        });
    open();
    QTest::mouseClick(button("WanButton2"), Qt::LeftButton);
    QTest::mouseClick(button("WanButton3"), Qt::LeftButton);
    EXPECT_EQ(opened, (QStringList{"frmRec", "frmLabMain"}));
    EXPECT_TRUE(messages.records().isEmpty());

    // No accounts window registered: said in words, nothing opens.
    QTest::mouseClick(button("WanButton4"), Qt::LeftButton);
    ASSERT_EQ(messages.records().size(), 1);
    EXPECT_EQ(messages.last().text,
              QStringLiteral("This part of the program is not available yet."));
    // The widgets made by the factories are looked up by name and deleted here.
    for (const char* name : {"frmRec", "frmLabMain"})
        delete registry.find(QString::fromLatin1(name));
}

// Each test runs once per backend, named by BackendParamName.
INSTANTIATE_TEST_SUITE_P(Backends, frmAdTest, ::testing::ValuesIn(testBackends()),
                         BackendParamName());

}  // namespace
