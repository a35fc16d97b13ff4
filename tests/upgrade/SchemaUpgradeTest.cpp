/*
 * Runs SchemaUpgrade::run on every backend of testBackends against two kinds of database. The
 * first kind is legacy databases built by Legacy::createTables and addSampleData at versions 0 to
 * 3; the second is current databases from TestDatabase that a test then alters by hand. Results
 * are checked through the returned Result, readVersion and direct queries, and through
 * schemaSnapshot, dataSnapshot and columnOrder compared with a database that reached the same
 * point another way. The tests cover the data each step moves, repeated and interrupted runs, odd
 * version marks in Info row 9, two connections upgrading together, the login pass with
 * skipWhenCurrent, and shapeFault.
 */
#include <gtest/gtest.h>

#include <QMap>
#include <QSqlQuery>
#include <algorithm>
#include <latch>
#include <thread>

#include "LegacyDatabase.h"
#include "SchemaSnapshot.h"
#include "db/Database.h"
#include "db/Helpers.h"
#include "db/Schema.h"
#include "db/SchemaUpgrade.h"
#include "tests/fixtures/Builders.h"
#include "tests/fixtures/TestDatabase.h"

namespace {

// Options whose today is the second sample day, so the visits of kFirstDay count as earlier ones
// and those of kSecondDay as today's; every other option keeps its default.
SchemaUpgrade::Options onSecondDay() {
    SchemaUpgrade::Options options;
    options.today = Legacy::kSecondDay;
    return options;
}

QString text(Database& db, const QString& sql, const QVariantList& values = {}) {
    return db.scalar(sql, values).toString();
}

// Maps the first column to the second read as text, appending texts that share a key in row order.
// For example, rows (1, "CBC:Blood ") and (1, "LFT:Blood ") give {1: "CBC:Blood LFT:Blood "}, and
// a constant key of 0 joins a whole column into one string.
QMap<long long, QString> byInvoice(Database& db, const QString& sql) {
    QMap<long long, QString> out;
    QSqlQuery q = db.query(sql);
    while (q.next()) out[q.value(0).toLongLong()] += q.value(1).toString();
    return out;
}

// A run counts as clean when it skipped nothing and every view was made; the lists are printed
// when they are not empty.
void expectClean(const SchemaUpgrade::Result& result) {
    EXPECT_TRUE(result.skipped.isEmpty()) << result.skipped.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(result.failedViews.isEmpty()) << result.failedViews.join(u',').toStdString();
}

// ---------------------------------------------------------------------------------------------

struct VersionCase {
    Dialect::Kind kind;
    int version;
};

class UpgradeFromVersion : public ::testing::TestWithParam<VersionCase> {};

// Every backend crossed with versions 0 to 3, giving four cases per backend.
std::vector<VersionCase> versionCases() {
    std::vector<VersionCase> cases;
    for (Dialect::Kind kind : testBackends())
        for (int v = 0; v <= 3; ++v) cases.push_back({kind, v});
    return cases;
}

TEST_P(UpgradeFromVersion, EndsWithTheSchemaOfANewDatabase) {
    const VersionCase c = GetParam();
    TestDatabase fresh(c.kind);
    TestDatabase old(c.kind, false);
    Legacy::createTables(old.db(), c.version);
    Legacy::addSampleData(old.db(), c.version);

    // The legacy database is upgraded in place, while fresh shows what a new database of this
    // program looks like.
    const SchemaUpgrade::Result result = SchemaUpgrade::run(old.db(), onSecondDay());

    expectClean(result);
    EXPECT_EQ(result.fromVersion, c.version);
    QList<int> expectedSteps;
    // Expects the steps from the one after the starting version through 5: version 1 expects {2,
    // 3, 4, 5} and version 3 only {4, 5}.
    for (int s = c.version + 1; s <= 5; ++s) expectedSteps << s;
    EXPECT_EQ(result.stepsApplied, expectedSteps);
    // The mark ends at 4 even though step 5 ran, so step 5 does not raise it.
    EXPECT_EQ(SchemaUpgrade::readVersion(old.db()), 4);
    EXPECT_EQ(schemaSnapshot(old.db()).toStdString(), schemaSnapshot(fresh.db()).toStdString());
    // Read by position elsewhere ("select * from Patient", positional inserts).
    for (const char* table : {"Patient", "Doctor", "Lab", "TestSpecimen", "DefaultPrinter"})
        EXPECT_EQ(columnOrder(old.db(), QLatin1String(table)).toStdString(),
                  columnOrder(fresh.db(), QLatin1String(table)).toStdString())
            << table;

    // The visits survive every version's path with their specimen per test.
    EXPECT_EQ(CountRecords(old.db(), QStringLiteral("Lab"), QStringLiteral("1=1")), 5);
    // Invoice 4 was a Serum visit with the CBC test, so its specimen has been carried onto the
    // test's own row.
    EXPECT_EQ(text(old.db(), QStringLiteral("SELECT Specimen FROM TestSpecimen WHERE InvNo = 4 "
                                            "AND Code = 'CBC'")),
              QStringLiteral("Serum"));
    // CBC's first parameter has three range lines, joined in order, each with its own line feed.
    EXPECT_EQ(text(old.db(), QStringLiteral("SELECT Range FROM TDes WHERE CODE = 'CBC' AND "
                                            "DSNO = 1")),
              QStringLiteral("M: 13-17\nF: 12-15\nChild: 11-14\n"));
}

// Case names join the backend's name and the version, such as backendName(kind) + "_v2".
INSTANTIATE_TEST_SUITE_P(Versions, UpgradeFromVersion, ::testing::ValuesIn(versionCases()),
                         [](const auto& param) {
                             return backendName(param.param.kind) + "_v" +
                                    std::to_string(param.param.version);
                         });

// ---------------------------------------------------------------------------------------------

class SchemaUpgradeTest : public ::testing::TestWithParam<Dialect::Kind> {
  protected:
    // Every test of this suite starts from the version-0 sample data, and tdb_ owns that database
    // for the whole test.
    void SetUp() override {
        tdb_ = std::make_unique<TestDatabase>(GetParam(), false);
        Legacy::createTables(db(), 0);
        Legacy::addSampleData(db(), 0);
    }
    Database& db() { return tdb_->db(); }

