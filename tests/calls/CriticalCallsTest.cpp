/*
 * Tests the critical-value call workflow. A glucose result outside the critical range, stored
 * through ResultStore, opens a CriticalCall row. Recording the call validates every field before
 * closing it. A later correction to a non-critical value keeps the call open but marks it. The
 * CallWindows tests run two sessions, each on its own connection to one database, and check that
 * each lab window picks up changes only on its timer tick, and that the invoice history lists and
 * prints the call rows. Both suites run once for each back end from testBackends().
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTimeEdit>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include "calls/CriticalCalls.h"
#include "calls/OpenCallsPanel.h"
#include "calls/frmCallRecord.h"
#include "core/Session.h"
#include "core/WorklistSignal.h"
#include "lab/ResultStore.h"
#include "lab/frmHistory.h"
#include "lab/frmLabMain.h"
#include "ranges/RangeStore.h"
#include "reports/ReportContext.h"
#include "reports/ReportPreview.h"
#include "reports/engine/PagePainter.h"
#include "tests/fixtures/Builders.h"
#include "tests/fixtures/TestDatabase.h"
#include "tests/lab/LabFixture.h"
#include "ui/FlexGrid.h"
#include "ui/Messages.h"

namespace {

// The date given to every invoice these tests create.
const QDate kDay(2026, 12, 12);
// Key of invoice 1's glucose line; its first field is the invoice number that store() looks up.
const ParameterKey kGlucose{1, QStringLiteral("GLU"), 1, 1};

// Glucose: 70-99 normal, critical below 50 and above 400.
void addGlucoseRange(Database& db) {
    // With these limits, 85 is normal, 65.5 is low but above the critical 50, 450 is above 400 and
    // flags HH, and 30 is below 50 and flags LL.
    Ranges::RangeRow glucose;
    glucose.code = QStringLiteral("GLU");
    glucose.hsno = 1;
    glucose.dsno = 1;
    glucose.low = 70;
    glucose.high = 99;
    glucose.criticalLow = 50;
    glucose.criticalHigh = 400;
    // save returns an empty string on success; a failed ASSERT here only leaves this helper, not
    // the test.
    ASSERT_EQ(RangeStore(db).save(glucose), QString());
}

// A complete call that passes every check: calledAt is now, so it is after a result stored moments
// earlier and not in the future. Each refusal case spoils exactly one field of a fresh copy.
CallRecord aCall() {
    CallRecord r;
    r.toldName = QStringLiteral("Dr Amina Bashir");
    r.toldRole = QStringLiteral("Ward doctor");
    r.phone = QStringLiteral("ext 4410");
    r.calledAt = QDateTime::currentDateTime();
    r.readBack = true;
    r.recordedBy = QStringLiteral("TECH");
    return r;
}

// Parameterised on the SQL dialect, so every TEST_P here runs once against each back end.
class CriticalCallsTest : public ::testing::TestWithParam<Dialect::Kind> {
  protected:
    // Invoice 1 carries a GLU and a CBC line; only the GLU line has a range with critical limits.
    CriticalCallsTest() : tdb(GetParam()) {
        addLabCatalogue(db());
        addGlucoseRange(db());
        addInvoice(db(), 1, 1, 1, kDay, {{QStringLiteral("GLU")}, {QStringLiteral("CBC")}});
    }
    Database& db() { return tdb.db(); }
    // Reads the line's current Result first and hands it to saveResult together with the new
    // value. The query always selects Code 'GLU', so a key for any other code would read the wrong
    // line.
    void store(const QString& value, const ParameterKey& key = kGlucose) {
        ResultOrigin origin;
        origin.user = QStringLiteral("TECH");
        origin.workstation = QStringLiteral("LAB1");
        const QVariant read = db().scalar(
            QStringLiteral("SELECT Result FROM LabTest WHERE Invno=? AND Code='GLU'"), {key.invNo});
        ASSERT_EQ(ResultStore(db()).saveResult(key, read, value, nullptr, origin),
                  ResultStore::Outcome::Saved);
    }
    // Counts call rows of every state, open or closed, so the test can tell a reused record from a
    // new one.
    int callRows() {
        return db().scalar(QStringLiteral("SELECT count(*) FROM CriticalCall")).toInt();
    }

    TestDatabase tdb;
    // Initialised from db(), so it depends on tdb being declared, and therefore constructed,
    // before it.
    CriticalCalls calls{db()};
};

TEST_P(CriticalCallsTest, ACriticalResultOpensACallThatStaysOpenUntilRecorded) {
    store(QStringLiteral("85"));
    // 65.5 is below 70 and flags low, but it is not below 50, so no call opens.
    store(QStringLiteral("65.5"));  // L is not critical
    EXPECT_EQ(callRows(), 0);
    // 450 exceeds the critical high of 400, so it opens the only call.
    store(QStringLiteral("450"));
    QList<OpenCall> open = calls.open();
    ASSERT_EQ(open.size(), 1);
    EXPECT_EQ(open[0].invNo, 1);
    EXPECT_EQ(open[0].patient, QStringLiteral("ALI"));
    EXPECT_EQ(open[0].parameter, QStringLiteral("P1"));
    EXPECT_EQ(open[0].result, QStringLiteral("450"));
    EXPECT_EQ(open[0].flag, QStringLiteral("HH"));
    EXPECT_EQ(open[0].openedBy, QStringLiteral("TECH"));
    EXPECT_FALSE(open[0].corrected());
    // Another critical value on the same line before the call: the same record, new value.
    store(QStringLiteral("30"));
    open = calls.open();
    ASSERT_EQ(open.size(), 1);
    EXPECT_EQ(open[0].result, QStringLiteral("30"));
    EXPECT_EQ(open[0].flag, QStringLiteral("LL"));
    // openCount takes an invoice number; invoice 1 has exactly one open call.
    EXPECT_EQ(calls.openCount(1), 1);

    // Each missing or wrong entry is refused in words and leaves the call open.
    struct Case {
        const char* why;
        std::function<void(CallRecord&)> spoil;
        QString problem;
    };
    const QList<Case> refusals = {
        {"no name", [](CallRecord& r) { r.toldName = QStringLiteral("  "); },
         QStringLiteral("Enter the name of the person told please.")},
        {"no role", [](CallRecord& r) { r.toldRole.clear(); },
         QStringLiteral("Enter the role of the person told please.")},
        {"no telephone", [](CallRecord& r) { r.phone.clear(); },
         QStringLiteral("Enter the telephone number called please.")},
        {"read-back unanswered", [](CallRecord& r) { r.readBack.reset(); },
         QStringLiteral("Say whether the value was read back please.")},
        {"not read back, no comment", [](CallRecord& r) { r.readBack = false; },
         QStringLiteral("The value was not read back: say in the comment why please.")},
        {"in the future", [](CallRecord& r) { r.calledAt = r.calledAt.addSecs(3600); },
         QStringLiteral("The time of the call cannot be in the future.")},
        {"before the result", [](CallRecord& r) { r.calledAt = r.calledAt.addDays(-1); },
         QStringLiteral("The time of the call is before the result was stored (")},
    };
    // The call id is the same one for every refusal and for the final successful record.
    const long long id = open[0].callId;
    // A snapshot of the worklist signal, so the test can show that refusals leave it unchanged and
    // a recording raises it.
    const long long counter = WorklistSignal::read(db());
    for (const Case& c : refusals) {
        CallRecord r = aCall();
        c.spoil(r);
        EXPECT_EQ(calls.record(id, r), CriticalCalls::Outcome::Refused) << c.why;
        EXPECT_TRUE(calls.problem().startsWith(c.problem))
            << c.why << ": " << calls.problem().toStdString();
        EXPECT_EQ(calls.openCount(1), 1) << c.why;
    }
    EXPECT_EQ(WorklistSignal::read(db()), counter);

    // The untouched record passes every check, which closes the call.
    EXPECT_EQ(calls.record(id, aCall()), CriticalCalls::Outcome::Recorded);
    EXPECT_TRUE(calls.open().isEmpty());
    EXPECT_GT(WorklistSignal::read(db()), counter);  // other workstations follow
    QSqlQuery q = db().query(QStringLiteral(
        "SELECT State, ToldName, ToldRole, Phone, CalledAt, ReadBack, RecordedBy, Result "
        "FROM CriticalCall"));
    ASSERT_TRUE(q.next());
    // State 1 marks a call that was made; the close-without-call test expects 2.
    EXPECT_EQ(q.value(0).toInt(), 1);
    EXPECT_EQ(q.value(1).toString(), QStringLiteral("Dr Amina Bashir"));
    EXPECT_EQ(q.value(2).toString(), QStringLiteral("Ward doctor"));
    EXPECT_EQ(q.value(3).toString(), QStringLiteral("ext 4410"));
    // The stored call time must lie within a minute of now, which allows for a slow run.
    EXPECT_LE(std::abs(q.value(4).toDateTime().secsTo(QDateTime::currentDateTime())), 60);
    EXPECT_EQ(q.value(5).toInt(), 1);
    EXPECT_EQ(q.value(6).toString(), QStringLiteral("TECH"));
    // The row keeps the last critical value stored before the call, 30 and not the first 450.
    EXPECT_EQ(q.value(7).toString(), QStringLiteral("30"));
    q.finish();
    // A second workstation that recorded too late writes nothing.
    CallRecord late = aCall();
    late.toldName = QStringLiteral("Someone else");
    // The call is already closed, so the second record is turned away and the first caller's name
    // stays.
    EXPECT_EQ(calls.record(id, late), CriticalCalls::Outcome::AlreadyClosed);
    EXPECT_EQ(db().scalar(QStringLiteral("SELECT ToldName FROM CriticalCall")).toString(),
              QStringLiteral("Dr Amina Bashir"));

    // The value already called, stored again, tells nobody anything new; a new critical value
    // opens a new call.
    store(QStringLiteral("30"));
    // Still one row: storing 30 again, the value already called, opens nothing.
    EXPECT_EQ(callRows(), 1);
    store(QStringLiteral("25"));
    // 25 is a new critical value, so a second row opens; the first stays closed, so only one is
    // open.
    EXPECT_EQ(callRows(), 2);
    EXPECT_EQ(calls.openCount(1), 1);
}

// The critical value may already have been seen, so a correction leaves the call open, marked;
// only then may it be closed without a call, and only with a reason.
TEST_P(CriticalCallsTest, ACorrectionToANormalValueKeepsTheCallOpenAndMarked) {
    store(QStringLiteral("450"));
    const long long id = calls.open().value(0).callId;
    // Refused because the result still stands at a critical 450 and has not been corrected.
    EXPECT_EQ(calls.closeWithoutCall(id, QStringLiteral("typing error"), QStringLiteral("TECH")),
              CriticalCalls::Outcome::Refused);
    EXPECT_EQ(calls.problem(), QStringLiteral("Only a call whose result was corrected to a value "
                                              "that is not critical can be closed without a "
                                              "call."));

    store(QStringLiteral("45O"));  // not a number: no flag, so not critical
    // 88 is normal, so the open call is marked as corrected instead of closed.
    store(QStringLiteral("88"));
    QList<OpenCall> open = calls.open();
    ASSERT_EQ(open.size(), 1);
    EXPECT_TRUE(open[0].corrected());
    EXPECT_EQ(open[0].correctedTo, QStringLiteral("88"));
    // The call still shows the critical value that opened it; the new value sits in correctedTo.
    EXPECT_EQ(open[0].result, QStringLiteral("450"));

    // A comment of only spaces counts as no reason.
    EXPECT_EQ(calls.closeWithoutCall(id, QStringLiteral(" "), QStringLiteral("TECH")),
              CriticalCalls::Outcome::Refused);
    EXPECT_EQ(calls.problem(), QStringLiteral("Say in the comment why no call is needed please."));
    EXPECT_EQ(calls.closeWithoutCall(id, QStringLiteral("450 was a typing error of 45.0"),
                                     QStringLiteral("TECH")),
              CriticalCalls::Outcome::Recorded);
    EXPECT_TRUE(calls.open().isEmpty());
    // State 2 marks a call closed without a call being made.
    EXPECT_EQ(db().scalar(QStringLiteral("SELECT State FROM CriticalCall")).toInt(), 2);

    // Critical again after a correction, before any call: the mark goes.
    addInvoice(db(), 2, 2, 1, kDay, {{QStringLiteral("GLU")}});
    const ParameterKey second{2, QStringLiteral("GLU"), 1, 1};
    // 20 opens a call on invoice 2, 70 marks it corrected, and 19 makes it critical again before
    // any call. The same record is then unmarked and holds 19.
    store(QStringLiteral("20"), second);
    store(QStringLiteral("70"), second);
    store(QStringLiteral("19"), second);
    open = calls.open();
    ASSERT_EQ(open.size(), 1);
    EXPECT_FALSE(open[0].corrected());
    EXPECT_EQ(open[0].result, QStringLiteral("19"));
}

// Names each instance by its back end through BackendParamName.
INSTANTIATE_TEST_SUITE_P(Backends, CriticalCallsTest, ::testing::ValuesIn(testBackends()),
                         BackendParamName());

// ---------------------------------------------------------------- two workstations

Session* newSession(const QTemporaryDir& home, std::unique_ptr<Database> db, const QString& ws,
                    const QString& user) {
    // The caller owns the returned session. Sessions share the temporary home and differ in
    // workstation and user names.
    auto* s = new Session(Paths::under(home.path()), ws);
    s->setDatabase(std::move(db));
    s->currentUserName = user;
    // Grants all five rights in the laboratory and lab report sections, so no window action is
    // refused for rights.
    s->rights[SectLaboratory] = {true, true, true, true, true};
    s->rights[SectLabReports] = {true, true, true, true, true};
    return s;
}

// Two lab windows on separate connections to one database, showing how a change on one workstation
// reaches the other.
class CallWindows : public ::testing::TestWithParam<Dialect::Kind> {
  protected:
    CallWindows() : tdb(GetParam()) {
        addLabCatalogue(tdb.db());
        addGlucoseRange(tdb.db());
        addInvoice(tdb.db(), 1, 1, 1, kDay, {{QStringLiteral("GLU")}});
        addInvoice(tdb.db(), 2, 2, 1, kDay, {{QStringLiteral("GLU")}});
        // openAnother gives each session its own connection, so one window sees the other's writes
        // only through the database.
        first.reset(
            newSession(home, tdb.openAnother(), QStringLiteral("LAB1"), QStringLiteral("TECH")));
        second.reset(
            newSession(home, tdb.openAnother(), QStringLiteral("WARD"), QStringLiteral("NURSE")));
    }
    // The body runs before the members are destroyed, so both windows go before the sessions they
    // were built on.
    ~CallWindows() override {
        delete a;
        delete b;
    }
    template <class T>
    static T* child(QWidget* w, const char* name) {
        // Uses EXPECT rather than ASSERT, so a missing widget is reported by name and null is
        // returned.
        T* c = w->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    // Joins columns 1, 4 and 5 of each grid row after row 0 into one string, for example "1 520
    // HH" for invoice 1, result 520, flag HH.
    static QStringList calls(QWidget* w) {
        FlexGrid* g = child<FlexGrid>(w, "MSCalls");
        QStringList out;
        for (int r = 1; r < g->rows(); ++r)
            out << g->textMatrix(r, 1) + QLatin1Char(' ') + g->textMatrix(r, 4) + QLatin1Char(' ') +
                       g->textMatrix(r, 5);
        return out;
    }
    // Focuses the box, clears it and types key by key, so the window sees the same key events a
    // user would make.
    static void typeInto(QLineEdit* box, const QString& text) {
        box->setFocus();
        box->clear();
        QTest::keyClicks(box, text);
    }

    TestDatabase tdb;
    QTemporaryDir home;
    std::unique_ptr<Session> first, second;
    frmLabMain* a = nullptr;
    frmLabMain* b = nullptr;
    // Captures messages the windows would show, so the test can check them with saw().
    Messages::Recorder messages;
};

TEST_P(CallWindows, ASecondWorkstationSeesTheCallAtTheNextTickAndRecordsIt) {
    a = new frmLabMain(*first);
    b = new frmLabMain(*second);
    a->show();
    b->show();
    EXPECT_TRUE(calls(b).isEmpty());
    EXPECT_EQ(child<QLabel>(b, "LbOpenCalls")->text(),
              QStringLiteral("Open Critical-Value Calls: none"));

    // The technologist types a critical glucose on the first workstation.
    a->ShowLabInvoice(1);
    QLineEdit* result = child<QLineEdit>(a, "Text2");
    typeInto(result, QStringLiteral("520"));
    QTest::keyClick(result, Qt::Key_Return);
    // Confirms the database already holds the open call before any window ticks.
    ASSERT_EQ(CriticalCalls(tdb.db()).openCount(1), 1);
    a->Timer1Tick();

    EXPECT_TRUE(calls(b).isEmpty());  // nothing before the tick
    // Only this tick makes window b read the calls the database now holds.
    b->Timer1Tick();
    EXPECT_EQ(calls(b), QStringList{QStringLiteral("1 520 HH")});
    EXPECT_EQ(child<QLabel>(b, "LbOpenCalls")->text(),
              QStringLiteral("Open Critical-Value Calls: 1"));
    // A picture for docs/ when asked for.
    if (const QString dir = qEnvironmentVariable("CLINLAB_SCREENSHOT_DIR"); !dir.isEmpty()) {
        b->resize(1366, 768);
        QCoreApplication::processEvents();
        b->grab().save(QDir(dir).filePath(QStringLiteral("lab-open-calls.png")));
    }
    // Clicking the call shows its invoice.
    FlexGrid* grid = child<FlexGrid>(b, "MSCalls");
    // Showing invoice 2 first means the click's effect, switching to invoice 1, can be seen.
    b->ShowLabInvoice(2);
    emit grid->cellClicked(1, 1);
    EXPECT_EQ(b->shownInvoice(), 1);

    // The second workstation records the call through the dialog.
    QTest::mouseClick(child<QPushButton>(b, "cmdRecordCall"), Qt::LeftButton);
    auto* dialog = b->findChild<frmCallRecord*>();
    ASSERT_NE(dialog, nullptr);
    // Gives the dialog the real current time as its clock.
    dialog->setClock([] { return QDateTime::currentDateTime(); });
    typeInto(child<QLineEdit>(dialog, "txtName"), QStringLiteral("Dr Amina Bashir"));
    typeInto(child<QLineEdit>(dialog, "txtPhone"), QStringLiteral("ext 4410"));
    // The role is still empty, so this save is refused with a message and focus moves to the role
    // box.
    QTest::mouseClick(child<QPushButton>(dialog, "cmdSave"), Qt::LeftButton);
    EXPECT_TRUE(messages.saw(QStringLiteral("Enter the role of the person told please.")));
    EXPECT_EQ(dialog->focusWidget(), child<QLineEdit>(dialog, "txtRole"));
    typeInto(child<QLineEdit>(dialog, "txtRole"), QStringLiteral("Ward doctor"));
    child<QRadioButton>(dialog, "optYes")->setChecked(true);
    if (const QString dir = qEnvironmentVariable("CLINLAB_SCREENSHOT_DIR"); !dir.isEmpty())
        dialog->grab().save(QDir(dir).filePath(QStringLiteral("call-record.png")));
    QTest::mouseClick(child<QPushButton>(dialog, "cmdSave"), Qt::LeftButton);
    // Runs pending deleteLater requests, so a dialog that closed itself is really gone before the
    // next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(b->findChild<frmCallRecord*>(), nullptr);
    EXPECT_TRUE(calls(b).isEmpty());
    // The call is recorded under the second session's user, not the first session's TECH.
    EXPECT_EQ(tdb.db().scalar(QStringLiteral("SELECT RecordedBy FROM CriticalCall")).toString(),
              QStringLiteral("NURSE"));

    // And the first workstation's list empties at its next tick.
    EXPECT_EQ(calls(a), QStringList{QStringLiteral("1 520 HH")});
    a->Timer1Tick();
    EXPECT_TRUE(calls(a).isEmpty());
}

// The call record belongs to the invoice's history: the window lists it after the result that
// opened it, and the printout carries the same rows.
TEST_P(CallWindows, TheInvoicesHistoryShowsAndPrintsItsCallRecords) {
    // Uses the first session's own connection, so the history window reads what this test wrote.
    Database& db = first->db();
    // The same as the fixture's store but fixed to invoice 1, writing through this connection.
    auto store = [&](const QString& value) {
        ResultOrigin origin;
        origin.user = QStringLiteral("TECH");
        origin.workstation = QStringLiteral("LAB1");
        const QVariant read =
            db.scalar(QStringLiteral("SELECT Result FROM LabTest WHERE Invno=1 AND Code='GLU'"));
        ASSERT_EQ(ResultStore(db).saveResult(kGlucose, read, value, nullptr, origin),
                  ResultStore::Outcome::Saved);
    };
    store(QStringLiteral("520"));
    CriticalCalls calls(db);
    CallRecord call = aCall();
    call.calledAt = QDateTime::currentDateTime();
    call.comment = QStringLiteral("repeat sample sent");
    call.recordedBy = QStringLiteral("NURSE");
    // Records the call opened by 520, so its history row shows the called text.
    ASSERT_EQ(calls.record(calls.open().value(0).callId, call), CriticalCalls::Outcome::Recorded);
    store(QStringLiteral("25"));  // a new critical value: a second record, still open
    store(QStringLiteral("88"));  // corrected before its call: open and marked

    // Deletes itself on close, so close() at the end frees it.
    auto* history = new frmHistory(*first, 1);
    history->setAttribute(Qt::WA_DeleteOnClose);
    QTableWidget* grid = history->grid();
    // Column 1 holds each row's kind; the list is kept to report what was there when a lookup
    // fails.
    QStringList kinds;
    for (int r = 0; r < grid->rowCount(); ++r) kinds << grid->item(r, 1)->text();
    // Returns the first row with the given kind in column 1 and new value in column 4, or fails
    // the test and returns -1.
    auto rowOf = [&](const QString& kind, const QString& newValue) {
        for (int r = 0; r < grid->rowCount(); ++r)
            if (grid->item(r, 1)->text() == kind && grid->item(r, 4)->text() == newValue) return r;
        ADD_FAILURE() << kind.toStdString() << " " << newValue.toStdString() << " not in "
                      << kinds.join(QLatin1Char(',')).toStdString();
        return -1;
    };
    const int called = rowOf(QStringLiteral("critical"), QStringLiteral("520 HH"));
    const int open = rowOf(QStringLiteral("critical"), QStringLiteral("25 LL"));
    ASSERT_GE(called, 0);
    ASSERT_GE(open, 0);
    // Exactly two call rows, one called and one still open.
    EXPECT_EQ(kinds.count(QStringLiteral("critical")), 2);
    // In time order: each call after the result that opened it.
    EXPECT_LT(rowOf(QStringLiteral("typed"), QStringLiteral("520")), called);
    EXPECT_LT(rowOf(QStringLiteral("changed"), QStringLiteral("25")), open);
    // Columns 2, 5 and 6 carry the line, the user and the workstation of the result that opened
    // the call.
    EXPECT_EQ(grid->item(called, 2)->text(), QStringLiteral("GLU 1.1"));
    EXPECT_EQ(grid->item(called, 5)->text(), QStringLiteral("TECH"));
    EXPECT_EQ(grid->item(called, 6)->text(), QStringLiteral("LAB1"));
    const QString calledText = grid->item(called, 7)->text();
    // The called text shows the call time to the minute in this format.
    const QString when = call.calledAt.toString(QStringLiteral("dd-MMM-yyyy hh:mm"));
    EXPECT_TRUE(calledText.startsWith(QStringLiteral("Called %1: told Dr Amina Bashir (Ward "
                                                     "doctor), phone ext 4410, read back: yes; "
                                                     "repeat sample sent; Recorded by NURSE ")
                                          .arg(when)))
        << calledText.toStdString();
    const QString openText = grid->item(open, 7)->text();
    EXPECT_TRUE(openText.startsWith(QStringLiteral("Open: not called yet; Corrected to 88 ")))
        << openText.toStdString();

    // Printing builds the history report, which is then opened in a preview to read its text.
    history->print();
    ReportPreview* preview = report::contextOf(*first).openPreview(QStringLiteral("rptHistory"));
    ASSERT_NE(preview, nullptr);
    QStringList printed;
    // Gathers the text of every page, so a row counts even if it falls on a later page.
    for (int p = 0; p < preview->document().pageCount(); ++p)
        printed << preview->document().texts(p);
    const QString page = printed.join(QLatin1Char(' '));
    for (const QString& text : {QStringLiteral("520 HH"), QStringLiteral("25 LL"),
                                QStringLiteral("Dr Amina Bashir"), QStringLiteral("ext 4410"),
                                QStringLiteral("Corrected to 88"), QStringLiteral("critical")})
        EXPECT_TRUE(page.contains(text)) << text.toStdString() << " not printed";
    if (const QString dir = qEnvironmentVariable("CLINLAB_SCREENSHOT_DIR"); !dir.isEmpty()) {
        history->resize(1100, 360);
        history->grab().save(QDir(dir).filePath(QStringLiteral("history-calls.png")));
        report::pageImage(preview->document(), 0, 80)
            .save(QDir(dir).filePath(QStringLiteral("history-calls-print.png")));
    }
    // Because of WA_DeleteOnClose, closing also deletes the window.
    history->close();
}

// Runs the two-workstation tests once for each back end, like the suite above.
INSTANTIATE_TEST_SUITE_P(Backends, CallWindows, ::testing::ValuesIn(testBackends()),
                         BackendParamName());

}  // namespace
