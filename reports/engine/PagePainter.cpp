/*
 * Draws laid-out pages through a QPainter whose units are twips, and sends them to a PDF file
 * written page by page, to a whole-report PDF or to a raster image of one page. paintPage walks a
 * page's primitives in order, drawing lines, rectangles, images, barcodes and wrapped text with
 * hairline pens and a cached font. PdfPageWriter opens its file on the first add and starts a new
 * page on each later add. After one failure it refuses every further page, and finish reports the
 * stored reason.
 */
#include "PagePainter.h"

#include <QFile>
#include <QFontMetricsF>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#include <cmath>

#include "Barcode.h"
#include "Fonts.h"

namespace report {

namespace {

// 1440 twips per inch divided by 96 dots per inch gives 15.
constexpr int kHairline = 15;  // one pixel at 96 dpi, in twips

void drawBarcode(QPainter& painter, const Primitive& p) {
    const bool code128 =
        p.font.family.compare(QLatin1String(kCode128Font), Qt::CaseInsensitive) == 0;
    // Code 128 is chosen only when the font family matches kCode128Font, ignoring case; every
    // other family is encoded as Code 39.
    const auto symbol = code128 ? encodeCode128(p.text) : encodeCode39(p.text);
    if (!symbol || symbol->modules == 0) return;
    // A quiet zone of kBarcodeQuietModules sits on each side of the bars.
    const int total = symbol->modules + 2 * kBarcodeQuietModules;
    double module = static_cast<double>(p.rect.width()) / total;
    // On a coarse device every module gets the same whole number of dots, or a scanner reads
    // uneven bars.
    const double scale = painter.transform().m11();
    // m11 is device dots per twip. At 96 dpi it is 96/1440, about 0.0667, so a 37-twip module is
    // about 2.47 dots. That floors to 2 dots, which makes the module 30 twips.
    if (scale > 0 && module * scale < 8) {
        const double dots = std::floor(module * scale);
        // Below one dot the fractional width is kept rather than shrinking bars to nothing.
        if (dots >= 1) module = dots / scale;
    }
    // Narrowing the modules leaves spare width, which is split evenly to centre the symbol in its
    // box.
    const double left = p.rect.left() + (p.rect.width() - total * module) / 2;
    // Saving and restoring keeps the no-pen and black-brush state from reaching the primitives
    // paintPage draws next.
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    for (const BarcodeSymbol::Bar& b : symbol->bars)
        painter.drawRect(QRectF(left + (kBarcodeQuietModules + b.start) * module, p.rect.top(),
                                b.width * module, p.rect.height()));
    painter.restore();
}

}  // namespace

// At 96 dpi the scale is 1/15, so kHairline is exactly one dot.
void useTwips(QPainter& painter, double dpi) {
    painter.scale(dpi / 1440.0, dpi / 1440.0);
}

void paintPage(QPainter& painter, const Page& page) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    QPen solid(Qt::black, kHairline);
    QPen dotted(Qt::black, kHairline, Qt::DotLine);
    // Consecutive texts mostly share a font; building a QFont each time costs a family lookup.
    FontSpec currentSpec;
    QFont currentFont = twipsFont(currentSpec);
    int lineHeight = static_cast<int>(std::ceil(QFontMetricsF(currentFont).height()));
    for (const Primitive& p : page.items) {
        switch (p.kind) {
            case Primitive::Kind::Line:
                painter.setPen(p.dotted ? dotted : solid);
                // QRect::right() is left + width - 1, so adding 1 makes the line span the full
                // width.
                painter.drawLine(p.rect.left(), p.rect.top(), p.rect.right() + 1, p.rect.top());
                break;
            case Primitive::Kind::Rect:
                painter.setPen(solid);
                painter.setBrush(Qt::NoBrush);
                // A corner radius of 150 twips is a tenth of an inch.
                if (p.rounded)
                    painter.drawRoundedRect(p.rect, 150, 150);
                else
                    painter.drawRect(p.rect);
                break;
            case Primitive::Kind::Image:
                painter.drawImage(QRectF(p.rect), p.image);
                break;
            case Primitive::Kind::Barcode:
                drawBarcode(painter, p);
                break;
            case Primitive::Kind::Text:
                // The background is filled first so the border and text draw over it.
                if (p.backColor) painter.fillRect(p.rect, *p.backColor);
                if (p.border) {
                    painter.setPen(solid);
                    painter.setBrush(Qt::NoBrush);
                    painter.drawRect(p.rect);
                }
                if (!p.text.isEmpty()) {
                    painter.setPen(Qt::black);
                    if (!(p.font == currentSpec)) {
                        currentSpec = p.font;
                        currentFont = twipsFont(currentSpec);
                        lineHeight =
                            static_cast<int>(std::ceil(QFontMetricsF(currentFont).height()));
                    }
                    painter.setFont(currentFont);
                    // A box shorter than one line of its font (an 18-point heading in a
                    // quarter-inch box) still shows that line whole, descenders included:
                    // drawText clips to the rectangle it is given, so it gets the taller one.
                    // Nothing more shows, since the renderer fits every text to its box.
                    QRect box = p.rect;
                    box.setHeight(std::max(box.height(), lineHeight));
                    painter.drawText(box, Qt::TextWordWrap | alignmentFlag(p.align) | Qt::AlignTop,
                                     p.text);
                }
                break;
        }
    }
    // Restoring undoes the render hints, pens, brush and font set here, so the caller's painter
    // comes back unchanged.
    painter.restore();
}

