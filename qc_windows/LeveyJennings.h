#pragma once

#include <QString>
#include <functional>

#include "qc/QcCsv.h"

class QChart;
class QPainter;
class QRectF;

/// Levey-Jennings charts of control values and the printed report of a lot (a chart per level
/// and the list of values that broke a rule), for the screen, the printer and PDF files.
namespace LeveyJennings {

/// One level's values in time order against its target: the mean, ±1, ±2 and ±3 SD lines,
/// warnings marked amber and rejections red. A lot without a target yet shows its values only.
QChart* makeChart(const Qc::ControlLot& lot, const QList<Qc::ControlValue>& values);

/// Paints the report on pages of size `page` (in the painter's units); `newPage` starts the
/// next page.
void paintReport(QPainter& painter, const QRectF& page, const QcCsv::LotReport& report,
                 const std::function<void()>& newPage);

/// Writes the report as a PDF file, whole or not at all; false with `error` set.
bool writePdf(const QString& path, const QcCsv::LotReport& report, QString* error);

}  // namespace LeveyJennings
