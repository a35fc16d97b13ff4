// Eight workstations saving invoices at once for a given time, on PostgreSQL (CLINLAB_BENCH_PG
// holds the connection string, "host=... port=... user=... dbname=...") or, when it is not set,
// on an SQLite file (CLINLAB_BENCH_SQLITE, else one in the temporary folder, made afresh).
// Each workstation is a process of its own (this program started with --worker): it stages five
// tests under the proposed number, saves, and refreshes the day totals as reception does after a
// save, over and over on a day that already holds about 1,300 invoices. CLINLAB_BENCH_SECONDS
// sets how long (60 by default).
//
// Reported: saves per second, the longest and mean save, the longest save with its refresh, and
// the machine's load average before and after. Then checked: every acknowledged save stored,
// the day's tokens each given once and without gaps, and the day totals equal to their lines.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <algorithm>
#include <cstdio>

#include "bench/datagen/DataGenerator.h"
#include "db/Database.h"
#include "db/Schema.h"
#include "reception/InvoiceStore.h"
#include "tests/reception/TotalsFromLines.h"

namespace {

// Number of worker processes started; each gets its index, from 0 to 7, as its first argument and
// in its operator name.
constexpr int kWorkstations = 8;
// On PostgreSQL every connection works in this schema, and prepare drops and recreates it on each
// run, so the generated tables stay apart from the named database's own.
const QString kSchema = QStringLiteral("bench_reception_concurrent");

// The parent and every worker choose the back end the same way, since a QProcess child inherits
// the parent's environment.
bool onPostgres() {
    return !qEnvironmentVariableIsEmpty("CLINLAB_BENCH_PG");
}

// The parent and each worker must get the same path: prepare writes this file, and the workers and
// check open it.
QString sqlitePath() {
    const QString given = qEnvironmentVariable("CLINLAB_BENCH_SQLITE");
    return given.isEmpty() ? QDir::temp().filePath(QStringLiteral("clinlab-bench-concurrent.db"))
                           : given;
}

// A missing, zero, negative or unparsable value falls back to 60 seconds, since
// qEnvironmentVariableIntValue returns 0 for the unparsable ones.
int benchSeconds() {
    const int s = qEnvironmentVariableIntValue("CLINLAB_BENCH_SECONDS");
    return s > 0 ? s : 60;
}

// Workers and check open their connections from this spec; on PostgreSQL the spec carries kSchema,
// so they see the tables prepare made.
ConnectionSpec benchSpec() {
    if (onPostgres()) {
        ConnectionSpec spec = ConnectionSpec::postgres(qEnvironmentVariable("CLINLAB_BENCH_PG"));
        spec.schema = kSchema;
        return spec;
    }
    ConnectionSpec spec;
    spec.kind = Dialect::Kind::Sqlite;
    spec.sqlitePath = sqlitePath();
    return spec;
}

// Keeps the first three fields, for example "0.52 0.58 0.59 1/467 12345" gives "0.52 0.58 0.59",
// and gives "?" where the file cannot be read.
QString loadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("?");
    return QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2);
}

