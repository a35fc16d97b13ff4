// The catalogue editor on a catalogue of 150 tests with 2,000 parameters (SQLite): opening the
// window, switching through its five tabs, and loading the largest test into the grids.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>

#include "catalogue/frmTestEntry.h"
#include "core/Session.h"
#include "db/Schema.h"

namespace {

// Benchmarks the catalogue editor on a fixed synthetic catalogue. fixture() builds it once in a
// temporary SQLite file, grants full test-management rights and verifies the parameter count, and
// all three benchmarks share that session. Each benchmark drives frmTestEntry at 1280×760 on the
// offscreen platform: constructing and showing it, cycling through its tabs, or reloading test
// T001.
constexpr int kTests = 150;
constexpr int kSingleLine = 40;
constexpr int kParameters = 2000;

/// 110 single-page tests with two headings each and 40 single-line tests: 2,000 parameters.
void fillCatalogue(Database& db) {
    Transaction tx = db.transaction(true);
    // 110 tests have headings. The 1,960 parameters left after the 40 single-line tests give
    // perPage = 1960 / 110 = 17 and extra = 90, so the first 90 tests get 18 parameters and the
    // next 20 get 17: 1,620 + 340 + 40 = 2,000.
    const int pages = kTests - kSingleLine;
    const int perPage = (kParameters - kSingleLine) / pages;
    int extra = (kParameters - kSingleLine) % pages;
    for (int t = 1; t <= kTests; ++t) {
        const bool single = t > pages;
        const QString code = QStringLiteral("T%1").arg(t, 3, 10, QLatin1Char('0'));
        const QString name = QStringLiteral("Test %1").arg(t);
        db.exec(QStringLiteral("INSERT INTO TMain (SNO, CODE, NAME, Price, POP, HID, MSNO, "
                               "MrktPr) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                {t, code, name, 100 + t, single ? (t % 2 ? "C" : "D") : (t % 2 ? "A" : "B"),
                 1 + t % 8, t, 100 + t});
        // extra-- compares the value before decrementing, so exactly the first 90 tests get the
        // extra parameter.
        const int params = single ? 1 : perPage + (extra-- > 0 ? 1 : 0);
        const int headings = single ? 1 : 2;
        for (int h = 1; h <= headings; ++h) {
            db.exec(QStringLiteral(
                        "INSERT INTO THeading (CODE, HSNO, HEADING, HPNo) VALUES (?, ?, ?, ?)"),
                    {code, h, single ? name : QStringLiteral("Heading %1").arg(h), h});
            // A test's parameters are split between its two headings: of 18, numbers 1–9 go under
            // heading 1 and 10–18 under heading 2, with DSNO restarting at 1 under each.
            const int first = h == 1 ? 1 : params / 2 + 1;
            const int last = h == headings ? params : params / 2;
            for (int p = first, d = 1; p <= last; ++p, ++d)
                db.exec(QStringLiteral("INSERT INTO TDes (CODE, HSNO, DSNO, DES, UNIT, RESULT, "
                                       "DPNO, Range) VALUES (?, ?, ?, ?, 'mg/dl', '', ?, ?)"),
                        {code, h, d, QStringLiteral("Parameter %1").arg(p), d,
                         QStringLiteral("10 - 20\n15 - 25")});
        }
    }
    tx.commit();
}

struct Fixture {
    // dir is declared before session because members initialize in declaration order and the
    // session's paths come from dir.path().
    QTemporaryDir dir;
    Session session{Paths::under(dir.path()), QStringLiteral("[ BENCH ]")};

    Fixture() {
        ConnectionSpec spec;
        spec.sqlitePath = dir.path() + QStringLiteral("/VUro.db");
        session.setDatabase(Database::open(spec));
        Schema::create(session.db());
        fillCatalogue(session.db());
        session.rights[SectTestManagement] = {true, true, true, true, true};
        const long long params =
            session.db().scalar(QStringLiteral("SELECT count(*) FROM TDes")).toLongLong();
        if (params != kParameters) qFatal("catalogue has %lld parameters", params);
    }
};

Fixture& fixture() {
    // As a function-local static, the fixture is built on first use and reused by every benchmark.
    static Fixture f;
    return f;
}

void BM_OpenTestEntry(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        // The window is created and destroyed inside each iteration, so both costs count toward
        // the time.
        frmTestEntry w(f.session);
        w.resize(1280, 760);
        w.show();
        w.repaint();
        QApplication::processEvents();
        benchmark::DoNotOptimize(&w);
    }
}

void BM_SwitchAllTabs(benchmark::State& state) {
    Fixture& f = fixture();
    frmTestEntry w(f.session);
    w.resize(1280, 760);
    w.show();
    QApplication::processEvents();
    auto* tabs = w.findChild<QTabWidget*>(QStringLiteral("SST"));
    for (auto _ : state) {
        // The loop ends on index 0, so every iteration starts from the first tab.
        for (int i : {1, 2, 3, 4, 0}) {
            tabs->setCurrentIndex(i);
            w.repaint();
        }
        QApplication::processEvents();
    }
}

void BM_LoadLargestTest(benchmark::State& state) {
    Fixture& f = fixture();
    frmTestEntry w(f.session);
    w.resize(1280, 760);
    w.show();
    QApplication::processEvents();
    auto* code = w.findChild<QLineEdit*>(QStringLiteral("Text1"));
    for (auto _ : state) {
        // T001 is one of the tests with 18 parameters, the most in this catalogue.
        code->setText(QStringLiteral("T001"));
        w.LoadTest();
        w.repaint();
    }
}

BENCHMARK(BM_OpenTestEntry)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_SwitchAllTabs)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_LoadLargestTest)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
    // The platform must be set before QApplication is constructed, so no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
