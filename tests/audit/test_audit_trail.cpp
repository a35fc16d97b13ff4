/*
 * Tests the result history kept in the AuditTrail table, the verification built on it and the line
 * it prints on a result card, on every backend that testBackends lists. Lab builds two invoices
 * and writes a day's work through ResultStore, the same way the program does; each step is
 * expected to add one row, and the rows are linked through their PrevHash and Hash columns. The
 * tests check the order and contents of the rows, when a reason for a change is required, and that
 * the database guards refuse UPDATE and DELETE. They also check that checkAuditChain finds
 * tampering at the first broken row and that two connections appending at once keep a single
 * chain. Verification and the result-card line are built on the same rows: verifying, changing and
 * printing move an invoice between its states.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <atomic>
#include <thread>

#include "admin/DataMaintenance.h"
#include "audit/AuditTrail.h"
#include "audit/Verification.h"
#include "core/Paths.h"
#include "db/Schema.h"
#include "db/SchemaUpgrade.h"
#include "lab/ResultStore.h"
#include "reports/ResultCard.h"
#include "reports/engine/Layouts.h"
#include "reports/engine/PagePainter.h"
#include "reports/engine/Renderer.h"
#include "tests/fixtures/Builders.h"
#include "tests/fixtures/TestDatabase.h"

namespace {

// Every invoice in the fixture is dated on this one day.
const QDate kDay(2026, 12, 12);

// Builds the origin of a typed change; every origin here comes from workstation LAB-1, and an
// empty reason means none was given.
ResultOrigin by(const char* user, const char* reason = "") {
    ResultOrigin o;
    o.user = QString::fromLatin1(user);
    o.workstation = QStringLiteral("LAB-1");
    o.reason = QString::fromLatin1(reason);
    return o;
}

/// A small laboratory: GLU and K on invoice 1, GLU on invoice 2.
class Lab {
  public:
    // Invoice 1 carries GLU and K, invoice 2 carries GLU; all three lines use sub-numbers 1 and 1,
    // which line() relies on.
    explicit Lab(Dialect::Kind kind) : tdb(kind), store(tdb.db()) {
        addSimpleTest(db(), QStringLiteral("GLU"), QStringLiteral("GLUCOSE"), 150, 1);
        addSimpleTest(db(), QStringLiteral("K"), QStringLiteral("POTASSIUM"), 150, 1);
        addDoctor(db(), 1, QStringLiteral("DR ONE"));
        addPatient(db(), 1, QStringLiteral("ALI"));
        addInvoice(db(), 1, 1, 1, kDay, {{QStringLiteral("GLU")}, {QStringLiteral("K")}});
        addInvoice(db(), 2, 1, 1, kDay, {{QStringLiteral("GLU")}});
    }
    Database& db() { return tdb.db(); }
    static ParameterKey line(long long inv, const char* code) {
        return {inv, QString::fromLatin1(code), 1, 1};
    }
    // Reads the value now in LabTest, which saveResult needs as the old value to decide whether
    // anything changed.
    QVariant stored(const ParameterKey& k) {
        return db().scalar(QStringLiteral("SELECT Result FROM LabTest WHERE Invno=? AND Code=? "
                                          "AND HSNO=? AND DSNO=?"),
                           {k.invNo, k.code, k.hsno, k.dsno});
    }
    ResultStore::Outcome save(const ParameterKey& k, const QString& value,
                              const ResultOrigin& origin) {
        return store.saveResult(k, stored(k), value, nullptr, origin);
    }
    long long historyRows() {
        return db().scalar(QStringLiteral("SELECT count(*) FROM AuditTrail")).toLongLong();
    }
    /// Runs a statement the guards would refuse, as someone with the database's own tools
    /// would: with the guards switched off for the moment.
    void tamper(const QString& sql) {
        if (db().kind() == Dialect::Kind::Sqlite) {
            db().exec(QStringLiteral("DROP TRIGGER AuditTrail_NoUpdate"));
            db().exec(QStringLiteral("DROP TRIGGER AuditTrail_NoDelete"));
            db().exec(sql);
            Schema::ensureAuditGuards(db());
        } else {
            db().exec(QStringLiteral("ALTER TABLE AuditTrail DISABLE TRIGGER USER"));
            db().exec(sql);
            db().exec(QStringLiteral("ALTER TABLE AuditTrail ENABLE TRIGGER USER"));
        }
    }
    /// A day's work: typed, finalised, printed, changed with a reason, another invoice typed.
    void dayOfWork() {
        ASSERT_EQ(save(line(1, "GLU"), QStringLiteral("5.4"), by("AMNA")),
                  ResultStore::Outcome::Saved);
        ASSERT_EQ(save(line(1, "K"), QStringLiteral("4.1"), by("AMNA")),
                  ResultStore::Outcome::Saved);
        ASSERT_EQ(store.finalise(1, QStringLiteral("fasting"), nullptr, by("AMNA")),
                  ResultStore::Outcome::Saved);
        AuditTrail(db()).recordPrint(1, QStringLiteral("RECEPTION"), QStringLiteral("FRONT"));
        // K is changed after invoice 1 was printed, so a reason must be given for the change to be
        // saved.
        ASSERT_EQ(save(line(1, "K"), QStringLiteral("5.2"), by("BILAL", "haemolysed, redrawn")),
                  ResultStore::Outcome::Saved);
        ASSERT_EQ(save(line(2, "GLU"), QStringLiteral("6.0"), by("BILAL")),
                  ResultStore::Outcome::Saved);
    }

    TestDatabase tdb;
    ResultStore store;
};

// Each test in this suite runs once for each backend.
class AuditTrailTest : public ::testing::TestWithParam<Dialect::Kind>, public Lab {
  protected:
    AuditTrailTest() : Lab(GetParam()) {}
};

TEST_P(AuditTrailTest, ADaysWorkIsRecordedInOrderWithItsUsersAndTheChainHolds) {
    dayOfWork();
    // entriesOf(1) returns only invoice 1's five rows; invoice 2's row is still counted by the
    // chain check.
    const QList<AuditEntry> rows = AuditTrail(db()).entriesOf(1);
    struct Expected {
        const char* kind;
        const char* code;
        const char* oldValue;
        const char* newValue;
        const char* user;
        const char* reason;
    };
    const Expected expected[] = {
        {"typed", "GLU", ".", "5.4", "AMNA", ""},
        {"typed", "K", ".", "4.1", "AMNA", ""},
        // The old note is whatever reception left (not checked).
        {"note", "", nullptr, "fasting", "AMNA", ""},
        {"printed", "", "", "", "RECEPTION", ""},
        {"changed", "K", "4.1", "5.2", "BILAL", "haemolysed, redrawn"},
    };
    ASSERT_EQ(rows.size(), std::size(expected));
    for (qsizetype i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const Expected& e = expected[i];
        EXPECT_EQ(rows[i].kind, QLatin1String(e.kind));
        EXPECT_EQ(rows[i].code, QLatin1String(e.code));
        if (e.oldValue) {
            EXPECT_EQ(rows[i].oldValue, QLatin1String(e.oldValue));
        }
        EXPECT_EQ(rows[i].newValue, QLatin1String(e.newValue));
        EXPECT_EQ(rows[i].user, QLatin1String(e.user));
        EXPECT_EQ(rows[i].reason, QLatin1String(e.reason));
        if (i > 0) {
            // The HNo numbers must strictly increase in the order entriesOf returns the rows.
            EXPECT_GT(rows[i].hno, rows[i - 1].hno);
        }
    }
    EXPECT_EQ(rows[0].source, QLatin1String("typed"));
    EXPECT_EQ(rows[0].workstation, QLatin1String("LAB-1"));
    EXPECT_EQ(AuditTrail(db()).lastPrint(1)->user, QLatin1String("RECEPTION"));
    EXPECT_EQ(AuditTrail(db()).lastChange(1)->newValue, QLatin1String("5.2"));
    // Invoice 2 was never printed, so there is no print row for it.
    EXPECT_FALSE(AuditTrail(db()).lastPrint(2).has_value());

    const AuditCheckResult check = checkAuditChain(db());
    EXPECT_TRUE(check.intact) << check.brokenHNo << ' ' << check.problem.toStdString();
    // All six rows are checked, invoice 2's included.
    EXPECT_EQ(check.rowsChecked, 6);
}

TEST_P(AuditTrailTest, AReasonIsDemandedOnlyAfterFinalisingOrPrinting) {
    // Before: changes freely.
    EXPECT_EQ(save(line(1, "GLU"), QStringLiteral("5.4"), by("AMNA")), ResultStore::Outcome::Saved);
    EXPECT_EQ(save(line(1, "GLU"), QStringLiteral("5.5"), by("AMNA")), ResultStore::Outcome::Saved);
    // Printed (not finalised): asked, nothing written until a reason comes.
    AuditTrail(db()).recordPrint(1, QStringLiteral("AMNA"), QStringLiteral("LAB-1"));
    const long long rowsBefore =
        db().scalar(QStringLiteral("SELECT count(*) FROM AuditTrail")).toLongLong();
    EXPECT_EQ(save(line(1, "GLU"), QStringLiteral("5.6"), by("AMNA")),
              ResultStore::Outcome::ReasonRequired);
    // A reason made only of spaces counts as no reason.
    EXPECT_EQ(save(line(1, "GLU"), QStringLiteral("5.6"), by("AMNA", "   ")),
              ResultStore::Outcome::ReasonRequired);
    // A refused save changes neither the stored value nor the history.
    EXPECT_EQ(stored(line(1, "GLU")).toString(), QLatin1String("5.5"));
    EXPECT_EQ(db().scalar(QStringLiteral("SELECT count(*) FROM AuditTrail")).toLongLong(),
              rowsBefore);
    // The same value again is no change.
    EXPECT_EQ(save(line(1, "GLU"), QStringLiteral("5.5"), by("AMNA")), ResultStore::Outcome::Saved);
    EXPECT_EQ(save(line(1, "GLU"), QStringLiteral("5.6"), by("AMNA", "typing error")),
              ResultStore::Outcome::Saved);
    // Finalised (not printed), and an instrument that cannot be asked.
    ASSERT_EQ(store.finalise(2, {}, nullptr, by("AMNA")), ResultStore::Outcome::Saved);
    EXPECT_EQ(save(line(2, "GLU"), QStringLiteral("7"), by("AMNA")),
              ResultStore::Outcome::ReasonRequired);
    ResultOrigin analyser = by("");
    analyser.source = ResultOrigin::Source::Instrument;
    analyser.instrument = QStringLiteral("XN-350");
    // A result sent by an instrument is saved without a reason, and the row records the
    // instrument's name.
    EXPECT_EQ(save(line(2, "GLU"), QStringLiteral("7"), analyser), ResultStore::Outcome::Saved);
    EXPECT_EQ(AuditTrail(db()).lastChange(2)->source, QLatin1String("instrument"));
    EXPECT_EQ(AuditTrail(db()).lastChange(2)->instrument, QLatin1String("XN-350"));
}

TEST_P(AuditTrailTest, TheGuardsRefuseUpdateAndDeleteAlsoAfterAnUpgrade) {
    dayOfWork();
    // Returns true only when the statement raises a DbError, that is, when a guard refused it.
    auto refused = [&](const char* sql) {
        try {
            db().exec(QString::fromLatin1(sql));
            return false;
        } catch (const DbError&) {
            return true;
        }
    };
    EXPECT_TRUE(refused("UPDATE AuditTrail SET NewValue='4.1' WHERE Kind='changed'"));
    EXPECT_TRUE(refused("DELETE FROM AuditTrail WHERE HNo=2"));
    EXPECT_TRUE(refused("DELETE FROM AuditTrail"));
    if (db().kind() == Dialect::Kind::Postgres) {
        // TRUNCATE is tried only on Postgres.
        EXPECT_TRUE(refused("TRUNCATE AuditTrail"));
    }
    // All six rows are still there after the refused statements.
    EXPECT_EQ(db().scalar(QStringLiteral("SELECT count(*) FROM AuditTrail")).toLongLong(), 6);

    // A database of an older program: no history table, no guards. The upgrade makes both.
    if (db().kind() == Dialect::Kind::Sqlite) {
        db().exec(QStringLiteral("DROP TRIGGER AuditTrail_NoUpdate"));
        db().exec(QStringLiteral("DROP TRIGGER AuditTrail_NoDelete"));
    } else {
        // On Postgres, dropping the guard function with CASCADE removes the triggers that use it.
        db().exec(QStringLiteral("DROP FUNCTION audittrail_guard() CASCADE"));
    }
    db().exec(QStringLiteral("DROP TABLE AuditTrail"));
    // Without the history table and its guards, the schema is no longer current, and the upgrade
    // must create both.
    EXPECT_FALSE(SchemaUpgrade::isCurrent(db()));
    SchemaUpgrade::run(db());
    EXPECT_TRUE(db().tableExists(QStringLiteral("AuditTrail")));
    EXPECT_TRUE(Schema::auditGuardsExist(db()));
    EXPECT_TRUE(SchemaUpgrade::isCurrent(db()));
    AuditTrail(db()).recordPrint(1, QStringLiteral("A"), QStringLiteral("B"));
    // The upgraded table is guarded again: the new row cannot be deleted.
    EXPECT_TRUE(refused("DELETE FROM AuditTrail"));
}

TEST_P(AuditTrailTest, TamperingIsFoundAtTheFirstBrokenRow) {
    struct Case {
        const char* what;
        const char* sql;
        long long brokenAt;
    };
    // Rows: 1 GLU typed, 2 K typed, 3 note, 4 printed, 5 K changed, 6 invoice 2 typed.
    const Case cases[] = {
        {"nothing", "", 0},
        {"a value edited", "UPDATE AuditTrail SET NewValue='4.1' WHERE HNo=5", 5},
        {"a user edited", "UPDATE AuditTrail SET UserName='X' WHERE HNo=2", 2},
        {"a row deleted", "DELETE FROM AuditTrail WHERE HNo=4", 5},
        {"the first row deleted", "DELETE FROM AuditTrail WHERE HNo=1", 2},
        {"a row inserted in the middle",
         "INSERT INTO AuditTrail (HNo, InvNo, Code, HSNO, DSNO, Kind, OldValue, NewValue, "
         "UserName, Workstation, At, PrevHash, Hash) SELECT HNo, InvNo, Code, HSNO, DSNO, Kind, "
         "OldValue, '3.9', UserName, Workstation, At, PrevHash, Hash FROM AuditTrail WHERE HNo=3",
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case builds a new laboratory, so earlier tampering does not carry over.
        Lab lab(GetParam());
        lab.dayOfWork();
        if (*c.sql) lab.tamper(QString::fromLatin1(c.sql));
        const AuditCheckResult check = checkAuditChain(lab.db());
        EXPECT_EQ(check.intact, c.brokenAt == 0) << check.problem.toStdString();
        EXPECT_EQ(check.brokenHNo, c.brokenAt);
    }
}

TEST_P(AuditTrailTest, TwoWorkstationsAppendingAtOnceKeepOneChain) {
    const int perWorkstation = 40;
    // Each thread opens its own connection, and the threads alternate their prints between
    // invoices 1 and 2.
    auto work = [&](const QString& name) {
        auto other = tdb.openAnother();
        for (int i = 0; i < perWorkstation; ++i)
            AuditTrail(*other).recordPrint(1 + i % 2, name, name);
    };
    std::thread a(work, QStringLiteral("WS-A"));
    std::thread b(work, QStringLiteral("WS-B"));
    a.join();
    b.join();
    // 80 rows in all: no print was lost, and the two threads' rows form one unbroken chain.
    EXPECT_EQ(historyRows(), 2 * perWorkstation);
    const AuditCheckResult check = checkAuditChain(db());
    EXPECT_TRUE(check.intact) << check.brokenHNo << ' ' << check.problem.toStdString();
}

TEST_P(AuditTrailTest, TheBulkDeleteRemovesTheHistoryOfItsInvoicesAndSaysSo) {
    dayOfWork();
    // History of something that is not an invoice (the bulk delete's own rows) stays.
    AuditEntry other;
    other.kind = QStringLiteral("printed");
    other.user = QStringLiteral("ADMIN");
    AuditTrail(db()).append(other);
    DataMaintenance::Choice choice;
    choice.resultsAndReports = true;
    const auto outcome = DataMaintenance(db(), QStringLiteral("ADMIN"), QStringLiteral("SERVER"))
                             .deleteRecords(choice);
    ASSERT_TRUE(outcome.deleted) << outcome.refusal.toStdString();
    EXPECT_TRUE(AuditTrail(db()).entriesOf(1).isEmpty());
    EXPECT_TRUE(AuditTrail(db()).entriesOf(2).isEmpty());
    QSqlQuery q = db().query(QStringLiteral(
        "SELECT HNo, Kind, OldValue, NewValue, UserName FROM AuditTrail ORDER BY HNo"));
    ASSERT_TRUE(q.next());
    // Row 7, the row without an invoice, is kept.
    EXPECT_EQ(q.value(0).toLongLong(), 7);
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(1).toString(), QLatin1String("purged"));
    // The purged row records how many rows were removed (6) and their HNo range (1-6).
    EXPECT_EQ(q.value(2).toString(), QLatin1String("6"));
    EXPECT_EQ(q.value(3).toString(), QLatin1String("1-6"));
    EXPECT_EQ(q.value(4).toString(), QLatin1String("ADMIN"));
    EXPECT_FALSE(q.next());
    // The AuditPurge table is empty again once the delete is done.
    EXPECT_EQ(db().scalar(QStringLiteral("SELECT count(*) FROM AuditPurge")).toLongLong(), 0);
    // The chain still holds, and goes on.
    AuditTrail(db()).recordPrint(9, QStringLiteral("A"), QStringLiteral("B"));
    AuditCheckResult check = checkAuditChain(db());
    EXPECT_TRUE(check.intact) << check.brokenHNo << ' ' << check.problem.toStdString();
    // The purge explains only the rows it removed.
    tamper(QStringLiteral("DELETE FROM AuditTrail WHERE HNo=7"));
    check = checkAuditChain(db());
    EXPECT_FALSE(check.intact);
    // Deleting row 7 breaks the chain at row 8, since the purge row accounts only for rows 1 to 6.
    EXPECT_EQ(check.brokenHNo, 8);
}

INSTANTIATE_TEST_SUITE_P(Backends, AuditTrailTest, ::testing::ValuesIn(testBackends()),
                         BackendParamName());

struct ProgramRun {
    int code = -1;
    QString out;
};

// Runs the program's --check-audit command on a SQLite file, with its own temporary home folder
// and no DISPLAY, so no window is needed.
ProgramRun checkAudit(const QString& dbPath) {
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.insert(QStringLiteral("CLINLAB_HOME"), home.path());
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(CLINLAB_EXE),
            {QStringLiteral("--check-audit"), QStringLiteral("--server"),
             QStringLiteral("sqlite:") + dbPath});
    ProgramRun r;
    // After 120 seconds the process is killed and the result keeps code -1 and no output.
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    // A crash also gives -1, so only a normal exit passes the program's own code on.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    // Standard output and standard error are joined, so a message on either stream is found.
    r.out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    return r;
}

TEST(CheckAuditCommand, ExitsZeroOnAnIntactChainAndOneNamingTheBrokenRow) {
    Lab lab(Dialect::Kind::Sqlite);
    lab.dayOfWork();
    const QString path = lab.tdb.spec().sqlitePath;
    ProgramRun run = checkAudit(path);
    // An intact chain exits with 0 and reports the number of rows checked.
    EXPECT_EQ(run.code, 0) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QLatin1String("6 rows checked"))) << run.out.toStdString();
    lab.tamper(QStringLiteral("UPDATE AuditTrail SET NewValue='4.1' WHERE HNo=5"));
    run = checkAudit(path);
    // After row 5 is edited, the program exits with 1 and names row 5 as broken.
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.out.contains(QLatin1String("broken at row 5"))) << run.out.toStdString();
}

}  // namespace

namespace {

class VerificationTest : public ::testing::TestWithParam<Dialect::Kind>, public Lab {
  protected:
    VerificationTest() : Lab(GetParam()) {}
    // Sets how many verifiers the test needs in TMain.
    void needs(const char* code, int verifiers) {
        db().exec(QStringLiteral("UPDATE TMain SET Verifiers=? WHERE CODE=?"),
                  {verifiers, QString::fromLatin1(code)});
    }
    /// Invoice 1 typed by AMNA and finalised.
    void entered() {
        ASSERT_EQ(save(line(1, "GLU"), QStringLiteral("5.4"), by("AMNA")),
                  ResultStore::Outcome::Saved);
        ASSERT_EQ(store.finalise(1, {}, nullptr, by("AMNA")), ResultStore::Outcome::Saved);
    }
    Verification::Outcome verify(const char* user) {
        // Every verification in these tests is done from workstation LAB-2.
        return Verification(db()).verify(1, QString::fromLatin1(user), QStringLiteral("LAB-2"));
    }
    Verification::State state() { return Verification(db()).status(1).state; }
};

TEST_P(VerificationTest, StatesWithNoneOneAndTwoVerifiers) {
    using S = Verification::State;
    using O = Verification::Outcome;
    // None: a finalised invoice is released as today, and verifying is not asked for.
    EXPECT_EQ(state(), S::Pending);
    // With no test needing a verifier, finalising releases the invoice at once.
    entered();
    EXPECT_EQ(state(), S::Released);
    EXPECT_EQ(verify("BILAL"), O::NotRequired);

    // One (the most any of its tests needs counts).
    needs("K", 1);
    EXPECT_EQ(state(), S::Entered);
    // The person who entered the results cannot be the one verifier.
    EXPECT_EQ(verify("AMNA"), O::OwnResults);
    EXPECT_EQ(verify("BILAL"), O::Verified);
    EXPECT_EQ(verify("BILAL"), O::AlreadyVerified);
    EXPECT_EQ(state(), S::Verified);
    // Once enough people have verified, a further verification returns Complete and adds no
    // verifier.
    EXPECT_EQ(verify("CHAND"), O::Complete);
    AuditTrail(db()).recordPrint(1, QStringLiteral("RECEPTION"), QStringLiteral("FRONT"));
    // Printing moves a verified invoice to Released.
    EXPECT_EQ(state(), S::Released);

    // Two: the enterer may be one of two, beside someone else, never both alone.
    Lab two(GetParam());
    two.db().exec(QStringLiteral("UPDATE TMain SET Verifiers=2 WHERE CODE='GLU'"));
    ASSERT_EQ(two.save(line(1, "GLU"), QStringLiteral("5"), by("AMNA")),
              ResultStore::Outcome::Saved);
    ASSERT_EQ(two.save(line(1, "K"), QStringLiteral("4"), by("BILAL")),
              ResultStore::Outcome::Saved);
    ASSERT_EQ(two.store.finalise(1, {}, nullptr, by("AMNA")), ResultStore::Outcome::Saved);
    Verification v(two.db());
    // GLU needs two verifiers. AMNA entered results but is accepted as the first. BILAL, who also
    // entered results, is then refused, so at least one verifier must not have entered results.
    // CHAND completes the two.
    EXPECT_EQ(v.verify(1, QStringLiteral("AMNA"), {}), O::Verified);
    EXPECT_EQ(v.status(1).state, S::Entered);
    EXPECT_EQ(v.verify(1, QStringLiteral("BILAL"), {}), O::OwnResults);
    EXPECT_EQ(v.verify(1, QStringLiteral("CHAND"), {}), O::Verified);
    EXPECT_EQ(v.status(1).state, S::Verified);
    EXPECT_EQ(v.status(1).verifiers,
              (QStringList{QStringLiteral("AMNA"), QStringLiteral("CHAND")}));
    QStringList kinds;
    for (const AuditEntry& e : AuditTrail(two.db()).entriesOf(1)) kinds << e.kind;
    // The refused attempt writes no row; only the two accepted verifications appear.
    EXPECT_EQ(kinds.join(QLatin1Char(' ')), QLatin1String("typed typed note verified verified"));
}

TEST_P(VerificationTest, AChangeAfterVerificationSendsTheInvoiceBack) {
    needs("GLU", 1);
    entered();
    ASSERT_EQ(verify("BILAL"), Verification::Outcome::Verified);
    ASSERT_EQ(save(line(1, "GLU"), QStringLiteral("5.9"), by("AMNA", "recalibrated")),
              ResultStore::Outcome::Saved);
    // Changing a value sends the invoice back to Entered and clears its verifiers.
    EXPECT_EQ(state(), Verification::State::Entered);
    EXPECT_TRUE(Verification(db()).status(1).verifiers.isEmpty());
    // The "unverified" row keeps the name of the verifier who was removed in its old value.
    const auto back = AuditTrail(db()).lastOf(1, {AuditKind::unverified()});
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->oldValue, QLatin1String("BILAL"));
    // The same person verifies the new value again.
    EXPECT_EQ(verify("BILAL"), Verification::Outcome::Verified);
    EXPECT_TRUE(checkAuditChain(db()).intact);
}

// Each of two users tries five times on its own connection; each must be counted once, so exactly
// two verifications are accepted.
TEST_P(VerificationTest, TwoWorkstationsVerifyingAtOnceEachCountOnce) {
    needs("GLU", 2);
    entered();
    std::atomic<int> verified{0};
    auto work = [&](const QString& user) {
        auto other = tdb.openAnother();
        for (int i = 0; i < 5; ++i)
            if (Verification(*other).verify(1, user, user) == Verification::Outcome::Verified)
                ++verified;
    };
    std::thread a(work, QStringLiteral("BILAL"));
    std::thread b(work, QStringLiteral("CHAND"));
    a.join();
    b.join();
    EXPECT_EQ(verified.load(), 2);
    EXPECT_EQ(Verification(db()).status(1).verifiers.size(), 2);
    EXPECT_EQ(state(), Verification::State::Verified);
    // The retries add no rows: four in all, namely one typed, the note and two verified.
    EXPECT_EQ(AuditTrail(db()).entriesOf(1).size(), 4);  // typed, note, two verified
}

INSTANTIATE_TEST_SUITE_P(Backends, VerificationTest, ::testing::ValuesIn(testBackends()),
                         BackendParamName());

}  // namespace

namespace {

class ResultCardLineTest : public ::testing::TestWithParam<Dialect::Kind>, public Lab {
  protected:
    ResultCardLineTest() : Lab(GetParam()) {}
    /// The card of invoice 1's GLU: its verified line, rendered to `shot` when pictures are
    /// asked for.
    QString verifiedLine(const char* shot) {
        // Asks for the single-test card of invoice 1's GLU, type "A", from workstation "[ LAB-1
        // ]".
        ResultCardRequest req;
        req.invNo = 1;
        req.type = QStringLiteral("A");
        req.code = QStringLiteral("GLU");
        req.testsRequired = QStringLiteral("GLUCOSE");
        req.workstation = QStringLiteral("[ LAB-1 ]");
        // The layout is loaded anew for each call, because prepareResultCard fills it in.
        report::Report layout = report::loadLayout(QStringLiteral("rptSingle"));
        report::RecordSet data;
        EXPECT_EQ(prepareResultCard(db(), Paths::under(home.path()), layout, req, data),
                  ResultCardStatus::Ready);
        // Label26 in Section3 is the control that holds the verification line.
        const report::Control* line =
            layout.control(QStringLiteral("Section3"), QStringLiteral("Label26"));
        EXPECT_NE(line, nullptr);
        // Pictures are saved only for SQLite, so the backends do not overwrite each other's files
        // of the same name.
        if (const QByteArray dir = qgetenv("CLINLAB_SCREENSHOT_DIR");
            !dir.isEmpty() && GetParam() == Dialect::Kind::Sqlite)
            report::pageImage(report::render(layout, data), 0, 80)
                .save(QString::fromLocal8Bit(dir) + QStringLiteral("/card_%1.png").arg(shot));
        return line ? line->caption : QString();
    }
    // A separate home folder for the card's file paths, removed when the test ends.
    QTemporaryDir home;
};

TEST_P(ResultCardLineTest, TheVerifiedLineFollowsTheInvoicesStateInItsOwnPlace) {
    const QString today = QStringLiteral("Electronically Verified report no signature(s) required");
    ASSERT_EQ(save(line(1, "GLU"), QStringLiteral("5.4"), by("AMNA")), ResultStore::Outcome::Saved);
    ASSERT_EQ(store.finalise(1, {}, nullptr, by("AMNA")), ResultStore::Outcome::Saved);
    // With no verifiers needed, the card carries the fixed electronic-verification line.
    EXPECT_EQ(verifiedLine("none"), today) << "a lab without verification prints as today";

    db().exec(QStringLiteral("UPDATE TMain SET Verifiers=1 WHERE CODE='GLU'"));
    EXPECT_EQ(verifiedLine("unverified"), QStringLiteral("NOT VERIFIED"));
    // The option forbids the unverified card; the verified one prints.
    EXPECT_FALSE(unverifiedCardRefused(db(), 1));
    Verification(db()).setUnverifiedCardsAllowed(false);
    EXPECT_TRUE(unverifiedCardRefused(db(), 1));

    ASSERT_EQ(Verification(db()).verify(1, QStringLiteral("BILAL"), {}),
              Verification::Outcome::Verified);
    EXPECT_FALSE(unverifiedCardRefused(db(), 1));
    const Verification::Status s = Verification(db()).status(1);
    // The verifier's name and the time of verifying, written as dd-MMM-yyyy hh:mm.
    const QString verified =
        QStringLiteral("Verified by BILAL on ") + s.verifiedAt.toString("dd-MMM-yyyy hh:mm");
    EXPECT_EQ(verifiedLine("verified"), verified);
    AuditTrail(db()).recordPrint(1, QStringLiteral("BILAL"), {});
    EXPECT_EQ(verifiedLine("released"), verified) << "printing again changes nothing";

    // Changed after the card went out: the next card says so, and waits for verification.
    ASSERT_EQ(save(line(1, "GLU"), QStringLiteral("5.9"), by("AMNA", "recalibrated")),
              ResultStore::Outcome::Saved);
    const QString changedAt =
        AuditTrail(db()).lastChange(1)->at.toString(QStringLiteral("dd-MMM-yyyy hh:mm"));
    // A change after printing adds "AMENDED" and the time of the change, three spaces after the
    // status, and the card is refused until it is verified again.
    EXPECT_EQ(verifiedLine("amended"), QStringLiteral("NOT VERIFIED   AMENDED ") + changedAt);
    EXPECT_TRUE(unverifiedCardRefused(db(), 1));
    db().exec(QStringLiteral("UPDATE TMain SET Verifiers=0"));
    // With verification switched off, the amended note follows the fixed line.
    EXPECT_EQ(verifiedLine("amended_plain"), today + QStringLiteral("   AMENDED ") + changedAt);
}

INSTANTIATE_TEST_SUITE_P(Backends, ResultCardLineTest, ::testing::ValuesIn(testBackends()),
                         BackendParamName());

}  // namespace
