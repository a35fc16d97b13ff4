#pragma once

#include "history/CumulativeReport.h"
#include "reports/engine/Renderer.h"

class Database;
class Paths;

namespace Cumulative {

/// Lays the cumulative report out on `layout` (rptCumulative, its heading filled by the caller):
/// one run of pages per eight visits, newest first, each row with its results and flags, unit and
/// current range and, for a numeric parameter with two values or more, its trend over the whole
/// period. Pages are numbered across the runs.
report::RenderedReport renderReport(report::Report& layout, const CumulativeData& data,
                                    const report::RenderOptions& options = {});

}  // namespace Cumulative