/// One workstation: saves for `seconds`, every visit a new patient with five tests. Prints
/// "saves longest_ns total_ns longest_with_refresh_ns".
int runWorker(int index, int seconds) {
    // Any DbError, a refused save included, ends the worker with exit code 1 and no figures, and
    // the parent counts that as a failed workstation.
    try {
        auto db = Database::open(benchSpec());
        // The name begins with "[ BENCH ", the prefix check() looks for in Lab.Operator when it
        // counts stored invoices.
        InvoiceStore store(*db, QStringLiteral("[ BENCH %1 ]").arg(index));
        QStringList codes;
        // The first five tests by SNO that also appear in TDes; if fewer exist, each visit stages
        // fewer.
        QSqlQuery q = db->query(QStringLiteral(
            "SELECT CODE FROM TMain WHERE CODE IN (SELECT CODE FROM TDes) ORDER BY SNO LIMIT 5"));
        while (q.next()) codes << q.value(0).toString();
        // Ends the read before the loop starts writing, so no statement stays open across the
        // saves.
        q.finish();
        // Taken once, so every visit of this worker carries the same date.
        const QDate today = QDate::currentDate();
        long long saves = 0;
        qint64 longest = 0, total = 0, longestWithRefresh = 0;
        QElapsedTimer clock;
        clock.start();
        // The clock is checked only between visits, so the last visit can run past the time given.
        for (int i = 0; clock.elapsed() < seconds * 1000LL; ++i) {
            const long long proposed = store.nextInvoiceNumber();
            // Drops any staging rows left under the proposed number before the five tests are
            // added under it.
            store.clearStaging(proposed);
            for (const QString& code : codes)
                store.addTest(code, proposed, {100, 10, 90, QStringLiteral("Blood")});
            InvoiceInput in;
            in.pid = store.nextPatientId();
            in.newPatient = true;
            in.name = QStringLiteral("BENCH %1 %2").arg(index).arg(i);
            in.age = QStringLiteral("30");
            in.gender = QStringLiteral("Female");
            in.did = 1;
            in.dat = today;
            in.delDat = QDateTime(today, QTime(18, 0));
            // One timer serves both figures: it is read once after the save and again after
            // dayTotals, so the second figure includes the first.
            QElapsedTimer wait;
            wait.start();
            // A refusal is treated like a database error, which fails the whole run.
            if (store.save(in, false, proposed).refused != SaveRefusal::None)
                throw DbError(QStringLiteral("the save was refused"));
            const qint64 saved = wait.nsecsElapsed();
            store.dayTotals(today);
            longestWithRefresh = std::max(longestWithRefresh, wait.nsecsElapsed());
            longest = std::max(longest, saved);
            total += saved;
            ++saves;
        }
        // Prints one line of four integers separated by blanks, which the parent splits and
        // expects exactly four of.
        std::printf("%lld %lld %lld %lld\n", saves, static_cast<long long>(longest),
                    static_cast<long long>(total), static_cast<long long>(longestWithRefresh));
    } catch (const DbError& e) {
        std::fprintf(stderr, "worker %d: %s (%s)\n", index, qPrintable(e.message()),
                     qPrintable(e.sql()));
        return 1;
    }
    return 0;
}

// Runs only in the parent, before any worker starts, and rebuilds the data each time so that bench
// invoices from earlier runs are not counted by check.
void prepare() {
    std::unique_ptr<Database> db;
    if (onPostgres()) {
        ConnectionSpec spec = benchSpec();
        // The schema does not exist yet, so this connection opens without it and is pointed at the
        // new schema through search_path once the schema is created.
        spec.schema.clear();
        db = Database::open(spec);
        db->exec(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(kSchema));
        db->exec(QStringLiteral("CREATE SCHEMA %1").arg(kSchema));
        db->exec(QStringLiteral("SET search_path TO %1, public").arg(kSchema));
    } else {
        // Removes the database file together with its WAL and shared-memory companions, so nothing
        // from an earlier run carries over into the new file.
        for (const char* ending : {"", "-wal", "-shm"})
            QFile::remove(sqlitePath() + QLatin1String(ending));
        db = Database::open(benchSpec());
    }
    Schema::ensureExtensions(*db);
    Schema::create(*db);
    DataGenerator::Options options;
    options.tests = 30;
    options.patients = 1000;
    options.doctors = 10;
    // About 1,300 invoices a day, today included.
    options.invoices = 20000;
    options.days = 15;
    DataGenerator(*db, options).run();
    // Gathers statistics on the generated tables before the workers' first queries.
    db->exec(QStringLiteral("ANALYZE"));
}

// The run passes only when benchInvoices equals the summed saves, both counts are zero and
// totalsEqualLines is true.
struct Checks {
    long long benchInvoices = 0;
    long long sharedTokens = 0;
    long long tokenGaps = 0;
    bool totalsEqualLines = false;
};

Checks check() {
    auto db = Database::open(benchSpec());
    const QDate today = QDate::currentDate();
    Checks c;
    c.benchInvoices =
        db->scalar(QStringLiteral("SELECT count(*) FROM Lab WHERE Operator LIKE '[ BENCH %'"))
            .toLongLong();
    // Counts the (Dat, Token) pairs held by more than one invoice on any day, not only today.
    c.sharedTokens =
        db->scalar(QStringLiteral("SELECT count(*) FROM (SELECT Dat, Token FROM Lab GROUP BY "
                                  "Dat, Token HAVING count(*) > 1) d"))
            .toLongLong();
    QSqlQuery q = db->query(
        QStringLiteral("SELECT count(*), max(Token), min(Token) FROM Lab WHERE Dat=?"), {today});
    q.next();
    // The span of tokens minus the number of rows: tokens 1 to 1300 on 1300 rows give 1300 - 1 + 1
    // - 1300 = 0, and each missing token adds one.
    c.tokenGaps = q.value(1).toLongLong() - q.value(2).toLongLong() + 1 - q.value(0).toLongLong();
    q.finish();
    // Compares the day totals as the store reports them with totals counted afresh from the line
    // rows.
    const DayTotals kept = InvoiceStore(*db, QStringLiteral("[ CHECK ]")).dayTotals(today);
    const DayTotals counted = totalsFromLines(*db, today);
    c.totalsEqualLines = sameTotals(kept, counted);
    std::printf(
        "day totals: %lld invoices, %lld lines (%lld finalised); counted from the lines: "
        "%lld invoices, %lld lines (%lld finalised)\n",
        kept.invoices, kept.testsEntered, kept.finalized, counted.invoices, counted.testsEntered,
        counted.finalized);
    return c;
}

