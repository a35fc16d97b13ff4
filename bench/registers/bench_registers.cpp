// The patient window on the large database: opening it (and the memory it holds while open and
// after it closes), and search-as-you-type, from a change of the search text until the list has
// painted its first screen. Each action also reports its statements replayed raw on a second
// connection, reading a list only as far as the grid's first screen (bench/run_all.sh prints the
// table).
//
// SQLite: a private copy of CLINLAB_BENCH_DB (default the 100,000 patients of
// /work/benchdata/lab300k.db). PostgreSQL, when CLINLAB_BENCH_PG names a database made by
// clinlab-datagen: used in place; the one patient added is removed at the end.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>

#include "bench/BenchDatabase.h"
#include "bench/replay/ActionMeasure.h"
#include "registers/RegisterWindows.h"
#include "registers/frmPatient.h"
#include "ui/FlexGrid.h"
#include "ui/WindowRegistry.h"

namespace {

/// Rows a grid reads before it paints.
constexpr int kFirstScreen = FlexGridModel::kFirstBatch;
const QString kSolitaryName = QStringLiteral("SOLITARY ZEBRA");

/// The register and the patient window open on it, made once per back end.
struct Fixture {
    QTemporaryDir dir;
    Session session{Paths::under(dir.path()), QStringLiteral("[ BENCH ]")};
    std::unique_ptr<RawConnection> raw;
    std::unique_ptr<frmPatient> window;
    QLineEdit* search = nullptr;
    FlexGrid* grid = nullptr;

