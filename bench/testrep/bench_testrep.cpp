// Result cards on a large database: CLINLAB_BENCH_DB names a copy of a generated SQLite database
// (clinlab-datagen --invoices 300000). The combined print writes this workstation's staging
// rows into that copy, so never point it at a database that matters.
//
//   BM_ClickToPreview/<type>: "Repor&t" in the test report window, on the invoice with the
//   most tests, to the open preview (the combined report and the first row's own type).
//   BM_CardsToPdf: the combined cards of 100 invoices rendered and written to PDF.

#include <benchmark/benchmark.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "core/Session.h"
#include "lab/frmTestRep.h"
#include "reports/ReportPreview.h"
#include "reports/ResultCard.h"
#include "reports/engine/Layouts.h"
#include "reports/engine/PagePainter.h"
#include "reports/engine/Renderer.h"
#include "ui/FlexGrid.h"
#include "ui/Messages.h"

namespace {

struct BenchData {
    QTemporaryDir dir;
    Session session{Paths::under(dir.path()), QStringLiteral("[ BENCH ]")};
    long long busiest = 0;
    int tests = 0;
    QList<long long> hundred;

    BenchData() {
        session.paths().ensureFolders();
        ConnectionSpec spec;
        spec.sqlitePath = qEnvironmentVariable("CLINLAB_BENCH_DB");
        session.setDatabase(Database::open(spec));
        session.rights[SectLabReports].Report = true;
        QSqlQuery q = session.db().query(QStringLiteral(
            "SELECT Invno, count(*) FROM LabTestRate GROUP BY Invno ORDER BY count(*) DESC, "
            "Invno DESC LIMIT 1"));
        if (q.next()) {
            busiest = q.value(0).toLongLong();
            tests = q.value(1).toInt();
        }
        QSqlQuery h = session.db().query(
            QStringLiteral("SELECT InvNo FROM Lab ORDER BY InvNo DESC LIMIT 100"));
        while (h.next()) hundred << h.value(0).toLongLong();
    }
};

BenchData& data() {
    static BenchData d;
    return d;
}

void BM_ClickToPreview(benchmark::State& state) {
    BenchData& d = data();
    Messages::Recorder quiet;
    frmTestRep w(d.session);
    w.showInvoice(d.busiest);
    w.findChild<QCheckBox*>(QStringLiteral("Check2"))->setChecked(state.range(0) == 1);
    w.findChild<FlexGrid*>(QStringLiteral("MSR"))->setRow(1);
    auto* report = w.findChild<QAbstractButton*>(QStringLiteral("Command2"));
    state.counters["tests"] = d.tests;
    for (auto _ : state) {
        report->click();
        ReportPreview* preview = w.lastPreview();
        if (!preview) {
            state.SkipWithError("no preview");
            break;
        }
        state.PauseTiming();
        preview->close();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ClickToPreview)
    ->ArgName("combined")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_CardsToPdf(benchmark::State& state) {
    BenchData& d = data();
    const QString pdf = d.dir.filePath(QStringLiteral("card.pdf"));
    long long pages = 0;
    for (auto _ : state) {
        for (long long invNo : d.hundred) {
            ResultCardRequest req;
            req.invNo = invNo;
            req.combined = true;
            req.workstation = d.session.workstationName();
            req.options = ReportOptions::fromSettings(d.session.db());
            report::Report layout = report::loadLayout(kCombinedLayout);
            report::RecordSet set;
            prepareResultCard(d.session.db(), d.session.paths(), layout, req, set);
            const report::RenderedReport doc = report::render(layout, set);
            if (!report::writePdf(doc, pdf)) state.SkipWithError("PDF not written");
            pages += doc.pageCount();
        }
    }
    state.counters["pages_per_s"] =
        benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CardsToPdf)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (qEnvironmentVariableIsEmpty("CLINLAB_BENCH_DB")) {
        fprintf(stderr, "CLINLAB_BENCH_DB must name a copy of a large database\n");
        return 1;
    }
    data();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
