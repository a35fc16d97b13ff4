/*
 * Tests patient history and delta checks on every backend. Visits are built with addInvoice, and
 * results are saved through ResultStore as the laboratory saves them.
 * PatientHistory::previousResult must find the same patient's last non-empty result from a
 * non-cancelled visit before a given line. DeltaCheck compares a new value with that result
 * against stored limits. Saving a value beyond the limit must leave a mark and a DeltaConfirm
 * record.
 */
#include <gtest/gtest.h>

#include <QSqlQuery>
#include <cmath>

#include "db/Database.h"
#include "history/DeltaCheck.h"
#include "history/PatientHistory.h"
#include "lab/ResultStore.h"
#include "tests/fixtures/Builders.h"
#include "tests/fixtures/TestDatabase.h"

namespace {

// The day of the visit under test; earlier visits are placed a given number of days before it.
const QDate kDay(2026, 12, 10);
const QString kHb = QStringLiteral("HB");

class PatientHistoryTest : public ::testing::TestWithParam<Dialect::Kind> {
  protected:
    void SetUp() override {
        tdb_ = std::make_unique<TestDatabase>(GetParam());
        // HB has one header with two parameters: haemoglobin as DSNO 1 and MCV as DSNO 2.
        addCatalogueTest(db(), kHb, QStringLiteral("Haemoglobin"), 100, QStringLiteral("A"),
                         {{QStringLiteral("Blood"),
                           {{QStringLiteral("Haemoglobin"), QStringLiteral("g/dL"), {}, {}},
                            {QStringLiteral("MCV"), QStringLiteral("fL"), {}, {}}}}});
        addDoctor(db(), 1, QStringLiteral("Self"));
    }
    Database& db() { return tdb_->db(); }

    /// A visit of `pid` with its haemoglobin result stored as the laboratory stores it.
    ResultLine visit(long long invNo, long long pid, const QDate& date, const QString& hb,
                     const QString& user = QStringLiteral("ANNA")) {
        // Adds the patient only on its first visit, so several visits share one patient row.
        if (!db().scalar(QStringLiteral("SELECT 1 FROM Patient WHERE PID=?"), {pid}).isValid())
            addPatient(db(), pid, QStringLiteral("P%1").arg(pid));
        addInvoice(db(), invNo, pid, 1, date, {{kHb}});
        // A null hb leaves the line empty; that is the visit whose result is about to be judged.
        if (!hb.isNull()) store(invNo, hb, user);
        // The haemoglobin line of this invoice: header 1, parameter 1.
        return {invNo, kHb, 1, 1};
    }
    ResultStore::Outcome store(long long invNo, const QString& value, const QString& user) {
        ResultOrigin origin;
        origin.user = user;
        origin.workstation = QStringLiteral("[ LAB1 ]");
        const ParameterKey key{invNo, kHb, 1, 1};
        // Reads the value now stored on the line and passes it to saveResult together with the new
        // value.
        const QVariant read =
            db().scalar(QStringLiteral("SELECT Result FROM LabTest WHERE Invno=? AND Code=? AND "
                                       "HSNO=1 AND DSNO=1"),
                        {invNo, kHb});
        return ResultStore(db()).saveResult(key, read, value, nullptr, origin);
    }
    int confirmations(long long invNo) {
        return db()
            .scalar(QStringLiteral("SELECT count(*) FROM DeltaConfirm WHERE Invno=?"), {invNo})
            .toInt();
    }