void BM_EightWorkstationsSaving(benchmark::State& state) {
    const int seconds = benchSeconds();
    for (auto _ : state) {
        const QString loadBefore = loadAverage();
        QList<QProcess*> workers;
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < kWorkstations; ++i) {
            // Each workstation is this program started again with --worker, its index and the
            // seconds. Its errors go straight to this process's stderr, while its standard output
            // is kept for the figures.
            auto* p = new QProcess;
            p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p->start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--worker"), QString::number(i), QString::number(seconds)});
            workers << p;
        }
        bool ok = true;
        long long saves = 0;
        qint64 longest = 0, total = 0, longestWithRefresh = 0;
        for (QProcess* p : workers) {
            // Waits up to the run time plus ten minutes for each worker in turn. A timeout or a
            // non-zero exit marks the run failed, and the loop still goes on to every worker.
            ok = p->waitForFinished(seconds * 1000 + 600000) && p->exitCode() == 0 && ok;
            const QStringList figures = QString::fromLatin1(p->readAllStandardOutput())
                                            .simplified()
                                            .split(QLatin1Char(' '));
            // A worker whose output is not exactly four figures adds nothing to the sums.
            if (figures.size() == 4) {
                saves += figures[0].toLongLong();
                longest = std::max(longest, figures[1].toLongLong());
                total += figures[2].toLongLong();
                longestWithRefresh = std::max(longestWithRefresh, figures[3].toLongLong());
            }
            delete p;
        }
        // Measured from the first start to the last finish, so saves per second also pays for
        // process start-up and connecting.
        const double elapsed = clock.elapsed() / 1000.0;
        const QString loadAfter = loadAverage();
        // The checks are skipped on failure because the summed saves would lack the failed
        // worker's acknowledged ones.
        if (!ok) {
            state.SkipWithError("a workstation failed to save");
            return;
        }
        const Checks c = check();
        std::printf(
            "%s: %lld saves in %.1f s by %d workstations: %.1f saves a second; longest "
            "save %.1f ms (mean %.1f ms), longest with the refresh after it %.1f ms; "
            "load average before %s, after %s\n",
            onPostgres() ? "PostgreSQL" : "SQLite", saves, elapsed, kWorkstations, saves / elapsed,
            longest / 1e6, saves > 0 ? total / 1e6 / saves : 0.0, longestWithRefresh / 1e6,
            qPrintable(loadBefore), qPrintable(loadAfter));
        std::printf(
            "checks: %lld of %lld acknowledged saves stored; %lld tokens given twice, "
            "%lld gaps in today's tokens; day totals %s their lines\n",
            c.benchInvoices, saves, c.sharedTokens, c.tokenGaps,
            c.totalsEqualLines ? "equal" : "DIFFER FROM");
        if (c.benchInvoices != saves || c.sharedTokens != 0 || c.tokenGaps != 0 ||
            !c.totalsEqualLines)
            state.SkipWithError("a concurrency check failed");
        state.counters["saves_per_second"] = saves / elapsed;
        state.counters["longest_save_ms"] = longest / 1e6;
        state.counters["longest_with_refresh_ms"] = longestWithRefresh / 1e6;
        state.counters["mean_save_ms"] = saves > 0 ? total / 1e6 / saves : 0.0;
    }
}

// Each run spends the whole set time and uses data prepare built once, so one iteration is all it
// makes.
BENCHMARK(BM_EightWorkstationsSaving)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // A worker is recognised only by exactly three arguments after the program name; it never
    // reaches prepare or the benchmark library.
    if (argc == 4 && qstrcmp(argv[1], "--worker") == 0)
        return runWorker(QByteArray(argv[2]).toInt(), QByteArray(argv[3]).toInt());
    // Prepare runs before benchmark::Initialize, so the data is rebuilt even when a filter selects
    // no benchmark.
    prepare();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
