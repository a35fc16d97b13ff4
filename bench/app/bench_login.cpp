// Login on the large database: from the click on the login button until the home screen is up,
// with the upgrade check, rights and the home charts. The raw figure replays the login's
// statements on a second connection; the password hash and building the windows are not in it.
//
// SQLite: a private copy of CLINLAB_BENCH_DB (default /work/benchdata/lab300k.db) becomes the
// embedded database of a workstation under a temporary folder. PostgreSQL, when CLINLAB_BENCH_PG
// names a database made by clinlab-datagen: the login window always opens the database "vuro",
// so that database is made as a copy of it (CREATE DATABASE ... TEMPLATE) and dropped at the end;
// a server that already has a "vuro" is refused, unless it is the database named.
// Also the splash: what the program does between QApplication and the splash on the screen (the
// process start before it is timed whole, `clinlab --version`).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include "app/WindowCatalog.h"
#include "app/WorkstationFiles.h"
#include "app/frmLogin.h"
#include "app/frmMD.h"
#include "app/frmMain.h"
#include "app/frmStart.h"
#include "bench/replay/ActionMeasure.h"
#include "core/Session.h"
#include "db/DataSource.h"
#include "ui/Messages.h"
#include "ui/WindowRegistry.h"
#include "ui_frmLogin.h"

namespace {

const QString kLoginDatabase = QStringLiteral("vuro");

int runs() {
    const int n = qEnvironmentVariableIntValue("CLINLAB_BENCH_RUNS");
    return n > 0 ? n : 30;
}

/// A workstation whose login window opens the benchmark's database, with a user "bench" who
/// has every right.
struct Workstation {
    QTemporaryDir dir;
    Session session{Paths::under(dir.path()), Paths::workstationName()};
    ConnectionSpec spec;  // what the login opens
    QString serverName;   // typed in the login window
    std::unique_ptr<RawConnection> raw;
    bool dropAtEnd = false;  // the PostgreSQL copy was made here
    QString error;

    explicit Workstation(bool postgres) {
        QDir().mkpath(session.paths().dataFolder());
        WorkstationFiles files(session.paths());
        files.ensureFolder();
        if (postgres ? !copyPostgres(files) : !copySqlite()) return;
        {
            std::unique_ptr<Database> db = DataSource::openAndPrepare(spec);
            db->exec(QStringLiteral("DELETE FROM UsrRight WHERE UsrID = 990"));
            db->exec(QStringLiteral("DELETE FROM usr WHERE USRID = 990"));
            db->exec(
                QStringLiteral("INSERT INTO usr (USRID, Name, PW) VALUES (990, 'bench', 'pw')"));
            for (int s = 1; s <= 9; ++s)
                db->exec(
                    QStringLiteral("INSERT INTO UsrRight (UsrID, Sect, Viw, Sav, Edt, Dlt, Rpt) "
                                   "VALUES (990, ?, 1, 1, 1, 1, 1)"),
                    {s});
        }
        raw = RawConnection::open(spec);
    }
    ~Workstation() {
        raw.reset();
        session.setDatabase(nullptr);
        if (!dropAtEnd) return;
        ConnectionSpec admin = spec;
        admin.databaseName = QStringLiteral("postgres");
        Database::open(admin)->exec(
            QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(kLoginDatabase));
    }

    bool copySqlite() {
        const QString source =
            qEnvironmentVariable("CLINLAB_BENCH_DB", QStringLiteral("/work/benchdata/lab300k.db"));
        spec.sqlitePath = session.paths().dataFolder() + QStringLiteral("/VUro.db");
        if (QProcess::execute(QStringLiteral("cp"),
                              {QStringLiteral("--reflink=auto"), source, spec.sqlitePath}) != 0) {
            error = QStringLiteral("could not copy ") + source;
            return false;
        }
        serverName = Paths::computerName();
        return true;
    }