    explicit Fixture(bool postgres) {
        openBenchDatabase(session, dir, postgres);
        Database& db = session.db();
        raw = RawConnection::open(db.spec());
        // One patient whose name nothing else shares.
        removeSolitary();
        db.exec(QStringLiteral("INSERT INTO Patient (PID, Name, Contact, Address) "
                               "SELECT max(PID) + 1, ?, '0000', 'Nowhere' FROM Patient"),
                {kSolitaryName});
        openWindow();
    }
    ~Fixture() {
        window.reset();
        removeSolitary();
    }
    void removeSolitary() {
        session.db().exec(QStringLiteral("DELETE FROM Patient WHERE Name=?"), {kSolitaryName});
    }
    void openWindow() {
        window = std::make_unique<frmPatient>(session);
        window->resize(1100, 750);
        window->show();
        QApplication::processEvents();
        search = window->findChild<QLineEdit*>(QStringLiteral("Text6"));
        grid = window->findChild<FlexGrid*>(QStringLiteral("GRDS"));
    }
};

// Made on first use, dropped before the application goes.
std::unique_ptr<Fixture> fixtures[2];

Fixture& fixture(bool postgres) {
    auto& f = fixtures[postgres ? 1 : 0];
    if (!f) f = std::make_unique<Fixture>(postgres);
    return *f;
}

/// Resident memory of this process in kB, after handing freed memory back to the system.
long residentKb() {
    malloc_trim(0);
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

/// Runs the event loop for `ms` milliseconds, as a user who looks at the window would.
void idle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

/// Opening the patient window until it has painted its first screen.
void openWindow(benchmark::State& state, bool postgres) {
    Fixture& f = fixture(postgres);
    f.window.reset();
    ActionMeasure m(f.session.db(), *f.raw);
    m.runOpenWindow(
        state, [&f] { return std::make_unique<frmPatient>(f.session); }, {1100, 750}, kFirstScreen);
    f.openWindow();
}

/// The memory the open window gains, over a second of idling, and what remains after it closes.
void windowMemory(benchmark::State& state, bool postgres) {
    Fixture& f = fixture(postgres);
    f.window.reset();
    idle(200);
    long before = 0, open = 0, afterIdle = 0, closed = 0;
    for (auto _ : state) {
        before = residentKb();
        auto w = std::make_unique<frmPatient>(f.session);
        w->resize(1100, 750);
        w->show();
        QApplication::processEvents();
        open = residentKb();
        idle(1000);
        afterIdle = residentKb();
        w.reset();
        idle(100);
        closed = residentKb();
    }
    state.counters["kB_open"] = static_cast<double>(open - before);
    state.counters["kB_after_1s"] = static_cast<double>(afterIdle - before);
    state.counters["kB_closed"] = static_cast<double>(closed - before);
    f.openWindow();
}

/// One change of the search text; a trailing blank (trimmed away) makes every change count.
void searchOnce(benchmark::State& state, bool postgres, const char* option, const QString& text) {
    Fixture& f = fixture(postgres);
    f.window->findChild<QRadioButton*>(QLatin1String(option))->setChecked(true);
    ActionMeasure m(f.session.db(), *f.raw);
    bool blank = false;
    for (auto _ : state) {
        m.runPainted(state, [&] {
            f.search->setText(blank ? text + QLatin1Char(' ') : text);
            QApplication::processEvents();
            return f.window.get();
        });
        blank = !blank;
        m.replay(kFirstScreen);
    }
    m.report(state);
    state.counters["first_screen_rows"] = f.grid->gridModel()->loadedRows();
    f.search->clear();
    f.window->findChild<QRadioButton*>(QStringLiteral("Option1"))->setChecked(true);
}

/// Typing a name key by key, the list painted after each key as the event loop would.
void typeFiveKeys(benchmark::State& state, bool postgres) {
    Fixture& f = fixture(postgres);
    ActionMeasure m(f.session.db(), *f.raw);
    const QString word = QStringLiteral("hassa");
    for (auto _ : state) {
        f.search->clear();
        QApplication::processEvents();
        m.runPainted(state, [&] {
            for (int i = 1; i <= word.size(); ++i) {
                f.search->setText(word.left(i));
                QApplication::processEvents();
            }
            return f.window.get();
        });
        m.replay(kFirstScreen);
    }
    m.report(state);
    f.search->clear();
}

/// One key typed after `before`, whose list the grid shows half read: the key abandons it.
void typeKey(benchmark::State& state, bool postgres, const QString& before, const QString& after) {
    Fixture& f = fixture(postgres);
    ActionMeasure m(f.session.db(), *f.raw);
    for (auto _ : state) {
        f.search->setText(before);
        QApplication::processEvents();
        m.runPainted(state, [&] {
            f.search->setText(after);
            QApplication::processEvents();
            return f.window.get();
        });
        m.replay(kFirstScreen);
    }
    m.report(state);
    state.counters["first_screen_rows"] = f.grid->gridModel()->loadedRows();
    f.search->clear();
}

/// Opening the patient window again after its Close, as F8 does: `kept` shows the window its
/// Close hid, refreshed; otherwise a new one is built each time, as before windows were kept.
void openAgain(benchmark::State& state, bool postgres, bool kept) {
    Fixture& f = fixture(postgres);
    WindowRegistry registry;
    registerRegisterWindows(registry, f.session);
    const QString name = QStringLiteral("frmPatient");
    if (!kept) registry.registerWindow(name, [&f] { return new frmPatient(f.session); });
    ActionMeasure m(f.session.db(), *f.raw);
    m.runOpenAgain(state, registry, name, {1100, 750}, kFirstScreen);
}

void registerAll(bool postgres) {
    const std::string backEnd = postgres ? "/PostgreSQL" : "/SQLite";
    auto add = [&](const std::string& action, auto fn) {
        return benchmark::RegisterBenchmark((action + backEnd).c_str(), fn)
            ->UseManualTime()
            ->Iterations(benchRuns())
            ->Unit(benchmark::kMillisecond);
    };
    add("Open patient window", [postgres](benchmark::State& s) { openWindow(s, postgres); });
    add("Open patient window again, built anew",
        [postgres](benchmark::State& s) { openAgain(s, postgres, false); });
    add("Open patient window again, kept",
        [postgres](benchmark::State& s) { openAgain(s, postgres, true); });
    benchmark::RegisterBenchmark(("Patient window memory" + backEnd).c_str(),
                                 [postgres](benchmark::State& s) { windowMemory(s, postgres); })
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    struct Case {
        const char* name;
        const char* option;
        QString text;
    };
    const Case cases[] = {
        {"Patient search, no match", "Option1", QStringLiteral("xyzzy")},
        {"Patient search, found once", "Option1", QStringLiteral("zebra")},
        {"Search \"khan\"", "Option1", QStringLiteral("khan")},
        {"Search \"d'souza\"", "Option1", QStringLiteral("d'souza")},
        {"Search contact \"4567\"", "Option3", QStringLiteral("4567")},
    };
    for (const Case& c : cases)
        add(c.name,
            [postgres, c](benchmark::State& s) { searchOnce(s, postgres, c.option, c.text); });
    struct Key {
        const char* name;
        QString before, after;
    };
    const Key keys[] = {
        {"Search 1 key", {}, QStringLiteral("h")},
        {"Search 2 keys", QStringLiteral("h"), QStringLiteral("ha")},
        {"Search 2 keys, no match", QStringLiteral("q"), QStringLiteral("qx")},
    };
    for (const Key& k : keys)
        add(k.name,
            [postgres, k](benchmark::State& s) { typeKey(s, postgres, k.before, k.after); });
    add("Five keys typed", [postgres](benchmark::State& s) { typeFiveKeys(s, postgres); });
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (qEnvironmentVariableIsEmpty("CLINLAB_BENCH_SKIP_SQLITE")) registerAll(false);
    if (!qEnvironmentVariableIsEmpty("CLINLAB_BENCH_PG")) registerAll(true);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (auto& f : fixtures) f.reset();
    return 0;
}
