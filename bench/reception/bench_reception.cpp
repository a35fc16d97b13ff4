// The reception window on a database of 300,000 invoices: opening it, saving an invoice of five
// tests, and the day list with the day totals. The generated SQLite file is kept in the system's
// temporary folder and copied for each run, so only the first run pays for generating it.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "ui/Messages.h"
#include "core/Session.h"
#include "bench/datagen/DataGenerator.h"
#include "db/Schema.h"
#include "reception/frmRec.h"

namespace {

constexpr int kInvoices = 300000;
// The generated invoices end on this day; the window's clock is set to it.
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

/// A private copy of the generated database with a session on it.
struct Fixture {
    QTemporaryDir dir;
    Session session{Paths::under(dir.path()), QStringLiteral("[ BENCH ]")};
    Messages::Recorder messages;
    QDateTime now{kLastDay, QTime(11, 0)};
    QStringList codes;

    Fixture() {
        ConnectionSpec spec;
        spec.sqlitePath = dir.filePath(QStringLiteral("VUro.db"));
        QFile::copy(generatedFile(), spec.sqlitePath);
        session.setDatabase(Database::open(spec));
        session.rights[SectReception] = {true, true, true, true, true};
        QSqlQuery q = session.db().query(QStringLiteral(
            "SELECT CODE FROM TMain WHERE CODE IN (SELECT CODE FROM TDes) ORDER BY SNO LIMIT 5"));
        while (q.next()) codes << q.value(0).toString();
    }
    std::unique_ptr<frmRec> open() {
        auto w = std::make_unique<frmRec>(session, [this] { return now; });
        w->resize(1180, 760);
        return w;
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_OpenReceptionWindow(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        auto w = f.open();
        benchmark::DoNotOptimize(w.get());
    }
}

void BM_SaveInvoiceOfFiveTests(benchmark::State& state) {
    Fixture& f = fixture();
    auto w = f.open();
    auto* name = w->findChild<QLineEdit*>(QStringLiteral("Text2"));
    auto* age = w->findChild<QLineEdit*>(QStringLiteral("Text3"));
    auto* save = w->findChild<QPushButton*>(QStringLiteral("Command1"));
    for (auto _ : state) {
        state.PauseTiming();
        w->ClearAll();
        name->setText(QStringLiteral("BENCH PATIENT"));
        age->setText(QStringLiteral("40"));
        for (const QString& code : f.codes) w->AddTest(code);
        state.ResumeTiming();
        save->click();
    }
    if (!f.messages.saw(QStringLiteral("Record Saved."))) state.SkipWithError("nothing saved");
}

void BM_DayListAndTotals(benchmark::State& state) {
    Fixture& f = fixture();
    auto w = f.open();
    for (auto _ : state) {
        w->LoadTokenList(f.now.date());
        w->Timer3Tick();
    }
}

// Saving last: every save adds to the day the other two read.
BENCHMARK(BM_OpenReceptionWindow)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DayListAndTotals)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SaveInvoiceOfFiveTests)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
