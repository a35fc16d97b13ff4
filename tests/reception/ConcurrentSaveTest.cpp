/*
 * Races two threads against one store, each on its own connection, through repeated save rounds. A
 * two-party barrier lines them up so both propose the same invoice or patient number before either
 * saves. Both tests run once for every backend in testBackends(). After the threads join, the
 * tests read the database through the fixture's own connection. They check that no number, token,
 * patient or test line was lost, repeated or crossed between the two savers.
 */
#include <gtest/gtest.h>

#include <QSqlQuery>
#include <atomic>
#include <barrier>
#include <thread>

#include "reception/InvoiceStore.h"
#include "registers/PatientRegister.h"
#include "tests/fixtures/Builders.h"
#include "tests/fixtures/TestDatabase.h"
#include "tests/reception/TotalsFromLines.h"

namespace {

// Parameterised on the database dialect, so each test runs once per backend.
class ConcurrentSaveTest : public ::testing::TestWithParam<Dialect::Kind> {};

// Two workstations propose the same number, stage different tests and press Save together,
// round after round.
TEST_P(ConcurrentSaveTest, EveryInvoiceKeepsItsOwnNumberTokenAndTests) {
    TestDatabase tdb(GetParam());
    addSimpleTest(tdb.db(), QStringLiteral("CBC"), QStringLiteral("COMPLETE BLOOD COUNT"), 500, 5);
    addSimpleTest(tdb.db(), QStringLiteral("GLU"), QStringLiteral("GLUCOSE"), 150, 1);
    addDoctor(tdb.db(), 1, QStringLiteral("DR ONE"));
    const QDate day(2026, 12, 12);
    constexpr int kRounds = 25;
    // Two parties. A thread that fails leaves with arrive_and_drop, so the other is not left
    // waiting at its next phase.
    std::barrier sync(2);
    // ADD_FAILURE inside a thread does not stop the test, so failures are also counted. The ASSERT
    // after the joins then ends the test before the data checks run on a half-finished database.
    std::atomic<int> failures{0};

    auto workstation = [&](const QString& ws, const QString& code) {
        // Each workstation opens its own connection, so the two saves reach the database
        // independently.
        std::unique_ptr<Database> db = tdb.openAnother();
        InvoiceStore store(*db, ws);
        for (int round = 0; round < kRounds; ++round) {
            // First phase: both start the round together, so both read the same next invoice
            // number and patient id.
            sync.arrive_and_wait();
            try {
                const long long proposed = store.nextInvoiceNumber();
                const long long pid = store.nextPatientId();
                // Drops what this workstation staged in the previous round before staging this
                // round's one test.
                store.clearStaging(proposed);
                store.addTest(code, proposed, {100, 0, 100, QStringLiteral("Blood")});
                sync.arrive_and_wait();  // both have staged under the same number
                InvoiceInput in;
                in.pid = pid;  // both propose the same number for different people
                in.newPatient = true;
                in.name = ws + QString::number(round);
                in.age = QStringLiteral("1");
                in.gender = QStringLiteral("Male");
                in.did = 1;
                in.dat = day;
                in.delDat = QDateTime(day, QTime(12, 0));
                // The proposed number is only a proposal. The checks below expect saved numbers to
                // run 1 to 2*kRounds with no repeats, so when both propose one value, one save
                // must move to the next free number.
                store.save(in, false, proposed);
            } catch (const DbError& e) {
                ADD_FAILURE() << e.message().toStdString();
                ++failures;
                sync.arrive_and_drop();  // the other workstation carries on alone
                return;
            }
        }
    };
    std::thread a(workstation, QStringLiteral("[ A ]"), QStringLiteral("CBC"));
    std::thread b(workstation, QStringLiteral("[ B ]"), QStringLiteral("GLU"));
    a.join();
    b.join();
    // Stops here if either thread threw, since the checks below assume every round saved.
    ASSERT_EQ(failures, 0);

    Database& db = tdb.db();
    // Two saves per round: 50 invoices with kRounds at 25.
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM Lab")).toInt(), 2 * kRounds);
    // Tokens follow the save order without gaps or repeats.
    QSqlQuery q = db.query(QStringLiteral("SELECT InvNo, Token, Operator FROM Lab ORDER BY InvNo"));
    // The database starts empty and every save is on one day, so invoice numbers and tokens both
    // run 1, 2, … 50. Each row's InvNo and Token must therefore equal its position in InvNo order.
    long long expected = 1;
    while (q.next()) {
        EXPECT_EQ(q.value(0).toLongLong(), expected);
        EXPECT_EQ(q.value(1).toLongLong(), expected);
        ++expected;
    }
    // Each invoice holds exactly its workstation's test, once.
    const QString mismatched = QStringLiteral(
        "SELECT count(*) FROM Lab WHERE NOT ("
        "(Operator='[ A ]' AND (SELECT count(*) FROM LabTest WHERE LabTest.Invno=Lab.InvNo "
        "AND Code='CBC')=5 AND (SELECT count(*) FROM LabTest WHERE LabTest.Invno=Lab.InvNo)=5) "
        "OR (Operator='[ B ]' AND (SELECT count(*) FROM LabTest WHERE LabTest.Invno=Lab.InvNo "
        "AND Code='GLU')=1 AND (SELECT count(*) FROM LabTest WHERE LabTest.Invno=Lab.InvNo)=1))");
    // Counts invoices that break the rule. An A invoice must hold five CBC lines and nothing else,
    // and a B invoice one GLU line and nothing else. A staging row picked up by the wrong saver
    // shows up here.
    EXPECT_EQ(db.scalar(mismatched).toInt(), 0);
    // One rate row per invoice, since each round stages one test per workstation.
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM LabTestRate")).toInt(), 2 * kRounds);
    // The day totals the saves kept are those of the lines.
    const DayTotals kept = InvoiceStore(db, QStringLiteral("[ C ]")).dayTotals(day);
    EXPECT_TRUE(sameTotals(kept, totalsFromLines(db, day)));
    // Each round adds five CBC lines and one GLU line: 6 per round, 150 for 25 rounds.
    EXPECT_EQ(kept.testsEntered, 6 * kRounds);
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM TestSpecimen")).toInt(), 2 * kRounds);
    // Every visit has its own patient, registered under the name typed for it.
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM Patient")).toInt(), 2 * kRounds);
    // Names were typed as the operator string followed by the round. Each invoice's patient name
    // must therefore start with its own Lab.Operator, and a patient row written by the other saver
    // would not match.
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM Lab INNER JOIN Patient ON "
                                       "Lab.PID = Patient.PID WHERE Patient.Name LIKE "
                                       "Lab.Operator || '%'"))
                  .toInt(),
              2 * kRounds);
}

