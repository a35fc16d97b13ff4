/*
 * Draws Levey-Jennings charts with Qt Charts and lays them out on pages. makeChart fixes the time
 * axis from the first and last value times, draws the target's SD lines as flat two-point series,
 * plots the values with extra marker series for warnings and rejections, and then picks the y
 * range. paintReport stacks a title, one chart per level and a list of the values that broke a
 * rule, calling newPage whenever the next item would pass the bottom. writePdf and the window's
 * printing both drive paintReport, each with its own page size and page break.
 */
#include "LeveyJennings.h"

#include <QChart>
#include <QDateTimeAxis>
#include <QGraphicsScene>
#include <QLineSeries>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QScatterSeries>
#include <QValueAxis>
#include <memory>

namespace LeveyJennings {

namespace {

QString shownTime(const QDateTime& t) {
    return t.toString(QStringLiteral("dd-MMM-yyyy hh:mm"));
}

// Example: "Control N  level 2  (GLU 3/1)  mean 5.5, SD 0.21". The mean is shown with up to six
// significant digits and the SD with up to four.
QString lotTitle(const Qc::ControlLot& lot) {
    QString title = QStringLiteral("%1  level %2  (%3 %4/%5)")
                        .arg(lot.name)
                        .arg(lot.level)
                        .arg(lot.code)
                        .arg(lot.hsno)
                        .arg(lot.dsno);
    if (lot.hasTarget())
        title += QStringLiteral("  mean %1, SD %2%3")
                     .arg(QString::number(*lot.mean, 'g', 6), QString::number(*lot.sd, 'g', 4),
                          lot.computed ? QStringLiteral(" (from the first runs)") : QString());
    return title;
}

}  // namespace

QChart* makeChart(const Qc::ControlLot& lot, const QList<Qc::ControlValue>& values) {
    // The returned chart has no owner; the caller must hand it to a view or scene or delete it.
    auto* chart = new QChart;
    chart->setTitle(lotTitle(lot));
    chart->legend()->hide();
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->setBackgroundRoundness(0);

    auto* xAxis = new QDateTimeAxis;
    xAxis->setFormat(QStringLiteral("dd MMM"));
    xAxis->setTickCount(7);
    auto* yAxis = new QValueAxis;
    chart->addAxis(xAxis, Qt::AlignBottom);
    chart->addAxis(yAxis, Qt::AlignLeft);

    // With no values, the axis covers the hour starting now. A single value, or values less than
    // an hour apart, also get a full hour, so the axis never has zero width.
    QDateTime first = values.isEmpty() ? QDateTime::currentDateTime() : values.first().runTime;
    QDateTime last = values.isEmpty() ? first : values.last().runTime;
    if (first.secsTo(last) < 3600) last = first.addSecs(3600);
    // Half a step of room either side, so the first and last points are not on the frame.
    const qint64 pad = std::max<qint64>(first.msecsTo(last) / 40, 60000);
    first = first.addMSecs(-pad);
    last = last.addMSecs(pad);
    xAxis->setRange(first, last);

    double low = 0;
    double high = 1;
    bool any = false;
    // Tracks the lowest and highest y of everything drawn. The first value replaces the 0..1
    // starting range instead of extending it.
    auto widen = [&](double v) {
        low = any ? std::min(low, v) : v;
        high = any ? std::max(high, v) : v;
        any = true;
    };
    if (lot.hasTarget()) {
        const struct {
            int k;
            QColor colour;
            Qt::PenStyle style;
        } lines[] = {
            {0, QColor(0, 0, 0), Qt::SolidLine},     {1, QColor(0, 140, 0), Qt::DotLine},
            {-1, QColor(0, 140, 0), Qt::DotLine},    {2, QColor(220, 150, 0), Qt::DashLine},
            {-2, QColor(220, 150, 0), Qt::DashLine}, {3, QColor(200, 0, 0), Qt::DashLine},
            {-3, QColor(200, 0, 0), Qt::DashLine}};
        for (const auto& l : lines) {
            auto* s = new QLineSeries;
            // k runs from -3 to 3 around the mean. With mean 100 and SD 2, lines are drawn at 94,
            // 96, 98, 100, 102, 104 and 106.
            const double y = *lot.mean + l.k * *lot.sd;
            s->append(static_cast<qreal>(first.toMSecsSinceEpoch()), y);
            s->append(static_cast<qreal>(last.toMSecsSinceEpoch()), y);
            s->setPen(QPen(l.colour, 1, l.style));
            chart->addSeries(s);
            s->attachAxis(xAxis);
            s->attachAxis(yAxis);
            widen(y);
        }
    }
    auto* points = new QLineSeries;
    points->setPen(QPen(QColor(30, 70, 160), 1.5));
    points->setPointsVisible(true);
    auto* warnings = new QScatterSeries;
    warnings->setColor(QColor(240, 170, 0));
    warnings->setMarkerSize(11);
    auto* rejections = new QScatterSeries;
    rejections->setColor(QColor(210, 0, 0));
    rejections->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
    rejections->setMarkerSize(12);
    // Every value sits on the connecting line. A value that breaks any rejecting rule is also
    // marked red, and one with only the 1-2s warning is marked amber.
    for (const Qc::ControlValue& v : values) {
        const auto x = static_cast<qreal>(v.runTime.toMSecsSinceEpoch());
        points->append(x, v.value);
        if (Westgard::rejects(v.rules))
            rejections->append(x, v.value);
        else if (v.rules)
            warnings->append(x, v.value);
        widen(v.value);
    }
    for (QXYSeries* s : {static_cast<QXYSeries*>(points), static_cast<QXYSeries*>(warnings),
                         static_cast<QXYSeries*>(rejections)}) {
        chart->addSeries(s);
        s->attachAxis(xAxis);
        s->attachAxis(yAxis);
    }
    // Example: mean 100, SD 2 and every drawn y within 92..108 give a fixed 92-108 axis with nine
    // ticks. A single value of 110 switches to a range fitted to the data with 8% room on each
    // side.
    if (lot.hasTarget() && low >= *lot.mean - 4 * *lot.sd && high <= *lot.mean + 4 * *lot.sd) {
        // A tick on every SD line, as the chart is read.
        yAxis->setRange(*lot.mean - 4 * *lot.sd, *lot.mean + 4 * *lot.sd);
        yAxis->setTickCount(9);
    } else {
        // The 1e-6 floor keeps the range from collapsing when every drawn y is equal, for example
        // one value and no target.
        const double margin = std::max((high - low) * 0.08, 1e-6);
        yAxis->setRange(low - margin, high + margin);
    }
    yAxis->setLabelFormat(QStringLiteral("%.4g"));
    return chart;
}

void paintReport(QPainter& painter, const QRectF& page, const QcCsv::LotReport& report,
                 const std::function<void()>& newPage) {
    QFont titleFont = painter.font();
    titleFont.setPointSizeF(14);
    titleFont.setBold(true);
    QFont bodyFont = painter.font();
    bodyFont.setPointSizeF(9);
    // The margin is 6% of the page width on all four sides, so the top and bottom margins match
    // the side margins.
    const double margin = page.width() * 0.06;
    const QRectF area = page.adjusted(margin, margin, -margin, -margin);
    double y = area.top();

    painter.setFont(titleFont);
    // The title uses the first level's name and leaves it blank when the report has no levels.
    const QString lot = report.levels.isEmpty() ? QString() : report.levels.first().name;
    const double titleHeight = painter.fontMetrics().height() * 1.6;
    painter.drawText(QRectF(area.left(), y, area.width(), titleHeight), Qt::AlignLeft,
                     QStringLiteral("Quality control  %1  %2 to %3")
                         .arg(lot, report.from.toString(QStringLiteral("dd-MMM-yyyy")),
                              report.to.toString(QStringLiteral("dd-MMM-yyyy"))));
    y += titleHeight;

    // Each chart takes 30% of the printable height. A chart that would pass the bottom moves to a
    // new page.
    const double chartHeight = area.height() * 0.3;
    for (qsizetype i = 0; i < report.levels.size(); ++i) {
        if (y + chartHeight > area.bottom()) {
            newPage();
            y = area.top();
        }
        // A new scene for each level owns that level's chart and deletes it at the end of the
        // iteration.
        QGraphicsScene scene;
        QChart* chart = makeChart(report.levels.at(i), report.values.value(i));
        scene.addItem(chart);  // the scene owns it
        const QRectF target(area.left(), y, area.width(), chartHeight);
        // Laid out at screen size and scaled onto the page, so a printer's resolution does
        // not shrink the chart's lettering.
        const QSizeF logical(760, 760 * target.height() / target.width());
        chart->setGeometry(QRectF(QPointF(0, 0), logical));
        scene.setSceneRect(QRectF(QPointF(0, 0), logical));
        scene.render(&painter, target, scene.sceneRect());
        y += chartHeight + area.height() * 0.02;
    }

    painter.setFont(bodyFont);
    const double line = painter.fontMetrics().height() * 1.3;
    QStringList rows;
    // Rows are grouped by level in level order and keep the order of report.values within each
    // level. Any value with a rule bit is listed, warnings included.
    for (qsizetype i = 0; i < report.levels.size(); ++i)
        for (const Qc::ControlValue& v : report.values.value(i))
            if (v.rules)
                rows << QStringLiteral("%1    level %2    %3    z %4    %5%6")
                            .arg(shownTime(v.runTime))
                            .arg(report.levels.at(i).level)
                            .arg(QString::number(v.value, 'g', 8),
                                 v.z ? QString::number(*v.z, 'f', 2) : QStringLiteral("-"),
                                 Westgard::names(v.rules),
                                 Westgard::rejects(v.rules) ? QString()
                                                            : QStringLiteral("  (warning)"));
    // Starts a new page before any line that would pass the bottom, so no line is split across
    // pages.
    auto put = [&](const QString& text) {
        if (y + line > area.bottom()) {
            newPage();
            y = area.top();
        }
        painter.drawText(QRectF(area.left(), y, area.width(), line), Qt::AlignLeft, text);
        y += line;
    };
    put(rows.isEmpty() ? QStringLiteral("No value broke a rule in these days.")
                       : QStringLiteral("Values that broke a rule:"));
    for (const QString& row : rows) put(row);
}

bool writePdf(const QString& path, const QcCsv::LotReport& report, QString* error) {
    // QSaveFile writes to a temporary file and replaces `path` only on commit, so a failed write
    // leaves any earlier file at `path` untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = QStringLiteral("%1 cannot be written: %2").arg(path, file.errorString());
        return false;
    }
    {
        QPdfWriter pdf(&file);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        // At 96 dots per inch, an A4 page is about 794 by 1123 units, close to the charts'
        // 760-unit layout width.
        pdf.setResolution(96);
        pdf.setTitle(QStringLiteral("Quality control"));
        QPainter painter(&pdf);
        const QRectF page(QPointF(0, 0), QSizeF(pdf.width(), pdf.height()));
        paintReport(painter, page, report, [&] { pdf.newPage(); });
    }
    if (!file.commit()) {
        if (error)
            *error = QStringLiteral("%1 cannot be written: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

}  // namespace LeveyJennings
