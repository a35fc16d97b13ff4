// The account reports over the last whole month of a database of 300,000 invoices: the month's
// list read to its last row, the three reports laid out into pages, and the same
// through the window: opening it (its lists and the month's first screen) and "Account Report"
// until the preview shows. Runs on a private copy of the file named by CLINLAB_BENCH_DB (default
// /work/benchdata/lab300k.db; the original is never written), or on the PostgreSQL database
// named by CLINLAB_BENCH_PG (key=value ...), filled beforehand by clinlab-datagen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "accounts/AccountsQueries.h"
#include "accounts/frmRep.h"
#include "bench/BenchDatabase.h"
#include "bench/replay/ActionMeasure.h"
#include "core/Session.h"
#include "db/Database.h"
#include "db/Helpers.h"
#include "reports/ReportContext.h"
#include "reports/ReportPreview.h"
#include "reports/ShowReport.h"
#include "reports/engine/Layouts.h"
#include "reports/engine/Renderer.h"
#include "ui/FlexGrid.h"
#include "ui/WindowRegistry.h"

namespace {

/// Rows the month's list reads before it paints.
constexpr int kFirstScreen = FlexGridModel::kFirstBatch;

struct Fixture {
    QTemporaryDir dir;
    Session session{Paths::under(dir.path()), QStringLiteral("[ BENCH ]")};
    Database* db = nullptr;
    AccountsCriteria month;
    /// The second connection the painted figures replay their statements on.
    std::unique_ptr<RawConnection> raw;

    Fixture() {
        session.paths().ensureFolders();
        // PostgreSQL: filled by clinlab-datagen and only read here.
        openBenchDatabase(session, dir);
        db = &session.db();
        raw = RawConnection::open(db->spec());
        const QDate last = db->scalar(QStringLiteral("SELECT max(Dat) FROM Lab")).toDate();
        // The last whole month of the file.
        month.from = QDate(last.year(), last.month(), 1).addMonths(-1);
        month.to = month.from.addMonths(1).addDays(-1);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_MonthList(benchmark::State& state) {
    Fixture& f = fixture();
    const AccountsQueries q = BuildReportQueries(f.month, f.db->kind());
    long long rows = 0;
    for (auto _ : state) {
        rows = 0;
        QSqlQuery r = OpenRecordset(*f.db, q.list.sql, q.list.values);
        while (r.next()) {
            benchmark::DoNotOptimize(r.value(5));
            ++rows;
        }
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_MonthList)->Unit(benchmark::kMillisecond)->UseRealTime();

void renderMonth(benchmark::State& state, const char* layout,
                 BoundSql AccountsQueries::*statement) {
    Fixture& f = fixture();
    const AccountsQueries q = BuildReportQueries(f.month, f.db->kind());
    const BoundSql& sql = q.*statement;
    int pages = 0;
    for (auto _ : state) {
        report::Report r = report::loadLayout(QLatin1String(layout));
        const report::RecordSet data = report::RecordSet::fromQuery(*f.db, sql.sql, sql.values);
        BindDetailByPosition(r, data.columns());
        pages = report::render(r, data).pageCount();
    }
    state.counters["pages"] = pages;
}

void BM_MonthGeneralReport(benchmark::State& state) {
    renderMonth(state, "rptGen", &AccountsQueries::general);
}
BENCHMARK(BM_MonthGeneralReport)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MonthAccountsReport(benchmark::State& state) {
    renderMonth(state, "rptAcc", &AccountsQueries::accounts);
}
BENCHMARK(BM_MonthAccountsReport)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MonthAccountsSummary(benchmark::State& state) {
    renderMonth(state, "rptAccSM", &AccountsQueries::summary);
}
BENCHMARK(BM_MonthAccountsSummary)->Unit(benchmark::kMillisecond)->UseRealTime();

// The table's rows are named "Action/Back end", as bench/run_all.sh prints them.
std::string tableName(const char* action) {
    return std::string(action) +
           (qEnvironmentVariableIsEmpty("CLINLAB_BENCH_PG") ? "/SQLite" : "/PostgreSQL");
}

// The window opens on the month that `month.to` ends, until it has painted its first screen.
void BM_OpenWindow(benchmark::State& state) {
    Fixture& f = fixture();
    ActionMeasure m(*f.db, *f.raw);
    m.runOpenWindow(
        state, [&f] { return std::make_unique<frmRep>(f.session, f.month.to); }, QSize(1000, 700),
        kFirstScreen);
}
BENCHMARK(BM_OpenWindow)
    ->Name(tableName("Open accounts window"))
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(benchRuns());

// Opened again after its Close, until the area has painted it: built anew each time (as before
// the window was kept) or the kept window loaded again.
void openAgain(benchmark::State& state, bool kept) {
    Fixture& f = fixture();
    ActionMeasure m(*f.db, *f.raw);
    WindowRegistry registry;
    const QString name = QStringLiteral("frmRep");
    auto make = [&f] { return static_cast<QWidget*>(new frmRep(f.session, f.month.to)); };
    if (kept)
        registry.registerKeptWindow(name, make,
                                    [](QWidget* w) { static_cast<frmRep*>(w)->reopen(); });
    else
        registry.registerWindow(name, make);
    m.runOpenAgain(state, registry, name, QSize(1200, 800), kFirstScreen);
}
void BM_OpenWindowAgainBuiltAnew(benchmark::State& state) {
    openAgain(state, false);
}
void BM_OpenWindowAgainKept(benchmark::State& state) {
    openAgain(state, true);
}
BENCHMARK(BM_OpenWindowAgainBuiltAnew)
    ->Name(tableName("Open accounts window again, built anew"))
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(benchRuns());
BENCHMARK(BM_OpenWindowAgainKept)
    ->Name(tableName("Open accounts window again, kept"))
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(benchRuns());

// "List" on the shown window until the grid has painted the month's first screen, beside its
// statements replayed raw as far as that screen.
void BM_MonthListFirstScreen(benchmark::State& state) {
    Fixture& f = fixture();
    frmRep w(f.session, f.month.to);
    w.resize(1000, 700);
    w.show();
    QCoreApplication::processEvents();
    auto* list = w.findChild<QPushButton*>(QStringLiteral("Command1"));
    ActionMeasure m(*f.db, *f.raw);
    for (auto _ : state) {
        m.runPainted(state, [&] {
            list->click();
            QCoreApplication::processEvents();
            return &w;
        });
        m.replay(kFirstScreen);
    }
    m.report(state);
}
BENCHMARK(BM_MonthListFirstScreen)
    ->Name(tableName("Accounts month list, first screen"))
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(benchRuns());

void BM_AccountReportToPreview(benchmark::State& state) {
    Fixture& f = fixture();
    frmRep w(f.session, f.month.to);
    auto* button = w.findChild<QPushButton*>(QStringLiteral("Command3"));
    int pages = 0;
    for (auto _ : state) {
        button->click();
        ReportPreview* preview = report::contextOf(f.session).openPreview(QStringLiteral("rptAcc"));
        if (!preview) qFatal("no preview");
        pages = preview->document().pageCount();
        state.PauseTiming();
        preview->close();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["pages"] = pages;
}
BENCHMARK(BM_AccountReportToPreview)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
