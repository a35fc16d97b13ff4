#pragma once

#include <QDate>
#include <QImage>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "RecordSet.h"
#include "ReportModel.h"

namespace report {

/// One positioned drawing instruction; the rectangle is in twips from the paper's top left.
struct Primitive {
    enum class Kind { Text, Line, Rect, Image, Barcode };
    Kind kind = Kind::Text;
    QRect rect;
    QString text;  // Text: what prints; Barcode: the caption it encodes
    FontSpec font;
    Align align = Align::Left;
    bool dotted = false;
    bool rounded = false;
    bool border = false;
    std::optional<QColor> backColor;
    QImage image;
    QString section;  // where it came from, for tests and diagnostics
    QString control;
};

struct Page {
    QList<Primitive> items;
};

/// A report laid out into pages, ready for any back end.
struct RenderedReport {
    QString caption;
    int pageWidth = 0;   // twips
    int pageHeight = 0;  // twips
    QList<Page> pages;

    int pageCount() const { return static_cast<int>(pages.size()); }
    /// The primitives a control produced on a page (0-based), in order.
    QList<const Primitive*> find(int page, const QString& control) const;
    /// Every text printed on a page, in drawing order.
    QStringList texts(int page) const;
};

struct RenderOptions {
    QDate today = QDate::currentDate();
};

/// Lays out a report over its data: report header on the first page, page header and footer on
/// every page, group headers and footers around each level of a shaped record set, one detail
/// per innermost row, report footer at the end; a section is never split over two pages.
/// Throws ReportError when a text box or function names a field the data does not have.
RenderedReport render(const Report& report, const RecordSet& data,
                      const RenderOptions& options = {});

/// What every page of a rendered report shares.
struct PageFormat {
    QString caption;
    int pageWidth = 0;   // twips
    int pageHeight = 0;  // twips
};

/// Receives the pages of renderEachPage() in order (`index` from 0), each once.
using PageSink = std::function<void(const PageFormat& format, int index, Page&& page)>;

/// Lays out a report as render() does but hands each page to `sink` as soon as it is complete
/// and keeps none, so memory does not grow with the number of pages. A report that prints the
/// page total ("%P") or runs on roll paper is laid out twice, the first time only to count.
/// Returns the number of pages.
int renderEachPage(const Report& report, const RecordSet& data, const PageSink& sink,
                   const RenderOptions& options = {});

/// The same over a flat list whose rows come one at a time: only the page being laid out is
/// held, whatever the number of rows. Rows are read again for each pass a layout needs (its
/// sums and counts, the page total, roll paper's height).
int renderEachPage(const Report& report, RowSource& rows, const PageSink& sink,
                   const RenderOptions& options = {});

/// The text a field value prints as (numbers without a needless fraction, dates as
/// "dd-MMM-yyyy").
QString displayText(const QVariant& value);

}  // namespace report
