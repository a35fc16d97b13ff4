// The reception window on years of invoices: opening it, the day list with the day totals,
// staging five tests and saving them. Each action also reports its statements replayed raw on a
// second connection (bench/run_all.sh prints the table).
//
// SQLite: a private copy of CLINLAB_BENCH_DB, or of a generated file of 300,000 invoices kept in
// the system's temporary folder. PostgreSQL, when CLINLAB_BENCH_PG names a generated database
// ("host=... port=... user=... dbname=..."): used in place; every write of an action is undone
// before the next one.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "bench/datagen/DataGenerator.h"
#include "bench/replay/ActionMeasure.h"
#include "core/Session.h"
#include "db/Schema.h"
#include "db/SchemaUpgrade.h"
#include "reception/frmRec.h"
#include "ui/FlexGrid.h"
#include "ui/Messages.h"
#include "ui/WindowRegistry.h"

namespace {

constexpr int kInvoices = 300000;
const QDate kLastDay(2026, 12, 12);

QString generatedFile() {
    const QString path = QDir::temp().filePath(QStringLiteral("clinlab-bench-reception-%1-%2.db")
                                                   .arg(kInvoices)
                                                   .arg(kLastDay.toString(Qt::ISODate)));
    if (QFile::exists(path)) return path;
    const QString partial = path + QStringLiteral(".part");
    QFile::remove(partial);
    {
        ConnectionSpec spec;
        spec.sqlitePath = partial;
        auto db = Database::open(spec);
        Schema::create(*db);
        DataGenerator::Options options;
        options.invoices = kInvoices;
        options.patients = 100000;
        options.lastDay = kLastDay;
        DataGenerator(*db, options).run();
        db->exec(QStringLiteral("ANALYZE"));
        db->exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    QFile::remove(partial + QStringLiteral("-wal"));
    QFile::remove(partial + QStringLiteral("-shm"));
    QFile::rename(partial, path);
    return path;
}

/// A session on the back end's database, the raw second connection, and the day the window's
/// clock is set to (the last day with invoices).
struct Fixture {
    QTemporaryDir dir;
    Session session{Paths::under(dir.path()), QStringLiteral("[ BENCH ]")};
    Messages::Recorder messages;
    std::unique_ptr<RawConnection> raw;
    QDateTime now;
    QStringList codes;

    explicit Fixture(bool postgres) {
        ConnectionSpec spec;
        if (postgres) {
            spec = ConnectionSpec::postgres(qEnvironmentVariable("CLINLAB_BENCH_PG"));
        } else {
            spec.sqlitePath = dir.filePath(QStringLiteral("VUro.db"));
            // Only generate when no file is named: generating takes minutes.
            const QString named = qEnvironmentVariable("CLINLAB_BENCH_DB");
            const QString source = named.isEmpty() ? generatedFile() : named;
            if (!QFile::copy(source, spec.sqlitePath)) qFatal("cannot copy %s", qPrintable(source));
        }
        session.setDatabase(Database::open(spec));
        Database& db = session.db();
        // As a login upgrades an older file: tables and columns added since it was generated
        // come first, the indexes may need them.
        if (!postgres) SchemaUpgrade::run(db);
        // The indexes a login's upgrade gives an older database.
        for (const QString& index : Schema::indexStatements()) db.exec(index);
        raw = RawConnection::open(spec);
        session.rights[SectReception] = {true, true, true, true, true};
        now =
            QDateTime(db.scalar(QStringLiteral("SELECT max(Dat) FROM Lab")).toDate(), QTime(11, 0));
        QSqlQuery q = db.query(QStringLiteral(
            "SELECT CODE FROM TMain WHERE CODE IN (SELECT CODE FROM TDes) ORDER BY SNO LIMIT 5"));
        while (q.next()) codes << q.value(0).toString();
    }
    std::unique_ptr<frmRec> open() {
        auto w = std::make_unique<frmRec>(session, [this] { return now; });
        w->resize(1180, 760);
        return w;
    }
    /// Removes a saved invoice and the patient saved with it, its rows included.
    void undoSave(long long invNo, long long pid) {
        Database& db = session.db();
        Transaction tx = db.transaction(true);
        for (const char* table : {"LabTestRate", "TestSpecimen", "LabTest"})
            db.exec(QStringLiteral("DELETE FROM %1 WHERE Invno=?").arg(QLatin1String(table)),
                    {invNo});
        db.exec(QStringLiteral("DELETE FROM Lab WHERE InvNo=?"), {invNo});
        db.exec(QStringLiteral("DELETE FROM Patient WHERE PID=? AND NOT EXISTS "
                               "(SELECT 1 FROM Lab WHERE Lab.PID=Patient.PID)"),
                {pid});
        tx.commit();
    }
};

std::unique_ptr<Fixture> fixtures[2];

/// Reads the window's lists to the end between two actions, so that each action starts with no
/// read open and pays only for its own statements.
void settle(QWidget& w) {
    for (FlexGrid* grid : w.findChildren<FlexGrid*>()) grid->gridModel()->fetchAll();
}

Fixture& fixture(bool postgres) {
    auto& f = fixtures[postgres ? 1 : 0];
    if (!f) f = std::make_unique<Fixture>(postgres);
    return *f;
}

void openReception(benchmark::State& state, bool postgres) {
    Fixture& f = fixture(postgres);
    ActionMeasure m(f.session.db(), *f.raw);
    for (auto _ : state) {
        std::unique_ptr<frmRec> w;
        m.runPainted(state, [&] {
            w = f.open();
            w->show();
            return w.get();
        });
        w.reset();
        m.replay();
    }
    m.report(state);
}

// Opened again after its Close: built anew each time (as before the window was kept) or the
// kept window loaded again, until the area has painted it.
void openReceptionAgain(benchmark::State& state, bool postgres, bool kept) {
    Fixture& f = fixture(postgres);
    ActionMeasure m(f.session.db(), *f.raw);
    WindowRegistry registry;
    const QString name = QStringLiteral("frmRec");
    auto make = [&f] { return static_cast<QWidget*>(f.open().release()); };
    if (kept)
        registry.registerKeptWindow(name, make,
                                    [](QWidget* w) { static_cast<frmRec*>(w)->reopen(); });
    else
        registry.registerWindow(name, make);
    m.runOpenAgain(state, registry, name, QSize(1200, 800));
}

void dayListAndTotals(benchmark::State& state, bool postgres) {
    Fixture& f = fixture(postgres);
    auto w = f.open();
    w->show();
    ActionMeasure m(f.session.db(), *f.raw);
    for (auto _ : state) {
        m.runPainted(state, [&] {
            w->LoadTokenList(f.now.date());
            w->Timer3Tick();
            return w.get();
        });
        settle(*w);
        m.replay();
    }
    m.report(state);
}

/// Staging five tests, then saving them as a new invoice of a new patient: two actions, each
/// measured on its own.
void stageAndSave(benchmark::State& state, bool postgres, bool measureSave) {
    Fixture& f = fixture(postgres);
    Database& db = f.session.db();
    auto w = f.open();
    w->show();
    auto* name = w->findChild<QLineEdit*>(QStringLiteral("Text2"));
    auto* age = w->findChild<QLineEdit*>(QStringLiteral("Text3"));
    auto* save = w->findChild<QPushButton*>(QStringLiteral("Command1"));
    ActionMeasure m(db, *f.raw);
    for (auto _ : state) {
        w->ClearAll();
        settle(*w);
        name->setText(QStringLiteral("BENCH PATIENT"));
        age->setText(QStringLiteral("40"));
        auto stage = [&] {
            for (const QString& code : f.codes) w->AddTest(code);
        };
        if (!measureSave) {
            m.runPainted(state, [&] {
                stage();
                return w.get();
            });
            settle(*w);
            // Staging again from nothing, as the window's staging started.
            db.exec(QStringLiteral("DELETE FROM TempLabTest WHERE CompN=?"),
                    {f.session.workstationName()});
            m.replay();
            continue;
        }
        stage();
        settle(*w);
        m.runPainted(state, [&] {
            save->click();
            return w.get();
        });
        settle(*w);
        const long long invNo =
            db.scalar(QStringLiteral("SELECT max(InvNo) FROM Lab")).toLongLong();
        const long long pid =
            db.scalar(QStringLiteral("SELECT PID FROM Lab WHERE InvNo=?"), {invNo}).toLongLong();
        f.undoSave(invNo, pid);
        m.replay();
    }
    if (measureSave && !f.messages.saw(QStringLiteral("Record Saved.")))
        state.SkipWithError("nothing saved");
    // The last save stays, as a user's would.
    m.report(state);
}

void registerAll(bool postgres) {
    const std::string backEnd = postgres ? "/PostgreSQL" : "/SQLite";
    const int runs = qEnvironmentVariableIntValue("CLINLAB_BENCH_RUNS") > 0
                         ? qEnvironmentVariableIntValue("CLINLAB_BENCH_RUNS")
                         : 30;
    auto add = [&](const std::string& action, auto fn) {
        benchmark::RegisterBenchmark((action + backEnd).c_str(), fn)
            ->UseManualTime()
            ->Iterations(runs)
            ->Unit(benchmark::kMillisecond);
    };
    add("Open reception", [postgres](benchmark::State& s) { openReception(s, postgres); });
    add("Open reception again, built anew",
        [postgres](benchmark::State& s) { openReceptionAgain(s, postgres, false); });
    add("Open reception again, kept",
        [postgres](benchmark::State& s) { openReceptionAgain(s, postgres, true); });
    add("Day list + totals", [postgres](benchmark::State& s) { dayListAndTotals(s, postgres); });
    add("Stage 5 tests", [postgres](benchmark::State& s) { stageAndSave(s, postgres, false); });
    // Saving last: every save adds to the day the others read.
    add("Save 5 tests", [postgres](benchmark::State& s) { stageAndSave(s, postgres, true); });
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
