#pragma once

// Reads a Code 128 symbol back from the bars printed on a picture, with the symbol table of
// ISO/IEC 15417, independently of the encoder that drew it.

#include <QImage>
#include <QList>
#include <QString>
#include <optional>

namespace code128 {

/// Bar and space widths of symbol values 0 to 105, and the stop pattern (106).
extern const char* const kPatterns[107];

/// Dark and light runs along row `y` between the first and last dark pixel, darks first.
QList<int> runsAlongRow(const QImage& image, int y);

/// The narrowest run: one module.
int moduleWidth(const QList<int>& runs);

/// Decodes runs of a whole symbol (start, data, check, stop); nullopt when a pattern is not in
/// the table, the check character disagrees or the stop is missing.
std::optional<QString> decode(const QList<int>& runs);

}  // namespace code128
