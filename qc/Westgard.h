#pragma once

#include <QList>
#include <QString>
#include <optional>

/// The Westgard multirule on control values given as z-scores ((value - mean) / SD): which
/// rules a new run breaks, judged against the earlier values of each level and across the
/// levels of the run itself. Pure functions; the store feeds them.
namespace Westgard {

/// One bit per rule, in the order names are written.
enum Rule : unsigned {
    Warning12s = 1u << 0,  // 1-2s: one value beyond 2 SD; a warning, rejects nothing
    Reject13s = 1u << 1,   // 1-3s: one value beyond 3 SD
    Reject22s = 1u << 2,   // 2-2s: two values beyond 2 SD on the same side
    RejectR4s = 1u << 3,   // R-4s: within a run, one level beyond +2 SD and another beyond -2 SD
    Reject41s = 1u << 4,   // 4-1s: four consecutive values of a level beyond 1 SD, same side
    Reject10x = 1u << 5,   // 10-x: ten consecutive values of a level on one side of the mean
};
using Rules = unsigned;

/// "1-3s;R-4s"; empty when none.
QString names(Rules rules);
/// The rules named in `text` ("1-3s;R-4s"); unknown names are ignored.
Rules parse(const QString& text);
/// Whether the rules call for the run to be rejected (anything but the warning).
bool rejects(Rules rules);

/// The rules broken by `z`, the newest value of a level, following `earlier` (that level's
/// values, oldest first; only the last nine matter).
Rules acrossRuns(const QList<double>& earlier, double z);

/// The rules broken across the levels of one run, per level (2-2s and R-4s); a level without a
/// value in the run is nullopt and takes part in nothing.
QList<Rules> withinRun(const QList<std::optional<double>>& run);

/// Both together: the rules each level's value of a new run breaks. `earlier[i]` holds level
/// i's earlier values, oldest first; `run[i]` its value in this run (nullopt: not measured, or
/// no target yet).
QList<Rules> evaluate(const QList<QList<double>>& earlier, const QList<std::optional<double>>& run);

}  // namespace Westgard
