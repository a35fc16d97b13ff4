/*
 * Reads Code 128 barcodes from images for tests. runsAlongRow measures the lengths of alternating
 * dark and light runs along one pixel row between the outermost dark pixels. moduleWidth takes the
 * narrowest run as one module. decode turns each run into a whole number of modules and matches
 * six-width groups against the pattern table. It then checks the seven-width stop and the mod-103
 * checksum and maps the symbol values to text through sets A, B and C.
 */
#include "Code128Reader.h"

#include <QColor>
#include <cmath>

namespace code128 {

// Indexed by symbol value 0 to 106; each string gives the module widths of alternating bars and
// spaces, and entry 106 has seven widths and is matched only as the trailing stop.
const char* const kPatterns[107] = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212",
    "221213", "221312", "231212", "112232", "122132", "122231", "113222", "123122", "123221",
    "223211", "221132", "221231", "213212", "223112", "312131", "311222", "321122", "321221",
    "312212", "322112", "322211", "212123", "212321", "232121", "111323", "131123", "131321",
    "112313", "132113", "132311", "211313", "231113", "231311", "112133", "112331", "132131",
    "113123", "113321", "133121", "313121", "211331", "231131", "213113", "213311", "213131",
    "311123", "311321", "331121", "312113", "312311", "332111", "314111", "221411", "431111",
    "111224", "111422", "121124", "121421", "141122", "141221", "112214", "112412", "122114",
    "122411", "142112", "142211", "241211", "221114", "413111", "241112", "134111", "111242",
    "121142", "121241", "114212", "124112", "124211", "411212", "421112", "421211", "212141",
    "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311",
    "113141", "114131", "311141", "411131", "211412", "211214", "211232", "2331112"};

QList<int> runsAlongRow(const QImage& image, int y) {
    // A pixel counts as dark when its gray level is below 128.
    auto dark = [&](int x) { return qGray(image.pixel(x, y)) < 128; };
    // Light margins on both sides are trimmed; an all-light row ends with first = width and last =
    // -1, so the list stays empty.
    int first = 0, last = image.width() - 1;
    while (first < image.width() && !dark(first)) ++first;
    while (last >= 0 && !dark(last)) --last;
    QList<int> runs;
    // Because first is dark, the runs alternate starting with a bar.
    for (int x = first; x <= last;) {
        const bool d = dark(x);
        int end = x;
        while (end <= last && dark(end) == d) ++end;
        runs << end - x;
        x = end;
    }
    return runs;
}

int moduleWidth(const QList<int>& runs) {
    // The smallest run is taken as one module; an empty list gives 0, which decode rejects.
    int m = 0;
    for (int r : runs)
        if (m == 0 || r < m) m = r;
    return m;
}

namespace {

// Linear search of the 106 six-width patterns; -1 when none matches.
int valueOf(const QString& widths) {
    for (int v = 0; v < 107; ++v)
        if (widths == QLatin1String(kPatterns[v])) return v;
    return -1;
}

}  // namespace

std::optional<QString> decode(const QList<int>& runs) {
    const int module = moduleWidth(runs);
    if (module <= 0) return std::nullopt;
    QString widths;
    for (int r : runs) {
        // Runs round to whole modules, e.g. a run of 7 with module 3 gives 2.33, so 2; a result
        // outside 1 to 4 rejects the row.
        const int w = static_cast<int>(std::lround(static_cast<double>(r) / module));
        if (w < 1 || w > 4) return std::nullopt;
        widths += QString::number(w);
    }
    // Nineteen widths is the minimum of a start, a check symbol and the stop; everything before
    // the stop must split into six-width symbols.
    if (widths.size() < 6 + 6 + 7 || (widths.size() - 7) % 6 != 0) return std::nullopt;
    if (widths.right(7) != QLatin1String(kPatterns[106])) return std::nullopt;
    QList<int> values;
    for (int i = 0; i + 6 <= widths.size() - 7; i += 6) {
        const int v = valueOf(widths.mid(i, 6));
        if (v < 0) return std::nullopt;
        values << v;
    }
    // Start, data..., check.
    long sum = values.first();
    for (int i = 1; i + 1 < values.size(); ++i) sum += static_cast<long>(i) * values[i];
    if (sum % 103 != values.last()) return std::nullopt;

    enum Set { A, B, C } set;
    // The start symbol's value, 103, 104 or 105, sets the first code set.
    switch (values.first()) {
        case 103:
            set = A;
            break;
        case 104:
            set = B;
            break;
        case 105:
            set = C;
            break;
        default:
            return std::nullopt;
    }
    QString out;
    for (int i = 1; i + 1 < values.size(); ++i) {
        const int v = values[i];
        // In set C each value below 100 is two digits, zero-padded, e.g. 7 gives "07"; so 99
        // switches to set C only from set A or B.
        if (set == C && v < 100) {
            out += QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
        } else if (v == 99) {
            set = C;
        } else if (v == 100) {
            set = B;
        } else if (v == 101) {
            set = A;
        } else if (set == B && v < 96) {
            // Sets A and B map 0 to 63 onto characters 32 to 95, e.g. 33 gives 'A'; set B goes on
            // to 95, which gives character 127.
            out += QChar(v + 32);
        } else if (set == A && v < 64) {
            out += QChar(v + 32);
        } else if (set == A && v < 96) {
            // Set A maps values 64 to 95 onto control characters 0 to 31.
            out += QChar(v - 64);
        } else {
            return std::nullopt;  // shifts and function characters: not in our numbers
        }
    }
    return out;
}

}  // namespace code128
