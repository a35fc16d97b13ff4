/*
 * Tests the per-workstation printer queue kept in the DefaultPrinter table, and the functions that
 * move the default printer among the queue, the session and a printer system. The parameterized
 * fixture runs on each backend from testBackends(). Two PrinterQueue objects share one database,
 * each bound to a different workstation name, and a session for kHere reads through a second
 * connection. Most tests use ListedPrinterSystem, whose names and default they set and read
 * directly. The last test uses the computer's CUPS printers and checks that Qt's QPrinterInfo
 * reports the new default.
 */
#include <gtest/gtest.h>

#include <QPrinterInfo>
#include <QTemporaryDir>

#include "admin/CupsPrinters.h"
#include "admin/PrinterQueue.h"
#include "admin/Printers.h"
#include "core/Session.h"
#include "db/Database.h"
#include "tests/fixtures/TestDatabase.h"

namespace {

// These are the two workstation names. Each queue sees only the rows whose CompN matches its own
// name, as the direct inserts below rely on.
const QString kHere = QStringLiteral("[ HERE ]");
const QString kThere = QStringLiteral("[ THERE ]");

// Flattens a queue into (sno, name, isDefault) tuples in printers() order, so a whole queue can be
// compared in one EXPECT_EQ.
QList<std::tuple<int, QString, bool>> rows(PrinterQueue& q) {
    QList<std::tuple<int, QString, bool>> out;
    for (const QueuedPrinter& p : q.printers()) out.append({p.sno, p.name, p.isDefault});
    return out;
}

}  // namespace

class PrinterQueueStore : public ::testing::TestWithParam<Dialect::Kind> {
  protected:
    // The queues write through tdb_.db(), while the session reads through the connection from
    // openAnother().
    PrinterQueueStore()
        : tdb_(GetParam()),
          session_(Paths::under(dir_.path()), kHere),
          here_(tdb_.db(), kHere),
          there_(tdb_.db(), kThere) {
        session_.setDatabase(tdb_.openAnother());
    }
    // The session drops its connection here, before the members, tdb_ among them, are destroyed in
    // reverse order.
    ~PrinterQueueStore() override { session_.setDatabase(nullptr); }

    QTemporaryDir dir_;
    TestDatabase tdb_;
    Session session_;
    PrinterQueue here_;
    PrinterQueue there_;
};

TEST_P(PrinterQueueStore, AddedPrintersAreNumberedPerWorkstationAndNamesAreNotRepeated) {
    // The other workstation's printers take the table's first numbers.
    ASSERT_EQ(there_.add(QStringLiteral("Front Desk")), PrinterQueue::AddResult::Added);
    ASSERT_EQ(there_.add(QStringLiteral("Lab Laser")), PrinterQueue::AddResult::Added);
    // Lab Laser already exists on the other workstation yet is still added here, so names are
    // checked per workstation. A name holding both an apostrophe and double quotes must be stored
    // and read back unchanged.
    for (const char* name : {"Lab Laser", "Receipts", "O'Neil's \"PDF\""})
        ASSERT_EQ(here_.add(QString::fromUtf8(name)), PrinterQueue::AddResult::Added) << name;
    using Row = std::tuple<int, QString, bool>;
    EXPECT_EQ(rows(here_), (QList<Row>{{1, "Lab Laser", false},
                                       {2, "Receipts", false},
                                       {3, "O'Neil's \"PDF\"", false}}));
    // Both workstations hold a number 1; neither sees the other's rows.
    EXPECT_EQ(rows(there_), (QList<Row>{{1, "Front Desk", false}, {2, "Lab Laser", false}}));

    // The repeat check ignores case, so RECEIPTS matches Receipts and the queue stays at three.
    EXPECT_EQ(here_.add(QStringLiteral("RECEIPTS")), PrinterQueue::AddResult::AlreadyQueued);
    EXPECT_EQ(here_.printers().size(), 3);
}