    std::unique_ptr<TestDatabase> tdb_;
};

TEST_P(PatientHistoryTest, ThePreviousResultIsTheSamePatientsLastBeforeThisVisit) {
    visit(1, 7, kDay.addDays(-9), QStringLiteral("13.8"));
    visit(2, 7, kDay.addDays(-5), QStringLiteral("12.9"));
    // Passed over: a cancelled invoice, an empty result, and another patient's later result.
    visit(3, 7, kDay.addDays(-3), QStringLiteral("3.0"));
    // Cancelled after its result is stored, so the 3.0 is on record but must be passed over.
    db().exec(QStringLiteral("UPDATE Lab SET CNCL=1 WHERE InvNo=3"));
    visit(4, 7, kDay.addDays(-2), QStringLiteral(" "));
    visit(5, 8, kDay.addDays(-1), QStringLiteral("9.9"));
    // Same day, lower invoice number first.
    visit(6, 7, kDay, QStringLiteral("11.0"));
    // Invoice 7, dated the same day as invoice 6, has no result yet. It is the line whose previous
    // result is sought.
    const ResultLine now = visit(7, 7, kDay, {});
    // The flag is set directly, to show that previousResult returns the stored flag along with the
    // value.
    db().exec(QStringLiteral("UPDATE LabTest SET Flag='L' WHERE Invno=6"));

    auto prev = PatientHistory::previousResult(db(), now);
    ASSERT_TRUE(prev);
    EXPECT_EQ(prev->invNo, 6);
    EXPECT_EQ(prev->value, QStringLiteral("11.0"));
    EXPECT_EQ(prev->flag, QStringLiteral("L"));
    EXPECT_EQ(prev->date, kDay);
    EXPECT_EQ(PatientHistory::describe(*prev), QStringLiteral("11.0 L on 10-Dec-2026, invoice 6"));

    // An older invoice looks further back, never forward.
    prev = PatientHistory::previousResult(db(), {6, kHb, 1, 1});
    ASSERT_TRUE(prev);
    EXPECT_EQ(prev->invNo, 2);
    EXPECT_EQ(prev->value, QStringLiteral("12.9"));
    EXPECT_FALSE(PatientHistory::previousResult(db(), {1, kHb, 1, 1}));
    // Another parameter of the same visits has no result yet; nor has patient 8 before.
    EXPECT_FALSE(PatientHistory::previousResult(db(), {7, kHb, 1, 2}));
    EXPECT_FALSE(PatientHistory::previousResult(db(), {5, kHb, 1, 1}));
    // An invoice that does not exist has no previous result.
    EXPECT_FALSE(PatientHistory::previousResult(db(), {99, kHb, 1, 1}));
}

TEST_P(PatientHistoryTest, DeltaChecksFlagAndRecordResultsBeyondTheirLimit) {
    // Each case sets one haemoglobin limit, stores a previous result for a fresh patient, then
    // judges a new value for today. 13.8 to 8.1 differs by 5.7: beyond a 2.0 limit but not beyond
    // a limit of 5.7. 80 to 90 is 12.5 percent and 80 to 60 is 25 percent. A previous zero gives
    // no percent. A result 8 days back lies outside a 7-day look-back; one 7 days back lies inside
    // it.
    const struct {
        const char* name;
        std::optional<double> absolute;
        std::optional<double> percent;
        std::optional<int> lookBack;
        const char* previous;  // null: the patient's first result
        int daysBefore;
        const char* now;
        bool beyond;
    } cases[] = {
        {"absolute beyond", 2.0, {}, 7, "13.8", 2, "8.1", true},
        {"absolute within", 2.0, {}, 7, "13.8", 2, "12.0", false},
        {"absolute on the limit", 5.7, {}, 7, "13.8", 2, "8.1", false},
        {"percent beyond", {}, 10.0, 7, "80", 1, "90", true},
        {"percent within", {}, 20.0, 7, "80", 1, "90", false},
        {"percent down", {}, 20.0, 7, "80", 1, "60", true},
        {"percent of a zero", {}, 10.0, 7, "0", 1, "5", false},
        {"either limit", 50.0, 10.0, 7, "80", 1, "90", true},
        {"beyond the look-back", 2.0, {}, 7, "13.8", 8, "8.1", false},
        {"on the look-back day", 2.0, {}, 7, "13.8", 7, "8.1", true},
        {"same day", 2.0, {}, 0, "13.8", 0, "8.1", true},
        {"no look-back", 2.0, {}, {}, "13.8", 2, "8.1", false},
        {"first result", 2.0, {}, 7, nullptr, 0, "8.1", false},
        {"not a number", 2.0, {}, 7, "13.8", 2, "clotted", false},
    };
    // Invoice and patient numbers climb with each case, so no case sees another case's results.
    long long inv = 100;
    long long pid = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Saving under the same key replaces the previous case's limit.
        ASSERT_EQ(DeltaCheck(db()).saveLimit(kHb, 1, 1, {c.absolute, c.percent, c.lookBack}),
                  QString());
        ++pid;
        // Another patient's result of yesterday is never the one compared.
        visit(++inv, pid + 1000, kDay.addDays(-1), QStringLiteral("1.0"));
        if (c.previous)
            visit(++inv, pid, kDay.addDays(-c.daysBefore), QString::fromLatin1(c.previous));
        const ResultLine line = visit(++inv, pid, kDay, {});
        const QString now = QString::fromLatin1(c.now);
        // evaluate judges the value before it is saved. Saving it must then leave a mark and
        // exactly one confirmation precisely when the value was beyond the limit.
        EXPECT_EQ(DeltaCheck(db()).evaluate(line, now).beyond, c.beyond);

        ASSERT_EQ(store(line.invNo, now, QStringLiteral("ANNA")), ResultStore::Outcome::Saved);
        EXPECT_EQ(DeltaCheck(db()).marked(line), c.beyond);
        EXPECT_EQ(confirmations(line.invNo), c.beyond ? 1 : 0);
    }
}