// The painter is declared after the writer, so it is destroyed first and never outlives the device
// it paints on.
struct PdfPageWriter::Open {
    QPdfWriter writer;
    QPainter painter;
    explicit Open(const QString& path) : writer(path) {}
};

PdfPageWriter::PdfPageWriter(QString path) : path_(std::move(path)) {}

PdfPageWriter::~PdfPageWriter() = default;

bool PdfPageWriter::add(const PageFormat& format, const Page& page) {
    if (failed_) return false;
    if (!open_) {
        // Opening the path for writing first gives a file-system reason, such as a missing folder,
        // before QPdfWriter takes the path.
        QFile probe(path_);
        if (!probe.open(QIODevice::WriteOnly)) {
            error_ = probe.errorString();
            failed_ = true;
            return false;
        }
        probe.close();
        open_ = std::make_unique<Open>(path_);
        QPdfWriter& writer = open_->writer;
        writer.setTitle(format.caption);
        writer.setCreator(QStringLiteral("Clinical Laboratory System"));
        // A resolution of 1440 makes one painter unit one twip without calling useTwips.
        writer.setResolution(1440);
        writer.setPageSize(
            QPageSize(QSizeF(format.pageWidth, format.pageHeight) / 1440.0, QPageSize::Inch));
        // Zero margins put the painter's origin at the paper's top left, as paintPage requires.
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        if (!open_->painter.begin(&writer)) {
            error_ = QStringLiteral("Cannot write %1").arg(path_);
            failed_ = true;
            return false;
        }
    } else {
        // Later pages keep the size set for the first; their `format` is not applied.
        open_->writer.newPage();
    }
    paintPage(open_->painter, page);
    return true;
}

bool PdfPageWriter::finish(QString* error) {
    // A writer that never received a page has no open file, so finish fails with the generic
    // message.
    const bool ok = !failed_ && open_ && open_->painter.end();
    if (!ok && error)
        *error = error_.isEmpty() ? QStringLiteral("Cannot write %1").arg(path_) : error_;
    return ok;
}

bool writePdf(const RenderedReport& doc, const QString& path, QString* error) {
    PdfPageWriter pdf(path);
    const PageFormat format{doc.caption, doc.pageWidth, doc.pageHeight};
    // A PDF has at least one page, blank when the report has none.
    if (doc.pages.isEmpty()) pdf.add(format, Page{});
    for (const Page& page : doc.pages)
        if (!pdf.add(format, page)) break;
    return pdf.finish(error);
}

QImage pageImage(const RenderedReport& doc, int page, double dpi) {
    // Pixels equal twips times dpi over 1440, so 12240 twips at 96 dpi gives 816 pixels.
    const QSize size(qRound(doc.pageWidth * dpi / 1440.0), qRound(doc.pageHeight * dpi / 1440.0));
    QImage img(size, QImage::Format_RGB32);
    img.fill(Qt::white);
    // A page number out of range still gives a white image of the page's size.
    if (page < 0 || page >= doc.pageCount()) return img;
    QPainter painter(&img);
    useTwips(painter, dpi);
    paintPage(painter, doc.pages[page]);
    return img;
}

}  // namespace report
