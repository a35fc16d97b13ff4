// The patient window on 100,000 patients: opening it (and the memory it holds while open and
// after it closes), and search-as-you-type, the time from a change of the search text until the
// list shows its first screen. "Raw" cases run the same statements on a second connection.
// Set CLINLAB_BENCH_PG to a connection string ("host=... port=... user=... dbname=...") to
// measure PostgreSQL as well.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>

#include "bench/datagen/DataGenerator.h"
#include "core/Session.h"
#include "db/Schema.h"
#include "registers/PatientRegister.h"
#include "registers/frmPatient.h"
#include "ui/FlexGrid.h"

namespace {

constexpr int kPatients = 100000;

ConnectionSpec pgSpec() {
    ConnectionSpec spec = ConnectionSpec::postgres(qEnvironmentVariable("CLINLAB_BENCH_PG"));
    spec.schema = QStringLiteral("bench_registers");
    return spec;
}

/// A register of 100,000 patients and the patient window open on it, made once per back end.
struct Fixture {
    QTemporaryDir dir;
    Session session{Paths::under(dir.path()), QStringLiteral("[ BENCH ]")};
    std::unique_ptr<frmPatient> window;
    QLineEdit* search = nullptr;
    FlexGrid* grid = nullptr;

    explicit Fixture(bool postgres) {
        ConnectionSpec spec;
        if (postgres) {
            spec = pgSpec();
        } else {
            spec.sqlitePath = dir.path() + QStringLiteral("/VUro.db");
        }
        session.setDatabase(Database::open(spec));
        Database& db = session.db();
        if (postgres) {
            db.exec(QStringLiteral("DROP SCHEMA IF EXISTS bench_registers CASCADE"));
            db.exec(QStringLiteral("CREATE SCHEMA bench_registers"));
            db.exec(QStringLiteral("SET search_path TO bench_registers, public"));
            Schema::ensureExtensions(db);
        }
        Schema::create(db);
        DataGenerator::Options options;
        options.patients = kPatients;
        options.tests = 0;
        options.invoices = 0;
        DataGenerator(db, options).run();
        // One patient whose name nothing else shares: its search reads the whole table.
        db.exec(QStringLiteral("INSERT INTO Patient (PID, Name, Contact, Address) "
                               "VALUES (?, 'SOLITARY ZEBRA', '0000', 'Nowhere')"),
                {kPatients + 1});
        db.exec(QStringLiteral("ANALYZE"));
        window = std::make_unique<frmPatient>(session);
        window->resize(1100, 750);
        window->show();
        search = window->findChild<QLineEdit*>(QStringLiteral("Text6"));
        grid = window->findChild<FlexGrid*>(QStringLiteral("GRDS"));
    }
    ~Fixture() {
        window.reset();
        if (session.db().kind() == Dialect::Kind::Postgres)
            session.db().exec(QStringLiteral("DROP SCHEMA IF EXISTS bench_registers CASCADE"));
    }
};

// Made on first use, dropped before the application goes.
std::unique_ptr<Fixture> sqliteFixture, pgFixture;

Fixture& fixture(bool postgres) {
    auto& f = postgres ? pgFixture : sqliteFixture;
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

/// Opening the patient window until it has painted its first screen; counters give the memory
/// the open window gains over a second of idling and what remains after it closes.
void openWindow(benchmark::State& state, bool postgres) {
    Fixture& f = fixture(postgres);
    f.window.reset();
    idle(200);
    long before = 0, open = 0, afterIdle = 0, closed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        before = residentKb();
        state.ResumeTiming();
        auto w = std::make_unique<frmPatient>(f.session);
        w->resize(1100, 750);
        w->show();
        QApplication::processEvents();
        state.PauseTiming();
        open = residentKb();
        idle(1000);
        afterIdle = residentKb();
        w.reset();
        idle(100);
        closed = residentKb();
        state.ResumeTiming();
    }
    state.counters["kB_open"] = open - before;
    state.counters["kB_after_1s"] = afterIdle - before;
    state.counters["kB_closed"] = closed - before;
    f.window = std::make_unique<frmPatient>(f.session);
    f.window->resize(1100, 750);
    f.window->show();
    f.search = f.window->findChild<QLineEdit*>(QStringLiteral("Text6"));
    f.grid = f.window->findChild<FlexGrid*>(QStringLiteral("GRDS"));
}

/// The window's statements on a second connection: the next number and the list's first screen.
void rawStatements(benchmark::State& state, bool postgres, const PatientRegister::ListQuery& list,
                   bool withNumber) {
    Fixture& f = fixture(postgres);
    std::unique_ptr<Database> raw = Database::open(f.session.db().spec());
    if (postgres) raw->exec(QStringLiteral("SET search_path TO bench_registers, public"));
    for (auto _ : state) {
        if (withNumber)
            benchmark::DoNotOptimize(raw->scalar(QStringLiteral("SELECT max(PID) FROM Patient")));
        QSqlQuery q = raw->query(list.sql, list.values);
        int n = 0;
        while (n < 200 && q.next()) ++n;
        benchmark::DoNotOptimize(n);
    }
}

/// One change of the search text; a trailing blank (trimmed away) makes every change count.
void searchOnce(benchmark::State& state, bool postgres, const char* option, const QString& text) {
    Fixture& f = fixture(postgres);
    f.window->findChild<QRadioButton*>(QLatin1String(option))->setChecked(true);
    bool blank = false;
    for (auto _ : state) {
        f.search->setText(blank ? text + QLatin1Char(' ') : text);
        blank = !blank;
        benchmark::DoNotOptimize(f.grid->gridModel()->loadedRows());
    }
    state.counters["first_screen_rows"] = f.grid->gridModel()->loadedRows();
    f.search->clear();
}

void registerAll(bool postgres) {
    const std::string prefix = postgres ? "Postgres/" : "Sqlite/";
    struct Case {
        const char* name;
        const char* option;
        QString text;
    };
    const Case cases[] = {
        {"NamePart_khan", "Option1", QStringLiteral("khan")},
        {"NamePart_dsouza", "Option1", QStringLiteral("d'souza")},
        {"NameFoundOnce_zebra", "Option1", QStringLiteral("zebra")},
        {"NameNowhere", "Option1", QStringLiteral("xyzzy")},
        {"ContactDigits_4567", "Option3", QStringLiteral("4567")},
    };
    benchmark::RegisterBenchmark((prefix + "PatientWindow/Open").c_str(),
                                 [postgres](benchmark::State& s) { openWindow(s, postgres); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);
    benchmark::RegisterBenchmark((prefix + "PatientWindow/Open_Raw").c_str(),
                                 [postgres](benchmark::State& s) {
                                     rawStatements(
                                         s, postgres,
                                         PatientRegister(fixture(postgres).session.db())
                                             .listQuery(PatientRegister::SearchBy::Name, {}),
                                         true);
                                 })
        ->Unit(benchmark::kMillisecond);
    for (const Case& c : cases) {
        benchmark::RegisterBenchmark(
            (prefix + "PatientSearch/" + c.name).c_str(),
            [postgres, c](benchmark::State& s) { searchOnce(s, postgres, c.option, c.text); })
            ->Unit(benchmark::kMillisecond);
        const auto by = QLatin1String(c.option) == QLatin1String("Option3")
                            ? PatientRegister::SearchBy::Contact
                            : PatientRegister::SearchBy::Name;
        benchmark::RegisterBenchmark(
            (prefix + "PatientSearch/" + c.name + "_Raw").c_str(),
            [postgres, c, by](benchmark::State& s) {
                rawStatements(s, postgres,
                              PatientRegister(fixture(postgres).session.db()).listQuery(by, c.text),
                              false);
            })
            ->Unit(benchmark::kMillisecond);
    }

    // Typing a name key by key, letting the grid fetch in between as the event loop would.
    benchmark::RegisterBenchmark(
        (prefix + "PatientSearch/TypingFiveKeys").c_str(),
        [postgres](benchmark::State& state) {
            Fixture& f = fixture(postgres);
            f.window->findChild<QRadioButton*>(QStringLiteral("Option1"))->setChecked(true);
            const QString word = QStringLiteral("hassa");
            for (auto _ : state) {
                f.search->clear();
                for (int i = 1; i <= word.size(); ++i) {
                    f.search->setText(word.left(i));
                    QApplication::processEvents();
                }
            }
            f.search->clear();
        })
        ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    registerAll(false);
    if (!qEnvironmentVariableIsEmpty("CLINLAB_BENCH_PG")) registerAll(true);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    sqliteFixture.reset();
    pgFixture.reset();
    return 0;
}
