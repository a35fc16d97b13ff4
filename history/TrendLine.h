#pragma once

#include <QImage>
#include <QList>
#include <QSize>

/// A small line of a parameter's values, oldest first, drawn into `size` pixels with the last
/// value marked; a null image when fewer than two values give no line.
QImage trendLine(const QList<double>& values, QSize size);
