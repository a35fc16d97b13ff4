// Time of SchemaUpgrade::run on a version 0 database with 100,000 visits (four LabTest rows
// each). Set CLINLAB_TEST_PG ("host=... port=... user=... dbname=...") to measure PostgreSQL too.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QPair>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <memory>

#include "db/Database.h"
#include "db/SchemaUpgrade.h"
#include "tests/upgrade/LegacyDatabase.h"

namespace {

// Each visit gets three CBC lines and one URE line, so the upgrade meets 400,000 LabTest rows;
// visits are numbered 1001 to 101000.
constexpr int kVisits = 100000;

// Leaves spec untouched and returns false when CLINLAB_TEST_PG is unset or only spaces.
bool postgresSpec(ConnectionSpec& spec) {
    const QString text = qEnvironmentVariable("CLINLAB_TEST_PG").trimmed();
    if (text.isEmpty()) return false;
    spec = ConnectionSpec::postgres(text);
    return true;
}

/// A version 0 database with the sample catalogue and kVisits generated visits.
struct OldDatabase {
    ConnectionSpec spec;
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<Database> db;

    // On PostgreSQL each instance works in a schema with a random name, so repetitions do not meet
    // each other's tables; on SQLite the file lives in a temporary folder that goes with dir.
    explicit OldDatabase(Dialect::Kind kind) {
        if (kind == Dialect::Kind::Postgres) {
            postgresSpec(spec);
            spec.schema = QStringLiteral("bench_upgrade_%1")
                              .arg(QRandomGenerator::global()->bounded(1000000000));
        } else {
            dir = std::make_unique<QTemporaryDir>(QDir::tempPath() +
                                                  QStringLiteral("/clinlab-bench-XXXXXX"));
            spec.sqlitePath = dir->path() + QStringLiteral("/VUro.db");
        }
        db = Database::open(spec);
        // The version 0 tables and sample catalogue come first, since the bulk rows below refer to
        // them.
        Legacy::createTables(*db, 0);
        Legacy::addSampleData(*db, 0);
        const bool pg = kind == Dialect::Kind::Postgres;
        Transaction tx = db->transaction(true);
        // A row source n.i from 1 to kVisits: generate_series on PostgreSQL, a recursive CTE on
        // SQLite.
        const QString rows =
            pg ? QStringLiteral("generate_series(1, %1) AS n(i)").arg(kVisits)
               : QStringLiteral(
                     "(WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s "
                     "WHERE i < %1) SELECT i FROM s) AS n")
                     .arg(kVisits);
        // Three hundred visits per day by integer division: i = 599 gives 1, so 2024-01-02; the
        // visits span about 334 days.
        const QString day =
            pg ? QStringLiteral("DATE '2024-01-01' + n.i / 300")
               : QStringLiteral("date('2024-01-01', '+' || (n.i / 300) || ' days')");
        // PID cycles through 1 to 3: i = 5 gives InvNo 1005 and PID 3.
        db->exec(QStringLiteral("INSERT INTO Lab (InvNo, PID, Did, Specimen, Dat, DelDat, BillT, "
                                "Disc, Rec, Bal, Operator, EDT) SELECT 1000 + n.i, 1 + n.i % 3, 1, "
                                "'Blood', %1, NULL, 800, 0, 800, 0, '[ WS1 ]', 1 FROM %2")
                     .arg(day, rows));
        // The cross join with three one-column rows gives each visit DSNO 1, 2 and 3; the InvNo
        // bound covers every generated visit.
        db->exec(QStringLiteral(
            "INSERT INTO LabTest (Invno, TSNO, Code, HSNO, DSNO, Result) "
            "SELECT Lab.InvNo, 1, 'CBC', 1, p.d, '12' FROM Lab, "
            "(SELECT 1 AS d UNION ALL SELECT 2 UNION ALL SELECT 3) AS p WHERE Lab.InvNo >= 1000"));
        db->exec(
            QStringLiteral("INSERT INTO LabTest (Invno, TSNO, Code, HSNO, DSNO, Result) "
                           "SELECT InvNo, 2, 'URE', 1, 1, 'Yellow' FROM Lab "
                           "WHERE InvNo >= 1000"));
        tx.commit();
        // Statistics for the bulk rows before the timed upgrade plans its queries.
        if (pg) db->exec(QStringLiteral("ANALYZE"));
    }

    // Only PostgreSQL needs an explicit drop; the SQLite folder is removed with dir.
    ~OldDatabase() {
        if (spec.kind == Dialect::Kind::Postgres)
            db->exec(QStringLiteral("DROP SCHEMA \"%1\" CASCADE").arg(spec.schema));
    }
};

void upgradeVersion0(benchmark::State& state, Dialect::Kind kind) {
    for (auto _ : state) {
        // Building the database and dropping it are both outside the timed region, so only
        // SchemaUpgrade::run is measured.
        state.PauseTiming();
        auto old = std::make_unique<OldDatabase>(kind);
        SchemaUpgrade::Options options;
        // The date is pinned so every run of the upgrade sees the same day.
        options.today = QDate(2025, 1, 1);
        state.ResumeTiming();

        const SchemaUpgrade::Result result = SchemaUpgrade::run(*old->db, options);

        state.PauseTiming();
        // From version 0 exactly five steps must apply with nothing skipped; otherwise the skipped
        // messages, one per line, become the error.
        if (!result.skipped.isEmpty() || result.stepsApplied.size() != 5)
            state.SkipWithError(result.skipped.join(QLatin1Char('\n')).toStdString().c_str());
        old.reset();
        state.ResumeTiming();
    }
    state.counters["visits"] = kVisits;
}

// What every later login pays: step 5, the clean-up and the views on an upgraded database.
void upgradeAgainAtLogin(benchmark::State& state, Dialect::Kind kind) {
    for (auto _ : state) {
        state.PauseTiming();
        auto old = std::make_unique<OldDatabase>(kind);
        SchemaUpgrade::Options options;
        options.today = QDate(2025, 1, 1);
        // The first, untimed run brings the database up to date; the timed second run must apply
        // step 5 alone.
        SchemaUpgrade::run(*old->db, options);
        state.ResumeTiming();

        const SchemaUpgrade::Result result = SchemaUpgrade::run(*old->db, options);

        state.PauseTiming();
        if (!result.skipped.isEmpty() || result.stepsApplied != QList<int>{5})
            state.SkipWithError(result.skipped.join(QLatin1Char('\n')).toStdString().c_str());
        old.reset();
        state.ResumeTiming();
    }
    state.counters["visits"] = kVisits;
}

// Registers e.g. "Upgrade/version0/Sqlite", and the Postgres variant only when CLINLAB_TEST_PG is
// set. Each iteration rebuilds 100,000 visits, so one iteration repeated three times gives three
// timings.
void registerBoth(const char* name, void (*fn)(benchmark::State&, Dialect::Kind)) {
    QList<QPair<QString, Dialect::Kind>> kinds{{QStringLiteral("Sqlite"), Dialect::Kind::Sqlite}};
    ConnectionSpec probe;
    if (postgresSpec(probe)) kinds.append({QStringLiteral("Postgres"), Dialect::Kind::Postgres});
    for (const auto& [label, kind] : kinds)
        benchmark::RegisterBenchmark(
            (QLatin1String(name) + QLatin1Char('/') + label).toStdString().c_str(), fn, kind)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(3)
            ->UseRealTime();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    registerBoth("Upgrade/version0", upgradeVersion0);
    registerBoth("Upgrade/againAtLogin", upgradeAgainAtLogin);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
