#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace report {

/// A Code 39 symbol as dark bars over a row of equal modules (quiet zones not included).
struct Code39Symbol {
    QString data;  // the encoded text without the "*" start and stop characters
    int modules = 0;
    struct Bar {
        int start;  // first module
        int width;  // in modules
    };
    QList<Bar> bars;
};

/// Encodes a caption such as "*12-05032024*": the surrounding "*" are the start and stop
/// characters the symbol always carries. Empty or unencodable text gives no symbol.
std::optional<Code39Symbol> encodeCode39(const QString& caption);

/// Modules of quiet zone to leave on each side of a symbol for a scanner.
constexpr int kCode39QuietModules = 10;

}  // namespace report