    std::unique_ptr<TestDatabase> tdb_;
};

// Version 0 is the oldest shape, so one run here exercises every step's data move.
TEST_P(SchemaUpgradeTest, MovesTheDataOfVersion0) {
    expectClean(SchemaUpgrade::run(db(), onSecondDay()));

    // Range lines in line order, each ended by a line feed; none gives empty text.
    EXPECT_EQ(text(db(), QStringLiteral("SELECT Range FROM TDes WHERE CODE='LFT' AND HSNO=1 AND "
                                        "DSNO=1")),
              QStringLiteral("Up to 40\n"));
    EXPECT_EQ(text(db(), QStringLiteral("SELECT Range FROM TDes WHERE CODE='CBC' AND DSNO=2")),
              QString());
    EXPECT_EQ(text(db(), QStringLiteral("SELECT DES FROM TDes WHERE CODE='CBC' AND DSNO=1")),
              QStringLiteral("Haemoglobin"));
    EXPECT_FALSE(db().tableExists(QStringLiteral("TRange")));

    // Tokens restart on each date in invoice order; earlier days are locked.
    const QMap<long long, QString> tokens =
        byInvoice(db(), QStringLiteral("SELECT InvNo, Token FROM Lab"));
    // Invoices 1, 2 and 4 of the first day get tokens 1, 2 and 3 in invoice order, while invoices
    // 3 and 5 of the second day start again at 1 and 2.
    const QMap<long long, QString> expectedTokens{{1, QStringLiteral("1")},
                                                  {2, QStringLiteral("2")},
                                                  {4, QStringLiteral("3")},
                                                  {3, QStringLiteral("1")},
                                                  {5, QStringLiteral("2")}};
    EXPECT_EQ(tokens, expectedTokens);
    // Only visits from days before today (here the first day) are locked: 1 for invoices 1, 2 and
    // 4, and 0 for 3 and 5.
    EXPECT_EQ(byInvoice(db(), QStringLiteral("SELECT InvNo, EdtLock FROM Lab")),
              (QMap<long long, QString>{{1, QStringLiteral("1")},
                                        {2, QStringLiteral("1")},
                                        {3, QStringLiteral("0")},
                                        {4, QStringLiteral("1")},
                                        {5, QStringLiteral("0")}}));
    // All five visits get the same defaults for result, cancellation and note.
    EXPECT_EQ(CountRecords(db(), QStringLiteral("Lab"),
                           QStringLiteral("Result=1 AND CNCL=0 AND Note='...'")),
              5);

    // Each test of a visit has the visit's old specimen; the test without headings is gone
    // together with its specimen row.
    EXPECT_EQ(byInvoice(db(), QStringLiteral("SELECT InvNo, Code || ':' || Specimen || ' ' FROM "
                                             "TestSpecimen ORDER BY InvNo, Code")),
              (QMap<long long, QString>{{1, QStringLiteral("CBC:Blood LFT:Blood ")},
                                        {2, QStringLiteral("URE:Urine ")},
                                        {3, QStringLiteral("LFT:Blood ")},
                                        {4, QStringLiteral("CBC:Serum ")},
                                        {5, QStringLiteral("CBC:Plasma ")}}));
    EXPECT_FALSE(db().columnsOf(QStringLiteral("Lab")).contains(QStringLiteral("Specimen")));

    // Catalogue: incomplete tests removed, departments, printing order and market price set.
    EXPECT_EQ(CountRecords(db(), QStringLiteral("TMain"), QStringLiteral("1=1")), 3);
    // Each remaining test gets department 6, a print order equal to its SNO and a market price
    // equal to its price.
    EXPECT_EQ(CountRecords(db(), QStringLiteral("TMain"),
                           QStringLiteral("HID=6 AND MSNO=SNO AND MrktPr=Price")),
              3);
    // The department table is filled with eight rows, and HID 8 is checked by name.
    EXPECT_EQ(CountRecords(db(), QStringLiteral("TestRepHeading"), QStringLiteral("1=1")), 8);
    EXPECT_EQ(text(db(), QStringLiteral("SELECT HeadName FROM TestRepHeading WHERE HID=8")),
              QStringLiteral("SPUTUM For AFB"));

    // Staging and settings defaults.
    EXPECT_EQ(text(db(), QStringLiteral("SELECT Specimen FROM TempLabTest")), QStringLiteral(".."));
    EXPECT_EQ(text(db(), QStringLiteral("SELECT Valu1 FROM Info WHERE NBR=7")),
              QStringLiteral("0"));
    EXPECT_EQ(text(db(), QStringLiteral("SELECT Valu2 FROM Info WHERE NBR=13")),
              QStringLiteral("0"));

    // The views work on the upgraded data.
    EXPECT_EQ(CountRecords(db(), QStringLiteral("QLabMainH"), QStringLiteral("1=1")), 5);
    EXPECT_EQ(CountRecords(db(), QStringLiteral("QLabTest"), QStringLiteral("InvNo=1")), 6);
}

// A second run over an upgraded database starts at 4, runs only step 5 and leaves the schema and
// every row as they were.
TEST_P(SchemaUpgradeTest, SecondRunChangesNothing) {
    SchemaUpgrade::run(db(), onSecondDay());
    const QString schema = schemaSnapshot(db());
    const QString data = dataSnapshot(db());

    const SchemaUpgrade::Result again = SchemaUpgrade::run(db(), onSecondDay());

    expectClean(again);
    EXPECT_EQ(again.fromVersion, 4);
    EXPECT_EQ(again.stepsApplied, QList<int>{5});
    EXPECT_EQ(schemaSnapshot(db()).toStdString(), schema.toStdString());
    EXPECT_EQ(dataSnapshot(db()).toStdString(), data.toStdString());
}

// A version mark reset by hand makes every step run again over upgraded data: ranges typed
// since and tokens with gaps (a cancelled visit's number is not handed out again) must stay.
TEST_P(SchemaUpgradeTest, StepsRunAgainOverUpgradedDataKeepRangesAndTokens) {
    SchemaUpgrade::run(db(), onSecondDay());
    // These changes are made after the upgrade, and the re-run must keep them rather than rebuild
    // them.
    db().exec(QStringLiteral("UPDATE TDes SET Range = '4 - 11'"));
    // Adding 5 turns tokens 1, 2, 3 and 1, 2 into 6, 7, 8 and 6, 7, numbers that do not start at 1
    // as a fresh numbering would.
    db().exec(QStringLiteral("UPDATE Lab SET Token = Token + 5"));
    // The constant key 0 joins every range into one string, in a fixed order, for comparison after
    // the re-run.
    const QString ranges =
        byInvoice(db(), QStringLiteral("SELECT 0, Range FROM TDes ORDER BY CODE, HSNO, DSNO"))
            .value(0);
    const QMap<long long, QString> tokens =
        byInvoice(db(), QStringLiteral("SELECT InvNo, Token FROM Lab ORDER BY InvNo"));
    ASSERT_FALSE(ranges.isEmpty());
    ASSERT_FALSE(tokens.isEmpty());

    // Setting the mark in Info row 9 back to 0 makes steps 1 to 5 all run again over the upgraded
    // tables.
    db().exec(QStringLiteral("UPDATE Info SET Valu2 = '0' WHERE NBR = 9"));
    const SchemaUpgrade::Result again = SchemaUpgrade::run(db(), onSecondDay());
    EXPECT_EQ(again.stepsApplied, (QList<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(byInvoice(db(), QStringLiteral("SELECT 0, Range FROM TDes ORDER BY CODE, HSNO, DSNO"))
                  .value(0),
              ranges);
    EXPECT_EQ(byInvoice(db(), QStringLiteral("SELECT InvNo, Token FROM Lab ORDER BY InvNo")),
              tokens);
}

TEST_P(SchemaUpgradeTest, StepStoppedHalfWayIsRedoneByTheNextRun) {
    SchemaUpgrade::Options stopAtThree = onSecondDay();
    // The hook throws at step 3, as a lost connection would, after steps 1 and 2 have been
    // committed.
    stopAtThree.beforeCommit = [](int step) {
        if (step == 3) throw DbError(QStringLiteral("connection lost"));
    };
    const SchemaUpgrade::Result stopped = SchemaUpgrade::run(db(), stopAtThree);

    // Steps committed before the failure stay, and the mark records the last of them.
    EXPECT_EQ(stopped.stepsApplied, (QList<int>{1, 2}));
    EXPECT_EQ(SchemaUpgrade::readVersion(db()), 2);
    // Nothing of step 3 remains: the specimen still sits on the visit.
    EXPECT_TRUE(db().columnsOf(QStringLiteral("Lab")).contains(QStringLiteral("Specimen")));
    EXPECT_FALSE(db().tableExists(QStringLiteral("TestSpecimen")));
    EXPECT_TRUE(db().viewExists(QStringLiteral("QLabMainH")));

    // The next run picks up at step 3. Comparing with a database upgraded in one go shows that the
    // stopped run left no trace.
    expectClean(SchemaUpgrade::run(db(), onSecondDay()));

    TestDatabase reference(GetParam(), false);
    Legacy::createTables(reference.db(), 0);
    Legacy::addSampleData(reference.db(), 0);
    SchemaUpgrade::run(reference.db(), onSecondDay());
    EXPECT_EQ(schemaSnapshot(db()).toStdString(), schemaSnapshot(reference.db()).toStdString());
    EXPECT_EQ(dataSnapshot(db()).toStdString(), dataSnapshot(reference.db()).toStdString());
}

TEST_P(SchemaUpgradeTest, VersionMarkThatIsNotAStepStopsNothing) {
    struct Case {
        QVariant mark;
        int fromVersion;
        QList<int> steps;
    };
    // An empty, missing or non-numeric mark counts as version 0, and spaces around a number are
    // ignored. A number outside the known versions gives fromVersion -1 with no step run at all,
    // not even step 5.
    const Case cases[] = {
        {QVariant(), 0, {1, 2, 3, 4, 5}},
        {QStringLiteral(""), 0, {1, 2, 3, 4, 5}},
        {QStringLiteral("abc"), 0, {1, 2, 3, 4, 5}},
        {QStringLiteral(" 2 "), 2, {3, 4, 5}},
        {QStringLiteral("300"), -1, {}},
        {QStringLiteral("-1"), -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mark.toString().toStdString());
        TestDatabase t(GetParam(), false);
        Legacy::createTables(t.db(), 0);
        Legacy::addSampleData(t.db(), 0);
        // The mark is bound as a value, so the null QVariant case stores SQL NULL.
        t.db().exec(QStringLiteral("UPDATE Info SET Valu2 = ? WHERE NBR = 9"), {c.mark});

        SchemaUpgrade::Result result;
        ASSERT_NO_THROW(result = SchemaUpgrade::run(t.db(), onSecondDay()));

        EXPECT_EQ(result.fromVersion, c.fromVersion);
        EXPECT_EQ(result.stepsApplied, c.steps);
        // The clean-up runs whatever the mark says.
        EXPECT_EQ(CountRecords(t.db(), QStringLiteral("TMain"), QStringLiteral("1=1")), 3);
    }
}

// Two connections to one database run the upgrade together, and between them each numbered step
// must run exactly once.
TEST_P(SchemaUpgradeTest, TwoWorkstationsLoggingInTogetherUpgradeOnce) {
    SchemaUpgrade::Result results[2];
    std::string errors[2];
    // The second workstation's login starts while the first is inside step 1, holding the
    // upgrade lock with the step not yet committed.
    std::thread secondLogin;
    std::latch secondStarted(1);
    SchemaUpgrade::Options first = onSecondDay();
    // Runs at each step of the first connection's upgrade before its commit, and starts the second
    // login on its own thread only at step 1.
    first.beforeCommit = [&](int step) {
        // joinable is true once the thread exists, so a repeated call at step 1 does not start
        // another thread.
        if (step != 1 || secondLogin.joinable()) return;
        secondLogin = std::thread([&] {
            // A connection belongs to the thread that opens it.
            std::unique_ptr<Database> second;
            try {
                second = Database::open(tdb_->spec());
            } catch (const std::exception& e) {
                errors[1] = e.what();
            }
            // Counted down on both paths, so the first thread's wait at the latch cannot hang when
            // opening fails.
            secondStarted.count_down();
            if (!second) return;
            try {
                results[1] = SchemaUpgrade::run(*second, onSecondDay());
            } catch (const std::exception& e) {
                errors[1] = e.what();
            }
        });
        // The latch holds the first upgrade inside step 1, with nothing committed yet, until the
        // second connection is open or has failed to open.
        secondStarted.wait();
    };
    try {
        // The first upgrade also gets its own connection, separate from the fixture's, opened on
        // this thread.
        std::unique_ptr<Database> own = Database::open(tdb_->spec());
        results[0] = SchemaUpgrade::run(*own, first);
    } catch (const std::exception& e) {
        errors[0] = e.what();
    }
    // Fails if step 1 never reached beforeCommit on the first connection, because then no second
    // login was started.
    ASSERT_TRUE(secondLogin.joinable());
    secondLogin.join();

    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(errors[i], std::string());
        expectClean(results[i]);
    }
    // Each numbered step ran on exactly one of them; step 5 runs at every login.
    QList<int> ran = results[0].stepsApplied + results[1].stepsApplied;
    std::sort(ran.begin(), ran.end());
    // Steps 1 to 4 must appear once across both results and step 5 once in each, giving {1, 2, 3,
    // 4, 5, 5}.
    EXPECT_EQ(ran, (QList<int>{1, 2, 3, 4, 5, 5}));

    TestDatabase reference(GetParam(), false);
    Legacy::createTables(reference.db(), 0);
    Legacy::addSampleData(reference.db(), 0);
    SchemaUpgrade::run(reference.db(), onSecondDay());
    EXPECT_EQ(schemaSnapshot(db()).toStdString(), schemaSnapshot(reference.db()).toStdString());
    EXPECT_EQ(dataSnapshot(db()).toStdString(), dataSnapshot(reference.db()).toStdString());
}

// What a restore accepts: a database of any version the upgrade knows, and nothing short of it.
TEST_P(SchemaUpgradeTest, ShapeCheckKnowsEveryVersionAndNoLookAlike) {
    // Bare tables of each version, without sample data, pass the check, as does a newly made
    // database.
    for (int version = 0; version <= 3; ++version) {
        TestDatabase old(GetParam(), false);
        Legacy::createTables(old.db(), version);
        EXPECT_EQ(SchemaUpgrade::shapeFault(old.db()), QString()) << version;
    }
    TestDatabase current(GetParam());
    EXPECT_EQ(SchemaUpgrade::shapeFault(current.db()), QString());

    const struct {
        const char* sql;  // what breaks a current database
        const char* fault;
    } cases[] = {
        {"DROP TABLE UsrRight", "it has no table UsrRight"},
        {"ALTER TABLE Lab DROP COLUMN Note", "its table Lab has no column Note"},
        {"DROP TABLE TestRepMn", "it has no table TestRepMn"},
        {"UPDATE Info SET Valu2 = '900' WHERE NBR = 9",
         "its schema version is not one this program knows"},
    };
    for (const auto& c : cases) {
        TestDatabase broken(GetParam());
        // The views are dropped first so that dropping a table or column they read is not refused.
        for (const QString& view : Schema::viewNames())
            broken.db().tryExec(broken.db().dialect().dropViewStatement(view));
        broken.db().exec(QString::fromLatin1(c.sql));
        EXPECT_EQ(SchemaUpgrade::shapeFault(broken.db()), QString::fromLatin1(c.fault)) << c.sql;
    }
    // A version-3 database still lacks the report tables of version 4, and may.
    TestDatabase three(GetParam(), false);
    Legacy::createTables(three.db(), 3);
    // A mark of 4 on version-3 tables makes the check expect version 4's tables, so the fault
    // names TestRepHeading, which version 3 lacks.
    three.db().exec(QStringLiteral("UPDATE Info SET Valu2 = '4' WHERE NBR = 9"));
    EXPECT_EQ(SchemaUpgrade::shapeFault(three.db()),
              QStringLiteral("it has no table TestRepHeading"));

    // Tables with the right names but only a column x fail on Info's missing NBR column.
    TestDatabase lookAlike(GetParam(), false);
    for (const char* t : {"Info", "Lab", "LabTest", "Patient"})
        lookAlike.db().exec(QStringLiteral("CREATE TABLE %1 (x INTEGER)").arg(QLatin1String(t)));
    EXPECT_EQ(SchemaUpgrade::shapeFault(lookAlike.db()),
              QStringLiteral("its table Info has no column NBR"));
}

INSTANTIATE_TEST_SUITE_P(Backends, SchemaUpgradeTest, ::testing::ValuesIn(testBackends()),
                         BackendParamName());

// ---------------------------------------------------------------------------------------------
// A current database upgraded again at the next login.

class CurrentDatabaseUpgrade : public ::testing::TestWithParam<Dialect::Kind> {};

// GLU, OLD and BARE are sold on one invoice at 200, 300 and 400. After zeroing NetRate, deleting
// OLD's headings and BARE's parameters, GLU is the only complete test. Its net rate comes back as
// 180, the 200 less the 20 given with it, while OLD and BARE go with their rate and specimen rows.
TEST_P(CurrentDatabaseUpgrade, RecomputesNetRateAndRemovesIncompleteTestsWithTheirRows) {
    TestDatabase tdb(GetParam());
    Database& db = tdb.db();
    addSimpleTest(db, QStringLiteral("GLU"), QStringLiteral("Glucose"), 200);
    addSimpleTest(db, QStringLiteral("OLD"), QStringLiteral("Old Test"), 300);
    addSimpleTest(db, QStringLiteral("BARE"), QStringLiteral("Bare Heading"), 400);
    addPatient(db, 1, QStringLiteral("ALI"));
    addDoctor(db, 1, QStringLiteral("DR. A"));
    addInvoice(db, 1, 1, 1, Legacy::kFirstDay,
               {{QStringLiteral("GLU"), 200, 20},
                {QStringLiteral("OLD"), 300, 0},
                {QStringLiteral("BARE"), 400, 50}});
    db.exec(QStringLiteral("UPDATE LabTestRate SET NetRate = 0"));
    db.exec(QStringLiteral("DELETE FROM THeading WHERE CODE = 'OLD'"));
    db.exec(QStringLiteral("DELETE FROM TDes WHERE CODE = 'BARE'"));

    const SchemaUpgrade::Result result = SchemaUpgrade::run(db);

    expectClean(result);
    // A database already at the current version runs only step 5.
    EXPECT_EQ(result.stepsApplied, QList<int>{5});
    EXPECT_EQ(
        byInvoice(db, QStringLiteral("SELECT Invno, Code || '=' || NetRate FROM LabTestRate")),
        (QMap<long long, QString>{{1, QStringLiteral("GLU=180")}}));
    EXPECT_EQ(CountRecords(db, QStringLiteral("TestSpecimen"), QStringLiteral("1=1")), 1);
    EXPECT_EQ(CountRecords(db, QStringLiteral("TMain"), QStringLiteral("1=1")), 1);
    for (const QString& view : Schema::viewNames())
        EXPECT_TRUE(db.viewExists(view)) << view.toStdString();
}

// The figures gathered while a table holds one invoice's rows must not make the planner scan
// it for every other invoice once it has grown.
TEST_P(CurrentDatabaseUpgrade, ATableOfOneInvoiceStillFindsOthersByItsIndex) {
    if (GetParam() != Dialect::Kind::Sqlite) GTEST_SKIP() << "the figures are SQLite's";
    TestDatabase tdb(GetParam());
    Database& db = tdb.db();
    // Gives AuditTrail 200 rows that all carry InvNo 7 before the upgrade runs.
    for (int hno = 1; hno <= 200; ++hno)
        db.exec(QStringLiteral("INSERT INTO AuditTrail (HNo, InvNo, Kind, Hash) VALUES "
                               "(?, 7, 'printed', 'x')"),
                {hno});
    const SchemaUpgrade::Result result = SchemaUpgrade::run(db);
    ASSERT_FALSE(result.stepsApplied.isEmpty());

    QStringList plan;
    // Asks for invoice 8, which has no rows. The detail column (index 3) of each plan row must
    // name the InvNo index rather than show a scan.
    QSqlQuery q = db.query(
        QStringLiteral("EXPLAIN QUERY PLAN SELECT 1 FROM AuditTrail WHERE InvNo=? AND Code=? "
                       "AND HSNO=? AND DSNO=? AND Kind IN (?, ?) LIMIT 1"),
        {8, QStringLiteral("GLU"), 1, 1, QStringLiteral("typed"), QStringLiteral("changed")});
    while (q.next()) plan << q.value(3).toString();
    EXPECT_TRUE(plan.join(u' ').contains(QLatin1String("IX_AuditTrail_InvNo")))
        << plan.join(u' ').toStdString();
}

// Options for the login's pass: skipWhenCurrent is set and today keeps its default.
SchemaUpgrade::Options atLogin() {
    SchemaUpgrade::Options options;
    options.skipWhenCurrent = true;
    return options;
}

// The login's pass over a current database only reads: another workstation holding the write
// lock meanwhile neither waits for it nor makes it fail.
TEST_P(CurrentDatabaseUpgrade, AtLoginACurrentDatabaseIsOnlyRead) {
    TestDatabase tdb(GetParam());
    Database& db = tdb.db();
    addSimpleTest(db, QStringLiteral("GLU"), QStringLiteral("Glucose"), 200);
    addPatient(db, 1, QStringLiteral("ALI"));
    addDoctor(db, 1, QStringLiteral("DR. A"));
    addInvoice(db, 1, 1, 1, Legacy::kFirstDay, {{QStringLiteral("GLU"), 200, 20}});
    expectClean(SchemaUpgrade::run(db));

    // A second connection opens a transaction, locks Info and writes a patient, leaving all of it
    // uncommitted while the login's pass runs.
    std::unique_ptr<Database> other = tdb.openAnother();
    Transaction saving = other->transaction(true);
    LockTable(*other, QStringLiteral("Info"));
    other->exec(QStringLiteral("UPDATE Patient SET Name = 'ALI RAZA' WHERE PID = 1"));
    // Sets a 100 ms lock wait on the upgrading connection, so any attempt to take the lock the
    // other connection holds ends quickly with an error instead of blocking the test.
    db.exec(db.kind() == Dialect::Kind::Sqlite ? QStringLiteral("PRAGMA busy_timeout = 100")
                                               : QStringLiteral("SET lock_timeout = '100ms'"));

    const SchemaUpgrade::Result result = SchemaUpgrade::run(db, atLogin());
    expectClean(result);
    EXPECT_TRUE(result.stepsApplied.isEmpty());
    EXPECT_EQ(result.fromVersion, Schema::kCurrentVersion);
    // The other transaction commits only after the pass, so the pass ran alongside it the whole
    // time.
    saving.commit();
}

// Whatever step 5 or the clean-up would still change makes the login's pass run them.
TEST_P(CurrentDatabaseUpgrade, AtLoginWhatIsNotCurrentIsBroughtUpToDate) {
    struct Case {
        const char* what;
        const char* change;
        const char* check;  // a count that is 1 once repaired
    };
    const bool sqlite = GetParam() == Dialect::Kind::Sqlite;
    // Each case spoils one thing in an upgraded database, and the check counts 1 only if the
    // login's pass put it right.
    const Case cases[] = {
        {"a net rate", "UPDATE LabTestRate SET NetRate = 0",
         "SELECT count(*) FROM LabTestRate WHERE NetRate = 180"},
        {"a print order", "UPDATE TMain SET MSNO = NULL",
         "SELECT count(*) FROM TMain WHERE MSNO = SNO"},
        {"a test without parameters", "INSERT INTO TMain (SNO, CODE, NAME) VALUES (7, 'X', 'X')",
         "SELECT count(*) FROM TMain"},
        {"an index", "DROP INDEX IX_Lab_PID",
         sqlite ? "SELECT count(*) FROM sqlite_master WHERE name = 'IX_Lab_PID'"
                : "SELECT count(*) FROM pg_indexes WHERE indexname = 'ix_lab_pid' AND "
                  "schemaname = current_schema()"},
        {"a view", "DROP VIEW QTestGroup",
         sqlite ? "SELECT count(*) FROM sqlite_master WHERE name = 'QTestGroup'"
                : "SELECT count(*) FROM pg_views WHERE viewname = 'qtestgroup' AND "
                  "schemaname = current_schema()"},
        // A database of a release without reference ranges.
        {"the reference range table", "DROP TABLE TRefRange",
         sqlite ? "SELECT count(*) FROM sqlite_master WHERE name = 'TRefRange'"
                : "SELECT count(*) FROM pg_tables WHERE tablename = 'trefrange' AND "
                  "schemaname = current_schema()"},
        // A database of a release without instruments.
        {"the instruments' values table", "DROP TABLE AnValue",
         sqlite ? "SELECT count(*) FROM sqlite_master WHERE name = 'AnValue'"
                : "SELECT count(*) FROM pg_tables WHERE tablename = 'anvalue' AND "
                  "schemaname = current_schema()"},
        {"the version mark", "UPDATE Info SET Valu2 = '3' WHERE NBR = 9",
         "SELECT count(*) FROM Info WHERE NBR = 9 AND Valu2 = '4'"},
    };
    for (const Case& c : cases) {
        TestDatabase tdb(GetParam());
        Database& db = tdb.db();
        addSimpleTest(db, QStringLiteral("GLU"), QStringLiteral("Glucose"), 200);
        addPatient(db, 1, QStringLiteral("ALI"));
        addDoctor(db, 1, QStringLiteral("DR. A"));
        addInvoice(db, 1, 1, 1, Legacy::kFirstDay, {{QStringLiteral("GLU"), 200, 20}});
        expectClean(SchemaUpgrade::run(db));
        db.exec(QLatin1String(c.change));

        const SchemaUpgrade::Result result = SchemaUpgrade::run(db, atLogin());
        expectClean(result);
        EXPECT_FALSE(result.stepsApplied.isEmpty()) << c.what;
        EXPECT_EQ(db.scalar(QLatin1String(c.check)).toInt(), 1) << c.what;
        // A third run finds nothing left to change, so the pass is not set off again by its own
        // results.
        EXPECT_TRUE(SchemaUpgrade::run(db, atLogin()).stepsApplied.isEmpty()) << c.what;
    }
}

// A table rebuilt by an older program loses the search index's triggers with it; the patients
// saved meanwhile are found again once the login has put them back.
TEST_P(CurrentDatabaseUpgrade, AtLoginTheSearchIndexIsMadeWholeAgain) {
    TestDatabase tdb(GetParam());
    Database& db = tdb.db();
    addPatient(db, 1, QStringLiteral("Ali Khan"));
    // SQLite loses the insert trigger, so patient 2 is never added to PatientSearch. PostgreSQL
    // loses the trigram index, and CASCADE also drops whatever depends on search_grams.
    if (db.kind() == Dialect::Kind::Sqlite) {
        db.exec(QStringLiteral("DROP TRIGGER TR_Patient_SearchInsert"));
    } else {
        // As a database made before short searches had an index of their own.
        db.exec(QStringLiteral("DROP INDEX IX_Patient_NameTrgm"));
        db.exec(QStringLiteral("DROP FUNCTION search_grams CASCADE"));
    }
    addPatient(db, 2, QStringLiteral("Kamran Khan"));
    EXPECT_FALSE(Schema::searchIndexCurrent(db));

    expectClean(SchemaUpgrade::run(db, atLogin()));
    EXPECT_TRUE(Schema::searchIndexCurrent(db));
    const QMap<long long, QString> khans{{1, QStringLiteral("Ali Khan")},
                                         {2, QStringLiteral("Kamran Khan")}};
    if (db.kind() == Dialect::Kind::Sqlite) {
        // Both patients match KHAN, so the index now holds the row saved while its trigger was
        // missing.
        EXPECT_EQ(byInvoice(db, QStringLiteral("SELECT rowid, Name FROM PatientSearch WHERE "
                                               "PatientSearch MATCH 'Name : \"KHAN\"'")),
                  khans);
    } else {
        EXPECT_EQ(Schema::gramIndexedColumns(db),
                  (QStringList{QStringLiteral("Name"), QStringLiteral("Address"),
                               QStringLiteral("Contact")}));
        // search_grams is back, and both names contain the gram kh.
        EXPECT_EQ(byInvoice(db, QStringLiteral("SELECT PID, Name FROM Patient WHERE "
                                               "search_grams(Name::text) @> '{kh}'")),
                  khans);
    }
}

// Setting the mark to 3 makes step 4 run again over a current database. That database has a
// renamed department 3, an added department 9 holding PCR, and a test NEW with no department.
TEST_P(CurrentDatabaseUpgrade, KeepsDepartmentsAndGivesTestsWithoutOneTheSixth) {
    TestDatabase tdb(GetParam());
    Database& db = tdb.db();
    db.exec(QStringLiteral("UPDATE TestRepHeading SET HeadName = 'BIOCHEMISTRY' WHERE HID = 3"));
    db.exec(QStringLiteral("INSERT INTO TestRepHeading (HID, HeadName) VALUES (9, 'MOLECULAR')"));
    addCatalogueTest(db, QStringLiteral("PCR"), QStringLiteral("PCR"), 900, QStringLiteral("A"),
                     {{QStringLiteral("Result"), {{QStringLiteral("Target"), {}, {}, {}}}}}, 9);
    addSimpleTest(db, QStringLiteral("NEW"), QStringLiteral("New Test"), 100);
    db.exec(QStringLiteral("UPDATE TMain SET HID = NULL WHERE CODE = 'NEW'"));
    db.exec(QStringLiteral("UPDATE Info SET Valu2 = '3' WHERE NBR = 9"));

    expectClean(SchemaUpgrade::run(db));

    // All nine departments survive unchanged, PCR keeps 9, and only NEW is given department 6.
    EXPECT_EQ(CountRecords(db, QStringLiteral("TestRepHeading"), QStringLiteral("1=1")), 9);
    EXPECT_EQ(text(db, QStringLiteral("SELECT HeadName FROM TestRepHeading WHERE HID = 3")),
              QStringLiteral("BIOCHEMISTRY"));
    EXPECT_EQ(text(db, QStringLiteral("SELECT HID FROM TMain WHERE CODE = 'PCR'")),
              QStringLiteral("9"));
    EXPECT_EQ(text(db, QStringLiteral("SELECT HID FROM TMain WHERE CODE = 'NEW'")),
              QStringLiteral("6"));
}

// With department 6 deleted, NEW keeps a null department rather than one that points nowhere.
TEST_P(CurrentDatabaseUpgrade, ADeletedSixthDepartmentIsNotGiven) {
    TestDatabase tdb(GetParam());
    Database& db = tdb.db();
    db.exec(QStringLiteral("DELETE FROM TestRepHeading WHERE HID = 6"));
    addSimpleTest(db, QStringLiteral("NEW"), QStringLiteral("New Test"), 100);
    db.exec(QStringLiteral("UPDATE TMain SET HID = NULL WHERE CODE = 'NEW'"));
    db.exec(QStringLiteral("UPDATE Info SET Valu2 = '3' WHERE NBR = 9"));

    expectClean(SchemaUpgrade::run(db));

    EXPECT_EQ(CountRecords(db, QStringLiteral("TMain"), QStringLiteral("HID IS NULL")), 1);
    EXPECT_EQ(CountRecords(db, QStringLiteral("TMain"),
                           QStringLiteral("HID IS NOT NULL AND HID NOT IN "
                                          "(SELECT HID FROM TestRepHeading)")),
              0);
}

// NOHEAD has no headings, so the clean-up has rows to delete, and with TDes gone one of its
// statements fails.
TEST_P(CurrentDatabaseUpgrade, CleanUpErrorReachesTheCallerAndChangesNothing) {
    TestDatabase tdb(GetParam());
    Database& db = tdb.db();
    addSimpleTest(db, QStringLiteral("GLU"), QStringLiteral("Glucose"), 200);
    db.exec(QStringLiteral("INSERT INTO TMain (SNO, CODE, NAME) VALUES (2, 'NOHEAD', 'x')"));
    for (const QString& view : Schema::viewNames()) db.exec(db.dialect().dropViewStatement(view));
    db.exec(QStringLiteral("DROP TABLE TDes"));
    // A mark from a newer program: no step runs that could bring the table back.
    db.exec(QStringLiteral("UPDATE Info SET Valu2 = '7' WHERE NBR = 9"));

    // run must throw DbError with a message; reaching the next line fails the test.
    try {
        SchemaUpgrade::run(db);
        FAIL() << "the clean-up should have failed";
    } catch (const DbError& e) {
        EXPECT_FALSE(e.message().isEmpty());
    }
    // The first deletion was rolled back with the failing second one.
    EXPECT_EQ(CountRecords(db, QStringLiteral("TMain"), QStringLiteral("1=1")), 2);
}

TEST_P(CurrentDatabaseUpgrade, WidensTheNarrowRangeOfTheReportStagingTables) {
    TestDatabase tdb(GetParam());
    Database& db = tdb.db();
    for (const QString& view : Schema::viewNames()) db.exec(db.dialect().dropViewStatement(view));
    // Recreates both staging tables with a 30-character NRange, after dropping the views so the
    // tables can be dropped.
    for (const char* table : {"TestRepMn", "TestRepDet"}) {
        db.exec(QStringLiteral("DROP TABLE %1").arg(QLatin1String(table)));
        db.exec(QStringLiteral("CREATE TABLE %1 (InvNo INTEGER, CompN VARCHAR(50), "
                               "NRange VARCHAR(30))")
                    .arg(QLatin1String(table)));
    }

    expectClean(SchemaUpgrade::run(db));

    // A range longer than the old 30 characters is staged whole.
    const QString range = QStringLiteral("Adult 13.5 - 17.5 g/dl; children see the chart by age");
    // The range is 53 characters long. SQLite does not enforce a declared VARCHAR length, so the
    // check only has an edge on PostgreSQL, where a width of 30 would reject the value.
    for (const char* table : {"TestRepMn", "TestRepDet"}) {
        db.exec(QStringLiteral("INSERT INTO %1 (InvNo, CompN, NRange) VALUES (1, 'A', ?)")
                    .arg(QLatin1String(table)),
                {range});
        EXPECT_EQ(text(db, QStringLiteral("SELECT NRange FROM %1").arg(QLatin1String(table))),
                  range);
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, CurrentDatabaseUpgrade, ::testing::ValuesIn(testBackends()),
                         BackendParamName());

}  // namespace
