/*
 * Draws a small antialiased line of values into a transparent image, evenly spaced from left to
 * right and scaled between the lowest and highest value, with a filled dot on the last point.
 */
#include "TrendLine.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

QImage trendLine(const QList<double>& values, QSize size) {
    // Images smaller than 8 by 6 pixels are not drawn.
    if (values.size() < 2 || size.width() < 8 || size.height() < 6) return {};
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    const double span = *hi - *lo;
    // The padding is at least 2 pixels or 12 % of the height; a height of 44 gives 5.28.
    const double pad = std::max(2.0, size.height() * 0.12);
    const double w = size.width() - 2 * pad;
    const double h = size.height() - 2 * pad;
    auto point = [&](qsizetype i) {
        const double x = pad + w * static_cast<double>(i) / static_cast<double>(values.size() - 1);
        // A flat series lies on the middle line.
        const double y = span > 0 ? pad + h * (1.0 - (values[i] - *lo) / span) : pad + h / 2;
        return QPointF(x, y);
    };
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path(point(0));
    for (qsizetype i = 1; i < values.size(); ++i) path.lineTo(point(i));
    p.setPen(QPen(QColor(0x30, 0x30, 0x90), std::max(1.0, size.height() / 14.0)));
    p.drawPath(path);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xC0, 0x20, 0x20));
    // The dot and the pen grow with the height: at 44 pixels the radius is 4.4 and the pen about
    // 3.1.
    const double r = std::max(1.5, size.height() / 10.0);
    p.drawEllipse(point(values.size() - 1), r, r);
    return image;
}
