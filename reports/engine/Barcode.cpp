/*
 * Turns text into runs of dark modules using the zint library, for drawing Code 39 and Code 128
 * symbols. encode rejects empty text and any character above 0xff, because the text is passed to
 * zint as Latin-1 bytes. Any zint error or a symbol without rows gives no symbol.
 */
#include "Barcode.h"

#include <zint.h>

#include <memory>

namespace report {

namespace {

std::optional<BarcodeSymbol> encode(int symbology, const QString& data) {
    if (data.isEmpty()) return std::nullopt;
    for (const QChar ch : data)
        if (ch.unicode() > 0xff) return std::nullopt;
    std::unique_ptr<zint_symbol, void (*)(zint_symbol*)> sym(ZBarcode_Create(), ZBarcode_Delete);
    if (!sym) return std::nullopt;
    sym->symbology = symbology;
    const QByteArray bytes = data.toLatin1();
    const int rc = ZBarcode_Encode(sym.get(), reinterpret_cast<const unsigned char*>(bytes.data()),
                                   static_cast<int>(bytes.size()));
    if (rc >= ZINT_ERROR || sym->rows < 1) return std::nullopt;

    BarcodeSymbol out;
    out.data = data;
    out.modules = sym->width;
    // Row 0 of encoded_data holds one bit per module, set for dark.
    const unsigned char* row = sym->encoded_data[0];
    // Module m is bit m%8 of byte m/8, least significant first; module 10 reads bit 2 of byte 1.
    auto dark = [row](int m) { return (row[m / 8] >> (m % 8)) & 1; };
    // Consecutive dark modules merge into one bar: dark 0–2, light 3 and dark 4 give {0,3} and
    // {4,1}.
    for (int m = 0; m < sym->width;) {
        if (!dark(m)) {
            ++m;
            continue;
        }
        int end = m;
        while (end < sym->width && dark(end)) ++end;
        out.bars << BarcodeSymbol::Bar{m, end - m};
        m = end;
    }
    return out;
}

}  // namespace

std::optional<BarcodeSymbol> encodeCode39(const QString& caption) {
    QString data = caption.trimmed();
    // One "*" is stripped from each end because zint adds the start and stop characters itself.
    if (data.startsWith(QLatin1Char('*'))) data.remove(0, 1);
    if (data.endsWith(QLatin1Char('*'))) data.chop(1);
    return encode(BARCODE_CODE39, data.toUpper());
}

std::optional<BarcodeSymbol> encodeCode128(const QString& text) {
    return encode(BARCODE_CODE128, text.trimmed());
}

}  // namespace report
