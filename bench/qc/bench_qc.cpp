// Judging a new control run by the Westgard rules (reading each level's latest values, storing
// the run with its rules) on a lot with five years of history, and the hold check finalising
// adds, on a private copy of the database named by CLINLAB_BENCH_DB (default
// /work/benchdata/lab300k.db) or on PostgreSQL when CLINLAB_BENCH_PG is set.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "bench/BenchDatabase.h"
#include "db/Helpers.h"
#include "qc/QcStore.h"

namespace {

struct Fixture {
    QTemporaryDir dir;
    Session session{Paths::under(dir.path()), QStringLiteral("[ BENCH ]")};
    QList<long long> lots;
    QDateTime next;
    long long invNo = 0;

    Fixture() {
        // The tables and indexes an older file gets from the login's upgrade, made before the
        // other indexes (which include theirs).
        if (qEnvironmentVariableIsEmpty("CLINLAB_BENCH_PG")) {
            ConnectionSpec spec;
            spec.sqlitePath = dir.filePath(QStringLiteral("VUro.db"));
            const QString source = qEnvironmentVariable(
                "CLINLAB_BENCH_DB", QStringLiteral("/work/benchdata/lab300k.db"));
            if (!QFile::copy(source, spec.sqlitePath)) qFatal("cannot copy %s", qPrintable(source));
            session.setDatabase(Database::open(spec));
        } else {
            session.setDatabase(
                Database::open(ConnectionSpec::postgres(qEnvironmentVariable("CLINLAB_BENCH_PG"))));
        }
        Database& db = session.db();
        for (const Schema::Table& t : Schema::tables())
            if (t.name.startsWith(QLatin1String("Qc")) && !db.tableExists(t.name))
                db.exec(Schema::createTableSql(db.dialect(), t));
        for (const QString& index : Schema::indexStatements()) db.exec(index);
        QSqlQuery p =
            db.query(QStringLiteral("SELECT CODE, HSNO, DSNO FROM TDes ORDER BY CODE "
                                    "LIMIT 1"));
        if (!p.next()) qFatal("no parameter in the catalogue");
        Qc::Store store(db);
        for (int level = 1; level <= 2; ++level) {
            Qc::ControlLot l;
            l.name = QStringLiteral("BENCH-%1").arg(QDateTime::currentMSecsSinceEpoch());
            l.level = level;
            l.code = p.value(0).toString();
            l.hsno = p.value(1).toLongLong();
            l.dsno = p.value(2).toLongLong();
            l.mean = 100.0 * level;
            l.sd = 4.0 * level;
            if (!store.saveLot(l).isEmpty()) qFatal("lot refused");
            lots << l.lotId;
        }
        // Two runs a day for five years, written directly: the history the rules read from.
        Transaction tx = db.transaction(true);
        long long runId = NextNumber(db, QStringLiteral("QcRun"), QStringLiteral("RunID"));
        QDateTime at(QDate::currentDate().addYears(-5), QTime(7, 0));
        for (int i = 0; i < 5 * 365 * 2; ++i, ++runId, at = at.addSecs(12 * 3600)) {
            db.exec(QStringLiteral("INSERT INTO QcRun (RunID, RunTime, Instrument, Code, HSNO, "
                                   "DSNO, Rejected) VALUES (?, ?, 'AU480', ?, ?, ?, 0)"),
                    {runId, at, p.value(0), p.value(1), p.value(2)});
            for (int level = 1; level <= 2; ++level) {
                const double z = ((i * 7 + level * 3) % 11 - 5) / 5.0;
                db.exec(QStringLiteral("INSERT INTO QcValue (RunID, LotID, RunTime, Value, Z, "
                                       "Rules) VALUES (?, ?, ?, ?, ?, '')"),
                        {runId, lots.at(level - 1), at, 100.0 * level + z * 4.0 * level, z});
            }
        }
        tx.commit();
        next = at;
        invNo = db.scalar(QStringLiteral("SELECT max(InvNo) FROM Lab")).toLongLong();
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_QcEvaluateRun(benchmark::State& state) {
    Fixture& f = fixture();
    Qc::Store store(f.session.db());
    int i = 0;
    for (auto _ : state) {
        Qc::RunInput in;
        in.runTime = f.next;
        f.next = f.next.addSecs(600);
        in.values = {{f.lots.at(0), 100.0 + (i % 7 - 3)}, {f.lots.at(1), 200.0 + (i % 5 - 2)}};
        ++i;
        Qc::ControlRun run;
        if (!store.addRun(in, &run).isEmpty()) state.SkipWithError("run refused");
        benchmark::DoNotOptimize(run.rejected);
    }
}
BENCHMARK(BM_QcEvaluateRun)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The judging alone (each level's latest values read, the rules applied), as the window
// shows it before the run is stored: what a commit's wait on the disk does not cloud.
void BM_QcJudgeRun(benchmark::State& state) {
    Fixture& f = fixture();
    Qc::Store store(f.session.db());
    int i = 0;
    for (auto _ : state) {
        Qc::RunInput in;
        in.runTime = f.next;
        in.values = {{f.lots.at(0), 100.0 + (i % 7 - 3)}, {f.lots.at(1), 200.0 + (i % 5 - 2)}};
        ++i;
        benchmark::DoNotOptimize(store.preview(in));
    }
}
BENCHMARK(BM_QcJudgeRun)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_QcHeldLinesOfAnInvoice(benchmark::State& state) {
    Fixture& f = fixture();
    Qc::Store store(f.session.db());
    for (auto _ : state) benchmark::DoNotOptimize(store.heldLines(f.invNo));
}
BENCHMARK(BM_QcHeldLinesOfAnInvoice)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
