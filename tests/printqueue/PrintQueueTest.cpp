/*
 * Tests the print queue of finalised laboratory cards on each database backend: which invoices it
 * lists, how a print is claimed and recorded, how its start position moves, and that runs,
 * processes and windows working at the same time print each card once. The PrintQueueTest fixture
 * builds an AuditCardHistory and a PrintQueueStore on one test database. The first call to due()
 * fixes where the queue starts, so each test calls it before adding the invoices it wants treated
 * as new. Cards become due through ResultStore finalising and change through saveResult, and
 * prints are counted from 'printed' rows in AuditTrail. The window tests open two frmPrintQueue
 * windows on separate sessions and connections, to show that a stale list is refreshed on its
 * timer and refused when printed.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <thread>

#include "audit/AuditTrail.h"
#include "audit/Verification.h"
#include "core/Session.h"
#include "db/Helpers.h"
#include "lab/ResultStore.h"
#include "printqueue/AuditCardHistory.h"
#include "printqueue/PrintQueueStore.h"
#include "printqueue/QueueRun.h"
#include "printqueue/frmPrintQueue.h"
#include "reports/PrintTarget.h"
#include "reports/ReportContext.h"
#include "tests/fixtures/Builders.h"
#include "tests/fixtures/TestDatabase.h"
#include "tests/lab/LabFixture.h"
#include "ui/FlexGrid.h"
#include "ui/Messages.h"

namespace {

// The single glucose test ordered on most invoices here; its line is the one storeGlucose changes.
const QList<OrderedTest> kGlucose = {{QStringLiteral("GLU")}};

// Origin passed to each finalise and result save made by the helpers below.
ResultOrigin tech() {
    ResultOrigin o;
    o.user = QStringLiteral("TECH");
    o.workstation = QStringLiteral("LAB1");
    o.reason = QStringLiteral("repeated on a new sample");
    return o;
}

// Finalised the way the laboratory window does it: the note goes into the history.
void finalise(Database& db, long long invNo) {
    // An ASSERT inside a void helper only returns from the helper, so the calling test carries on
    // after a failure here.
    ASSERT_EQ(ResultStore(db).finalise(invNo, {}, nullptr, tech()), ResultStore::Outcome::Saved);
}

// A result stored on the invoice's glucose line: a change of its card.
void storeGlucose(Database& db, long long invNo, const QString& value) {
    const ParameterKey key{invNo, QStringLiteral("GLU"), 1, 1};
    // The result currently stored is read first and passed to saveResult as the value read,
    // together with the new value.
    const QVariant read = db.scalar(
        QStringLiteral("SELECT Result FROM LabTest WHERE Invno=? AND Code='GLU'"), {invNo});
    ASSERT_EQ(ResultStore(db).saveResult(key, read, value, nullptr, tech()),
              ResultStore::Outcome::Saved);
}

// Counts the 'printed' rows in AuditTrail for one invoice; the tests expect exactly one for each
// card printed.
int prints(Database& db, long long invNo) {
    return db
        .scalar(QStringLiteral("SELECT count(*) FROM AuditTrail WHERE InvNo=? AND Kind='printed'"),
                {invNo})
        .toInt();
}

// Invoice numbers in the order the list gives them, for comparing against expected lists.
QList<long long> numbers(const QList<DueCard>& cards) {
    QList<long long> out;
    for (const DueCard& c : cards) out << c.invNo;
    return out;
}

// Parameterised over the backends from testBackends(); each test gets a fresh database with the
// lab catalogue added.
class PrintQueueTest : public ::testing::TestWithParam<Dialect::Kind> {
  protected:
    // Fields are initialised in declaration order (tdb, history, store), so db() is ready before
    // the history and store are built on it; reordering the fields would hand them a database not
    // yet built.
    PrintQueueTest() : tdb(GetParam()), history(db()), store(db(), history) {
        addLabCatalogue(db());
    }
    Database& db() { return tdb.db(); }
    // Prints through the store as user TECH at LAB1, with a publish step that always succeeds.
    PrintQueueStore::Claim print(const DueCard& card) {
        return store.print(
            card, [] { return true; }, QStringLiteral("TECH"), QStringLiteral("LAB1"));
    }
    // Looks the invoice up in a fresh due() list; when it is missing, a failure is recorded but
    // the test goes on with a default card.
    DueCard dueCard(long long invNo) {
        for (const DueCard& c : store.due())
            if (c.invNo == invNo) return c;
        ADD_FAILURE() << invNo << " is not due";
        return {};
    }
    // The Info value the tests read as the queue's start position, for example 4 after the first
    // due() in MembershipOnATableOfCases.
    long long startRow() {
        return db().scalar(QStringLiteral("SELECT Valu1 FROM Info WHERE NBR=31")).toLongLong();
    }

    TestDatabase tdb;
    AuditCardHistory history;
    PrintQueueStore store;
    // Taken once when the fixture is built, so all invoices of a test share one date.
    const QDate today = QDate::currentDate();
};

// Which cards the queue lists, from the invoices as they stood when it began and what happened
// to each since, on the history's own rows.
TEST_P(PrintQueueTest, MembershipOnATableOfCases) {
    // Before the queue: two invoices finalised long ago (before any history), one left pending
    // for weeks, one pending from this morning.
    addInvoice(db(), 1, 1, 1, today.addDays(-400), kGlucose);
    addInvoice(db(), 2, 2, 1, today.addDays(-400), kGlucose);
    addInvoice(db(), 3, 3, 1, today.addDays(-45), kGlucose);
    addInvoice(db(), 4, 1, 1, today, kGlucose);
    // Invoices 1 and 2 are flagged EDT=1 directly rather than through ResultStore, so no
    // finalising note reaches the history.
    db().exec(QStringLiteral("UPDATE Lab SET EDT=1 WHERE InvNo IN (1, 2)"));
    EXPECT_TRUE(store.due().isEmpty());  // the queue begins here, above invoice 4
    // The start sits at 4, so invoices 1 to 4 lie below it; 1 returns only because it is changed
    // later, and 3 and 4 only because they are finalised later.
    EXPECT_EQ(startRow(), 4);

    // Invoices 5 to 11 order glucose; 12 and 13 order a CBC.
    for (long long n = 5; n <= 13; ++n)
        addInvoice(db(), n, 2, 1, today,
                   n >= 12 ? QList<OrderedTest>{{QStringLiteral("CBC")}} : kGlucose);
    // Marks CBC as needing a verifier, so 12 stays off the list while 13, verified below, comes
    // on.
    db().exec(QStringLiteral("UPDATE TMain SET Verifiers=1 WHERE CODE='CBC'"));
    // Invoice 9 is left out and stays pending.
    for (long long n : {3, 4, 5, 6, 7, 8, 10, 11, 12, 13}) finalise(db(), n);
    ASSERT_EQ(print(dueCard(6)), PrintQueueStore::Claim::Printed);
    ASSERT_EQ(print(dueCard(7)), PrintQueueStore::Claim::Printed);
    storeGlucose(db(), 7, QStringLiteral("5.4"));  // amended after its print
    // Invoice 10 is changed before its print, so the print covers the change and the invoice
    // leaves the list.
    storeGlucose(db(), 10, QStringLiteral("6.1"));
    ASSERT_EQ(print(dueCard(10)), PrintQueueStore::Claim::Printed);  // printed after the change
    // Cancelling 8 after it was finalised keeps it off the list.
    db().exec(QStringLiteral("UPDATE Lab SET CNCL=1 WHERE InvNo=8"));
    storeGlucose(db(), 1, QStringLiteral("4.9"));  // an invoice from before the queue
    // The verification of 13 is made by another user and workstation than the finalise.
    ASSERT_EQ(Verification(db()).verify(13, QStringLiteral("DOC"), QStringLiteral("LAB2")),
              Verification::Outcome::Verified);

    // One row of the expectation table: whether the invoice is listed and, if it is, whether it is
    // flagged amended.
    struct Case {
        long long invNo;
        const char* what;
        bool due;
        bool amended;
    };
    const QList<Case> cases = {
        // Whether a card of it was printed before the history began is not known.
        {1, "finalised before the queue, changed since", true, false},
        {2, "finalised before the queue", false, false},
        {3, "pending for weeks when the queue began, finalised since", true, false},
        {4, "pending when the queue began, finalised since", true, false},
        {5, "finalised, never printed", true, false},
        {6, "printed", false, false},
        {7, "amended after its print", true, true},
        {8, "finalised and cancelled", false, false},
        {9, "still pending", false, false},
        {10, "changed, then printed", false, false},
        {11, "finalised, never printed", true, false},
        {12, "its test needs a verification not given yet", false, false},
        {13, "verified", true, false},
    };
    // One due() snapshot is checked against every case, so all cases see the same state.
    const QList<DueCard> due = store.due();
    for (const Case& c : cases) {
        const auto it = std::find_if(due.begin(), due.end(),
                                     [&](const DueCard& d) { return d.invNo == c.invNo; });
        // Each failure message names the invoice and its case.
        EXPECT_EQ(it != due.end(), c.due) << c.invNo << ": " << c.what;
        if (it != due.end()) {
            EXPECT_EQ(it->amended, c.amended) << c.invNo << ": " << c.what;
        }
    }
    EXPECT_EQ(numbers(due), (QList<long long>{1, 3, 4, 5, 7, 11, 13}));  // in invoice order
    // Waiting since the last change: the finalising note, or the amendment.
    const DueCard five = dueCard(5);
    const DueCard seven = dueCard(7);
    // Invoice 5 was finalised moments ago, so its waiting time starts within a minute of now.
    EXPECT_LE(std::abs(five.waitingSince.secsTo(QDateTime::currentDateTime())), 60);
    // Invoice 7's last change is its amendment, made after 5 was finalised, so its waiting time
    // cannot start earlier than 5's.
    EXPECT_GE(seven.waitingSince, five.waitingSince);
    // The listed card also carries the invoice's patient name.
    EXPECT_EQ(seven.patient, QStringLiteral("SARA"));
}

// A card printed or changed after it was listed is not printed on the strength of that list;
// a failed print records nothing.
TEST_P(PrintQueueTest, APrintChecksTheCardIsStillAsListed) {
    addInvoice(db(), 1, 1, 1, today, kGlucose);
    store.due();  // the queue begins before invoice 1
    finalise(db(), 1);
    const DueCard listed = dueCard(1);
    // Changing the result after the card was listed makes the listed copy stale.
    storeGlucose(db(), 1, QStringLiteral("7.7"));
    bool published = false;
    // The lambda sets published and returns true; NotDue with published still false shows the
    // stale card is refused before the publish step runs.
    EXPECT_EQ(store.print(listed, [&] { return published = true; }, {}, {}),
              PrintQueueStore::Claim::NotDue);
    EXPECT_FALSE(published);

    const DueCard again = dueCard(1);
    // A publish step that returns false gives Failed and, as the next line checks, writes no print
    // row.
    EXPECT_EQ(store.print(again, [] { return false; }, {}, {}), PrintQueueStore::Claim::Failed);
    EXPECT_EQ(prints(db(), 1), 0);
    // The refreshed card prints once; a second claim on the same card is NotDue because it is
    // already printed.
    EXPECT_EQ(print(again), PrintQueueStore::Claim::Printed);
    EXPECT_EQ(print(again), PrintQueueStore::Claim::NotDue);
    EXPECT_EQ(prints(db(), 1), 1);
    // The recorded print carries the user given by print(), not the empty user of the failed
    // attempt.
    EXPECT_EQ(AuditTrail(db()).lastPrint(1)->user, QStringLiteral("TECH"));
}

// The start moves up past printed cards, below the first card due; an invoice below it that is
// finalised or changes comes back.
TEST_P(PrintQueueTest, TheStartMovesUpWithoutLosingACard) {
    addInvoice(db(), 1, 1, 1, today, kGlucose);
    finalise(db(), 1);
    store.due();  // begins above invoice 1
    for (long long n = 2; n <= 6; ++n) addInvoice(db(), n, 1, 1, today, kGlucose);
    for (long long n : {2, 3, 5, 6}) finalise(db(), n);
    // Invoice 1, finalised below the start before the queue began, never enters; 2, 3 and 6 are
    // printed, 5 waits and 4 is pending.
    for (long long n : {2, 3, 6}) ASSERT_EQ(print(dueCard(n)), PrintQueueStore::Claim::Printed);
    // Printing alone leaves the start at 1.
    EXPECT_EQ(startRow(), 1);
    // settle() moves the start up past the printed 2 and 3 and stops below 5, the first card still
    // due; 4, still pending, does not hold it back.
    store.settle();
    EXPECT_EQ(startRow(), 4);  // invoice 5 waits
    // Invoice 4, pending below the start, comes in when it is finalised.
    finalise(db(), 4);
    // Invoice 4 is listed before 5 even though it is at the start, in invoice order.
    EXPECT_EQ(numbers(store.due()), (QList<long long>{4, 5}));
    ASSERT_EQ(print(dueCard(4)), PrintQueueStore::Claim::Printed);
    store.settle();
    // With 5 still due, settling again leaves the start at 4.
    EXPECT_EQ(startRow(), 4);
    ASSERT_EQ(print(dueCard(5)), PrintQueueStore::Claim::Printed);
    store.settle();
    // Once 5 is printed nothing up to 6 is due, so the start reaches 6, the last printed card.
    EXPECT_EQ(startRow(), 6);
    EXPECT_TRUE(store.due().isEmpty());
    // Changing 2, far below the start, brings it back flagged amended.
    storeGlucose(db(), 2, QStringLiteral("8.8"));
    EXPECT_EQ(numbers(store.due()), QList<long long>{2});
    EXPECT_TRUE(dueCard(2).amended);
    store.settle();  // stays put while an older card is due
    EXPECT_EQ(startRow(), 6);
    EXPECT_EQ(numbers(store.due()), QList<long long>{2});
}

// Two runs into one folder at once, each on its own connection: every card is written and
// recorded exactly once.
TEST_P(PrintQueueTest, TwoRunsAtOnceWriteEachCardOnce) {
    // Each invoice here orders both glucose and a CBC.
    const QList<OrderedTest> tests = {{QStringLiteral("GLU")}, {QStringLiteral("CBC")}};
    addInvoice(db(), 1, 1, 1, today, tests);
    // Fixes the start above invoice 1, so the twelve invoices after it are new.
    store.due();
    constexpr int kCards = 12;
    for (long long n = 2; n <= kCards + 1; ++n) {
        addInvoice(db(), n, n % 3 + 1, 1, today, tests);
        finalise(db(), n);
    }
    QTemporaryDir folder;
    QTemporaryDir home;
    // Both runs share one set of paths under a temporary home.
    const Paths paths = Paths::under(home.path());
    // Each thread writes only its own slot, and the slots are read only after both joins.
    QueueRunResult results[2];
    auto run = [&](int i) {
        // Each run opens its own connection and history, so the two runs meet only in the database
        // and the output folder.
        std::unique_ptr<Database> own = tdb.openAnother();
        AuditCardHistory ownHistory(*own);
        results[i] =
            printQueueToFolder(*own, ownHistory, paths, folder.path(),
                               QStringLiteral("RUN%1").arg(i), QStringLiteral("WS%1").arg(i));
    };
    // Both threads start before either is joined, so the two runs overlap.
    std::thread first(run, 0);
    std::thread second(run, 1);
    first.join();
    second.join();

    EXPECT_TRUE(results[0].failed.isEmpty()) << results[0].failed.join(';').toStdString();
    EXPECT_TRUE(results[1].failed.isEmpty()) << results[1].failed.join(';').toStdString();
    // The counts add up to 12 only when no card was printed by both runs.
    EXPECT_EQ(results[0].printed + results[1].printed, kCards);
    for (long long n = 2; n <= kCards + 1; ++n) {
        EXPECT_EQ(prints(db(), n), 1) << n;
        EXPECT_TRUE(
            QFileInfo::exists(QDir(folder.path()).filePath(QStringLiteral("%1.pdf").arg(n))))
            << n;
    }
    // Hidden files are listed too, so a temporary file left behind would push the count above
    // twelve.
    const QStringList left = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(left.size(), kCards) << left.join(' ').toStdString();
    EXPECT_TRUE(store.due().isEmpty());

    // A card amended since is written again, over its old file, by the next run.
    storeGlucose(db(), 5, QStringLiteral("9.9"));
    // A run on the fixture's own connection finds only invoice 5 due and prints it a second time.
    const QueueRunResult again = printQueueToFolder(db(), history, paths, folder.path(),
                                                    QStringLiteral("TECH"), QStringLiteral("WS"));
    EXPECT_EQ(again.printed, 1);
    EXPECT_EQ(prints(db(), 5), 2);
}

INSTANTIATE_TEST_SUITE_P(Backends, PrintQueueTest, ::testing::ValuesIn(testBackends()),
                         BackendParamName());

// clinlab-print --queue started twice at once on one database.
TEST(PrintQueueCommand, TwoProcessesAtOnceWriteEachCardOnce) {
    // SQLite only, since the processes open the database by the file path in its spec.
    TestDatabase tdb(Dialect::Kind::Sqlite);
    Database& db = tdb.db();
    addLabCatalogue(db);
    addInvoice(db, 1, 1, 1, QDate::currentDate(), kGlucose);
    AuditCardHistory history(db);
    // The store is built only to call due() once, fixing the start above invoice 1.
    PrintQueueStore(db, history).due();
    constexpr int kCards = 20;
    for (long long n = 2; n <= kCards + 1; ++n) {
        addInvoice(db, n, n % 3 + 1, 1, QDate::currentDate(), kGlucose);
        finalise(db, n);
    }
    QTemporaryDir home;
    QTemporaryDir folder;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // offscreen lets the program run without a display; CLINLAB_HOME gives both processes the same
    // temporary home.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("CLINLAB_HOME"), home.path());
    QProcess runs[2];
    // Both processes are started before either is waited on, so they run at once on the same
    // database file and folder.
    for (QProcess& p : runs) {
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(CLINLAB_PRINT),
                {QStringLiteral("--db"), tdb.spec().sqlitePath, QStringLiteral("--queue"),
                 QStringLiteral("--out"), folder.path()});
    }
    int written = 0;
    QString outputs;
    for (QProcess& p : runs) {
        // Each process is given up to 120000 ms, two minutes, before the test fails.
        ASSERT_TRUE(p.waitForFinished(120000));
        const QString output = QString::fromLocal8Bit(p.readAllStandardOutput());
        EXPECT_EQ(p.exitCode(), 0) << output.toStdString();
        // The first word of each output is read as that process's count of cards written, so
        // output starting '7 card(s)' adds 7.
        written += output.section(QLatin1Char(' '), 0, 0).toInt();
        outputs += output;
    }
    // The sum equals 20 only if no card was written by both processes.
    EXPECT_EQ(written, kCards) << outputs.toStdString();
    for (long long n = 2; n <= kCards + 1; ++n) EXPECT_EQ(prints(db, n), 1) << n;
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), kCards);

    // Nothing is due any more: a third run writes nothing.
    QProcess third;
    third.setProcessEnvironment(env);
    third.start(QStringLiteral(CLINLAB_PRINT),
                {QStringLiteral("--db"), tdb.spec().sqlitePath, QStringLiteral("--queue"),
                 QStringLiteral("--out"), folder.path()});
    ASSERT_TRUE(third.waitForFinished(120000));
    // Only the start of the output is checked, for a count of zero.
    EXPECT_TRUE(QString::fromLocal8Bit(third.readAllStandardOutput()).startsWith("0 card(s)"));
}

// ---------------------------------------------------------------- the window

Session* newSession(const QTemporaryDir& home, std::unique_ptr<Database> db, const QString& ws) {
    // Returned as a raw pointer; the fixture keeps it in a unique_ptr.
    auto* s = new Session(Paths::under(home.path()), ws);
    s->setDatabase(std::move(db));
    s->currentUserName = QStringLiteral("TECH");
    // All five flags of the lab reports section are set for this session.
    s->rights[SectLabReports] = {true, true, true, true, true};
    return s;
}

class PrintQueueWindow : public ::testing::TestWithParam<Dialect::Kind> {
  protected:
    // Invoices 2 and 3 are due before any window opens; invoice 1 lies below the start.
    PrintQueueWindow() : tdb(GetParam()) {
        addLabCatalogue(tdb.db());
        addInvoice(tdb.db(), 1, 1, 1, QDate::currentDate(), kGlucose);
        AuditCardHistory history(tdb.db());
        PrintQueueStore(tdb.db(), history).due();  // the queue begins above invoice 1
        for (long long n = 2; n <= 3; ++n) {
            addInvoice(tdb.db(), n, n, 1, QDate::currentDate(), kGlucose);
            finalise(tdb.db(), n);
        }
        // Each session has its own connection and workstation name but shares the same home.
        first.reset(newSession(home, tdb.openAnother(), QStringLiteral("LAB1")));
        second.reset(newSession(home, tdb.openAnother(), QStringLiteral("LAB2")));
    }
    // The windows are deleted in the destructor's body, which runs before the sessions they were
    // opened on are destroyed along with the other members.
    ~PrintQueueWindow() override {
        delete a;
        delete b;
    }
    frmPrintQueue* open(Session& s) {
        // Each window gets its own history over its session's connection.
        auto* w = new frmPrintQueue(s, std::make_unique<AuditCardHistory>(s.db()));
        // Every card waits 2 h 15 min by this clock.
        w->setClock([] { return QDateTime::currentDateTime().addSecs(2 * 3600 + 15 * 60); });
        w->show();
        return w;
    }
    // Reads every grid row after header row 0 as column 1 and column 4 joined by a space, for
    // example '3 2 h 15 min' for invoice 3.
    static QStringList rows(frmPrintQueue* w) {
        auto* g = w->findChild<FlexGrid*>(QStringLiteral("MSQueue"));
        QStringList out;
        for (int r = 1; r < g->rows(); ++r)
            out << g->textMatrix(r, 1) + QLatin1Char(' ') + g->textMatrix(r, 4);
        return out;
    }

    TestDatabase tdb;
    QTemporaryDir home;
    std::unique_ptr<Session> first, second;
    // Set by each test and deleted in the destructor.
    frmPrintQueue* a = nullptr;
    frmPrintQueue* b = nullptr;
    // Records the messages the windows show, for checking with messages.saw().
    Messages::Recorder messages;
};

TEST_P(PrintQueueWindow, APrintedCardLeavesTheQueueOnAnotherWorkstationAtTheNextTick) {
    a = open(*first);
    b = open(*second);
    // Both cards are listed on the second window, in invoice order.
    EXPECT_EQ(rows(b),
              (QStringList{QStringLiteral("2 2 h 15 min"), QStringLiteral("3 2 h 15 min")}));
    EXPECT_EQ(b->findChild<QLabel*>(QStringLiteral("LbCount"))->text(),
              QStringLiteral("2 card(s)"));
    // Saves a picture of the window only when the directory variable is set.
    if (const QString dir = qEnvironmentVariable("CLINLAB_SCREENSHOT_DIR"); !dir.isEmpty()) {
        b->resize(900, 400);
        QCoreApplication::processEvents();
        b->grab().save(QDir(dir).filePath(QStringLiteral("print-queue.png")));
    }

    // Collects the jobs printed through the first session's report context.
    RecordingPrintTarget printer(report::contextOf(*first));
    auto* grid = a->findChild<FlexGrid*>(QStringLiteral("MSQueue"));
    // Row 2 is invoice 3, the second card listed.
    grid->setRow(2);
    QTest::mouseClick(a->findChild<QPushButton*>(QStringLiteral("cmdPrint")), Qt::LeftButton);
    ASSERT_EQ(printer.jobs().size(), 1);
    EXPECT_TRUE(printer.jobs()[0].doc.texts(0).join(' ').contains(QStringLiteral("GLUCOSE")));
    // The window that printed drops invoice 3 at once.
    EXPECT_EQ(rows(a), QStringList{QStringLiteral("2 2 h 15 min")});
    EXPECT_EQ(prints(tdb.db(), 3), 1);

    EXPECT_EQ(rows(b).size(), 2);  // until its tick
    // Calling the timer slot directly makes the second window reload its list.
    b->Timer1Tick();
    EXPECT_EQ(rows(b), QStringList{QStringLiteral("2 2 h 15 min")});

    // A card printed from the test report window leaves the queue too.
    AuditTrail(tdb.db()).recordPrint(2, QStringLiteral("RECEPTION"), QStringLiteral("DESK"));
    a->Timer1Tick();
    EXPECT_TRUE(rows(a).isEmpty());

    // The second workstation's list is stale: printing it prints nothing and says why.
    RecordingPrintTarget secondPrinter(report::contextOf(*second));
    // b still lists invoice 2, which was printed elsewhere, so printing all claims nothing.
    QTest::mouseClick(b->findChild<QPushButton*>(QStringLiteral("cmdPrintAll")), Qt::LeftButton);
    EXPECT_TRUE(secondPrinter.jobs().isEmpty());
    EXPECT_TRUE(messages.saw(QStringLiteral(
        "These cards were printed on another workstation or changed meanwhile, so they were "
        "not printed here: 2")));
    // After the refused print the list is reloaded and is empty.
    EXPECT_TRUE(rows(b).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Backends, PrintQueueWindow, ::testing::ValuesIn(testBackends()),
                         BackendParamName());

}  // namespace
