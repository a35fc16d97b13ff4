// The patient's history on a database of 300,000 invoices (about 100,000 patients): the previous
// result of a parameter at entry, the delta check before a store, and a cumulative report of a
// patient with 50 visits up to its preview painted. Runs on a private copy of the file named by
// CLINLAB_BENCH_DB (default /work/benchdata/lab300k.db), or on the PostgreSQL database in
// CLINLAB_BENCH_PG (its changes are kept: use a throw-away database). Each figure carries the
// machine's one-minute load ("load1"), since the machine is shared.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "bench/BenchDatabase.h"
#include "core/Session.h"
#include "db/SchemaUpgrade.h"
#include "history/CumulativePrint.h"
#include "history/CumulativeReport.h"
#include "history/DeltaCheck.h"
#include "history/PatientHistory.h"
#include "history/frmCumulative.h"
#include "reports/ReportPreview.h"
#include "reports/ShowReport.h"
#include "reports/engine/Layouts.h"
#include "ui/Messages.h"

namespace {

const QDate kFrom(1990, 1, 1);
const QDate kTo(2100, 1, 1);

double load1() {
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    return f.readAll().split(' ').value(0).toDouble();
}

struct Fixture {
    QTemporaryDir dir;
    Session session{Paths::under(dir.path()), QStringLiteral("[ BENCH ]")};
    Messages::Recorder messages;
    QList<ResultLine> lines;
    long long panelPid = 0;
    long long mixedPid = 0;

    static long long newPatient(Database& db, const QString& name) {
        const long long pid =
            db.scalar(QStringLiteral("SELECT max(PID) FROM Patient")).toLongLong() + 1;
        db.exec(QStringLiteral("INSERT INTO Patient (PID, Name, Gender, Age) VALUES (?, ?, "
                               "'Female', '40')"),
                {pid, name});
        return pid;
    }
    /// Gives the patient 50 of the invoices `sql` lists, evenly spread.
    static void assign(Database& db, long long pid, const QString& sql, const QVariantList& v) {
        QList<long long> visits;
        QSqlQuery q = db.query(sql, v);
        while (q.next()) visits << q.value(0).toLongLong();
        q.finish();
        if (visits.size() < 50) qFatal("fewer than 50 visits for %s", qPrintable(sql));
        for (int i = 0; i < 50; ++i)
            db.exec(QStringLiteral("UPDATE Lab SET PID=? WHERE InvNo=?"),
                    {pid, visits[i * (visits.size() / 50)]});
    }
    long long pidOf(const benchmark::State& state) const {
        return state.range(0) == 0 ? panelPid : mixedPid;
    }

