#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace report {

/// A linear barcode symbol as dark bars over a row of equal modules (quiet zones not included).
struct BarcodeSymbol {
    QString data;  // the encoded text (for Code 39 without the "*" start and stop characters)
    int modules = 0;
    struct Bar {
        int start;  // first module
        int width;  // in modules
    };
    QList<Bar> bars;
};
using Code39Symbol = BarcodeSymbol;

/// Encodes a caption such as "*12-05032024*": the surrounding "*" are the start and stop
/// characters the symbol always carries. Empty or unencodable text gives no symbol.
std::optional<BarcodeSymbol> encodeCode39(const QString& caption);

/// Encodes text as Code 128 (the code sets chosen by zint, digits packed in pairs), with its
/// check character and stop pattern. Empty text or text outside Latin-1 gives no symbol.
std::optional<BarcodeSymbol> encodeCode128(const QString& text);

/// Modules of quiet zone to leave on each side of a symbol for a scanner (both codes ask ten).
constexpr int kCode39QuietModules = 10;
constexpr int kBarcodeQuietModules = 10;

/// The layout font that prints a Code 128 symbol of a control's text instead of letters.
inline constexpr const char* kCode128Font = "Code 128";

}  // namespace report
