#pragma once

#include <QImage>
#include <QString>
#include <memory>

#include "Renderer.h"

class QPainter;

namespace report {

/// Draws one page; the painter's coordinates must be twips from the paper's top left.
void paintPage(QPainter& painter, const Page& page);

/// Scales a painter whose device has `dpi` dots per inch so that one unit is one twip.
void useTwips(QPainter& painter, double dpi);

/// Writes every page to a PDF file; false (with the reason) when the file cannot be written.
bool writePdf(const RenderedReport& doc, const QString& path, QString* error = nullptr);

/// A PDF file written one page at a time, as renderEachPage() hands them over.
class PdfPageWriter {
  public:
    explicit PdfPageWriter(QString path);
    ~PdfPageWriter();
    PdfPageWriter(const PdfPageWriter&) = delete;
    PdfPageWriter& operator=(const PdfPageWriter&) = delete;

    /// Adds a page; the first one opens the file in `format`. False (with the reason) when the
    /// file cannot be written; later pages are then ignored.
    bool add(const PageFormat& format, const Page& page);
    /// Closes the file; false (with the reason) when it was not written whole.
    bool finish(QString* error = nullptr);

  private:
    struct Open;
    QString path_;
    QString error_;
    std::unique_ptr<Open> open_;
    bool failed_ = false;
};

/// One page (0-based) as a white image at `dpi`.
QImage pageImage(const RenderedReport& doc, int page, double dpi = 96);

}  // namespace report
