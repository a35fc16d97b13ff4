// Eight workstations saving invoices at once against one PostgreSQL database: saves per second.
// Each workstation is a process of its own (this program started with --worker), staging five
// tests under the proposed number and saving, over and over. CLINLAB_BENCH_PG holds the
// connection string ("host=... port=... user=... dbname=...").
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QProcess>
#include <QSqlQuery>
#include <cstdio>

#include "bench/datagen/DataGenerator.h"
#include "db/Database.h"
#include "db/Schema.h"
#include "reception/InvoiceStore.h"

namespace {

constexpr int kWorkstations = 8;
constexpr int kSavesPerWorkstation = 40;
const QString kSchema = QStringLiteral("bench_reception_concurrent");

ConnectionSpec pgSpec() {
    ConnectionSpec spec = ConnectionSpec::postgres(qEnvironmentVariable("CLINLAB_BENCH_PG"));
    spec.schema = kSchema;
    return spec;
}

/// One workstation: `saves` visits of five tests each, every one a new patient.
int runWorker(int index, int saves) {
    try {
        auto db = Database::open(pgSpec());
        InvoiceStore store(*db, QStringLiteral("[ BENCH %1 ]").arg(index));
        QStringList codes;
        QSqlQuery q = db->query(QStringLiteral(
            "SELECT CODE FROM TMain WHERE CODE IN (SELECT CODE FROM TDes) ORDER BY SNO LIMIT 5"));
        while (q.next()) codes << q.value(0).toString();
        const QDate today = QDate::currentDate();
        for (int i = 0; i < saves; ++i) {
            const long long proposed = store.nextInvoiceNumber();
            store.clearStaging(proposed);
            for (const QString& code : codes)
                store.addTest(code, proposed, {100, 10, 90, QStringLiteral("Blood")});
            InvoiceInput in;
            in.pid = store.nextPatientId();
            in.newPatient = true;
            in.name = QStringLiteral("BENCH %1 %2").arg(index).arg(i);
            in.age = QStringLiteral("30");
            in.gender = QStringLiteral("Female");
            in.did = 1;
            in.dat = today;
            in.delDat = QDateTime(today, QTime(18, 0));
            store.save(in, false, proposed);
        }
    } catch (const DbError& e) {
        std::fprintf(stderr, "worker %d: %s\n", index, qPrintable(e.message()));
        return 1;
    }
    return 0;
}

void prepare() {
    ConnectionSpec spec = pgSpec();
    spec.schema.clear();
    auto db = Database::open(spec);
    db->exec(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(kSchema));
    db->exec(QStringLiteral("CREATE SCHEMA %1").arg(kSchema));
    db->exec(QStringLiteral("SET search_path TO %1, public").arg(kSchema));
    Schema::ensureExtensions(*db);
    Schema::create(*db);
    DataGenerator::Options options;
    options.tests = 30;
    options.patients = 1000;
    options.doctors = 10;
    options.invoices = 5000;
    DataGenerator(*db, options).run();
    db->exec(QStringLiteral("ANALYZE"));
}

void BM_EightWorkstationsSaving(benchmark::State& state) {
    long long saves = 0;
    for (auto _ : state) {
        QList<QProcess*> workers;
        for (int i = 0; i < kWorkstations; ++i) {
            auto* p = new QProcess;
            p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p->start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--worker"), QString::number(i),
                      QString::number(kSavesPerWorkstation)});
            workers << p;
        }
        bool ok = true;
        for (QProcess* p : workers) {
            ok = p->waitForFinished(600000) && p->exitCode() == 0 && ok;
            delete p;
        }
        if (!ok) {
            state.SkipWithError("a workstation failed to save");
            return;
        }
        saves += kWorkstations * kSavesPerWorkstation;
    }
    state.counters["saves_per_second"] =
        benchmark::Counter(static_cast<double>(saves), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_EightWorkstationsSaving)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 4 && qstrcmp(argv[1], "--worker") == 0)
        return runWorker(QByteArray(argv[2]).toInt(), QByteArray(argv[3]).toInt());
    if (qEnvironmentVariableIsEmpty("CLINLAB_BENCH_PG")) {
        std::fprintf(stderr, "Set CLINLAB_BENCH_PG to a PostgreSQL connection string.\n");
        return 2;
    }
    prepare();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
