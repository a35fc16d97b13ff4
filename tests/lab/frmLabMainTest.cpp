/*
 * Drives the laboratory results window frmLabMain through its widgets and checks both what it
 * shows and the rows it writes, once for each database backend that testBackends() yields. Each
 * test seeds invoices with addInvoice, opens the window through the fixture, then types and clicks
 * with QTest as a user would. It reads the outcome back through SQL, LookupValue and the window's
 * grids. A Messages::Recorder keeps the message boxes the window raises and supplies scripted
 * answers, so its records show which actions warned or asked. Some tests open further connections
 * to the same database to act as other workstations or reception, and call Timer1Tick directly
 * instead of waiting for the timer.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include "audit/AuditTrail.h"
#include "audit/Verification.h"
#include "core/Session.h"
#include "core/WorklistSignal.h"
#include "db/Helpers.h"
#include "lab/LabAudit.h"
#include "lab/LabWindows.h"
#include "lab/ResultStore.h"
#include "lab/frmHistory.h"
#include "lab/frmLabMain.h"
#include "ranges/RangeStore.h"
#include "reception/InvoiceStore.h"
#include "reports/ReportContext.h"
#include "reports/ReportPreview.h"
#include "reports/engine/PagePainter.h"
#include "tests/fixtures/Builders.h"
#include "tests/fixtures/TestDatabase.h"
#include "tests/lab/LabFixture.h"
#include "ui/FlexGrid.h"
#include "ui/Messages.h"
#include "ui/WindowRegistry.h"

/// Stands in for the test report window: records the invoice it was asked to show.
class FakeTestReport : public QWidget {
    Q_OBJECT
  public:
    // Zero until showInvoice is called; GoToReportHandsTheInvoiceToTheReportWindow expects it to
    // hold invoice 1 after Command3 is clicked.
    long long shown = 0;
  public Q_SLOTS:
    void showInvoice(long long invNo) { shown = invNo; }
};

namespace {

// One fixed day shared by every seeded invoice, so the date label can be compared with a constant
// string.
const QDate kDay(2026, 12, 12);

// Returns a raw pointer that the caller must own; the fixture and EveryOpenWorklistFollowsASave
// wrap it in a unique_ptr. Every right in both sections starts granted, and tests that need fewer
// overwrite the entries before calling open(), which builds a new window.
Session* newSession(const QTemporaryDir& home, std::unique_ptr<Database> db, const QString& ws) {
    auto* s = new Session(Paths::under(home.path()), ws);
    s->setDatabase(std::move(db));
    s->rights[SectLaboratory] = {true, true, true, true, true};
    s->rights[SectLabReports] = {true, true, true, true, true};
    return s;
}

// Starts at row 1, skipping the header row, so a grid holding only its header yields an empty
// list, as after a Save empties the pending list.
QStringList column(FlexGrid* grid, int col) {
    QStringList out;
    for (int r = 1; r < grid->rows(); ++r) out << grid->textMatrix(r, col);
    return out;
}

// Parameterised by backend, so every TEST_P below runs once per Dialect::Kind given at the
// instantiation at the end of the file.
class frmLabMainTest : public ::testing::TestWithParam<Dialect::Kind> {
  protected:
    // home is declared after tdb and before session, so the temporary directory already exists
    // when the session is rooted in it here.
    frmLabMainTest() : tdb(GetParam()) {
        // The window gets its own connection, while db() is the fixture's connection to the same
        // data. The tests' direct writes reach the window only through the database.
        session.reset(newSession(home, tdb.openAnother(), QStringLiteral("[ LAB1 ]")));
        addLabCatalogue(db());
    }
    // Runs before any member is destroyed, so the window goes away while its session, registry and
    // the message recorder still exist.
    ~frmLabMainTest() override { delete w; }

    Database& db() { return tdb.db(); }

    // Deleting the previous window first lets a test change rights or data and reopen to get a
    // fresh load. Waiting for activation lets the focus and key assertions rely on the window
    // having the keyboard.
    frmLabMain* open() {
        delete w;
        w = new frmLabMain(*session, &registry);
        w->show();
        w->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(w));
        return w;
    }
    // A missing name is recorded as a failure carrying the name, but EXPECT_NE does not stop the
    // test and nullptr is returned.
    template <class T = QWidget>
    T* child(const char* name) {
        T* c = w->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    QLineEdit* box(const char* name) { return child<QLineEdit>(name); }
    FlexGrid* grid(const char* name) { return child<FlexGrid>(name); }
    QString label(const char* name) { return child<QLabel>(name)->text(); }
    void click(const char* name) { QTest::mouseClick(child<QPushButton>(name), Qt::LeftButton); }
    // Clears the box with select-all and Backspace, then types key by key, so the box's own input
    // limits act as they would for a user. For example, 250 characters end as 200 in the note box.
    // An empty text only clears the box.
    void type(const char* name, const QString& text) {
        QLineEdit* b = box(name);
        b->setFocus();
        b->selectAll();
        QTest::keyClick(b, Qt::Key_Backspace);
        for (const QChar ch : text) {
            // toLatin1 can only carry ASCII here; any other character is sent as text on an
            // unknown key.
            if (ch.unicode() < 128)
                QTest::keyClick(b, ch.toLatin1());
            else  // as a keyboard layout or input method delivers it
                QTest::sendKeyEvent(QTest::Click, b, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        }
    }
    void key(const char* name, Qt::Key k) { QTest::keyClick(box(name), k); }
    // A NULL Result reads as an empty string through toString().
    QString result(long long invNo, const QString& code, int dsno) {
        return db()
            .scalar(QStringLiteral("SELECT Result FROM LabTest WHERE Invno=? AND Code=? "
                                   "AND DSNO=?"),
                    {invNo, code, dsno})
            .toString();
    }
    // Reads one column of the invoice's Lab row, looked up by InvNo.
    QVariant labField(long long invNo, const char* field) {
        return LookupValue(db(), QStringLiteral("Lab"), QString::fromLatin1(field),
                           QStringLiteral("InvNo=?"), {invNo});
    }

    TestDatabase tdb;
    QTemporaryDir home;
    std::unique_ptr<Session> session;
    WindowRegistry registry;
    // Owned by the fixture; replaced by open() and deleted in the destructor.
    frmLabMain* w = nullptr;
    // Declared last and so destroyed first, after the destructor has already deleted the window.
    Messages::Recorder messages;
};

// Invoices 3 and 4 have no tests and are expected to be deleted when the window opens. That leaves
// two rows, with invoice 2 the highest and so shown, and maxInvoiceNo counting only the remaining
// ones.
TEST_P(frmLabMainTest, OpeningRemovesEmptyInvoicesAndShowsTheLastRemaining) {
    addInvoice(db(), 1, 1, 1, kDay, {{QStringLiteral("CBC")}, {QStringLiteral("GLU")}});
    addInvoice(db(), 2, 2, 1, kDay, {{QStringLiteral("GLU")}});
    addInvoice(db(), 3, 3, 1, kDay, {});
    addInvoice(db(), 4, 1, 1, kDay, {});
    // Puts invoice 1 on the second list (MST2) and leaves invoice 2 on the first (MST1), as the
    // column checks below expect.
    db().exec(QStringLiteral("UPDATE Lab SET EDT=1 WHERE InvNo=1"));
    open();

    EXPECT_EQ(db().scalar(QStringLiteral("SELECT count(*) FROM Lab")).toInt(), 2);
    EXPECT_EQ(box("Text1")->text(), QStringLiteral("2"));
    EXPECT_EQ(label("LbID"), QStringLiteral("2"));
    EXPECT_EQ(label("LbName"), QStringLiteral("SARA"));
    EXPECT_EQ(label("LbD"), QStringLiteral("DR ONE"));
    EXPECT_EQ(label("LbD1"), QStringLiteral("12-Dec-2026"));
    EXPECT_EQ(column(grid("MSTM"), 2), QStringList{QStringLiteral("GLU")});
    EXPECT_EQ(column(grid("MST1"), 1), QStringList{QStringLiteral("2")});
    EXPECT_EQ(column(grid("MST2"), 1), QStringList{QStringLiteral("1")});
    EXPECT_EQ(w->maxInvoiceNo(), 2);
    EXPECT_TRUE(messages.records().isEmpty());
}

// The cancelled invoice is the last one and so is shown at opening. Command9 steps back to invoice
// 1, which must restore the normal colour and re-enable result entry and Save.
TEST_P(frmLabMainTest, CancelledInvoiceIsColouredAndTakesNoResults) {
    addInvoice(db(), 1, 1, 1, kDay, {{QStringLiteral("GLU")}});
    addInvoice(db(), 2, 2, 1, kDay, {{QStringLiteral("GLU")}});
    db().exec(QStringLiteral("UPDATE Lab SET CNCL=1 WHERE InvNo=2"));
    open();

    EXPECT_TRUE(w->invoiceCancelled());
    EXPECT_TRUE(box("Text1")->styleSheet().contains(QStringLiteral("#FF8080")));
    EXPECT_FALSE(box("Text2")->isEnabled());
    EXPECT_FALSE(child("Command1")->isEnabled());

    click("Command9");
    EXPECT_EQ(w->shownInvoice(), 1);
    EXPECT_TRUE(box("Text1")->styleSheet().contains(QStringLiteral("#FFFFC0")));
    EXPECT_TRUE(box("Text2")->isEnabled());
    EXPECT_TRUE(child("Command1")->isEnabled());
}

// CBC has three parameter lines here, so MSTL holds a header plus three rows, and NULL results are
// shown as "0" in column 9.
TEST_P(frmLabMainTest, ResultsAreTypedParameterAfterParameter) {
    addInvoice(db(), 1, 1, 1, kDay, {{QStringLiteral("CBC")}});
    addInvoice(db(), 2, 2, 1, kDay, {{QStringLiteral("CBC")}});
    db().exec(QStringLiteral("UPDATE LabTest SET Result=NULL"));
    open();
    type("Text1", QStringLiteral("1"));
    // Enter in the invoice box loads that invoice and moves focus to the result box.
    key("Text1", Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), box("Text2"));
    FlexGrid* mstl = grid("MSTL");
    ASSERT_EQ(mstl->rows(), 4);
    EXPECT_EQ(column(mstl, 9), (QStringList{"0", "0", "0"}));
    EXPECT_EQ(box("Text2")->text(), QStringLiteral("0"));

    // A change made elsewhere stays off screen: the grid is not reloaded by a save.
    db().exec(QStringLiteral("UPDATE LabTest SET Result='x' WHERE Invno=1 AND DSNO=3"));
    // Mixes an apostrophe, spaces and characters outside ASCII, so storage and display must keep
    // the text unchanged.
    const QString typed = QStringLiteral("O'Neil 5 \u00b5g/\u2113 \u0645\u062b\u0628\u062a");
    type("Text2", typed);
    key("Text2", Qt::Key_Return);
    EXPECT_EQ(result(1, QStringLiteral("CBC"), 1), typed);
    // The row changed behind the window's back is excluded, so exactly one stored result, the
    // typed one, must exist.
    EXPECT_EQ(db().scalar(QStringLiteral("SELECT count(*) FROM LabTest WHERE Result IS NOT NULL "
                                         "AND Result<>'x'"))
                  .toInt(),
              1);
    // Storing a result marks only its own invoice's Lab row; invoice 2 stays at 0.
    EXPECT_EQ(labField(1, "Result").toInt(), 1);
    EXPECT_EQ(labField(2, "Result").toInt(), 0);
    EXPECT_EQ(mstl->textMatrix(1, 9), typed);
    EXPECT_EQ(mstl->textMatrix(3, 9), QStringLiteral("0"));
    EXPECT_EQ(QApplication::focusWidget(), box("Text2"));

    // Down to a line without a result: Enter stores its 0.
    key("Text2", Qt::Key_Down);
    // The result box follows the selected row and selects its text, so typing replaces the "0"
    // rather than appending to it.
    EXPECT_EQ(mstl->row(), 2);
    EXPECT_EQ(box("Text2")->text(), QStringLiteral("0"));
    EXPECT_EQ(box("Text2")->selectedText(), QStringLiteral("0"));
    key("Text2", Qt::Key_Return);
    EXPECT_EQ(result(1, QStringLiteral("CBC"), 2), QStringLiteral("0"));

    // The last line goes no further; nor does the first.
    key("Text2", Qt::Key_Down);
    key("Text2", Qt::Key_Down);
    // From row 2, two Down keys stop at the last row 3; the three Up keys below likewise stop at
    // row 1.
    EXPECT_EQ(mstl->row(), 3);
    for (int i = 0; i < 3; ++i) key("Text2", Qt::Key_Up);
    EXPECT_EQ(mstl->row(), 1);
    EXPECT_EQ(box("Text2")->text(), typed);
    EXPECT_EQ(QApplication::focusWidget(), box("Text2"));

    // An empty result is stored as typed and still marks the invoice.
    type("Text1", QStringLiteral("2"));
    key("Text1", Qt::Key_Return);
    type("Text2", QString());
    key("Text2", Qt::Key_Return);
    EXPECT_EQ(result(2, QStringLiteral("CBC"), 1), QString());
    EXPECT_EQ(labField(2, "Result").toInt(), 1);
    EXPECT_TRUE(messages.records().isEmpty());
}

// Glucose with a range for anyone; the flag and range are frozen onto the line as it is stored.
TEST_P(frmLabMainTest, ResultsAreFlaggedAgainstTheRangeAndImplausibleOnesAsked) {
    // Limits used below: normal 70 to 99, critical 50 and 400, plausible 5 to 2000.
    Ranges::RangeRow glucose;
    glucose.code = QStringLiteral("GLU");
    glucose.hsno = 1;
    glucose.dsno = 1;
    glucose.low = 70;
    glucose.high = 99;
    glucose.criticalLow = 50;
    glucose.criticalHigh = 400;
    glucose.plausibleLow = 5;
    glucose.plausibleHigh = 2000;
    ASSERT_EQ(RangeStore(db()).save(glucose), QString());
    addInvoice(db(), 1, 1, 1, kDay, {{QStringLiteral("GLU")}});
    addInvoice(db(), 2, 2, 1, kDay, {{QStringLiteral("GLU")}});
    // Gives invoice 2's patient an age that is not a number, for the age note checked at the end
    // of this test.
    db().exec(QStringLiteral("UPDATE Patient SET Age='about forty' WHERE PID=2"));
    open();
    type("Text1", QStringLiteral("1"));
    key("Text1", Qt::Key_Return);
    // Invoice 1's patient has a readable age, so the note stays hidden.
    EXPECT_FALSE(child<QLabel>("LbAgeNote")->isVisible());
    FlexGrid* mstl = grid("MSTL");
    // The query reads the first LabTest row of invoice 1; GLU has a single parameter line here.
    auto frozen = [&](const char* column) {
        return db()
            .scalar(
                QStringLiteral("SELECT %1 FROM LabTest WHERE Invno=1").arg(QLatin1String(column)))
            .toString();
    };

    type("Text2", QStringLiteral("99"));  // on the high limit: not H
    key("Text2", Qt::Key_Return);
    EXPECT_EQ(frozen("Flag"), QString());
    EXPECT_EQ(frozen("RangeUsed"), QStringLiteral("70 - 99"));
    type("Text2", QStringLiteral("450"));
    key("Text2", Qt::Key_Return);
    // 450 is above the critical high of 400, so the flag is HH rather than H.
    EXPECT_EQ(frozen("Flag"), QStringLiteral("HH"));
    EXPECT_EQ(mstl->textMatrix(1, 10), QStringLiteral("HH"));
    // Model row 0 is grid row 1 because the header row sits outside the model; the result cell is
    // painted red.
    EXPECT_EQ(mstl->gridModel()->index(0, 9).data(Qt::ForegroundRole).value<QColor>(),
              QColor(Qt::red));
    // After a tick, the pending list colours invoice 1 red because of its HH line, and leaves
    // invoice 2 with no foreground set.
    w->Timer1Tick();
    EXPECT_EQ(grid("MST1")->gridModel()->index(0, 1).data(Qt::ForegroundRole).value<QColor>(),
              QColor(Qt::red));
    EXPECT_FALSE(grid("MST1")->gridModel()->index(1, 1).data(Qt::ForegroundRole).isValid());
    EXPECT_TRUE(messages.records().isEmpty());

    // Outside the plausible limits: No (preselected) stores nothing, Yes stores it.
    type("Text2", QStringLiteral("5000"));
    key("Text2", Qt::Key_Return);
    EXPECT_TRUE(messages.saw(QStringLiteral(
        "The result 5000 is outside the plausible limits of this parameter (5 to 2000): it is "
        "most likely a typing or sample error.\n\nDo you want to store it?")));
    EXPECT_EQ(result(1, QStringLiteral("GLU"), 1), QStringLiteral("450"));
    messages.answerNext(true);
    key("Text2", Qt::Key_Return);
    EXPECT_EQ(result(1, QStringLiteral("GLU"), 1), QStringLiteral("5000"));

    // A later change of the catalogue's range leaves the stored line as it was released.
    glucose.high = 140;
    glucose.rangeText = QStringLiteral("70 - 140");
    // Saving the range anew must not touch the values copied onto the line when its result was
    // stored.
    ASSERT_EQ(RangeStore(db()).save(glucose), QString());
    EXPECT_EQ(frozen("RangeUsed"), QStringLiteral("70 - 99"));
    EXPECT_EQ(frozen("Flag"), QStringLiteral("HH"));

    // An age that cannot be read is said on the screen.
    type("Text1", QStringLiteral("2"));
    key("Text1", Qt::Key_Return);
    EXPECT_TRUE(child<QLabel>("LbAgeNote")->isVisible());
    EXPECT_EQ(label("LbAgeNote"), QStringLiteral("Age \"about forty\" cannot be read: only "
                                                 "ranges without an age limit apply."));
}

// addInvoice gives invoice 1 no Lab note of its own here; a note of only blanks is saved as "..."
// and written back into the box.
TEST_P(frmLabMainTest, SaveWithEmptyNoteFinalisesTheInvoice) {
    addInvoice(db(), 1, 1, 1, kDay, {{QStringLiteral("GLU")}});
    open();
    EXPECT_EQ(column(grid("MST1"), 1), QStringList{QStringLiteral("1")});
    type("Text3", QStringLiteral("   "));
    click("Command1");
    EXPECT_EQ(labField(1, "Note").toString(), QStringLiteral("..."));
    EXPECT_EQ(labField(1, "EDT").toInt(), 1);
    EXPECT_EQ(box("Text3")->text(), QStringLiteral("..."));
    // Save sets EDT to 1, which moves the invoice from the pending list to the second list.
    EXPECT_EQ(column(grid("MST1"), 1), QStringList());
    EXPECT_EQ(column(grid("MST2"), 1), QStringList{QStringLiteral("1")});

    // Quotes, a dash outside ASCII and an apostrophe must survive the write, and saving again
    // raises no message.
    const QString note = QStringLiteral("Haemolysed \"sample\" \u2014 repeat d'abord");
    type("Text3", note);
    click("Command1");
    EXPECT_EQ(labField(1, "Note").toString(), note);
    EXPECT_TRUE(messages.records().isEmpty());
}

TEST_P(frmLabMainTest, PreviousAndNextStopAtTheEnds) {
    addInvoice(db(), 1, 1, 1, kDay, {{QStringLiteral("GLU")}});
    addInvoice(db(), 2, 2, 1, kDay, {{QStringLiteral("CBC")}});
    open();
    // Command10 on the last invoice stays on 2; two clicks of Command9 from 2 stop at 1.
    click("Command10");
    EXPECT_EQ(box("Text1")->text(), QStringLiteral("2"));
    click("Command9");
    click("Command9");
    EXPECT_EQ(box("Text1")->text(), QStringLiteral("1"));
    EXPECT_EQ(label("LbName"), QStringLiteral("ALI"));

    // Digits only in the invoice box; a number without an invoice shows nobody's patient.
    box("Text1")->setFocus();
    box("Text1")->selectAll();
    // Typed without the helper so that each character reaches the box's input check; the letter
    // and minus are dropped.
    QTest::keyClicks(box("Text1"), QStringLiteral("9a-9"));
    EXPECT_EQ(box("Text1")->text(), QStringLiteral("99"));
    key("Text1", Qt::Key_Return);
    // Invoice 99 does not exist: the patient labels are blank, the test grid keeps only its header
    // and Save is disabled.
    EXPECT_EQ(label("LbName"), QString());
    EXPECT_EQ(grid("MSTM")->rows(), 1);
    EXPECT_FALSE(child("Command1")->isEnabled());
}

TEST_P(frmLabMainTest, RightsEnableTheControls) {
    addInvoice(db(), 1, 1, 1, kDay, {{QStringLiteral("GLU")}});
    struct Case {
        bool edit, save, report;
        bool text2, command1, command3, command9;
    };
    // Text2 is enabled only when both save and edit are granted (cases one to three), and Command1
    // follows save alone.
    const Case cases[] = {
        {true, true, true, true, true, true, true},
        {false, true, false, false, true, false, false},
        {true, false, true, false, false, true, true},
        {false, false, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        // In this tuple the second flag is the save right and the third is the edit right; the
        // report flag is fifth in the Lab Reports section.
        session->rights[SectLaboratory] = {true, c.save, c.edit, false, false};
        session->rights[SectLabReports] = {true, false, false, false, c.report};
        // Rights are read when the window is built, so each case needs a new window.
        open();
        EXPECT_EQ(box("Text2")->isEnabled(), c.text2);
        EXPECT_EQ(child("Command1")->isEnabled(), c.command1);
        EXPECT_EQ(child("Command3")->isEnabled(), c.command3);
        EXPECT_EQ(child("Command9")->isEnabled(), c.command9);
        // Command10 must be enabled exactly when Command9 is.
        EXPECT_EQ(child("Command10")->isEnabled(), c.command9);
    }
}

TEST_P(frmLabMainTest, RefusedWritesSaySoAndChangeNothing) {
    addInvoice(db(), 1, 1, 1, kDay, {{QStringLiteral("CBC")}});
    open();
    // Only updates of Lab are refused, yet the LabTest line must also keep its "." below. A failed
    // Lab update therefore leaves no result stored either.
    refuseUpdates(db(), QStringLiteral("Lab"), QStringLiteral("disk is read only"));
    type("Text2", QStringLiteral("14"));
    key("Text2", Qt::Key_Return);

    ASSERT_EQ(messages.records().size(), 1);
    EXPECT_EQ(messages.last().title, QStringLiteral("Result"));
    EXPECT_TRUE(messages.last().text.contains(QStringLiteral("disk is read only")));
    EXPECT_EQ(messages.last().icon, Messages::Icon::Critical);
    EXPECT_EQ(result(1, QStringLiteral("CBC"), 1), QStringLiteral("."));
    EXPECT_EQ(grid("MSTL")->textMatrix(1, 9), QStringLiteral("."));
    EXPECT_EQ(labField(1, "Result").toInt(), 0);

    // Save too: the invoice stays pending with its note, and no list is told otherwise.
    const long long counter = WorklistSignal::read(db());
    type("Text3", QStringLiteral("checked"));
    click("Command1");
    ASSERT_EQ(messages.records().size(), 2);
    EXPECT_EQ(messages.last().title, QStringLiteral("Save"));
    EXPECT_TRUE(messages.last().text.startsWith(QStringLiteral("Record not saved: ")));
    EXPECT_TRUE(messages.last().text.contains(QStringLiteral("disk is read only")));
    EXPECT_EQ(labField(1, "EDT").toInt(), 0);
    EXPECT_EQ(labField(1, "Note").toString(), QStringLiteral(".."));
    EXPECT_EQ(WorklistSignal::read(db()), counter);
}

TEST_P(frmLabMainTest, GoToReportHandsTheInvoiceToTheReportWindow) {
    addInvoice(db(), 1, 1, 1, kDay, {{QStringLiteral("GLU")}});
    open();
    // With no factory registered under frmTestRep the click must do nothing and raise no message.
    click("Command3");  // no report window yet: nothing opens, nothing breaks
    FakeTestReport* report = nullptr;
    // The factory stores the created window in report so the test can inspect it and then delete
    // it itself.
    registry.registerWindow(QStringLiteral("frmTestRep"),
                            [&report] { return report = new FakeTestReport; });
    click("Command3");
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->shown, 1);
    delete report;
}

TEST_P(frmLabMainTest, DoubleClickTogglesBold) {
    addInvoice(db(), 1, 1, 1, kDay, {{QStringLiteral("GLU")}});
    open();
    // The double-click signal is emitted directly instead of clicking, so the cell geometry does
    // not matter; two emissions must bring the font back.
    for (const char* name : {"MST1", "MST2", "MSTL"}) {
        FlexGrid* g = grid(name);
        const bool before = g->font().bold();
        Q_EMIT g->cellDoubleClicked(1, 1);
        EXPECT_NE(g->font().bold(), before) << name;
        Q_EMIT g->cellDoubleClicked(1, 1);
        EXPECT_EQ(g->font().bold(), before) << name;
    }
}

// Two workstations with two laboratory windows each: a Save on one reaches all four lists by
// their next tick, and so does a new invoice from reception.
TEST_P(frmLabMainTest, EveryOpenWorklistFollowsASave) {
    addInvoice(db(), 1, 1, 1, kDay, {{QStringLiteral("GLU")}});
    addInvoice(db(), 2, 2, 1, kDay, {{QStringLiteral("CBC")}});
    // The second session has its own workstation name and its own connection, as another machine
    // would.
    std::unique_ptr<Session> other(newSession(home, tdb.openAnother(), QStringLiteral("[ LAB2 ]")));
    std::vector<std::unique_ptr<frmLabMain>> windows;
    for (Session* s : {session.get(), session.get(), other.get(), other.get()})
        windows.push_back(std::make_unique<frmLabMain>(*s));
    auto lists = [](frmLabMain* win) {
        return std::pair{column(win->findChild<FlexGrid*>(QStringLiteral("MST1")), 1),
                         column(win->findChild<FlexGrid*>(QStringLiteral("MST2")), 1)};
    };
    for (auto& win : windows)
        EXPECT_EQ(lists(win.get()), std::pair(QStringList{"1", "2"}, QStringList()));

    // Window 3 belongs to the second session, so the Save below is made on the other workstation
    // than windows 0 and 1.
    windows[3]->ShowLabInvoice(1);
    EXPECT_EQ(windows[3]->findChild<QLineEdit*>(QStringLiteral("Text1"))->text(), "1");
    QTest::mouseClick(windows[3]->findChild<QPushButton*>(QStringLiteral("Command1")),
                      Qt::LeftButton);
    // One tick per window is enough: each sees the counter raised by the Save and reloads both
    // lists.
    for (auto& win : windows) win->Timer1Tick();
    for (auto& win : windows)
        EXPECT_EQ(lists(win.get()), std::pair(QStringList{"2"}, QStringList{"1"}));

    // Another save, after every window has seen the first one.
    windows[0]->ShowLabInvoice(2);
    QTest::mouseClick(windows[0]->findChild<QPushButton*>(QStringLiteral("Command1")),
                      Qt::LeftButton);
    for (auto& win : windows) win->Timer1Tick();
    for (auto& win : windows)
        EXPECT_EQ(lists(win.get()), std::pair(QStringList(), QStringList{"1", "2"}));

    // A new invoice saved at reception joins every pending list.
    std::unique_ptr<Database> receptionDb = tdb.openAnother();
    // Reception works on its own connection and workstation name, so the only link to the lab
    // windows is the shared database.
    InvoiceStore reception(*receptionDb, QStringLiteral("[ REC ]"));
    reception.clearStaging(3);
    reception.addTest(QStringLiteral("GLU"), 3, {150, 0, 150, QStringLiteral("Blood")});
    InvoiceInput in;
    in.pid = 3;
    in.did = 1;
    in.name = QStringLiteral("ALI");
    in.age = QStringLiteral("30");
    in.gender = QStringLiteral("Male");
    in.dat = kDay;
    in.delDat = QDateTime(kDay, QTime(18, 0));
    // The new invoice must get number 3, the next after the two seeded ones, and reach every
    // pending list after one tick.
    EXPECT_EQ(reception.save(in, false, 3).invNo, 3);
    for (auto& win : windows) win->Timer1Tick();
    for (auto& win : windows)
        EXPECT_EQ(lists(win.get()), std::pair(QStringList{"3"}, QStringList{"1", "2"}));

    // Lists load at a change of the counter only; a tick without one reads nothing more.
    db().exec(QStringLiteral("UPDATE Lab SET EDT=1 WHERE InvNo=3"));
    windows[0]->Timer1Tick();
    EXPECT_EQ(lists(windows[0].get()), std::pair(QStringList{"3"}, QStringList{"1", "2"}));
    EXPECT_TRUE(messages.records().isEmpty());
}

// Workstation B stores results on the line A shows. A's next tick shows B's value; a value A
// types on a screen that has not caught up asks which one to keep: No keeps B's, Yes A's.
TEST_P(frmLabMainTest, AStaleScreenAsksBeforeReplacingANewerResult) {
    addInvoice(db(), 1, 1, 1, kDay, {{QStringLiteral("CBC")}});
    open();
    FlexGrid* mstl = grid("MSTL");
    std::unique_ptr<Database> otherDb = tdb.openAnother();
    ResultStore b(*otherDb);
    // In each saveResult call below, the second argument is the value currently stored and the
    // third is the new one; "." is what addInvoice leaves on the line.
    const ParameterKey first{1, QStringLiteral("CBC"), 1, 1};
    ASSERT_EQ(b.saveResult(first, QStringLiteral("."), QStringLiteral("13.2")),
              ResultStore::Outcome::Saved);

    type("Text2", QStringLiteral("12.0"));
    // A's screen still shows "." while 13.2 is stored, so Enter asks. No keeps 13.2 and brings it
    // into both the grid and the result box.
    messages.answerNext(false);
    key("Text2", Qt::Key_Return);
    ASSERT_EQ(messages.records().size(), 1);
    EXPECT_EQ(messages.last().icon, Messages::Icon::Question);
    EXPECT_EQ(messages.last().title, QStringLiteral("Result"));
    EXPECT_TRUE(messages.last().text.contains(QStringLiteral("13.2")));
    EXPECT_TRUE(messages.last().text.contains(QStringLiteral("12.0")));
    EXPECT_EQ(result(1, QStringLiteral("CBC"), 1), QStringLiteral("13.2"));
    EXPECT_EQ(mstl->textMatrix(1, 9), QStringLiteral("13.2"));
    EXPECT_EQ(box("Text2")->text(), QStringLiteral("13.2"));

    // B stores again; A's tick brings the value to its grid and its result box.
    ASSERT_EQ(b.saveResult(first, QStringLiteral("13.2"), QStringLiteral("13.5")),
              ResultStore::Outcome::Saved);
    w->Timer1Tick();
    EXPECT_EQ(mstl->textMatrix(1, 9), QStringLiteral("13.5"));
    EXPECT_EQ(box("Text2")->text(), QStringLiteral("13.5"));
    // After the tick A's screen matches the stored 13.5, so typing 14 stores it without a question
    // and the record count stays at 1.
    type("Text2", QStringLiteral("14"));
    key("Text2", Qt::Key_Return);
    EXPECT_EQ(messages.records().size(), 1) << "a screen that caught up stores without asking";
    EXPECT_EQ(result(1, QStringLiteral("CBC"), 1), QStringLiteral("14"));

    // Before A's next tick, B stores once more and A types: Yes keeps A's.
    ASSERT_EQ(b.saveResult(first, QStringLiteral("14"), QStringLiteral("15")),
              ResultStore::Outcome::Saved);
    // B has stored 15 over 14 with no tick on A since, so A's 16 asks again, and Yes replaces B's
    // value.
    type("Text2", QStringLiteral("16"));
    messages.answerNext(true);
    key("Text2", Qt::Key_Return);
    EXPECT_EQ(messages.records().size(), 2);
    EXPECT_EQ(result(1, QStringLiteral("CBC"), 1), QStringLiteral("16"));
    EXPECT_EQ(mstl->textMatrix(1, 9), QStringLiteral("16"));

    // A result being typed is not replaced by a tick.
    ASSERT_EQ(b.saveResult(first, QStringLiteral("16"), QStringLiteral("17")),
              ResultStore::Outcome::Saved);
    // Typed but not entered: the tick updates the grid cell to B's 17 but keeps the 18 in the box.
    type("Text2", QStringLiteral("18"));
    w->Timer1Tick();
    EXPECT_EQ(box("Text2")->text(), QStringLiteral("18"));
    EXPECT_EQ(mstl->textMatrix(1, 9), QStringLiteral("17"));
}

TEST_P(frmLabMainTest, NoteAndInvoiceBoxKeepToWhatCanBeStored) {
    addInvoice(db(), 1, 1, 1, kDay, {{QStringLiteral("GLU")}});
    addInvoice(db(), 2, 2, 1, kDay, {{QStringLiteral("CBC")}});
    open();
    // The note box takes at most 200 characters, and Save stores exactly those 200 on the shown
    // invoice 2.
    type("Text3", QString(250, QLatin1Char('n')));
    EXPECT_EQ(box("Text3")->text().size(), 200);
    click("Command1");
    EXPECT_EQ(labField(2, "Note").toString(), QString(200, QLatin1Char('n')));
    EXPECT_TRUE(messages.records().isEmpty());

    // A number no invoice can have is said, not read as invoice 0.
    type("Text1", QStringLiteral("12345678901234567890"));
    key("Text1", Qt::Key_Return);
    ASSERT_EQ(messages.records().size(), 1);
    EXPECT_EQ(messages.last().title, QStringLiteral("Laboratory"));
    EXPECT_TRUE(messages.last().text.startsWith(QStringLiteral("Enter a number from 0 to")));
    EXPECT_EQ(w->shownInvoice(), 2);
    EXPECT_EQ(label("LbName"), QStringLiteral("SARA"));
    EXPECT_EQ(grid("MSTM")->textMatrix(1, 2), QStringLiteral("CBC"));
}

// Closing with a typed note not saved asks first; No keeps the window and the note.
TEST_P(frmLabMainTest, ClosingWithATypedNoteAsksFirst) {
    addInvoice(db(), 1, 1, 1, kDay, {{QStringLiteral("GLU")}});
    open();
    // Command4 is the close button; with nothing typed it hides the window without a question.
    click("Command4");
    EXPECT_FALSE(w->isVisible()) << "nothing typed: closes at once";
    EXPECT_TRUE(messages.records().isEmpty());

    open();
    type("Text3", QStringLiteral("haemolysed"));
    // Answering No to the close question must keep the window shown and the typed note in its box.
    messages.answerNext(false);
    click("Command4");
    ASSERT_EQ(messages.records().size(), 1);
    EXPECT_EQ(messages.last().title, QStringLiteral("Close"));
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(box("Text3")->text(), QStringLiteral("haemolysed"));

    // After Save the note no longer counts as unsaved, so the next close asks nothing.
    click("Command1");
    click("Command4");
    EXPECT_EQ(messages.records().size(), 1) << "a saved note closes without asking";
    EXPECT_FALSE(w->isVisible());
}

// Opened many times a day: Close keeps the window hidden with its refresh stopped; shown again
// it is loaded as a new one (the last invoice, the lists read afresh).
TEST_P(frmLabMainTest, KeptAfterCloseAndLoadedAfreshWhenShownAgain) {
    addInvoice(db(), 1, 1, 1, kDay, {{QStringLiteral("GLU")}});
    // The registry places its windows in this MDI area; registerLabWindows supplies the factory
    // for frmLabMain.
    QMdiArea area;
    area.resize(1200, 800);
    area.show();
    WindowRegistry areaWindows;
    areaWindows.setArea(&area);
    registerLabWindows(areaWindows, *session);
    auto* kept = qobject_cast<frmLabMain*>(areaWindows.show(QStringLiteral("frmLabMain")));
    ASSERT_NE(kept, nullptr);
    // The refresh timer runs while the window is shown.
    EXPECT_TRUE(kept->timer()->isActive());
    EXPECT_EQ(kept->shownInvoice(), 1);
    QTest::mouseClick(kept->findChild<QPushButton*>(QStringLiteral("Command4")), Qt::LeftButton);
    // Deferred deletions are flushed so that, had the close scheduled deleteLater, the registry
    // lookup below would no longer find the same object.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(areaWindows.find(QStringLiteral("frmLabMain")), kept);
    EXPECT_FALSE(kept->isVisible());
    EXPECT_FALSE(kept->timer()->isActive());

    addInvoice(db(), 2, 2, 1, kDay, {{QStringLiteral("GLU")}});
    // Raising the counter while the window is hidden must not matter: showing it again reloads the
    // last invoice and both lists, and restarts the timer.
    WorklistSignal::raise(db());
    EXPECT_EQ(areaWindows.show(QStringLiteral("frmLabMain")), kept);
    EXPECT_TRUE(kept->isVisible());
    EXPECT_TRUE(kept->timer()->isActive());
    EXPECT_EQ(kept->shownInvoice(), 2);
    EXPECT_EQ(kept->maxInvoiceNo(), 2);
    EXPECT_EQ(column(kept->findChild<FlexGrid*>(QStringLiteral("MST1")), 1),
              (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    // Disposes of the registry's windows while the MDI area still exists.
    areaWindows.discardAll();
}

TEST_P(frmLabMainTest, VerifyStandsBesideSaveAndAChangeAfterSavingAsksWhy) {
    addInvoice(db(), 1, 1, 1, kDay, {{QStringLiteral("GLU")}});
    session->currentUserName = QStringLiteral("AMNA");
    open();
    // Save's position is taken while the verify button is hidden, to check that showing that
    // button does not move Save.
    const QPoint savePlace = child<QPushButton>("Command1")->pos();
    EXPECT_FALSE(child<QPushButton>("CmdVerify")->isVisible()) << "no test needs verifying";
    // One verifier for GLU plus the Verify right make the verify button appear once the window is
    // reopened.
    db().exec(QStringLiteral("UPDATE TMain SET Verifiers=1 WHERE CODE='GLU'"));
    session->rights[SectLaboratory].Verify = true;
    open();
    ASSERT_TRUE(child<QPushButton>("CmdVerify")->isVisible());
    EXPECT_EQ(child<QPushButton>("Command1")->pos(), savePlace);
    type("Text1", QStringLiteral("1"));
    key("Text1", Qt::Key_Return);
    type("Text2", QStringLiteral("5.4"));
    key("Text2", Qt::Key_Return);
    // The result is entered but the invoice is not saved, so verification cannot start yet.
    EXPECT_FALSE(child<QPushButton>("CmdVerify")->isEnabled()) << "not saved yet";
    click("Command1");
    EXPECT_EQ(label("LbVerifyState"), QStringLiteral("Verified 0 of 1"));
    click("CmdVerify");
    // The user who entered the results may not verify them; the user name is then switched to act
    // as a second person.
    EXPECT_TRUE(
        messages.saw(QStringLiteral("You entered results of this invoice. Another person "
                                    "must verify it.")));

    session->currentUserName = QStringLiteral("BILAL");
    click("CmdVerify");
    EXPECT_EQ(label("LbVerifyState"), QStringLiteral("Verified"));
    EXPECT_FALSE(child<QPushButton>("CmdVerify")->isEnabled());

    // The invoice is saved: a change asks why, and an empty answer stores nothing.
    QStringList answers{QString(), QStringLiteral("sample redrawn")};
    setChangeReasonScript([&answers] { return answers.takeFirst(); });
    type("Text2", QStringLiteral("5.9"));
    key("Text2", Qt::Key_Return);
    EXPECT_EQ(result(1, QStringLiteral("GLU"), 1), QStringLiteral("5.4"));
    type("Text2", QStringLiteral("5.9"));
    key("Text2", Qt::Key_Return);
    // The script is cleared so later tests do not get this lambda or its captured list.
    setChangeReasonScript({});
    EXPECT_EQ(result(1, QStringLiteral("GLU"), 1), QStringLiteral("5.9"));
    const auto change = AuditTrail(db()).lastChange(1);
    ASSERT_TRUE(change.has_value());
    EXPECT_EQ(change->reason, QStringLiteral("sample redrawn"));
    EXPECT_EQ(change->user, QStringLiteral("BILAL"));
    EXPECT_EQ(change->workstation, QStringLiteral("[ LAB1 ]"));
    // A change after verification returns the invoice to the entered state, re-enabling
    // verification and restoring the "Verified 0 of 1" label.
    EXPECT_EQ(Verification(db()).status(1).state, Verification::State::Entered);
    EXPECT_EQ(label("LbVerifyState"), QStringLiteral("Verified 0 of 1"));
    EXPECT_TRUE(child<QPushButton>("CmdVerify")->isEnabled());
    // Screenshots are written only when the environment variable names a directory.
    if (const QByteArray dir = qgetenv("CLINLAB_SCREENSHOT_DIR"); !dir.isEmpty())
        w->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/lab_verify.png"));
}

TEST_P(frmLabMainTest, HistoryListsTheInvoicesRowsAndPrintsThem) {
    addInvoice(db(), 1, 1, 1, kDay, {{QStringLiteral("GLU")}});
    session->currentUserName = QStringLiteral("AMNA");
    // Only the first and fifth Lab Reports flags are granted, which is enough for the history
    // button and for printing.
    session->rights[SectLabReports] = {true, false, false, false, true};
    open();
    type("Text1", QStringLiteral("1"));
    key("Text1", Qt::Key_Return);
    type("Text2", QStringLiteral("5.4"));
    key("Text2", Qt::Key_Return);
    click("Command1");
    click("CmdHistory");
    auto* history = w->findChild<frmHistory*>();
    ASSERT_NE(history, nullptr);
    QTableWidget* grid = history->grid();
    // One row for the typed result and one for the note written by Save, with the result row
    // first.
    ASSERT_EQ(grid->rowCount(), 2);
    EXPECT_EQ(grid->item(0, 1)->text(), QStringLiteral("typed"));
    EXPECT_EQ(grid->item(0, 2)->text(), QStringLiteral("GLU 1.1"));
    EXPECT_EQ(grid->item(0, 4)->text(), QStringLiteral("5.4"));
    EXPECT_EQ(grid->item(0, 5)->text(), QStringLiteral("AMNA"));
    EXPECT_EQ(grid->item(1, 1)->text(), QStringLiteral("note"));
    history->print();
    // Printing opens a preview named rptHistory through the session's report context; its first
    // page must carry the title, action, parameter and user.
    ReportPreview* preview = report::contextOf(*session).openPreview(QStringLiteral("rptHistory"));
    ASSERT_NE(preview, nullptr);
    const QStringList texts = preview->document().texts(0);
    EXPECT_TRUE(texts.contains(QStringLiteral("History of Invoice 1")));
    EXPECT_TRUE(texts.contains(QStringLiteral("typed")));
    EXPECT_TRUE(texts.contains(QStringLiteral("GLU 1.1")));
    EXPECT_TRUE(texts.contains(QStringLiteral("AMNA")));
    if (const QByteArray dir = qgetenv("CLINLAB_SCREENSHOT_DIR"); !dir.isEmpty()) {
        history->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/history.png"));
        report::pageImage(preview->document(), 0, 80)
            .save(QString::fromLocal8Bit(dir) + QStringLiteral("/history_print.png"));
    }
    // Without the Lab Reports section's View right there is no button.
    session->rights[SectLabReports] = {};
    open();
    EXPECT_FALSE(child<QPushButton>("CmdHistory")->isVisible());
}

// Each test is instantiated once per backend from testBackends(), and BackendParamName names each
// instance.
INSTANTIATE_TEST_SUITE_P(Backends, frmLabMainTest, ::testing::ValuesIn(testBackends()),
                         BackendParamName());

}  // namespace

#include "frmLabMainTest.moc"