// Reception and the patient window register new patients at the same moment; both propose
// the same number.
TEST_P(ConcurrentSaveTest, ReceptionAndPatientWindowNeverTakeOnePatientNumber) {
    TestDatabase tdb(GetParam());
    addSimpleTest(tdb.db(), QStringLiteral("GLU"), QStringLiteral("GLUCOSE"), 150, 1);
    addDoctor(tdb.db(), 1, QStringLiteral("DR ONE"));
    const QDate day(2026, 12, 12);
    constexpr int kRounds = 25;
    std::barrier sync(2);
    std::atomic<int> failures{0};

    // Shared failure path for both threads: records the error and drops out of the barrier so the
    // other thread finishes its rounds alone.
    auto fail = [&](const DbError& e) {
        ADD_FAILURE() << e.message().toStdString();
        ++failures;
        sync.arrive_and_drop();
    };
    std::thread reception([&] {
        std::unique_ptr<Database> db = tdb.openAnother();
        InvoiceStore store(*db, QStringLiteral("[ R ]"));
        for (int round = 0; round < kRounds; ++round) {
            try {
                const long long proposed = store.nextInvoiceNumber();
                store.clearStaging(proposed);
                store.addTest(QStringLiteral("GLU"), proposed, {150, 0, 150, {}});
                InvoiceInput in;
                // Read before the barrier, like the register's nextNumber below, so both sides can
                // propose the same free patient number.
                in.pid = store.nextPatientId();
                in.newPatient = true;
                in.name = QStringLiteral("VISITOR %1").arg(round);
                in.age = QStringLiteral("30");
                in.did = 1;
                in.dat = day;
                in.delDat = QDateTime(day, QTime(12, 0));
                // Released together, so the two saves race on the number both just proposed.
                sync.arrive_and_wait();
                // The store must not refuse the visit even when the register has just taken the
                // proposed number.
                EXPECT_EQ(store.save(in, false, proposed).refused, SaveRefusal::None);
            } catch (const DbError& e) {
                fail(e);
                return;
            }
        }
    });
    std::thread patients([&] {
        std::unique_ptr<Database> db = tdb.openAnother();
        PatientRegister reg(*db);
        for (int round = 0; round < kRounds; ++round) {
            try {
                PatientRegister::Patient p;
                p.pid = reg.nextNumber();
                p.name = QStringLiteral("REGISTERED %1").arg(round);
                sync.arrive_and_wait();
                reg.save(p, true);
            } catch (const DbError& e) {
                fail(e);
                return;
            }
        }
    });
    reception.join();
    patients.join();
    ASSERT_EQ(failures, 0);

    Database& db = tdb.db();
    // Twenty-five visitors and twenty-five registered patients, none written over another.
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM Patient")).toInt(), 2 * kRounds);
    // Every invoice names the patient typed for it.
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM Lab INNER JOIN Patient ON "
                                       "Lab.PID = Patient.PID WHERE Patient.Name LIKE 'VISITOR%'"))
                  .toInt(),
              kRounds);
}

// Instantiates both tests for each backend testBackends() returns, named by BackendParamName.
INSTANTIATE_TEST_SUITE_P(Backends, ConcurrentSaveTest, ::testing::ValuesIn(testBackends()),
                         BackendParamName());

}  // namespace
