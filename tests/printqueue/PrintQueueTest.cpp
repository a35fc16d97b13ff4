#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <thread>

#include "core/Session.h"
#include "db/Helpers.h"
#include "printqueue/PrintQueueStore.h"
#include "printqueue/QueueRun.h"
#include "printqueue/frmPrintQueue.h"
#include "reports/PrintTarget.h"
#include "reports/ReportContext.h"
#include "tests/fixtures/Builders.h"
#include "tests/fixtures/TestDatabase.h"
#include "tests/lab/LabFixture.h"
#include "tests/printqueue/TableCardHistory.h"
#include "ui/FlexGrid.h"
#include "ui/Messages.h"

namespace {

const QDate kToday(2026, 12, 12);
QDateTime at(int hour, int minute = 0) {
    return {kToday, QTime(hour, minute)};
}

void finalise(Database& db, long long invNo) {
    db.exec(QStringLiteral("UPDATE Lab SET EDT=1 WHERE InvNo=?"), {invNo});
}

QList<long long> numbers(const QList<DueCard>& cards) {
    QList<long long> out;
    for (const DueCard& c : cards) out << c.invNo;
    return out;
}

class PrintQueueTest : public ::testing::TestWithParam<Dialect::Kind> {
  protected:
    PrintQueueTest() : tdb(GetParam()), history(db()), store(db(), history) {
        addLabCatalogue(db());
        store.setClock([this] { return clock; });
    }
    Database& db() { return tdb.db(); }
    // Published and recorded at the clock's time.
    PrintQueueStore::Claim print(const DueCard& card) {
        return store.print(
            card, [] { return true; }, QStringLiteral("TECH"), QStringLiteral("LAB1"));
    }
    DueCard dueCard(long long invNo) {
        for (const DueCard& c : store.due())
            if (c.invNo == invNo) return c;
        ADD_FAILURE() << invNo << " is not due";
        return {};
    }

