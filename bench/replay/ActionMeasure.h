#pragma once

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QList>
#include <utility>

#include "bench/replay/RawReplay.h"

/// Measures one action of a window for the table bench/run_all.sh prints: the action's time,
/// the time of its own statements replayed raw on a second connection, and how many
/// statements it sent. Each iteration calls run() with the action and replay() once the
/// database is back in the state the action started from (a write is undone first).
class ActionMeasure {
  public:
    ActionMeasure(Database& db, RawConnection& raw) : db_(&db), raw_(raw) {}
    /// For an action that opens its own connection (the login): the statements of every
    /// connection of this thread are counted.
    explicit ActionMeasure(RawConnection& raw) : raw_(raw) {}

    template <typename Action>
    void run(benchmark::State& state, Action&& action) {
        QElapsedTimer timer;
        last_.clear();
        record(&last_);
        timer.start();
        try {
            action();
        } catch (...) {
            record(nullptr);
            throw;
        }
        const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        record(nullptr);
        state.SetIterationTime(ms / 1000);
        times_ << ms;
        statements_ << static_cast<double>(last_.size());
    }

    /// Replays the statements of the last run() raw; a grid's list is read only as far as its
    /// first screen, `rowsPerResult` rows.
    void replay(int rowsPerResult = -1) { rawTimes_ << raw_.replay(last_, rowsPerResult); }

    /// Medians as the benchmark's counters: median_ms, raw_ms, ratio, statements.
    void report(benchmark::State& state) const {
        const double ms = median(times_), raw = median(rawTimes_);
        state.counters["median_ms"] = ms;
        state.counters["raw_ms"] = raw;
        state.counters["ratio"] = raw > 0 ? ms / raw : 0;
        state.counters["statements"] = median(statements_);
    }

    const QList<RanStatement>& lastStatements() const { return last_; }

  private:
    void record(QList<RanStatement>* log) {
        if (db_)
            db_->recordStatements(log);
        else
            Database::recordEveryConnection(log);
    }

    Database* db_ = nullptr;
    RawConnection& raw_;
    QList<RanStatement> last_;
    QList<double> times_, rawTimes_, statements_;
};
