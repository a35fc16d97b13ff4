// The administration view on a database of 300,000 invoices: its one-second tick when nothing
// changed, and the reload of the busiest day after a change elsewhere. Runs on a private copy of
// the file named by CLINLAB_BENCH_DB (default /work/benchdata/lab300k.db); the original is never
// written. With CLINLAB_BENCH_PG ("host=... port=... user=... dbname=...") it runs on that
// PostgreSQL database instead.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDateEdit>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "bench/BenchDatabase.h"
#include "bench/replay/ActionMeasure.h"
#include "core/Session.h"
#include "core/WorklistSignal.h"
#include "dayview/frmAd.h"
#include "ui/FlexGrid.h"
#include "ui/Messages.h"

namespace {

struct Fixture {
    QTemporaryDir dir;
    Session session{Paths::under(dir.path()), QStringLiteral("[ BENCH ]")};
    Messages::Recorder messages;
    QDate busiestDay;
    int busiestCount = 0;

    Fixture() {
        // PostgreSQL: a throw-away database filled by clinlab-datagen; the benchmark raises its
        // worklist counter.
        openBenchDatabase(session, dir);
        for (int s = SectReception; s <= SectGeneral; ++s)
            session.rights[s] = {true, true, true, true, true};
        QSqlQuery q = session.db().query(QStringLiteral(
            "SELECT Dat, count(*) FROM Lab GROUP BY Dat ORDER BY count(*) DESC LIMIT 1"));
        if (!q.next()) qFatal("no invoices");
        busiestDay = q.value(0).toDate();
        busiestCount = q.value(1).toInt();
        std::fprintf(stderr, "busiest day %s: %d invoices\n",
                     qPrintable(busiestDay.toString(Qt::ISODate)), busiestCount);
    }

    std::unique_ptr<frmAd> openOnBusiestDay() {
        auto w = std::make_unique<frmAd>(session, nullptr,
                                         [this] { return QDateTime(busiestDay, QTime(12, 0)); });
        w->findChild<QDateEdit*>(QStringLiteral("Dt1"))->setDate(busiestDay);
        return w;
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_TickWithoutChange(benchmark::State& state) {
    Fixture& f = fixture();
    auto w = f.openOnBusiestDay();
    for (auto _ : state) w->Timer1Tick();
}

// Another workstation saved: the three grids show their first screen and the totals are new.
void BM_ReloadBusiestDay(benchmark::State& state) {
    Fixture& f = fixture();
    auto w = f.openOnBusiestDay();
    auto* day = w->findChild<FlexGrid*>(QStringLiteral("MSF"));
    for (auto _ : state) {
        state.PauseTiming();
        WorklistSignal::raise(f.session.db());
        state.ResumeTiming();
        w->Timer1Tick();
    }
    if (day->gridModel()->loadedRows() < std::min(f.busiestCount, FlexGridModel::kFirstBatch))
        state.SkipWithError("day list short");
    state.counters["invoices"] = f.busiestCount;
}

// The same reload on the shown window, until its grids have painted their first screens, beside
// its statements replayed raw as far as those screens (a row of bench/run_all.sh's table).
void BM_ReloadBusiestDayPainted(benchmark::State& state) {
    Fixture& f = fixture();
    auto raw = RawConnection::open(f.session.db().spec());
    ActionMeasure m(f.session.db(), *raw);
    auto w = f.openOnBusiestDay();
    w->resize(1200, 800);
    w->show();
    QApplication::processEvents();
    for (auto _ : state) {
        WorklistSignal::raise(f.session.db());
        m.runPainted(state, [&] {
            w->Timer1Tick();
            return static_cast<QWidget*>(w.get());
        });
        m.replay(FlexGridModel::kFirstBatch);
    }
    m.report(state);
}

// The same reload with every row of the three grids read, as scrolling to the end would.
void BM_ReloadBusiestDayWhole(benchmark::State& state) {
    Fixture& f = fixture();
    auto w = f.openOnBusiestDay();
    const auto grids = w->findChildren<FlexGrid*>();
    for (auto _ : state) {
        state.PauseTiming();
        WorklistSignal::raise(f.session.db());
        state.ResumeTiming();
        w->Timer1Tick();
        for (FlexGrid* g : grids) g->gridModel()->fetchAll();
    }
}

BENCHMARK(BM_TickWithoutChange)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ReloadBusiestDay)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ReloadBusiestDayPainted)
    ->Name(std::string("Administration view reload, busiest day") +
           (qEnvironmentVariableIsEmpty("CLINLAB_BENCH_PG") ? "/SQLite" : "/PostgreSQL"))
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(benchRuns());
BENCHMARK(BM_ReloadBusiestDayWhole)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
