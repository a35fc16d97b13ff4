/*
 * Drives the lab and history windows against a test database, once per backend, to check the
 * previous-result display, delta-check confirmation and the cumulative report. Each test builds a
 * session and a catalogue with one two-parameter test and three invoices: two for patient 1, and
 * one for patient 2 dated between them. Only parameter 1 of the first two invoices holds a result.
 * Widgets are found by object name, and message boxes are answered and recorded through a
 * Messages::Recorder. The cumulative window is opened directly through the registry and through
 * buttons on the patient and test report windows.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include "core/Session.h"
#include "history/DeltaCheck.h"
#include "history/HistoryWindows.h"
#include "history/frmCumulative.h"
#include "lab/TestReportWindows.h"
#include "lab/frmLabMain.h"
#include "registers/RegisterWindows.h"
#include "reports/ReportPreview.h"
#include "tests/fixtures/Builders.h"
#include "tests/fixtures/TestDatabase.h"
#include "ui/FlexGrid.h"
#include "ui/Messages.h"
#include "ui/WindowRegistry.h"

namespace {

// Day of invoice 3; invoices 1 and 2 fall two days and one day earlier, on 10 and 11 December, the
// dates the expected texts show.
const QDate kDay(2026, 12, 12);

/// Keeps a picture of the window when CLINLAB_SCREENSHOT_DIR names a folder.
void keepPicture(QWidget* w, const char* name) {
    const QString dir = qEnvironmentVariable("CLINLAB_SCREENSHOT_DIR");
    // With the variable unset or empty nothing is written, so pictures come only from runs that
    // ask for them.
    if (!dir.isEmpty()) w->grab().save(dir + QLatin1Char('/') + QLatin1String(name));
}

class HistoryWindowsTest : public ::testing::TestWithParam<Dialect::Kind> {
  protected:
    // The workstation name given here is the one DeltaConfirm stores next to the user, as the
    // first test checks. All results are cleared before two are set, so only parameter 1 of
    // invoices 1 and 2 has a value and invoice 3 is left empty for entry.
    HistoryWindowsTest() : tdb(GetParam()) {
        session = std::make_unique<Session>(Paths::under(home.path()), QStringLiteral("[ LAB1 ]"));
        session->setDatabase(tdb.openAnother());
        session->currentUserName = QStringLiteral("ANNA");
        for (int s : {SectLaboratory, SectLabReports})
            session->rights[s] = {true, true, true, true, true};
        addSimpleTest(db(), QStringLiteral("CBC"), QStringLiteral("BLOOD COUNT"), 500, 2);
        addDoctor(db(), 1, QStringLiteral("DR ONE"));
        addPatient(db(), 1, QStringLiteral("ALI"));
        addPatient(db(), 2, QStringLiteral("SARA"));
        addInvoice(db(), 1, 1, 1, kDay.addDays(-2), {{QStringLiteral("CBC")}});
        addInvoice(db(), 2, 2, 1, kDay.addDays(-1), {{QStringLiteral("CBC")}});
        addInvoice(db(), 3, 1, 1, kDay, {{QStringLiteral("CBC")}});
        db().exec(QStringLiteral("UPDATE LabTest SET Result=NULL"));
        db().exec(QStringLiteral("UPDATE LabTest SET Result='13.8' WHERE Invno=1 AND DSNO=1"));
        db().exec(QStringLiteral("UPDATE LabTest SET Result='4.0' WHERE Invno=2 AND DSNO=1"));
        db().exec(QStringLiteral("UPDATE Lab SET EDT=1 WHERE InvNo<3"));
        // An empty return means the limit was accepted; with 2.0 here, going from 13.8 to 8.1 (a
        // change of 5.7) asks the question below, while 13.8 to 13.0 (0.8) does not.
        EXPECT_EQ(DeltaCheck(db()).saveLimit(QStringLiteral("CBC"), 1, 1, {2.0, {}, 7}), QString());
    }
    Database& db() { return tdb.db(); }
    template <class T>
    T* child(QWidget* w, const char* name) {
        // A missing widget is a non-fatal failure that names it, and the null pointer is still
        // returned.
        T* c = w->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    // Text2 is the result box; selecting all first makes the typed text replace what the box
    // holds, and Return is what hands the value to the window.
    void typeResult(QWidget* w, const QString& text) {
        auto* box = child<QLineEdit>(w, "Text2");
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, text);
        QTest::keyClick(box, Qt::Key_Return);
    }
    // Reads parameter 1 of invoice 3; a NULL column converts to an empty string, which is how the
    // tests see that nothing was stored.
    QString stored() {
        return db()
            .scalar(QStringLiteral("SELECT Result FROM LabTest WHERE Invno=3 AND DSNO=1"))
            .toString();
    }

    // Members are built in this order and destroyed in reverse, so the session with its connection
    // goes before the test database; home already exists when the constructor body reads its path.
    TestDatabase tdb;
    QTemporaryDir home;
    std::unique_ptr<Session> session;
    WindowRegistry registry;
    Messages::Recorder messages;
};

TEST_P(HistoryWindowsTest, ResultEntryShowsThePreviousResultAndAsksBeforeADeltaIsStored) {
    frmLabMain w(*session, &registry);
    w.show();
    // Invoice 3 is patient 1's latest, so the previous result must come from invoice 1, two days
    // earlier.
    w.ShowLabInvoice(3);
    // Invoice 2 (patient 2) is later but never this patient's previous result.
    EXPECT_EQ(child<QLabel>(&w, "LbPrevious")->text(),
              QStringLiteral("Previous: 13.8 on 10-Dec-2026, invoice 1"));
    FlexGrid* lines = child<FlexGrid>(&w, "MSTL");
    // Row 2 is parameter 2, which has no result on any invoice, so the label falls back to none;
    // moving back to row 1 sets up the entry below.
    lines->setRow(2);
    EXPECT_EQ(child<QLabel>(&w, "LbPrevious")->text(), QStringLiteral("Previous: none"));
    lines->setRow(1);

    // No keeps the result out.
    messages.answerNext(false);
    // 8.1 against 13.8 is a change of −5.7, and −5.7 / 13.8 ≈ −41.3%; that is past the limit, so
    // exactly one question is asked and a No leaves the column NULL.
    typeResult(&w, QStringLiteral("8.1"));
    ASSERT_EQ(messages.records().size(), 1);
    EXPECT_EQ(messages.last().title, QStringLiteral("Delta Check"));
    EXPECT_TRUE(messages.last().text.contains(QStringLiteral("13.8 on 10-Dec-2026, invoice 1")));
    EXPECT_TRUE(messages.last().text.contains(QStringLiteral("-5.7 (-41.3%)")));
    EXPECT_EQ(stored(), QString());

    // Answering yes stores the value, puts the D mark in column 10 of the line, and logs who
    // confirmed it from which workstation.
    messages.answerNext(true);
    typeResult(&w, QStringLiteral("8.1"));
    EXPECT_EQ(stored(), QStringLiteral("8.1"));
    EXPECT_EQ(lines->textMatrix(1, 10), QStringLiteral("D"));
    w.resize(1100, 700);
    keepPicture(&w, "lab-previous-delta.png");
    EXPECT_EQ(db().scalar(QStringLiteral("SELECT Usr || '@' || CompN FROM DeltaConfirm WHERE "
                                         "Invno=3"))
                  .toString(),
              QStringLiteral("ANNA@[ LAB1 ]"));
    // Calling the timer handler directly refreshes MST1, where one data row below the header
    // carries the patient name followed by the same mark.
    w.Timer1Tick();
    FlexGrid* pending = child<FlexGrid>(&w, "MST1");
    ASSERT_EQ(pending->rows(), 2);
    EXPECT_EQ(pending->textMatrix(1, 3), QStringLiteral("ALI  D"));

    // Within the limit: no question, and the mark goes.
    messages.clear();
    // 13.0 differs from 13.8 by 0.8, under the 2.0 limit, so the value is stored without asking
    // and column 10 is emptied.
    typeResult(&w, QStringLiteral("13.0"));
    EXPECT_TRUE(messages.records().isEmpty());
    EXPECT_EQ(stored(), QStringLiteral("13.0"));
    EXPECT_EQ(lines->textMatrix(1, 10), QString());
}

TEST_P(HistoryWindowsTest, TheCumulativeWindowShowsAPatientsVisitsAndPrintsThem) {
    // Gives invoice 3 a flagged result, so the report has two visits of patient 1 to compare: 12.5
    // L on 12 December and 13.8 on 10 December.
    db().exec(
        QStringLiteral("UPDATE LabTest SET Result='12.5', Flag='L' WHERE Invno=3 AND "
                       "DSNO=1"));
    registerHistoryWindows(registry, *session);
    openCumulativeReport(registry, 1);
    auto* w = qobject_cast<frmCumulative*>(registry.find(QStringLiteral("frmCumulative")));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(child<QLabel>(w, "LbName")->text(), QStringLiteral("ALI"));
    auto* grid = child<QTableWidget>(w, "Grid");
    // Test name, then its parameter: newest visit first, unit and range, trend.
    ASSERT_EQ(grid->rowCount(), 2);
    ASSERT_EQ(grid->columnCount(), 5);
    EXPECT_EQ(grid->item(0, 0)->text(), QStringLiteral("BLOOD COUNT"));
    EXPECT_EQ(grid->item(1, 1)->text(), QStringLiteral("12.5 L"));
    EXPECT_EQ(grid->item(1, 2)->text(), QStringLiteral("13.8"));
    EXPECT_TRUE(grid->horizontalHeaderItem(1)->text().startsWith(QStringLiteral("12-Dec-2026")));
    EXPECT_FALSE(grid->item(1, 4)->data(Qt::DecorationRole).isNull());
    keepPicture(w, "cumulative-window.png");

    // printReport returns the preview window, and these two visits fit on one page.
    ReportPreview* preview = w->printReport();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->document().pageCount(), 1);
    EXPECT_TRUE(preview->document().texts(0).contains(QStringLiteral("12.5 L")));
    preview->close();

    // A patient without visits in the range prints nothing and says so.
    auto* pid = child<QLineEdit>(w, "TxtPID");
    pid->setText(QStringLiteral("2"));
    // Enter goes on from box to box and shows the results from the last one.
    for (const char* box : {"TxtPID", "DtFrom", "DtTo"})
        QTest::keyClick(child<QWidget>(w, box), Qt::Key_Return);
    EXPECT_EQ(w->data().pid, 2);
    EXPECT_EQ(w->data().visits.size(), 1);
    messages.clear();
    // Cancelling that invoice and reloading leaves no visit in the range, so printReport returns
    // null and says so in a message.
    db().exec(QStringLiteral("UPDATE Lab SET CNCL=1 WHERE InvNo=2"));
    w->showResults();
    EXPECT_EQ(w->printReport(), nullptr);
    EXPECT_TRUE(messages.saw(QStringLiteral("No record to print.")));
    closeWindowFrame(w);
}

TEST_P(HistoryWindowsTest, ThePatientAndTestReportWindowsOpenThePatientsCumulativeReport) {
    // The patient window needs its own section rights on top of those the fixture grants.
    session->rights[SectPatient] = {true, true, true, true, true};
    registerHistoryWindows(registry, *session);
    registerRegisterWindows(registry, *session);
    registerTestReportWindows(registry, *session);
    // The lookup is repeated on each call because the cumulative window is closed and reopened
    // within this test.
    const auto cumulative = [this] {
        return qobject_cast<frmCumulative*>(registry.find(QStringLiteral("frmCumulative")));
    };

    QWidget* patients = registry.show(QStringLiteral("frmPatient"));
    ASSERT_NE(patients, nullptr);
    patients->resize(900, 600);
    // Waiting until the window is exposed lets the grid lay out, so visualRect gives a point
    // inside the first row before clicking.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(patients));
    auto* button = child<QPushButton>(patients, "CmdCumulative");
    // A proposed number is nobody's yet.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(messages.saw(QStringLiteral("Select a patient from the list first.")));
    EXPECT_EQ(cumulative(), nullptr);
    auto* list = child<FlexGrid>(patients, "GRDS");
    const QModelIndex first = list->model()->index(0, 1);
    ASSERT_TRUE(first.isValid());
    const QPoint at = list->visualRect(first).center();
    // A click followed by a double-click on row 0 loads patient 1 into Text1, and the button then
    // uses that number.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    ASSERT_EQ(child<QLineEdit>(patients, "Text1")->text(), QStringLiteral("1"));
    keepPicture(patients, "patient-cumulative-button.png");
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_NE(cumulative(), nullptr);
    EXPECT_EQ(cumulative()->data().pid, 1);
    EXPECT_EQ(cumulative()->data().visits.size(), 1);
    closeWindowFrame(cumulative());

    QWidget* report = registry.show(QStringLiteral("frmTestRep"));
    ASSERT_NE(report, nullptr);
    // showInvoice is called through the meta-object system, so it must be invokable with a long
    // long; invoice 2 belongs to patient 2, SARA.
    QMetaObject::invokeMethod(report, "showInvoice", Q_ARG(long long, 2));
    keepPicture(report, "testrep-cumulative-button.png");
    QTest::mouseClick(child<QPushButton>(report, "CmdCumulative"), Qt::LeftButton);
    ASSERT_NE(cumulative(), nullptr);
    EXPECT_EQ(cumulative()->data().pid, 2);
    EXPECT_EQ(child<QLabel>(cumulative(), "LbName")->text(), QStringLiteral("SARA"));
    for (const char* name : {"frmCumulative", "frmTestRep", "frmPatient"})
        closeWindowFrame(registry.find(QString::fromLatin1(name)));
}

// Runs every test once for each backend returned by testBackends(), with test names built by
// BackendParamName.
INSTANTIATE_TEST_SUITE_P(Backends, HistoryWindowsTest, ::testing::ValuesIn(testBackends()),
                         BackendParamName());

}  // namespace
