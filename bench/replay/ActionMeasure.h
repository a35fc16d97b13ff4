#pragma once

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QList>
#include <QMdiArea>
#include <QWidget>
#include <memory>
#include <utility>

#include "bench/replay/RawReplay.h"
#include "ui/WindowRegistry.h"

/// Iterations of a measured action: CLINLAB_BENCH_RUNS (bench/run_all.sh --runs), else 30.
inline int benchRuns() {
    const int n = qEnvironmentVariableIntValue("CLINLAB_BENCH_RUNS");
    return n > 0 ? n : 30;
}

/// Measures one action of a window for the table bench/run_all.sh prints: the action's time,
/// the time of its own statements replayed raw on a second connection, and how many
/// statements it sent. Each iteration calls run() (or runPainted()) with the action and
/// replay() once the database is back in the state the action started from (a write is undone
/// first).
class ActionMeasure {
  public:
    ActionMeasure(Database& db, RawConnection& raw) : db_(&db), raw_(raw) {}
    /// For an action that opens its own connection (the login): the statements of every
    /// connection of this thread are counted.
    explicit ActionMeasure(RawConnection& raw) : raw_(raw) {}

    template <typename Action>
    void run(benchmark::State& state, Action&& action) {
        measure(state, [&] {
            action();
            return static_cast<QWidget*>(nullptr);
        });
    }

    /// What the user sees: `action` returns the window that shows its result, and the time runs
    /// on to the end of that window's first paint with it (`QWidget::grab()` paints the window
    /// and its children whole, as an expose would). The time up to the action's end is kept
    /// beside it as the unpainted figure.
    template <typename Action>
    void runPainted(benchmark::State& state, Action&& action) {
        painted_ = true;
        measure(state, std::forward<Action>(action));
    }

    /// Opening a window, `make()` (a std::unique_ptr to it), at `size` until it has painted; it
    /// is closed after each run, which is replayed raw, `rowsPerResult` rows of a list.
    template <typename Make>
    void runOpenWindow(benchmark::State& state, Make&& make, QSize size, int rowsPerResult = -1) {
        for (auto _ : state) {
            std::unique_ptr<QWidget> w;
            runPainted(state, [&] {
                w = make();
                w->resize(size);
                w->show();
                QApplication::processEvents();
                return w.get();
            });
            w.reset();
            replay(rowsPerResult);
        }
        report(state);
    }

    /// Opening window `name` again through `registry` after its Close, as its menu key does, until
    /// the area (of `areaSize`) has painted it; each run is replayed raw, `rowsPerResult` rows of
    /// a list. `registry` has the windows registered: as the program keeps them (the Close hid
    /// the window, shown again refreshed), or with `name` registered over to be built anew.
    void runOpenAgain(benchmark::State& state, WindowRegistry& registry, const QString& name,
                      QSize areaSize, int rowsPerResult = -1) {
        QMdiArea area;
        area.resize(areaSize);
        area.show();
        registry.setArea(&area);
        auto close = [&] {
            closeWindowFrame(registry.find(name));
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QApplication::processEvents();
        };
        registry.show(name);
        QApplication::processEvents();
        close();
        for (auto _ : state) {
            runPainted(state, [&] {
                registry.show(name);
                QApplication::processEvents();
                return static_cast<QWidget*>(&area);
            });
            close();
            replay(rowsPerResult);
        }
        report(state);
        registry.discardAll();
        registry.setArea(nullptr);
    }

    /// Replays the statements of the last run() raw; a grid's list is read only as far as its
    /// first screen, `rowsPerResult` rows.
    void replay(int rowsPerResult = -1) { rawTimes_ << raw_.replay(last_, rowsPerResult); }

    /// Medians as the benchmark's counters: median_ms (painted when the action was), raw_ms,
    /// ratio, statements; and for a painted action unpainted_ms and unpainted_ratio, with
    /// painted 1.
    void report(benchmark::State& state) const {
        const double ms = median(times_), raw = median(rawTimes_);
        state.counters["median_ms"] = ms;
        state.counters["raw_ms"] = raw;
        state.counters["ratio"] = raw > 0 ? ms / raw : 0;
        state.counters["statements"] = median(statements_);
        state.counters["painted"] = painted_ ? 1 : 0;
        if (painted_) {
            const double unpainted = median(unpaintedTimes_);
            state.counters["unpainted_ms"] = unpainted;
            state.counters["unpainted_ratio"] = raw > 0 ? unpainted / raw : 0;
        }
    }

    const QList<RanStatement>& lastStatements() const { return last_; }

  private:
    template <typename Action>
    void measure(benchmark::State& state, Action&& action) {
        QElapsedTimer timer;
        last_.clear();
        record(&last_);
        timer.start();
        QWidget* shown = nullptr;
        try {
            shown = action();
        } catch (...) {
            record(nullptr);
            throw;
        }
        const double unpainted = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        if (shown) benchmark::DoNotOptimize(shown->grab());
        const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        record(nullptr);
        state.SetIterationTime(ms / 1000);
        times_ << ms;
        unpaintedTimes_ << unpainted;
        statements_ << static_cast<double>(last_.size());
    }

    void record(QList<RanStatement>* log) {
        if (db_)
            db_->recordStatements(log);
        else
            Database::recordEveryConnection(log);
    }

    Database* db_ = nullptr;
    RawConnection& raw_;
    QList<RanStatement> last_;
    QList<double> times_, unpaintedTimes_, rawTimes_, statements_;
    bool painted_ = false;
};
