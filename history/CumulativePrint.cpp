/*
 * Prints a cumulative report by rendering the same layout once per group of up to eight visit
 * columns. Before each render it sets the date and invoice captions of that group, then shapes the
 * data into tests, each with its parameter lines as detail. The pages of all runs are joined, and
 * the first run supplies the caption and page size. A second pass over every page adds a trend
 * image next to each description text and writes "Page p of n" into Label9.
 */
#include "CumulativePrint.h"

#include "history/TrendLine.h"

namespace Cumulative {

namespace {

// Must match the V1..V8 record fields and the D1..D8 and I1..I8 caption controls.
constexpr int kPerPage = 8;

QString dateText(const QDate& d) {
    return d.toString(QStringLiteral("dd-MMM-yyyy"));
}

// Tests with their parameters as the detail level; `Row` names the row of `data` for the trend.
report::RecordSet shaped(const CumulativeData& data, const QList<int>& columns) {
    QStringList params{QStringLiteral("Code"), QStringLiteral("Des"), QStringLiteral("UnitRange"),
                       QStringLiteral("Row")};
    for (int i = 1; i <= kPerPage; ++i) params << QStringLiteral("V%1").arg(i);
    report::RecordSet tests(QStringList{QStringLiteral("Code"), QStringLiteral("TName")});
    report::RecordSet lines(params);
    QString lastCode;
    for (int r = 0; r < data.rows.size(); ++r) {
        const CumulativeRow& row = data.rows[r];
        // A new test record starts whenever the code changes, ignoring case, so the lines of one
        // test must be adjacent. r == 0 forces a record even when the first code is empty.
        if (row.code.compare(lastCode, Qt::CaseInsensitive) != 0 || r == 0)
            tests.addRow({row.code, row.testName});
        lastCode = row.code;
        QVariantList v{row.code, row.des.isEmpty() ? QStringLiteral("-") : row.des,
                       row.unitAndRange(), r};
        for (int i = 0; i < kPerPage; ++i) {
            // Slots past the run's columns stay blank. For example, 11 visits give a second run of
            // 3 columns, leaving V4 to V8 empty.
            const int col = i < columns.size() ? columns[i] : -1;
            v << (col >= 0 && row.cells[col] ? row.cells[col]->text() : QString());
        }
        lines.addRow(v);
    }
    // Links each test to its lines through Code as the Level2 detail.
    tests.relate(QStringLiteral("Level2"), lines, {QStringLiteral("Code")},
                 {QStringLiteral("Code")});
    return tests;
}

void setCaption(report::Report& layout, const QString& control, const QString& text) {
    if (report::Control* c = layout.control(QStringLiteral("Section2"), control)) c->caption = text;
}

}  // namespace

report::RenderedReport renderReport(report::Report& layout, const CumulativeData& data,
                                    const report::RenderOptions& options) {
    setCaption(
        layout, QStringLiteral("LPatient"),
        QStringLiteral("%1 (%2)  %3  %4").arg(data.name).arg(data.pid).arg(data.gender, data.age));
    setCaption(layout, QStringLiteral("LPeriod"),
               QStringLiteral("Visits from %1 to %2").arg(dateText(data.from), dateText(data.to)));
    const report::Control* trendColumn =
        layout.control(QStringLiteral("Section2"), QStringLiteral("LTrend"));
    QList<QList<int>> runs = data.columnPages(kPerPage);
    // With no visits, one run with every column blank still renders the layout.
    if (runs.isEmpty()) runs.append(QList<int>{});

    report::RenderedReport out;
    for (const QList<int>& columns : runs) {
        for (int i = 0; i < kPerPage; ++i) {
            const bool used = i < columns.size();
            const CumulativeVisit* v = used ? &data.visits[columns[i]] : nullptr;
            setCaption(layout, QStringLiteral("D%1").arg(i + 1),
                       v ? v->date.toString(QStringLiteral("dd-MMM-yy")) : QString());
            setCaption(layout, QStringLiteral("I%1").arg(i + 1),
                       v ? QStringLiteral("Inv %1").arg(v->invNo) : QString());
        }
        report::RenderedReport part = report::render(layout, shaped(data, columns), options);
        // Caption and page size come from the first run that adds a page.
        if (out.pages.isEmpty()) {
            out.caption = part.caption;
            out.pageWidth = part.pageWidth;
            out.pageHeight = part.pageHeight;
        }
        out.pages.append(part.pages);
    }

    // The trend of each row, beside its unit, on every run of pages; the rows print in the
    // order of `data.rows` in each run.
    const int pages = out.pageCount();
    const int rowsPerRun = static_cast<int>(data.rows.size());
    int row = 0;
    for (int p = 0; p < pages; ++p) {
        report::Page& page = out.pages[p];
        QList<report::Primitive> added;
        for (report::Primitive& item : page.items) {
            if (item.control.compare(QLatin1String("txtDes"), Qt::CaseInsensitive) == 0 &&
                item.kind == report::Primitive::Kind::Text) {
                // The counter runs across all pages, and the modulo restarts it at the first row
                // for each run, since every run prints all rows in order. max(…, 1) keeps it from
                // dividing by zero. The counter advances before the trendColumn check so rows stay
                // aligned.
                const CumulativeRow& r = data.rows[row % std::max(rowsPerRun, 1)];
                ++row;
                if (!trendColumn) continue;
                const QList<double> values = r.trend();
                // The trend column's position is taken relative to the page's left margin and
                // inset 40 on each side; vertically the box matches the description text.
                const QRect box(layout.page.leftMargin + trendColumn->left + 40, item.rect.top(),
                                trendColumn->width - 80, item.rect.height());
                // Drawn at four pixels per point, so it stays sharp on paper.
                const QImage image = trendLine(values, QSize(box.width() / 5, box.height() / 5));
                // A null image adds nothing for that row.
                if (image.isNull()) continue;
                report::Primitive trend;
                trend.kind = report::Primitive::Kind::Image;
                trend.rect = box;
                trend.image = image;
                trend.section = item.section;
                trend.control = QStringLiteral("imgTrend");
                added << trend;
            }
            // n counts the pages of every run, so the numbering continues across runs.
            if (item.control.compare(QLatin1String("Label9"), Qt::CaseInsensitive) == 0)
                item.text = QStringLiteral("Page %1 of %2").arg(p + 1).arg(pages);
        }
        // Appended only after the loop, so page.items is not changed while it is being iterated.
        page.items.append(added);
    }
    return out;
}

}  // namespace Cumulative
