// Result cards on a large database: CLINLAB_BENCH_DB names a copy of a generated SQLite database
// (clinlab-datagen --invoices 300000). The combined print writes this workstation's staging
// rows into that copy, so never point it at a database that matters.
//
//   BM_ClickToPreview: "Repor&t" in the test report window, on a visit with twenty tests, to
//   the open preview (combined:1 the combined report, combined:0 the first row's own type).
//   BM_CardsToPdf: the combined cards of 100 invoices rendered and written to PDF.

#include <benchmark/benchmark.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "bench/replay/ActionMeasure.h"
#include "core/Session.h"
#include "db/SchemaUpgrade.h"
#include "lab/frmTestRep.h"
#include "reports/ReportPreview.h"
#include "reports/ResultCard.h"
#include "reports/engine/Layouts.h"
#include "reports/engine/PagePainter.h"
#include "reports/engine/Renderer.h"
#include "ui/FlexGrid.h"
#include "ui/Messages.h"
#include "ui/WindowRegistry.h"

namespace {

// Generated visits carry a few tests each; the card to time is a visit with twenty of every
// report type (8 A, 4 B, 6 C, 2 D), added to the copy once with the last visit's patient.
long long addTwentyTestInvoice(Database& db) {
    const long long last = db.scalar(QStringLiteral("SELECT max(InvNo) FROM Lab")).toLongLong();
    if (db.scalar(QStringLiteral("SELECT Note FROM Lab WHERE InvNo=?"), {last}).toString() ==
        QLatin1String("twenty tests"))
        return last;
    const long long inv = last + 1;
    Transaction tx = db.transaction(true);
    db.exec(QStringLiteral("INSERT INTO Lab (InvNo, PID, Did, Dat, DelDat, BillT, Disc, Rec, Bal, "
                           "Operator, EDT, Result, Token, CNCL, EdtLock, Note) "
                           "SELECT ?, PID, Did, Dat, DelDat, 0, 0, 0, 0, Operator, 1, 1, Token, 0, "
                           "0, 'twenty tests' FROM Lab WHERE InvNo=?"),
            {inv, last});
    int tsno = 1;
    for (const auto& [pop, count] :
         {std::pair{"A", 8}, std::pair{"B", 4}, std::pair{"C", 6}, std::pair{"D", 2}}) {
        QSqlQuery codes =
            db.query(QStringLiteral("SELECT CODE FROM TMain WHERE POP=? ORDER BY CODE LIMIT ?"),
                     {QLatin1String(pop), count});
        QStringList list;
        while (codes.next()) list << codes.value(0).toString();
        for (const QString& code : list) {
            db.exec(QStringLiteral("INSERT INTO LabTest (Invno, TSNO, Code, HSNO, DSNO, Result) "
                                   "SELECT ?, ?, CODE, HSNO, DSNO, '5.4' FROM TDes WHERE CODE=?"),
                    {inv, tsno, code});
            db.exec(QStringLiteral(
                        "INSERT INTO TestSpecimen (InvNo, Code, Specimen) VALUES (?, ?, 'Blood')"),
                    {inv, code});
            db.exec(QStringLiteral("INSERT INTO LabTestRate (Invno, TSNO, Code, Rate, Disc, "
                                   "NetRate) VALUES (?, ?, ?, 100, 0, 100)"),
                    {inv, tsno, code});
            ++tsno;
        }
    }
    tx.commit();
    return inv;
}

struct BenchData {
    QTemporaryDir dir;
    Session session{Paths::under(dir.path()), QStringLiteral("[ BENCH ]")};
    long long busiest = 0;
    int tests = 0;
    QList<long long> hundred;
    /// The second connection the painted figures replay their statements on.
    std::unique_ptr<RawConnection> raw;

    BenchData() {
        session.paths().ensureFolders();
        ConnectionSpec spec;
        spec.sqlitePath = qEnvironmentVariable("CLINLAB_BENCH_DB");
        session.setDatabase(Database::open(spec));
        raw = RawConnection::open(spec);
        // As a login upgrades an older file (the history's tables and columns).
        SchemaUpgrade::run(session.db());
        session.rights[SectLabReports].Report = true;
        busiest = addTwentyTestInvoice(session.db());
        tests = static_cast<int>(
            session.db()
                .scalar(QStringLiteral("SELECT count(*) FROM LabTestRate WHERE Invno=?"), {busiest})
                .toLongLong());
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

// Opened again after its Close, until the area has painted it: built anew each time (as before
// the window was kept) or the kept window loaded again.
void openAgain(benchmark::State& state, bool kept) {
    BenchData& d = data();
    ActionMeasure m(d.session.db(), *d.raw);
    WindowRegistry registry;
    const QString name = QStringLiteral("frmTestRep");
    auto make = [&d] { return static_cast<QWidget*>(new frmTestRep(d.session)); };
    if (kept)
        registry.registerKeptWindow(name, make,
                                    [](QWidget* w) { static_cast<frmTestRep*>(w)->reopen(); });
    else
        registry.registerWindow(name, make);
    m.runOpenAgain(state, registry, name, QSize(1200, 800));
}
void BM_OpenWindowAgainBuiltAnew(benchmark::State& state) {
    openAgain(state, false);
}
void BM_OpenWindowAgainKept(benchmark::State& state) {
    openAgain(state, true);
}
BENCHMARK(BM_OpenWindowAgainBuiltAnew)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(30);
BENCHMARK(BM_OpenWindowAgainKept)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);

// Arg 0: one PDF file per card (as a lab mails them); arg 1: the hundred cards in one file
// (an archive batch), where the fonts are embedded once.
void BM_CardsToPdf(benchmark::State& state) {
    BenchData& d = data();
    const QString pdf = d.dir.filePath(QStringLiteral("card.pdf"));
    const ReportOptions options = ReportOptions::fromSettings(d.session.db());
    long long pages = 0;
    for (auto _ : state) {
        report::RenderedReport batch;
        for (long long invNo : d.hundred) {
            ResultCardRequest req;
            req.invNo = invNo;
            req.combined = true;
            req.workstation = d.session.workstationName();
            req.options = options;
            report::Report layout = report::loadLayout(kCombinedLayout);
            report::RecordSet set;
            prepareResultCard(d.session.db(), d.session.paths(), layout, req, set);
            report::RenderedReport doc = report::render(layout, set);
            pages += doc.pageCount();
            if (state.range(0) == 1) {
                if (batch.pages.isEmpty()) {
                    batch = std::move(doc);
                } else {
                    batch.pages += doc.pages;
                }
            } else if (!report::writePdf(doc, pdf)) {
                state.SkipWithError("PDF not written");
            }
        }
        if (state.range(0) == 1 && !report::writePdf(batch, pdf))
            state.SkipWithError("PDF not written");
    }
    state.counters["pages_per_s"] =
        benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CardsToPdf)
    ->ArgName("oneFile")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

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