    bool copyPostgres(const WorkstationFiles& files) {
        const ConnectionSpec named =
            ConnectionSpec::postgres(qEnvironmentVariable("CLINLAB_BENCH_PG"));
        spec = named;
        spec.databaseName = kLoginDatabase;
        if (named.databaseName != kLoginDatabase) {
            ConnectionSpec adminSpec = named;
            adminSpec.databaseName = QStringLiteral("postgres");
            auto admin = Database::open(adminSpec);
            if (admin
                    ->scalar(QStringLiteral("SELECT count(*) FROM pg_database WHERE datname=?"),
                             {kLoginDatabase})
                    .toInt() > 0) {
                error = QStringLiteral("the server already has a database \"vuro\"");
                return false;
            }
            admin->exec(QStringLiteral("CREATE DATABASE \"%1\" TEMPLATE \"%2\"")
                            .arg(kLoginDatabase, named.databaseName));
            dropAtEnd = true;
        }
        serverName = QStringLiteral("%1:%2").arg(spec.host).arg(spec.port);
        files.write(WorkstationFiles::kLogType, {QStringLiteral("Client")});
        files.write(WorkstationFiles::kClientLogin, {spec.user, spec.password});
        QFile::setPermissions(files.path(WorkstationFiles::kClientLogin),
                              QFile::ReadOwner | QFile::WriteOwner);
        return true;
    }
};

std::unique_ptr<Workstation> workstations[2];

Workstation& workstation(bool postgres) {
    auto& w = workstations[postgres ? 1 : 0];
    if (!w) w = std::make_unique<Workstation>(postgres);
    return *w;
}

/// Logs in as many times as the state asks, each time from a new login window.
void loginToHome(benchmark::State& state, bool postgres, bool replay = true) {
    Workstation& ws = workstation(postgres);
    if (!ws.error.isEmpty()) {
        state.SkipWithError(ws.error.toStdString().c_str());
        for (auto _ : state) {
        }
        return;
    }
    Session& session = ws.session;
    Messages::Recorder boxes;
    ActionMeasure m(*ws.raw);
    for (auto _ : state) {
        WindowRegistry registry;
        auto md = std::make_unique<frmMD>(session, registry);
        registerAllWindows(registry, session);
        md->resize(1400, 950);
        md->show();
        md->showLogin();
        auto* login = qobject_cast<frmLogin*>(registry.find(QStringLiteral("frmLogin")));
        login->ui->Text1->setText(ws.serverName);
        login->ui->Text2->setText(QStringLiteral("bench"));
        login->ui->Text3->setText(QStringLiteral("pw"));
        QApplication::processEvents();

        m.runPainted(state, [&] {
            login->ui->Command1->click();
            QApplication::processEvents();
            return static_cast<QWidget*>(md.get());
        });

        if (!qobject_cast<frmMain*>(registry.find(QStringLiteral("frmMain"))) ||
            !boxes.records().isEmpty()) {
            state.SkipWithError(boxes.records().isEmpty()
                                    ? "no home screen"
                                    : boxes.records().constFirst().text.toStdString().c_str());
            break;
        }
        md.reset();
        session.setDatabase(nullptr);
        // An upgrade's writes would not replay on the database they changed.
        if (replay) m.replay();
    }
    m.report(state);
}

/// In the table with no raw figure: the splash sends no statement.
void splash(benchmark::State& state) {
    QTemporaryDir dir;
    QList<double> times;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        Session session(Paths::under(dir.path()), Paths::workstationName());
        frmStart start([] {});
        start.show();
        QApplication::processEvents();
        times << static_cast<double>(timer.nsecsElapsed()) / 1e6;
        state.SetIterationTime(times.last() / 1000);
        benchmark::DoNotOptimize(start.isVisible());
    }
    state.counters["median_ms"] = median(times);
    state.counters["statements"] = 0;
}

void registerLogin(bool postgres) {
    const std::string backEnd = postgres ? "/PostgreSQL" : "/SQLite";
    // The first login after copying may bring the copy up to date; it is not in the table.
    benchmark::RegisterBenchmark(("First login after copy" + backEnd).c_str(),
                                 [postgres](benchmark::State& s) {
                                     loginToHome(s, postgres, false);
                                     s.counters.erase("median_ms");
                                 })
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Login click to home screen" + backEnd).c_str(),
                                 [postgres](benchmark::State& s) { loginToHome(s, postgres); })
        ->UseManualTime()
        ->Iterations(runs())
        ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("Splash shown, after the process start/either", splash)
        ->UseManualTime()
        ->Iterations(runs())
        ->Unit(benchmark::kMillisecond);
    if (qEnvironmentVariableIsEmpty("CLINLAB_BENCH_SKIP_SQLITE")) registerLogin(false);
    if (!qEnvironmentVariableIsEmpty("CLINLAB_BENCH_PG")) registerLogin(true);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (auto& w : workstations) w.reset();
    return 0;
}