    Fixture() {
        openBenchDatabase(session, dir);
        Database& db = session.db();
        // The tables and columns a login's upgrade gives an older database (done for a copy
        // of the SQLite file already).
        SchemaUpgrade::run(db);
        session.rights[SectLabReports] = {true, true, true, true, true};
        // One line with a result from every 1,500th invoice: spread over the whole history.
        QSqlQuery q = db.query(QStringLiteral(
            "SELECT t.Invno, t.Code, t.HSNO, t.DSNO FROM LabTest t WHERE t.Invno % 1500 = 0 AND "
            "t.Result IS NOT NULL AND t.TSNO = 1 ORDER BY t.Invno"));
        QSet<long long> seen;
        while (q.next())
            if (!seen.contains(q.value(0).toLongLong())) {
                seen.insert(q.value(0).toLongLong());
                lines << ResultLine{q.value(0).toLongLong(), q.value(1).toString(),
                                    q.value(2).toLongLong(), q.value(3).toLongLong()};
            }
        q.finish();
        if (lines.isEmpty()) qFatal("no result lines");
        // Delta limits on those parameters, so the check reads its previous result.
        Transaction tx = db.transaction(true);
        for (const ResultLine& l : lines)
            if (!DeltaCheck(db).limit(l.code, l.hsno, l.dsno).checks())
                db.exec(QStringLiteral("INSERT INTO DeltaLimit (CODE, HSNO, DSNO, AbsLimit, "
                                       "PctLimit, LookBack) VALUES (?, ?, ?, 1, 10, 3650)"),
                        {l.code, l.hsno, l.dsno});
        // Two patients with 50 visits spread over the history: one followed for one panel (each
        // visit that test alone, the usual reason to read a cumulative report), one whose visits
        // are any 50 invoices (about 95 different tests: the worst case).
        const QString panel =
            db.scalar(QStringLiteral("SELECT Code FROM (SELECT Invno, min(Code) AS Code FROM "
                                     "LabTestRate GROUP BY Invno HAVING count(*) = 1) single "
                                     "GROUP BY Code ORDER BY count(*) DESC LIMIT 1"))
                .toString();
        panelPid = newPatient(db, QStringLiteral("BENCH PANEL"));
        assign(db, panelPid,
               QStringLiteral("SELECT Invno FROM LabTestRate GROUP BY Invno HAVING count(*) = 1 "
                              "AND min(Code) = ? ORDER BY Invno"),
               {panel});
        mixedPid = newPatient(db, QStringLiteral("BENCH MIXED"));
        assign(db, mixedPid, QStringLiteral("SELECT InvNo FROM Lab WHERE PID <> ? ORDER BY InvNo"),
               {panelPid});
        tx.commit();
        for (long long p : {panelPid, mixedPid}) {
            const CumulativeData d = Cumulative::load(db, p, kFrom, kTo);
            qInfo("patient %lld: %lld visits, %lld parameters", p,
                  static_cast<long long>(d.visits.size()), static_cast<long long>(d.rows.size()));
        }
        qInfo("%lld lines for the previous result", static_cast<long long>(lines.size()));
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_PreviousResult(benchmark::State& state) {
    Fixture& f = fixture();
    const double before = load1();
    qsizetype i = 0;
    int found = 0;
    for (auto _ : state) {
        const auto p =
            PatientHistory::previousResult(f.session.db(), f.lines[i++ % f.lines.size()]);
        found += p ? 1 : 0;
    }
    state.counters["found"] = benchmark::Counter(found, benchmark::Counter::kAvgIterations);
    state.counters["load1"] = (before + load1()) / 2;
}

void BM_DeltaCheckBeforeStore(benchmark::State& state) {
    Fixture& f = fixture();
    const double before = load1();
    qsizetype i = 0;
    for (auto _ : state) {
        const DeltaFinding d =
            DeltaCheck(f.session.db()).evaluate(f.lines[i++ % f.lines.size()], QStringLiteral("1"));
        benchmark::DoNotOptimize(d.beyond);
    }
    state.counters["load1"] = (before + load1()) / 2;
}

void BM_CumulativeData(benchmark::State& state) {
    Fixture& f = fixture();
    const double before = load1();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            Cumulative::load(f.session.db(), f.pidOf(state), kFrom, kTo).rows.size());
    state.counters["load1"] = (before + load1()) / 2;
}

// Read and laid out on the report's pages, with the laboratory heading.
void BM_CumulativePages(benchmark::State& state) {
    Fixture& f = fixture();
    const double before = load1();
    int pages = 0;
    for (auto _ : state) {
        const CumulativeData d = Cumulative::load(f.session.db(), f.pidOf(state), kFrom, kTo);
        report::Report layout = report::loadLayout(QStringLiteral("rptCumulative"));
        FillLabHeading(f.session.db(), f.session.paths(), layout, QStringLiteral("Section4"));
        pages = Cumulative::renderReport(layout, d).pageCount();
    }
    state.counters["pages"] = pages;
    state.counters["load1"] = (before + load1()) / 2;
}

// The window shows the patient's 50 visits, then Print opens the preview, painted.
void BM_CumulativeToPreview(benchmark::State& state) {
    Fixture& f = fixture();
    frmCumulative w(f.session);
    w.resize(1200, 700);
    w.show();
    const double before = load1();
    for (auto _ : state) {
        w.showPatient(f.pidOf(state));
        ReportPreview* preview = w.printReport();
        if (!preview) {
            state.SkipWithError("no preview");
            break;
        }
        benchmark::DoNotOptimize(preview->grab());
        state.PauseTiming();
        preview->close();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["load1"] = (before + load1()) / 2;
}

BENCHMARK(BM_PreviousResult)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DeltaCheckBeforeStore)->Unit(benchmark::kMillisecond)->MinTime(2.0);
// Argument 0: the patient followed for one panel; 1: the patient with any 50 invoices.
BENCHMARK(BM_CumulativeData)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CumulativePages)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CumulativeToPreview)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
