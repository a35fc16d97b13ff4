#pragma once

#include <QImage>
#include <QString>

#include "Renderer.h"

class QPainter;

namespace report {

/// Draws one page; the painter's coordinates must be twips from the paper's top left.
void paintPage(QPainter& painter, const Page& page);

/// Scales a painter whose device has `dpi` dots per inch so that one unit is one twip.
void useTwips(QPainter& painter, double dpi);

/// Writes every page to a PDF file; false (with the reason) when the file cannot be written.
bool writePdf(const RenderedReport& doc, const QString& path, QString* error = nullptr);

/// One page (0-based) as a white image at `dpi`.
QImage pageImage(const RenderedReport& doc, int page, double dpi = 96);

}  // namespace report
