// Rendering speed of the report engine on realistic data: a 50-page patient list written to
// PDF (pages per second) and a receipt from "Print Receipt" to its open preview. Set
// CLINLAB_BENCH_DB to a copy of a large SQLite database (clinlab-datagen --invoices 300000) to
// time the receipt on years of data; it writes the receipt size into that copy.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#include "bench/datagen/DataGenerator.h"
#include "core/Session.h"
#include "db/Schema.h"
#include "db/Settings.h"
#include "reports/Receipt.h"
#include "reports/ReportPreview.h"
#include "reports/ShowReport.h"
#include "reports/engine/Layouts.h"
#include "reports/engine/PagePainter.h"
#include "ui/Messages.h"

namespace {

struct BenchData {
    QTemporaryDir dir;
    // session is built from dir.path(), which works only because members are constructed in
    // declaration order and dir is declared first.
    Session session{Paths::under(dir.path()), QStringLiteral("[ BENCH ]")};
    long long lastInvoice = 0;

    // Folders, then the database file in the temporary folder, then the schema, then the generated
    // rows; lastInvoice is the highest InvNo once generation is done.
    BenchData() {
        session.paths().ensureFolders();
        ConnectionSpec spec;
        spec.sqlitePath = dir.filePath(QStringLiteral("bench.db"));
        session.setDatabase(Database::open(spec));
        Schema::create(session.db());
        DataGenerator::Options o;
        // The patient count is what gives the list about 50 pages of output.
        o.patients = 2450;  // about 50 pages of the patient list
        o.invoices = 2000;
        o.days = 60;
        DataGenerator(session.db(), o).run();
        lastInvoice =
            session.db().scalar(QStringLiteral("SELECT max(InvNo) FROM Lab")).toLongLong();
    }
};

// Built once on first call; main calls it before the benchmarks run, so generating the data is
// never inside a timed loop.
BenchData& data() {
    static BenchData d;
    return d;
}

/// The database the receipt is printed from: CLINLAB_BENCH_DB when given, else the small one.
struct ReceiptData {
    QTemporaryDir dir;
    Session session{Paths::under(dir.path()), QStringLiteral("[ BENCH ]")};
    long long lastInvoice = 0;

    explicit ReceiptData(const QString& file) {
        session.paths().ensureFolders();
        ConnectionSpec spec;
        spec.sqlitePath = file;
        session.setDatabase(Database::open(spec));
        lastInvoice =
            session.db().scalar(QStringLiteral("SELECT max(InvNo) FROM Lab")).toLongLong();
    }
};

// With CLINLAB_BENCH_DB unset, the shared generated database and its last invoice are used.
// Otherwise the file is opened once by the static and that same session is returned on every later
// call.
Session& receiptSession(long long* invNo) {
    const QString file = qEnvironmentVariable("CLINLAB_BENCH_DB");
    if (file.isEmpty()) {
        *invNo = data().lastInvoice;
        return data().session;
    }
    static ReceiptData d(file);
    *invNo = d.lastInvoice;
    return d.session;
}

// Each iteration loads the layout, fills its heading, reads all patients in PID order, renders and
// writes over the same PDF file; pages keeps the count of the last iteration.
void BM_PatientListToPdf(benchmark::State& state) {
    Database& db = data().session.db();
    const QString pdf = data().dir.filePath(QStringLiteral("patients.pdf"));
    int pages = 0;
    for (auto _ : state) {
        report::Report r = report::loadLayout(QStringLiteral("rptPt"));
        FillLabHeading(db, data().session.paths(), r, QStringLiteral("Section4"));
        const report::RecordSet set = report::RecordSet::fromQuery(
            db,
            QStringLiteral("Select PID,Name,Age,Contact,Gender,Address from Patient order by PID"));
        BindDetailByPosition(r, set.columns());
        const report::RenderedReport doc = report::render(r, set);
        if (!report::writePdf(doc, pdf)) state.SkipWithError("PDF not written");
        pages = doc.pageCount();
    }
    state.counters["pages"] = pages;
    // kIsRate divides the value by the elapsed time: 50 pages over 20 iterations in 4 seconds
    // gives 1000 / 4 = 250 pages per second.
    state.counters["pages_per_s"] =
        benchmark::Counter(static_cast<double>(pages) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PatientListToPdf)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_ReceiptClickToPreview(benchmark::State& state) {
    long long invNo = 0;
    Session& s = receiptSession(&invNo);
    // The receipt size is written into the database before the loop, so each print finds the same
    // setting.
    storeReceiptSize(s.db(), ReceiptSize::Medium);
    Messages::Recorder quiet;
    state.counters["invoices"] =
        s.db().scalar(QStringLiteral("SELECT count(*) FROM Lab")).toDouble();
    for (auto _ : state) {
        const ReceiptOutcome out = printReceipt(s, invNo);
        // Without a preview the benchmark is marked failed and the loop is left at once instead of
        // timing further clicks.
        if (!out.preview) {
            state.SkipWithError("no preview");
            break;
        }
        // Closing the preview and running its events are kept out of the time, so each iteration
        // counts only from the click to an open preview.
        state.PauseTiming();
        out.preview->close();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ReceiptClickToPreview)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // The platform has to be chosen before QApplication is constructed; offscreen is used only
    // when the caller set none, so the run needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    data();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
