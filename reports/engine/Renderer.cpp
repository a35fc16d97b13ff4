#include "Renderer.h"

#include <QFontMetricsF>
#include <QHash>
#include <QLocale>
#include <QTextLayout>
#include <cmath>
#include <functional>
#include <map>

#include "Fonts.h"
#include "ReportError.h"

namespace report {

QString displayText(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return {};
    switch (value.typeId()) {
        case QMetaType::Double:
        case QMetaType::Float:
            return QString::number(value.toDouble(), 'g', 15);
        case QMetaType::QDate:
            return QLocale(QLocale::English)
                .toString(value.toDate(), QStringLiteral("dd-MMM-yyyy"));
        case QMetaType::QDateTime: {
            const QDateTime dt = value.toDateTime();
            const QLocale en(QLocale::English);
            return dt.time() == QTime(0, 0)
                       ? en.toString(dt.date(), QStringLiteral("dd-MMM-yyyy"))
                       : en.toString(dt, QStringLiteral("dd-MMM-yyyy hh:mm AP"));
        }
        case QMetaType::QString: {
            // SQLite keeps dates as ISO text; print them as the server's dates print.
            const QString s = value.toString();
            if (s.size() >= 10 && s.size() <= 23 && s[4] == QLatin1Char('-') &&
                s[7] == QLatin1Char('-') && s[0].isDigit()) {
                if (s.size() == 10) {
                    const QDate d = QDate::fromString(s, Qt::ISODate);
                    if (d.isValid()) return displayText(d);
                } else if (s[10] == QLatin1Char('T') || s[10] == QLatin1Char(' ')) {
                    QString iso = s;
                    iso[10] = QLatin1Char('T');
                    const QDateTime dt = QDateTime::fromString(iso, Qt::ISODateWithMs);
                    if (dt.isValid()) return displayText(dt);
                }
            }
            return s;
        }
        default:
            return value.toString();
    }
}

QList<const Primitive*> RenderedReport::find(int page, const QString& control) const {
    QList<const Primitive*> out;
    if (page < 0 || page >= pages.size()) return out;
    for (const Primitive& p : pages[page].items)
        if (p.control.compare(control, Qt::CaseInsensitive) == 0) out << &p;
    return out;
}

QStringList RenderedReport::texts(int page) const {
    QStringList out;
    if (page < 0 || page >= pages.size()) return out;
    for (const Primitive& p : pages[page].items)
        if (p.kind == Primitive::Kind::Text) out << p.text;
    return out;
}

namespace {

// Boxes that cannot grow shrink their text down to this size (points) before cutting it.
constexpr double kMinimumPoints = 6.0;
// A fitted text is measured this much narrower than its box.
constexpr double kFitSlack = 0.99;

bool isText(const Control& c) {
    return c.kind == ControlKind::Label || c.kind == ControlKind::TextBox ||
           c.kind == ControlKind::Function;
}

using FunctionValues = QHash<const Control*, QString>;

bool containsColumn(const QStringList& columns, const QString& name) {
    for (const QString& c : columns)
        if (c.compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
}

/// One line of wrapped text: its characters and where it lies below the box's top, in twips.
struct TextLine {
    int start = 0;
    int length = 0;
    double top = 0;
    double height = 0;
    double bottom() const { return top + height; }
};

/// Wraps a text as QPainter::drawText with Qt::TextWordWrap does (the same line breaks, the
/// font's leading between lines), so what is measured here is what the back ends draw.
QList<TextLine> wrapLines(const QFont& font, const QString& text, double width) {
    QString t = text;
    t.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(t, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    const double leading = QFontMetricsF(font).leading();
    QList<TextLine> lines;
    double y = -leading;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        y = std::ceil(y + leading);
        // Unrounded, as drawText advances (QTextLine::height() rounds up).
        const double height = line.ascent() + line.descent();
        lines << TextLine{line.textStart(), line.textLength(), y, height};
        y += height;
    }
    layout.endLayout();
    return lines;
}

int levelHaving(const RecordSet& data, const QString& field) {
    if (field.isEmpty()) return -1;
    for (int l = 0; l < data.depth(); ++l)
        if (containsColumn(data.levelColumns(l), field)) return l;
    return -1;
}

void collect(const RecordSet& set, int level, int target,
             const std::function<void(const RecordSet&, int)>& visit) {
    for (int i = 0; i < set.rowCount(); ++i) {
        if (level == target) {
            visit(set, i);
        } else if (const auto& child = set.rows()[i].children) {
            collect(*child, level + 1, target, visit);
        }
    }
}

bool hasFunctions(const Report& r) {
    for (const Section& s : r.sections)
        for (const Control& c : s.controls)
            if (c.kind == ControlKind::Function) return true;
    return false;
}

/// Counts (of the innermost rows) and sums, as the functions print them.
FunctionValues functionValues(const Report& r, const RecordSet& data) {
    FunctionValues values;
    for (const Section& s : r.sections) {
        for (const Control& c : s.controls) {
            if (c.kind != ControlKind::Function) continue;
            if (c.function == FunctionKind::Count) {
                long long n = 0;
                collect(data, 0, data.depth() - 1, [&n](const RecordSet&, int) { ++n; });
                values.insert(&c, QString::number(n));
            } else {
                const int level = levelHaving(data, c.dataField);
                double sum = 0;
                collect(data, 0, level, [&sum, &c](const RecordSet& set, int row) {
                    sum += set.value(row, c.dataField).toDouble();
                });
                values.insert(&c, displayText(QVariant(sum)));
            }
        }
    }
    return values;
}

/// The same over a flat list's rows, read once from the start; `shape` holds their columns.
FunctionValues functionValues(const Report& r, const RecordSet& shape, RowSource& rows) {
    rows.start();
    QList<const Control*> counts, sums;
    QList<int> sumColumns;
    for (const Section& s : r.sections)
        for (const Control& c : s.controls) {
            if (c.kind != ControlKind::Function) continue;
            if (c.function == FunctionKind::Count) {
                counts << &c;
                continue;
            }
            sums << &c;
            sumColumns << shape.columnIndex(c.dataField);
        }
    long long n = 0;
    QList<double> totals(sums.size(), 0);
    QVariantList values;
    while (rows.next(values)) {
        ++n;
        for (int i = 0; i < sums.size(); ++i)
            if (sumColumns[i] >= 0) totals[i] += values.value(sumColumns[i]).toDouble();
    }
    FunctionValues out;
    for (const Control* c : counts) out.insert(c, QString::number(n));
    for (int i = 0; i < sums.size(); ++i) out.insert(sums[i], displayText(QVariant(totals[i])));
    return out;
}

class Layouter {
  public:
    Layouter(const Report& r, const RecordSet& data, const RenderOptions& o)
        : r_(r), data_(data), opt_(o), ctx_(std::max(1, data.depth())) {}

    /// Lays out the rows of `rows` as the detail of a flat list whose columns `data_` gives,
    /// with the functions' values already computed over them.
    void readRows(RowSource& rows, const FunctionValues& functions) {
        rows_ = &rows;
        givenFunctions_ = &functions;
    }

    /// Hands each finished page to `sink` instead of keeping it. `total` fills "%P"; `height`
    /// is the page height a roll-paper report ends with, both from an earlier counting run.
    void streamTo(const PageSink& sink, int total, int height) {
        sink_ = &sink;
        knownTotal_ = total;
        knownHeight_ = height;
    }

    /// Fails as run() would when a control names a field the data does not have.
    void checkFields() const { validate(); }

    /// The largest y any page used, for roll paper; valid after run().
    int usedHeight() const { return used_; }

    RenderedReport run() {
        validate();
        if (givenFunctions_)
            functionValues_ = *givenFunctions_;
        else
            functionValues_ = functionValues(r_, data_);
        out_.caption = r_.caption;
        out_.pageWidth = r_.page.pageWidth();
        out_.pageHeight = knownHeight_ > 0 ? knownHeight_ : r_.page.pageHeight();

        startPage(true);
        if (rows_)
            walkRows();
        else
            walk(data_, 0);
        emitSection(r_.sectionByRole(SectionRole::ReportFooter));
        finishPage();
        if (r_.page.rollPaper && !r_.page.landscape && !sink_)
            out_.pageHeight = std::min(out_.pageHeight, used_ + r_.page.bottomMargin);
        if (sink_) return std::move(out_);

        const QString total = QString::number(out_.pages.size());
        for (const auto& [page, index] : totalPlaceholders_) {
            QString& t = out_.pages[page].items[index].text;
            t.replace(QLatin1String("%P"), total);
        }
        return std::move(out_);
    }

  private:
    struct Laid {
        int height = 0;
        QList<Primitive> items;
        QList<bool> fromCaption;       // labels may carry page placeholders, data never does
        QList<QList<TextLine>> lines;  // a growing text's lines: where a page may break it
    };

    // Every bound control must find its field before anything prints, even with no rows.
    void validate() const {
        for (const Section& s : r_.sections) {
            if (s.role() == SectionRole::Unknown) continue;
            for (const Control& c : s.controls) {
                if (c.kind == ControlKind::TextBox) {
                    if (c.dataField.isEmpty())
                        throw ReportError(
                            QStringLiteral("Text box '%1' is not bound to a data field")
                                .arg(c.name));
                    const int level = data_.levelOf(c.dataMember);
                    if (level < 0)
                        throw ReportError(
                            QStringLiteral("Data member '%1' not found").arg(c.dataMember));
                    if (!containsColumn(data_.levelColumns(level), c.dataField))
                        throw ReportError(
                            QStringLiteral("Data field '%1' not found").arg(c.dataField));
                } else if (c.kind == ControlKind::Function && c.function == FunctionKind::Sum) {
                    if (levelHaving(data_, c.dataField) < 0)
                        throw ReportError(
                            QStringLiteral("Data field '%1' not found").arg(c.dataField));
                }
            }
        }
    }

    void walkRows() {
        rows_->start();
        current_ = RecordSet(data_.columns());
        QVariantList values;
        while (rows_->next(values)) {
            // One row at a time; the last stays for the footers, as in a whole record set.
            current_.clearRows();
            current_.addRow(std::move(values));
            ctx_[0] = {&current_, 0};
            emitSection(r_.sectionByRole(SectionRole::Detail));
        }
    }

    void walk(const RecordSet& set, int level) {
        const int depth = data_.depth();
        for (int i = 0; i < set.rowCount(); ++i) {
            ctx_[level] = {&set, i};
            if (level == depth - 1) {
                emitSection(r_.sectionByRole(SectionRole::Detail));
                continue;
            }
            emitSection(r_.sectionByRole(level == 0 ? SectionRole::GroupHeader1
                                                    : SectionRole::GroupHeader2));
            if (const auto& child = set.rows()[i].children) walk(*child, level + 1);
            emitSection(r_.sectionByRole(level == 0 ? SectionRole::GroupFooter1
                                                    : SectionRole::GroupFooter2));
        }
    }

    QString textOf(const Control& c) const {
        switch (c.kind) {
            case ControlKind::Label: {
                QString t = c.caption;
                if (t.contains(QLatin1String("%D")))
                    t.replace(QLatin1String("%D"),
                              QLocale().toString(opt_.today, QLocale::LongFormat));
                return t;
            }
            case ControlKind::TextBox: {
                const int level = data_.levelOf(c.dataMember);
                const auto& [set, row] = ctx_[level];
                return set ? displayText(set->value(row, c.dataField)) : QString();
            }
            case ControlKind::Function:
                return functionValues_.value(&c);
            default:
                return {};
        }
    }

    const QFont& fontOf(const FontSpec& spec) {
        const QString key = spec.toString();
        auto it = fonts_.find(key);
        if (it == fonts_.end()) it = fonts_.emplace(key, twipsFont(spec)).first;
        return it->second;
    }

    const QFontMetricsF& metricsOf(const FontSpec& spec) {
        const QString key = spec.toString();
        auto it = metrics_.find(key);
        if (it == metrics_.end()) it = metrics_.emplace(key, QFontMetricsF(fontOf(spec))).first;
        return it->second;
    }

    struct Fitted {
        QString text;
        FontSpec font;
    };

    /// A box that cannot grow still shows its whole text: in a smaller font when it must (never
    /// below kMinimumPoints nor half its own size), otherwise cut after the last line that fits,
    /// ending in "…" so the reader sees that it goes on. One line always fits, whole.
    Fitted fit(const Control& c, const QString& text) {
        Fitted f{text, c.font};
        if (c.width <= 0 || text.trimmed().isEmpty()) return f;
        // Measured a little narrower than drawn, so no rounding wraps a word the measure kept.
        const double width = c.width * kFitSlack;
        if (!text.contains(QLatin1Char('\n')) && metricsOf(c.font).horizontalAdvance(text) <= width)
            return f;
        auto fits = [&](const FontSpec& spec) {
            const QList<TextLine> lines = wrapLines(fontOf(spec), text, width);
            return lines.isEmpty() ||
                   lines.last().bottom() <= std::max<double>(c.height, lines.first().height);
        };
        if (fits(c.font)) return f;
        // The largest quarter point that fits.
        int lo = static_cast<int>(std::ceil(std::max(kMinimumPoints, c.font.size / 2) * 4));
        int hi = static_cast<int>(std::ceil(c.font.size * 4)) - 1;
        int best = -1;
        while (lo <= hi) {
            const int mid = (lo + hi) / 2;
            FontSpec smaller = c.font;
            smaller.size = mid / 4.0;
            if (fits(smaller)) {
                best = mid;
                lo = mid + 1;
            } else {
                hi = mid - 1;
            }
        }
        if (best > 0) {
            f.font.size = best / 4.0;
            return f;
        }
        const QList<TextLine> lines = wrapLines(fontOf(c.font), text, width);
        const double room = std::max<double>(c.height, lines.first().height);
        int last = 0;
        while (last + 1 < lines.size() && lines[last + 1].bottom() <= room) ++last;
        const QString mark(QChar(0x2026));
        QString tail = text.mid(lines[last].start, lines[last].length);
        const QFontMetricsF& fm = metricsOf(c.font);
        do {
            while (!tail.isEmpty() && tail.back().isSpace()) tail.chop(1);
            if (tail.isEmpty() || fm.horizontalAdvance(tail + mark) <= width) break;
            tail.chop(1);
        } while (true);
        f.text = text.left(lines[last].start) + tail + mark;
        return f;
    }

    Laid lay(const Section& s) {
        Laid laid;
        const int n = static_cast<int>(s.controls.size());
        QList<QString> texts(n);
        QList<FontSpec> fonts(n);
        QList<QList<TextLine>> lines(n);
        QList<int> heights(n), growth(n, 0);
        for (int i = 0; i < n; ++i) {
            const Control& c = s.controls[i];
            heights[i] = c.height;
            fonts[i] = c.font;
            if (!c.visible || !isText(c)) continue;
            texts[i] = textOf(c);
            if (c.isBarcode()) continue;
            if (c.canGrow) {
                if (texts[i].isEmpty()) continue;
                lines[i] = wrapLines(fontOf(c.font), texts[i], c.width);
                const int h =
                    lines[i].isEmpty() ? 0 : static_cast<int>(std::ceil(lines[i].last().bottom()));
                heights[i] = std::max(c.height, h);
                growth[i] = heights[i] - c.height;
            } else if (c.kind != ControlKind::Label || !texts[i].contains(QLatin1Char('%'))) {
                // Page placeholders are filled in later; their text is short anyway.
                Fitted f = fit(c, texts[i]);
                texts[i] = std::move(f.text);
                fonts[i] = f.font;
            }
        }
        // A growing control pushes down what lies below it.
        int extra = 0;
        QList<int> shift(n, 0);
        for (int j = 0; j < n; ++j) {
            for (int i = 0; i < n; ++i)
                if (i != j && growth[i] > 0 &&
                    s.controls[j].top >= s.controls[i].top + s.controls[i].height)
                    shift[j] = std::max(shift[j], growth[i]);
        }
        for (int i = 0; i < n; ++i) extra = std::max(extra, shift[i] + growth[i]);
        laid.height = s.height + extra;

        for (int i = 0; i < n; ++i) {
            const Control& c = s.controls[i];
            if (!c.visible) continue;
            Primitive p;
            p.section = s.name;
            p.control = c.name;
            p.rect = QRect(c.left, c.top + shift[i], c.width, heights[i]);
            p.font = fonts[i];
            p.align = c.align;
            switch (c.kind) {
                case ControlKind::Line:
                    p.kind = Primitive::Kind::Line;
                    p.rect.setHeight(0);
                    p.dotted = c.dotted;
                    break;
                case ControlKind::Shape:
                    p.kind = Primitive::Kind::Rect;
                    p.rounded = c.rounded;
                    break;
                case ControlKind::Image:
                    if (c.picture.isNull()) continue;
                    p.kind = Primitive::Kind::Image;
                    p.image = c.picture;
                    break;
                default:
                    if (c.isBarcode()) {
                        p.kind = Primitive::Kind::Barcode;
                        p.text = texts[i].trimmed();
                        if (p.text.isEmpty()) continue;
                        break;
                    }
                    p.kind = Primitive::Kind::Text;
                    p.text = texts[i];
                    p.border = c.border;
                    p.backColor = c.backColor;
                    break;
            }
            laid.items << p;
            laid.fromCaption << (c.kind == ControlKind::Label);
            laid.lines << lines[i];
        }
        return laid;
    }

    void place(const Laid& laid, int y) {
        const int page = static_cast<int>(out_.pages.size()) - 1;
        QList<Primitive>& items = out_.pages.last().items;
        for (int i = 0; i < laid.items.size(); ++i) {
            Primitive p = laid.items[i];
            p.rect.translate(r_.page.leftMargin, y);
            if (laid.fromCaption[i] && p.text.contains(QLatin1Char('%'))) {
                p.text.replace(QLatin1String("%p"), QString::number(page + 1));
                if (p.text.contains(QLatin1String("%P")))
                    totalPlaceholders_ << std::pair{page, static_cast<int>(items.size())};
            }
            items << p;
        }
    }

    static bool prints(const Section* s) { return s && s->visible && s->height > 0; }

    void startPage(bool first) {
        out_.pages << Page{};
        y_ = r_.page.topMargin;
        // A footer that grows (a long note) takes its grown height from every page.
        const Section* pf = r_.sectionByRole(SectionRole::PageFooter);
        bottomLimit_ =
            r_.page.pageHeight() - r_.page.bottomMargin - (prints(pf) ? lay(*pf).height : 0);
        if (first) {
            if (const Section* rh = r_.sectionByRole(SectionRole::ReportHeader); prints(rh)) {
                const Laid l = lay(*rh);
                place(l, y_);
                y_ += l.height;
            }
        }
        if (const Section* ph = r_.sectionByRole(SectionRole::PageHeader); prints(ph)) {
            const Laid l = lay(*ph);
            place(l, y_);
            y_ += l.height;
        }
        contentTop_ = y_;
    }

    void finishPage() {
        if (const Section* pf = r_.sectionByRole(SectionRole::PageFooter); prints(pf)) {
            const Laid l = lay(*pf);
            // On roll paper the footer follows the content; the page is cut below it.
            place(l,
                  r_.page.rollPaper ? y_ : r_.page.pageHeight() - r_.page.bottomMargin - l.height);
        }
        Page& page = out_.pages.last();
        for (const Primitive& p : page.items) used_ = std::max(used_, p.rect.bottom() + 1);
        if (!sink_) return;
        const int index = static_cast<int>(out_.pages.size()) - 1;
        if (knownTotal_ > 0) {
            const QString total = QString::number(knownTotal_);
            for (const auto& [onPage, item] : totalPlaceholders_)
                page.items[item].text.replace(QLatin1String("%P"), total);
        }
        totalPlaceholders_.clear();
        (*sink_)({out_.caption, out_.pageWidth, out_.pageHeight}, index, std::move(page));
        // The list keeps an empty entry per page, which only numbers the pages.
        page = Page{};
    }

    /// Where the content of a page after the first starts.
    int freshPageTop() {
        const Section* ph = r_.sectionByRole(SectionRole::PageHeader);
        return r_.page.topMargin + (prints(ph) ? lay(*ph).height : 0);
    }

    void emitSection(const Section* s) {
        if (!prints(s)) return;
        const Laid l = lay(*s);
        if (y_ + l.height <= bottomLimit_) {
            place(l, y_);
            y_ += l.height;
            return;
        }
        // A section that fits on a page is kept whole on the next one.
        if (y_ > contentTop_ && l.height <= bottomLimit_ - freshPageTop()) {
            finishPage();
            startPage(false);
            place(l, y_);
            y_ += l.height;
            return;
        }
        split(l);
    }

    /// A section taller than a page starts where it is and goes on over the next pages, each
    /// with its page header and footer, broken between the lines of its growing texts: every
    /// line prints once and nothing runs into a footer.
    void split(const Laid& l) {
        int start = 0;
        for (;;) {
            const int room = bottomLimit_ - y_;
            if (l.height - start <= room) {
                placePart(l, start, l.height);
                y_ += l.height - start;
                return;
            }
            int cut = cutAbove(l, start, start + std::max(room, 0));
            if (cut <= start) {
                if (y_ > contentTop_) {
                    finishPage();
                    startPage(false);
                    continue;
                }
                // Not even one line fits a page: cut through it rather than loop.
                cut = start + std::max(room, 1);
            }
            placePart(l, start, cut);
            start = cut;
            if (!printsFrom(l, start)) {
                // Only the section's blank bottom is left; it ends with the page.
                y_ = bottomLimit_;
                return;
            }
            finishPage();
            startPage(false);
        }
    }

    /// The lowest y at or above `limit` where the section may break: not through a fixed
    /// control that starts in this part, and between two lines of a growing text.
    static int cutAbove(const Laid& l, int start, int limit) {
        int cut = limit;
        for (bool moved = true; moved;) {
            moved = false;
            for (int i = 0; i < l.items.size(); ++i) {
                const QRect& r = l.items[i].rect;
                if (r.top() >= cut || r.top() + r.height() <= cut) continue;
                int candidate = r.top();
                if (!l.lines[i].isEmpty()) {
                    for (const TextLine& line : l.lines[i]) {
                        const int bottom = r.top() + static_cast<int>(std::ceil(line.bottom()));
                        if (bottom > cut) break;
                        candidate = bottom;
                    }
                } else if (r.top() < start) {
                    continue;  // printed with an earlier part
                }
                if (candidate < cut) {
                    cut = candidate;
                    moved = true;
                }
            }
        }
        return cut;
    }

    /// Whether anything of the section lies at or below `start`.
    static bool printsFrom(const Laid& l, int start) {
        for (int i = 0; i < l.items.size(); ++i) {
            const int top = l.items[i].rect.top();
            if (l.lines[i].isEmpty()) {
                if (top >= start) return true;
                continue;
            }
            for (const TextLine& line : l.lines[i])
                if (top + static_cast<int>(line.top) >= start) return true;
        }
        return false;
    }

    /// Places the part of a section between `start` and `cut` at the current y: the fixed
    /// controls that start in it and the lines of each growing text that start in it.
    void placePart(const Laid& l, int start, int cut) {
        const bool last = cut >= l.height;
        Laid part;
        for (int i = 0; i < l.items.size(); ++i) {
            const Primitive& p = l.items[i];
            const int top = p.rect.top();
            auto inPart = [&](int y) { return y >= start && (y < cut || last); };
            const QList<TextLine>& lines = l.lines[i];
            if (lines.isEmpty()) {
                if (inPart(top)) {
                    part.items << p;
                    part.fromCaption << l.fromCaption[i];
                }
                continue;
            }
            int first = -1, end = -1;
            for (int k = 0; k < lines.size(); ++k)
                if (inPart(top + static_cast<int>(lines[k].top))) {
                    if (first < 0) first = k;
                    end = k;
                }
            if (first < 0) continue;
            Primitive piece = p;
            const int from = lines[first].start;
            piece.text = p.text.mid(from, lines[end].start + lines[end].length - from);
            const int pieceTop = first == 0 ? top : top + static_cast<int>(lines[first].top);
            const int pieceBottom = end == lines.size() - 1
                                        ? top + p.rect.height()
                                        : top + static_cast<int>(std::ceil(lines[end].bottom()));
            piece.rect = QRect(p.rect.left(), pieceTop, p.rect.width(), pieceBottom - pieceTop);
            part.items << piece;
            part.fromCaption << l.fromCaption[i];
        }
        place(part, y_ - start);
    }

    struct LevelRow {
        const RecordSet* set = nullptr;
        int row = -1;
    };

    const Report& r_;
    const RecordSet& data_;
    RenderOptions opt_;
    QList<LevelRow> ctx_;
    RenderedReport out_;
    int y_ = 0;
    int bottomLimit_ = 0;
    int contentTop_ = 0;
    FunctionValues functionValues_;
    RowSource* rows_ = nullptr;
    const FunctionValues* givenFunctions_ = nullptr;
    RecordSet current_;
    std::map<QString, QFontMetricsF> metrics_;
    std::map<QString, QFont> fonts_;
    QList<std::pair<int, int>> totalPlaceholders_;
    const PageSink* sink_ = nullptr;
    int knownTotal_ = 0;
    int knownHeight_ = 0;
    int used_ = 0;
};

bool printsPageTotal(const Report& report) {
    for (const Section& s : report.sections)
        for (const Control& c : s.controls)
            if (c.kind == ControlKind::Label && c.caption.contains(QLatin1String("%P")))
                return true;
    return false;
}

}  // namespace

RenderedReport render(const Report& report, const RecordSet& data, const RenderOptions& options) {
    return Layouter(report, data, options).run();
}

namespace {

/// Lays out twice when the pages need the page total or roll paper's height first.
int renderPages(const Report& report, const RecordSet& data, RowSource* rows,
                const FunctionValues* functions, const PageSink& sink,
                const RenderOptions& options) {
    int total = 0, height = 0;
    const bool roll = report.page.rollPaper && !report.page.landscape;
    if (roll || printsPageTotal(report)) {
        const PageSink count = [](const PageFormat&, int, Page&&) {};
        Layouter counting(report, data, options);
        counting.streamTo(count, 0, 0);
        if (rows) counting.readRows(*rows, *functions);
        total = counting.run().pageCount();
        if (roll)
            height = std::min(report.page.pageHeight(),
                              counting.usedHeight() + report.page.bottomMargin);
    }
    Layouter layouter(report, data, options);
    layouter.streamTo(sink, total, height);
    if (rows) layouter.readRows(*rows, *functions);
    return layouter.run().pageCount();
}

}  // namespace

int renderEachPage(const Report& report, const RecordSet& data, const PageSink& sink,
                   const RenderOptions& options) {
    return renderPages(report, data, nullptr, nullptr, sink, options);
}

int renderEachPage(const Report& report, RowSource& rows, const PageSink& sink,
                   const RenderOptions& options) {
    rows.start();
    const RecordSet shape(rows.columns());
    // Before any pass over the rows, which may be many.
    Layouter(report, shape, options).checkFields();
    const FunctionValues functions =
        hasFunctions(report) ? functionValues(report, shape, rows) : FunctionValues{};
    return renderPages(report, shape, &rows, &functions, sink, options);
}

}  // namespace report
