// The laboratory window on a database of 300,000 invoices: opening it, refreshing both worklists
// after a change elsewhere, and saving one result. Runs on a private copy of the file named by
// CLINLAB_BENCH_DB (default /work/benchdata/lab300k.db); the original is never written.
// bench/lab/raw_sqlite.sh times the same statements in the sqlite3 shell for a ratio.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "bench/replay/ActionMeasure.h"
#include "core/Session.h"
#include "core/WorklistSignal.h"
#include "db/Schema.h"
#include "db/SchemaUpgrade.h"
#include "lab/frmLabMain.h"
#include "ui/FlexGrid.h"
#include "ui/Messages.h"

namespace {

struct Fixture {
    QTemporaryDir dir;
    Session session{Paths::under(dir.path()), QStringLiteral("[ BENCH ]")};
    Messages::Recorder messages;
    ParameterKey line;
    std::unique_ptr<RawConnection> raw;

    Fixture() {
        const QString source =
            qEnvironmentVariable("CLINLAB_BENCH_DB", QStringLiteral("/work/benchdata/lab300k.db"));
        ConnectionSpec spec;
        spec.sqlitePath = dir.filePath(QStringLiteral("VUro.db"));
        if (!QFile::copy(source, spec.sqlitePath)) qFatal("cannot copy %s", qPrintable(source));
        session.setDatabase(Database::open(spec));
        // What a login's upgrade gives an older file: the history's tables, the indexes.
        SchemaUpgrade::run(session.db());
        for (const QString& index : Schema::indexStatements()) session.db().exec(index);
        raw = RawConnection::open(spec);
        session.rights[SectLaboratory] = {true, true, true, true, true};
        session.rights[SectLabReports] = {true, true, true, true, true};
        // A line of the newest pending invoice.
        QSqlQuery q = session.db().query(QStringLiteral(
            "SELECT Invno, Code, HSNO, DSNO FROM LabTest WHERE Invno=(SELECT max(InvNo) FROM Lab "
            "WHERE EDT=0) LIMIT 1"));
        if (!q.next()) qFatal("no pending invoice");
        line = {q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toLongLong(),
                q.value(3).toLongLong()};
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_OpenLabWindow(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        auto w = std::make_unique<frmLabMain>(f.session);
        benchmark::DoNotOptimize(w.get());
        state.PauseTiming();
        w.reset();
        state.ResumeTiming();
    }
}

// Another workstation saved: both lists reload and show their first screen.
void BM_RefreshBothWorklists(benchmark::State& state) {
    Fixture& f = fixture();
    frmLabMain w(f.session);
    auto* conducted = w.findChild<FlexGrid*>(QStringLiteral("MST2"));
    for (auto _ : state) {
        state.PauseTiming();
        WorklistSignal::raise(f.session.db());
        state.ResumeTiming();
        w.Timer1Tick();
    }
    if (conducted->gridModel()->loadedRows() < 200) state.SkipWithError("conducted list short");
}

void BM_TickWithoutChange(benchmark::State& state) {
    Fixture& f = fixture();
    frmLabMain w(f.session);
    for (auto _ : state) w.Timer1Tick();
}

// One typed result stored with its range and flag frozen, beside its own statements replayed raw
// after the line was put back as the action found it.
void BM_SaveOneResult(benchmark::State& state) {
    Fixture& f = fixture();
    Database& db = f.session.db();
    ResultStore store(db);
    ActionMeasure m(db, *f.raw);
    int n = 0;
    const QString where = QStringLiteral(" WHERE Invno=? AND Code=? AND HSNO=? AND DSNO=?");
    const QVariantList key{f.line.invNo, f.line.code, f.line.hsno, f.line.dsno};
    QVariant read = db.scalar(QStringLiteral("SELECT Result FROM LabTest") + where, key);
    for (auto _ : state) {
        const QString typed = QString::number(++n);
        m.run(state, [&] {
            if (store.saveResult(f.line, read, typed) != ResultStore::Outcome::Saved)
                state.SkipWithError("not saved");
        });
        db.exec(QStringLiteral("UPDATE LabTest SET Result=?") + where, QVariantList{read} + key);
        m.replay();
        read = typed;
    }
    m.report(state);
}

// An invoice chosen on the worklist: its tests, then the first test's parameter lines with their
// ranges and flags, up to the window painted with them.
void BM_ShowInvoiceWithFlags(benchmark::State& state) {
    Fixture& f = fixture();
    frmLabMain w(f.session);
    w.resize(1024, 700);
    w.show();
    ActionMeasure m(f.session.db(), *f.raw);
    for (auto _ : state) {
        m.run(state, [&] {
            w.ShowLabInvoice(f.line.invNo);
            w.ShowParameter(f.line);
            benchmark::DoNotOptimize(w.grab());
        });
        m.replay();
    }
    if (w.shownInvoice() != f.line.invNo) state.SkipWithError("invoice not shown");
    m.report(state);
}

BENCHMARK(BM_OpenLabWindow)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RefreshBothWorklists)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_TickWithoutChange)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_SaveOneResult)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200);
BENCHMARK(BM_ShowInvoiceWithFlags)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