    TestDatabase tdb;
    TableCardHistory history;
    PrintQueueStore store;
    QDateTime clock = at(8);
};

// Which cards the queue lists, from the invoices as they stood when it began and what happened
// to each since.
TEST_P(PrintQueueTest, MembershipOnATableOfCases) {
    const QList<OrderedTest> glu = {{QStringLiteral("GLU")}};
    // Before the queue: finalised long ago, one of them changed later; one left pending for
    // weeks; one pending from this morning.
    addInvoice(db(), 1, 1, 1, kToday.addDays(-400), glu);
    addInvoice(db(), 2, 2, 1, kToday.addDays(-400), glu);
    addInvoice(db(), 3, 3, 1, kToday.addDays(-45), glu);
    addInvoice(db(), 4, 1, 1, kToday, glu);
    finalise(db(), 1);
    finalise(db(), 2);
    EXPECT_TRUE(store.due().isEmpty());  // the queue begins here, below invoice 4

    for (long long n = 5; n <= 11; ++n) addInvoice(db(), n, 2, 1, kToday, glu);
    for (long long n : {3, 4, 5, 6, 7, 8, 10, 11}) finalise(db(), n);
    clock = at(9);
    ASSERT_EQ(print(dueCard(6)), PrintQueueStore::Claim::Printed);
    ASSERT_EQ(print(dueCard(7)), PrintQueueStore::Claim::Printed);
    history.changed(7, at(10));  // amended after its print
    history.changed(10, at(8, 30));
    clock = at(11);
    ASSERT_EQ(print(dueCard(10)), PrintQueueStore::Claim::Printed);  // printed after the change
    db().exec(QStringLiteral("UPDATE Lab SET CNCL=1 WHERE InvNo=8"));
    history.changed(1, at(10));  // an invoice from before the queue, changed since

    struct Case {
        long long invNo;
        const char* what;
        bool due;
        bool amended;
    };
    const QList<Case> cases = {
        {1, "finalised before the queue, changed since", true, true},
        {2, "finalised before the queue", false, false},
        {3, "pending over 30 days when the queue began, finalised since", false, false},
        {4, "pending when the queue began, finalised since", true, false},
        {5, "finalised, never printed", true, false},
        {6, "printed", false, false},
        {7, "amended after its print", true, true},
        {8, "finalised and cancelled", false, false},
        {9, "still pending", false, false},
        {10, "changed, then printed", false, false},
        {11, "finalised, never printed", true, false},
    };
    const QList<DueCard> due = store.due();
    for (const Case& c : cases) {
        const auto it = std::find_if(due.begin(), due.end(),
                                     [&](const DueCard& d) { return d.invNo == c.invNo; });
        EXPECT_EQ(it != due.end(), c.due) << c.invNo << ": " << c.what;
        if (it != due.end()) {
            EXPECT_EQ(it->amended, c.amended) << c.invNo << ": " << c.what;
        }
    }
    EXPECT_EQ(numbers(due), (QList<long long>{1, 4, 5, 7, 11}));  // in invoice order
    const DueCard seven = dueCard(7);
    EXPECT_EQ(seven.waitingSince, at(10));
    EXPECT_EQ(dueCard(5).waitingSince, QDateTime(kToday, QTime(0, 0)));
    EXPECT_EQ(seven.patient, QStringLiteral("SARA"));
}

// A card printed or changed after it was listed is not printed on the strength of that list.
TEST_P(PrintQueueTest, APrintChecksTheCardIsStillAsListed) {
    addInvoice(db(), 1, 1, 1, kToday, {{QStringLiteral("GLU")}});
    store.due();  // the queue begins before invoice 1
    finalise(db(), 1);
    const DueCard listed = dueCard(1);
    history.changed(1, at(8, 5));
    bool published = false;
    EXPECT_EQ(store.print(listed, [&] { return published = true; }, {}, {}),
              PrintQueueStore::Claim::NotDue);
    EXPECT_FALSE(published);

    const DueCard again = dueCard(1);
    EXPECT_EQ(store.print(again, [] { return false; }, {}, {}), PrintQueueStore::Claim::Failed);
    EXPECT_EQ(history.prints(1), 0);
    EXPECT_EQ(print(again), PrintQueueStore::Claim::Printed);
    EXPECT_EQ(print(again), PrintQueueStore::Claim::NotDue);
    EXPECT_EQ(history.prints(1), 1);
}

// The start moves up past printed cards, below anything pending; an invoice below it that
// changes comes back.
TEST_P(PrintQueueTest, TheStartMovesUpWithoutLosingACard) {
    const QList<OrderedTest> glu = {{QStringLiteral("GLU")}};
    addInvoice(db(), 1, 1, 1, kToday, glu);
    finalise(db(), 1);
    store.due();  // begins above invoice 1
    for (long long n = 2; n <= 6; ++n) addInvoice(db(), n, 1, 1, kToday, glu);
    for (long long n : {2, 3, 5, 6}) finalise(db(), n);
    for (long long n : {2, 3, 6}) ASSERT_EQ(print(dueCard(n)), PrintQueueStore::Claim::Printed);
    auto startRow = [&] {
        return db().scalar(QStringLiteral("SELECT Valu1 FROM Info WHERE NBR=31")).toLongLong();
    };
    EXPECT_EQ(startRow(), 1);
    store.settle();
    EXPECT_EQ(startRow(), 3);  // invoice 4 is pending
    finalise(db(), 4);
    ASSERT_EQ(print(dueCard(4)), PrintQueueStore::Claim::Printed);
    store.settle();
    EXPECT_EQ(startRow(), 4);  // invoice 5 waits
    ASSERT_EQ(print(dueCard(5)), PrintQueueStore::Claim::Printed);
    store.settle();
    EXPECT_EQ(startRow(), 6);
    EXPECT_TRUE(store.due().isEmpty());
    history.changed(2, at(12));
    EXPECT_EQ(numbers(store.due()), QList<long long>{2});
    EXPECT_TRUE(dueCard(2).amended);
    store.settle();
    EXPECT_EQ(startRow(), 6);
    EXPECT_EQ(numbers(store.due()), QList<long long>{2});
}

// Two runs into one folder at once, each on its own connection: every card is written and
// recorded exactly once.
TEST_P(PrintQueueTest, TwoRunsAtOnceWriteEachCardOnce) {
    const QList<OrderedTest> tests = {{QStringLiteral("GLU")}, {QStringLiteral("CBC")}};
    addInvoice(db(), 1, 1, 1, kToday, tests);
    store.due();
    constexpr int kCards = 12;
    for (long long n = 2; n <= kCards + 1; ++n) {
        addInvoice(db(), n, n % 3 + 1, 1, kToday, tests);
        finalise(db(), n);
    }
    QTemporaryDir folder;
    QTemporaryDir home;
    const Paths paths = Paths::under(home.path());
    QueueRunResult results[2];
    auto run = [&](int i) {
        std::unique_ptr<Database> own = tdb.openAnother();
        TableCardHistory ownHistory(*own);
        results[i] =
            printQueueToFolder(*own, ownHistory, paths, folder.path(),
                               QStringLiteral("RUN%1").arg(i), QStringLiteral("WS%1").arg(i));
    };
    std::thread first(run, 0);
    std::thread second(run, 1);
    first.join();
    second.join();

    EXPECT_TRUE(results[0].failed.isEmpty()) << results[0].failed.join(';').toStdString();
    EXPECT_TRUE(results[1].failed.isEmpty()) << results[1].failed.join(';').toStdString();
    EXPECT_EQ(results[0].printed + results[1].printed, kCards);
    for (long long n = 2; n <= kCards + 1; ++n) {
        EXPECT_EQ(history.prints(n), 1) << n;
        EXPECT_TRUE(
            QFileInfo::exists(QDir(folder.path()).filePath(QStringLiteral("%1.pdf").arg(n))))
            << n;
    }
    const QStringList left = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(left.size(), kCards) << left.join(' ').toStdString();
    EXPECT_TRUE(store.due().isEmpty());

    // A card amended since is written again, over its old file, by the next run.
    history.changed(5, QDateTime::currentDateTime().addSecs(60));
    const QueueRunResult again = printQueueToFolder(db(), history, paths, folder.path(),
                                                    QStringLiteral("TECH"), QStringLiteral("WS"));
    EXPECT_EQ(again.printed, 1);
    EXPECT_EQ(history.prints(5), 2);
}

INSTANTIATE_TEST_SUITE_P(Backends, PrintQueueTest, ::testing::ValuesIn(testBackends()),
                         BackendParamName());

// ---------------------------------------------------------------- the window

Session* newSession(const QTemporaryDir& home, std::unique_ptr<Database> db, const QString& ws) {
    auto* s = new Session(Paths::under(home.path()), ws);
    s->setDatabase(std::move(db));
    s->currentUserName = QStringLiteral("TECH");
    s->rights[SectLabReports] = {true, true, true, true, true};
    return s;
}

class PrintQueueWindow : public ::testing::TestWithParam<Dialect::Kind> {
  protected:
    PrintQueueWindow() : tdb(GetParam()) {
        addLabCatalogue(tdb.db());
        addInvoice(tdb.db(), 1, 1, 1, kToday, {{QStringLiteral("GLU")}});
        TableCardHistory history(tdb.db());
        PrintQueueStore(tdb.db(), history).due();  // the queue begins above invoice 1
        for (long long n = 2; n <= 3; ++n) {
            addInvoice(tdb.db(), n, n, 1, kToday, {{QStringLiteral("GLU")}});
            finalise(tdb.db(), n);
        }
        first.reset(newSession(home, tdb.openAnother(), QStringLiteral("LAB1")));
        second.reset(newSession(home, tdb.openAnother(), QStringLiteral("LAB2")));
    }
    ~PrintQueueWindow() override {
        delete a;
        delete b;
    }
    frmPrintQueue* open(Session& s) {
        auto* w = new frmPrintQueue(s, std::make_unique<TableCardHistory>(s.db()));
        w->setClock([] { return QDateTime(kToday, QTime(9, 30)); });
        w->show();
        return w;
    }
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
    frmPrintQueue* a = nullptr;
    frmPrintQueue* b = nullptr;
    Messages::Recorder messages;
};

TEST_P(PrintQueueWindow, APrintedCardLeavesTheQueueOnAnotherWorkstationAtTheNextTick) {
    a = open(*first);
    b = open(*second);
    EXPECT_EQ(rows(b),
              (QStringList{QStringLiteral("2 9 h 30 min"), QStringLiteral("3 9 h 30 min")}));
    EXPECT_EQ(b->findChild<QLabel*>(QStringLiteral("LbCount"))->text(),
              QStringLiteral("2 card(s)"));

    RecordingPrintTarget printer(report::contextOf(*first));
    auto* grid = a->findChild<FlexGrid*>(QStringLiteral("MSQueue"));
    grid->setRow(2);
    QTest::mouseClick(a->findChild<QPushButton*>(QStringLiteral("cmdPrint")), Qt::LeftButton);
    ASSERT_EQ(printer.jobs().size(), 1);
    EXPECT_TRUE(printer.jobs()[0].doc.texts(0).join(' ').contains(QStringLiteral("GLUCOSE")));
    EXPECT_EQ(rows(a), QStringList{QStringLiteral("2 9 h 30 min")});
    EXPECT_EQ(TableCardHistory(tdb.db()).prints(3), 1);

    EXPECT_EQ(rows(b).size(), 2);  // until its tick
    b->Timer1Tick();
    EXPECT_EQ(rows(b), QStringList{QStringLiteral("2 9 h 30 min")});

    // The second workstation prints what is left; the first's stale list then prints nothing.
    RecordingPrintTarget secondPrinter(report::contextOf(*second));
    QTest::mouseClick(b->findChild<QPushButton*>(QStringLiteral("cmdPrintAll")), Qt::LeftButton);
    EXPECT_EQ(secondPrinter.jobs().size(), 1);
    QTest::mouseClick(a->findChild<QPushButton*>(QStringLiteral("cmdPrintAll")), Qt::LeftButton);
    EXPECT_EQ(printer.jobs().size(), 1);
    EXPECT_TRUE(messages.saw(QStringLiteral(
        "These cards were printed on another workstation or changed meanwhile, so they were "
        "not printed here: 2")));
    EXPECT_TRUE(rows(a).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Backends, PrintQueueWindow, ::testing::ValuesIn(testBackends()),
                         BackendParamName());

}  // namespace
