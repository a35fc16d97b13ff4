// The laboratory window on a database of 300,000 invoices: opening it (anew and again), refreshing
// both worklists after a change elsewhere, a tick without change, saving one result and showing
// an invoice, each beside its statements replayed raw, named "Action/SQLite" for bench/run_all.sh's
// table. Runs on a private copy of the file named by CLINLAB_BENCH_DB (default
// /work/benchdata/lab300k.db); the original is never written. bench/lab/raw_sqlite.sh times the
// same statements in the sqlite3 shell.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "bench/BenchDatabase.h"
#include "bench/replay/ActionMeasure.h"
#include "core/Session.h"
#include "core/WorklistSignal.h"
#include "lab/LabWindows.h"
#include "lab/frmLabMain.h"
#include "ui/FlexGrid.h"
#include "ui/Messages.h"
#include "ui/WindowRegistry.h"

namespace {

struct Fixture {
    QTemporaryDir dir;
    Session session{Paths::under(dir.path()), QStringLiteral("[ BENCH ]")};
    Messages::Recorder messages;
    ParameterKey line;
    std::unique_ptr<RawConnection> raw;

    Fixture() {
        openBenchDatabase(session, dir, false);
        raw = RawConnection::open(session.db().spec());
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

/// Rows a grid reads before it paints.
constexpr int kFirstScreen = FlexGridModel::kFirstBatch;

// The window opened until it has painted both worklists' first screens.
void openWindow(benchmark::State& state) {
    Fixture& f = fixture();
    ActionMeasure m(f.session.db(), *f.raw);
    m.runOpenWindow(
        state, [&f] { return std::make_unique<frmLabMain>(f.session); }, {1024, 700}, kFirstScreen);
}

// Another workstation saved: the timer's tick reloads both lists until they have painted their
// first screens.
void refreshBothWorklists(benchmark::State& state) {
    Fixture& f = fixture();
    frmLabMain w(f.session);
    w.resize(1024, 700);
    w.show();
    QApplication::processEvents();
    auto* conducted = w.findChild<FlexGrid*>(QStringLiteral("MST2"));
    ActionMeasure m(f.session.db(), *f.raw);
    for (auto _ : state) {
        WorklistSignal::raise(f.session.db());
        m.runPainted(state, [&] {
            w.Timer1Tick();
            QApplication::processEvents();
            return &w;
        });
        m.replay(kFirstScreen);
    }
    if (conducted->gridModel()->loadedRows() < kFirstScreen)
        state.SkipWithError("conducted list short");
    m.report(state);
}

// The timer's tick when nothing changed: one look at the counter.
void tickWithoutChange(benchmark::State& state) {
    Fixture& f = fixture();
    frmLabMain w(f.session);
    ActionMeasure m(f.session.db(), *f.raw);
    for (auto _ : state) {
        m.run(state, [&] { w.Timer1Tick(); });
        m.replay();
    }
    m.report(state);
}

// One typed result stored with its range and flag frozen, beside its own statements replayed raw
// after the line was put back as the action found it.
void saveOneResult(benchmark::State& state) {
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
void showInvoiceWithFlags(benchmark::State& state) {
    Fixture& f = fixture();
    frmLabMain w(f.session);
    w.resize(1024, 700);
    w.show();
    ActionMeasure m(f.session.db(), *f.raw);
    for (auto _ : state) {
        m.runPainted(state, [&] {
            w.ShowLabInvoice(f.line.invNo);
            w.ShowParameter(f.line);
            return &w;
        });
        m.replay();
    }
    if (w.shownInvoice() != f.line.invNo) state.SkipWithError("invoice not shown");
    m.report(state);
}

// F3 after the window's Close: built anew each time (as before windows were kept) or the kept
// window loaded again.
void openAgain(benchmark::State& state, bool kept) {
    Fixture& f = fixture();
    WindowRegistry registry;
    registerLabWindows(registry, f.session);
    const QString name = QStringLiteral("frmLabMain");
    if (!kept) registry.registerWindow(name, [&f] { return new frmLabMain(f.session); });
    ActionMeasure m(f.session.db(), *f.raw);
    m.runOpenAgain(state, registry, name, {1200, 800}, kFirstScreen);
}

// Named "Action/Back end", as bench/run_all.sh prints them.
void registerAll() {
    auto add = [](const std::string& action, auto fn) {
        benchmark::RegisterBenchmark((action + "/SQLite").c_str(), fn)
            ->UseManualTime()
            ->Iterations(benchRuns())
            ->Unit(benchmark::kMillisecond);
    };
    add("Open laboratory window", openWindow);
    add("Open laboratory window again, built anew",
        [](benchmark::State& s) { openAgain(s, false); });
    add("Open laboratory window again, kept", [](benchmark::State& s) { openAgain(s, true); });
    add("Refresh both worklists", refreshBothWorklists);
    add("Lab tick without change", tickWithoutChange);
    add("Save one result", saveOneResult);
    add("Show invoice with flags", showInvoiceWithFlags);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // SQLite only: the result saved is put back, but what it writes beside it is not.
    if (qEnvironmentVariableIsEmpty("CLINLAB_BENCH_SKIP_SQLITE")) registerAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