// The other workstation's serials 1 and 2 do not push this one's single printer off serial 1. With
// one printer, each step wraps back to it, so the default stays Only after both calls.
TEST_P(PrinterQueueStore, ALoneFirstPrinterIsNumberOneSoSteppingKeepsIt) {
    there_.add(QStringLiteral("A"));
    there_.add(QStringLiteral("B"));
    here_.add(QStringLiteral("Only"));
    EXPECT_EQ(here_.printers().value(0).sno, 1);
    ListedPrinterSystem system({QStringLiteral("Only")});
    QString error;
    EXPECT_TRUE(ChangeDefaultPrinter(session_, system, &error)) << error.toStdString();
    EXPECT_EQ(session_.defaultPrinterName, QStringLiteral("Only"));
    EXPECT_TRUE(ChangeDefaultPrinter(session_, system, &error));
    EXPECT_EQ(session_.defaultPrinterName, QStringLiteral("Only"));
    EXPECT_EQ(here_.defaultPrinter().name, QStringLiteral("Only"));
}

// Rows 1 to kMaxPrinters for kHere are inserted directly in a single transaction, which fills the
// queue without calling add.
TEST_P(PrinterQueueStore, AFullQueueRefusesThe256thPrinter) {
    Database& db = tdb_.db();
    {
        Transaction tx = db.transaction(true);
        for (int i = 1; i <= PrinterQueue::kMaxPrinters; ++i)
            db.exec(QStringLiteral("INSERT INTO DefaultPrinter (SNO, PrinterName, Def, CompN) "
                                   "VALUES (?, ?, 0, ?)"),
                    {i, QStringLiteral("P%1").arg(i), kHere});
        tx.commit();
    }
    EXPECT_EQ(here_.add(QStringLiteral("One too many")), PrinterQueue::AddResult::QueueFull);
    EXPECT_EQ(here_.printers().size(), PrinterQueue::kMaxPrinters);
    // The limit is counted per workstation, so there_ still accepts the same name.
    EXPECT_EQ(there_.add(QStringLiteral("One too many")), PrinterQueue::AddResult::Added);
}

TEST_P(PrinterQueueStore, RemovingTheDefaultPassesItToTheLowestAndTheLastLeavesNone) {
    for (const char* name : {"A", "B", "C"}) here_.add(QString::fromLatin1(name));
    there_.add(QStringLiteral("Theirs"));
    // Each workstation marks its own default: serial 1 over there, serial 2 here.
    there_.markDefault(1);
    here_.markDefault(2);

    // Removing B, the default at serial 2, renumbers C to 2 and passes the default to the lowest
    // serial, A.
    here_.remove(2);
    using Row = std::tuple<int, QString, bool>;
    EXPECT_EQ(rows(here_), (QList<Row>{{1, "A", true}, {2, "C", false}}));
    here_.remove(2);  // not the default: the default stays
    EXPECT_EQ(rows(here_), (QList<Row>{{1, "A", true}}));

    // ReadDefaultPrinter loads the session's default from this workstation's marked row.
    ReadDefaultPrinter(session_);
    EXPECT_EQ(session_.defaultPrinterSno, 1);
    here_.remove(1);
    EXPECT_TRUE(here_.printers().isEmpty());
    // With the queue empty, the session's default falls back to serial 0 and an empty name.
    ReadDefaultPrinter(session_);
    EXPECT_EQ(session_.defaultPrinterSno, 0);
    EXPECT_TRUE(session_.defaultPrinterName.isEmpty());
    // The other workstation's number 1 was never touched.
    EXPECT_EQ(rows(there_), (QList<Row>{{1, "Theirs", true}}));
}