TEST_P(PatientHistoryTest, TheConfirmationKeepsWhoStoredWhatAndAWithinResultClearsTheMark) {
    // Limit 2.0 with a 7-day look-back; BOB's 8.1, after 13.8 two days before, is 5.7 away.
    ASSERT_EQ(DeltaCheck(db()).saveLimit(kHb, 1, 1, {2.0, {}, 7}), QString());
    visit(1, 7, kDay.addDays(-2), QStringLiteral("13.8"));
    const ResultLine line = visit(2, 7, kDay, QStringLiteral("8.1"), QStringLiteral("BOB"));
    QSqlQuery q = db().query(QStringLiteral(
        "SELECT Code, HSNO, DSNO, PrevValue, PrevInvno, NewValue, Usr, CompN, At FROM "
        "DeltaConfirm WHERE Invno=2"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), kHb);
    EXPECT_EQ(q.value(1).toInt(), 1);
    EXPECT_EQ(q.value(2).toInt(), 1);
    EXPECT_EQ(q.value(3).toString(), QStringLiteral("13.8"));
    EXPECT_EQ(q.value(4).toLongLong(), 1);
    EXPECT_EQ(q.value(5).toString(), QStringLiteral("8.1"));
    EXPECT_EQ(q.value(6).toString(), QStringLiteral("BOB"));
    EXPECT_EQ(q.value(7).toString(), QStringLiteral("[ LAB1 ]"));
    // At is the time of saving, allowed a minute of difference from the test's clock.
    EXPECT_LE(std::abs(q.value(8).toDateTime().secsTo(QDateTime::currentDateTime())), 60);
    EXPECT_FALSE(q.next());
    // Releases the query's result set before the next statements run on the same database.
    q.finish();
    EXPECT_EQ(DeltaCheck(db()).pendingWithDelta(), QSet<long long>{2});
    // The marked lines of invoice 2's HB test are named by header/parameter, here 1/1.
    EXPECT_EQ(DeltaCheck(db()).markedLines(2, kHb), QSet<QString>{QStringLiteral("1/1")});

    // Corrected to a value within the limit: the mark goes, the record of the first stays.
    ASSERT_EQ(store(2, QStringLiteral("13.1"), QStringLiteral("BOB")), ResultStore::Outcome::Saved);
    // 13.1 is 0.7 from 13.8, which is within 2.0.
    EXPECT_FALSE(DeltaCheck(db()).marked(line));
    EXPECT_EQ(confirmations(2), 1);
    EXPECT_TRUE(DeltaCheck(db()).pendingWithDelta().isEmpty());
}

TEST_P(PatientHistoryTest, LimitsAreStoredReadBackAndRefusedWhenNegative) {
    DeltaCheck check(db());
    // With no stored limit, checks() is false.
    EXPECT_FALSE(check.limit(kHb, 1, 1).checks());
    ASSERT_EQ(check.saveLimit(kHb, 1, 1, {1.5, 20.0, 3}), QString());
    DeltaLimit l = check.limit(kHb, 1, 1);
    EXPECT_EQ(l.absolute, 1.5);
    EXPECT_EQ(l.percent, 20.0);
    EXPECT_EQ(l.lookBackDays, 3);
    EXPECT_FALSE(check.limit(kHb, 1, 2).checks());

    // A negative limit is refused with a message, and the stored limit stays at 1.5.
    EXPECT_FALSE(check.saveLimit(kHb, 1, 1, {-1.0, {}, 3}).isEmpty());
    EXPECT_EQ(check.limit(kHb, 1, 1).absolute, 1.5);
    // Emptied limits remove the row: nothing is checked.
    ASSERT_EQ(check.saveLimit(kHb, 1, 1, {}), QString());
    EXPECT_EQ(db().scalar(QStringLiteral("SELECT count(*) FROM DeltaLimit")).toInt(), 0);
}

// Runs each test above once for each backend.
INSTANTIATE_TEST_SUITE_P(Backends, PatientHistoryTest, ::testing::ValuesIn(testBackends()),
                         BackendParamName());

}  // namespace
