// Login on a large SQLite database: from the click on the login button until the home screen is
// up, with the upgrade pass, rights and the home charts. CLINLAB_BENCH_DB names the database to
// copy (the generated 300,000 invoices); the copy becomes the embedded database of a workstation
// under a temporary folder, so the original is never written.
// Also the splash: what the program does between QApplication and the splash on the screen (the
// process start before it is timed whole, `clinlab --version`).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include "app/WindowCatalog.h"
#include "app/frmLogin.h"
#include "app/frmMD.h"
#include "app/frmMain.h"
#include "app/frmStart.h"
#include "core/Session.h"
#include "db/DataSource.h"
#include "ui/Messages.h"
#include "ui/WindowRegistry.h"
#include "ui_frmLogin.h"

namespace {

void loginToHome(benchmark::State& state, Session& session) {
    Messages::Recorder boxes;
    for (auto _ : state) {
        state.PauseTiming();
        WindowRegistry registry;
        auto md = std::make_unique<frmMD>(session, registry);
        registerAllWindows(registry, session);
        md->resize(1400, 950);
        md->show();
        md->showLogin();
        auto* login = qobject_cast<frmLogin*>(registry.find(QStringLiteral("frmLogin")));
        login->ui->Text2->setText(QStringLiteral("bench"));
        login->ui->Text3->setText(QStringLiteral("pw"));
        QApplication::processEvents();
        state.ResumeTiming();

        login->ui->Command1->click();
        QApplication::processEvents();

        state.PauseTiming();
        if (!qobject_cast<frmMain*>(registry.find(QStringLiteral("frmMain"))) ||
            !boxes.records().isEmpty()) {
            state.SkipWithError(boxes.records().isEmpty()
                                    ? "no home screen"
                                    : boxes.records().constFirst().text.toStdString().c_str());
            break;
        }
        md.reset();
        session.setDatabase(nullptr);
        state.ResumeTiming();
    }
}

void splash(benchmark::State& state) {
    QTemporaryDir dir;
    for (auto _ : state) {
        Session session(Paths::under(dir.path()), Paths::workstationName());
        frmStart start([] {});
        start.show();
        QApplication::processEvents();
        benchmark::DoNotOptimize(start.isVisible());
    }
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("Splash/Show", splash)->Unit(benchmark::kMillisecond);
    const QString source = qEnvironmentVariable("CLINLAB_BENCH_DB");
    if (source.isEmpty()) {
        fprintf(stderr, "Set CLINLAB_BENCH_DB to a generated SQLite database for the login.\n");
        benchmark::RunSpecifiedBenchmarks();
        return 0;
    }
    QTemporaryDir dir;
    Session session(Paths::under(dir.path()), Paths::workstationName());
    QDir().mkpath(session.paths().dataFolder());
    const QString copy = session.paths().dataFolder() + QStringLiteral("/VUro.db");
    if (QProcess::execute(QStringLiteral("cp"), {QStringLiteral("--reflink=auto"), source, copy}) !=
        0) {
        fprintf(stderr, "Could not copy %s.\n", qPrintable(source));
        return 1;
    }
    {
        std::unique_ptr<Database> db = DataSource::openAndPrepare(DataSource::fromServerName(
            Paths::computerName(), Paths::computerName(), session.paths().dataFolder(), true));
        db->exec(QStringLiteral("DELETE FROM UsrRight WHERE UsrID = 990"));
        db->exec(QStringLiteral("DELETE FROM usr WHERE USRID = 990"));
        db->exec(QStringLiteral("INSERT INTO usr (USRID, Name, PW) VALUES (990, 'bench', 'pw')"));
        for (int s = 1; s <= 9; ++s)
            db->exec(QStringLiteral("INSERT INTO UsrRight (UsrID, Sect, Viw, Sav, Edt, Dlt, Rpt) "
                                    "VALUES (990, ?, 1, 1, 1, 1, 1)"),
                     {s});
    }
    // The first login after copying may bring the copy up to date; it is not measured.
    benchmark::RegisterBenchmark("Sqlite/Login/FirstAfterCopy",
                                 [&](benchmark::State& s) { loginToHome(s, session); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    benchmark::RegisterBenchmark("Sqlite/Login/ClickToHome",
                                 [&](benchmark::State& s) { loginToHome(s, session); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(7);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