TEST_P(PrinterQueueStore, StepAndSelectMoveTheDefaultOfQueueSessionAndSystem) {
    for (const char* name : {"A", "B", "C"}) here_.add(QString::fromLatin1(name));
    there_.add(QStringLiteral("Theirs"));
    there_.markDefault(1);
    ListedPrinterSystem system({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    QString error;

    QStringList seen;
    // Each call steps the default to the next serial and wraps after the last. The first step from
    // no default gives 1, and the step after 3 gives 1 again, so the sequence is 1, 2, 3, 1. The
    // session name, the system default and the queue's marked row follow every step.
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(ChangeDefaultPrinter(session_, system, &error));
        seen << QStringLiteral("%1 %2 %3")
                    .arg(session_.defaultPrinterSno)
                    .arg(session_.defaultPrinterName, system.defaultPrinter());
        EXPECT_EQ(here_.defaultPrinter().sno, session_.defaultPrinterSno);
    }
    EXPECT_EQ(seen, QStringList({"1 A A", "2 B B", "3 C C", "1 A A"}));

    // Only this workstation's rows change; the other keeps Theirs as its default.
    ASSERT_TRUE(SetSelectedAsDefault(session_, system, 3, &error));
    EXPECT_EQ(session_.defaultPrinterSno, 3);
    EXPECT_EQ(system.defaultPrinter(), QStringLiteral("C"));
    using Row = std::tuple<int, QString, bool>;
    EXPECT_EQ(rows(here_), (QList<Row>{{1, "A", false}, {2, "B", false}, {3, "C", true}}));
    EXPECT_EQ(there_.defaultPrinter().name, QStringLiteral("Theirs"));

    // A name the system does not know: the queue and session follow, the system does not.
    system.setPrinters({QStringLiteral("A")});
    // The call returns false and fills the error, but the queue and session have already moved to
    // B at serial 2, while the system keeps C.
    EXPECT_FALSE(SetSelectedAsDefault(session_, system, 2, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(session_.defaultPrinterName, QStringLiteral("B"));
    EXPECT_EQ(here_.defaultPrinter().sno, 2);
    EXPECT_EQ(system.defaultPrinter(), QStringLiteral("C"));
}

// Here the queue is empty, yet stepping still sets serial 1. No name is found, so nothing is sent
// to the system, and the other workstation's serial 1 stays unmarked.
TEST_P(PrinterQueueStore, SteppingAnEmptyQueueGivesNumberOneAndNoName) {
    there_.add(QStringLiteral("Theirs"));
    ListedPrinterSystem system({QStringLiteral("Theirs")}, QStringLiteral("Theirs"));
    QString error;
    EXPECT_TRUE(ChangeDefaultPrinter(session_, system, &error));
    EXPECT_EQ(session_.defaultPrinterSno, 1);
    EXPECT_TRUE(session_.defaultPrinterName.isEmpty());
    EXPECT_TRUE(system.requests().isEmpty()) << "no empty name is offered to the system";
    EXPECT_EQ(there_.defaultPrinter().sno, 0) << "the other workstation's row is not marked";
}

INSTANTIATE_TEST_SUITE_P(Backends, PrinterQueueStore, ::testing::ValuesIn(testBackends()),
                         BackendParamName());

// The computer's own printing system, on the private CUPS server scripts/test.sh starts.
TEST(CupsPrinters, SetSelectedAsDefaultChangesTheDefaultQtPrintsTo) {
    // The test runs only when CLINLAB_TEST_CUPS is set, and only with at least two CUPS queues.
    if (qEnvironmentVariableIsEmpty("CLINLAB_TEST_CUPS"))
        GTEST_SKIP() << "no private CUPS server: scripts/test.sh starts one when cupsd, "
                        "lpoptions and cups-pdf are installed";
    CupsPrinterSystem cups;
    const QStringList queues = cups.installedPrinters();
    if (queues.size() < 2) GTEST_SKIP() << "the private CUPS server has fewer than two queues";

    TestDatabase tdb(Dialect::Kind::Sqlite);
    QTemporaryDir dir;
    Session session(Paths::under(dir.path()), kHere);
    session.setDatabase(tdb.openAnother());
    PrinterQueue queue(session.db(), kHere);
    queue.add(queues[0]);
    queue.add(queues[1]);
    QString error;
    // Setting serial 2 and then serial 1 forces a real change each time, which is checked both
    // through the CUPS wrapper and through Qt.
    for (int sno : {2, 1}) {
        ASSERT_TRUE(SetSelectedAsDefault(session, cups, sno, &error)) << error.toStdString();
        EXPECT_EQ(cups.defaultPrinter(), queues[sno - 1]);
        EXPECT_EQ(QPrinterInfo::defaultPrinter().printerName(), queues[sno - 1]);
    }
    // Serial 3 names no CUPS queue, so the call fails and the default stays queues[0], set by the
    // last loop pass.
    queue.add(QStringLiteral("Not A Queue"));
    EXPECT_FALSE(SetSelectedAsDefault(session, cups, 3, &error));
    EXPECT_EQ(cups.defaultPrinter(), queues[0]) << "an unknown name leaves the default";
    session.setDatabase(nullptr);
}
