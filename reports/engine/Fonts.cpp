/*
 * Picks installed font families whose advance widths match the layout's families. It builds fonts
 * whose pixel size is expressed in twips, so layout boxes measured in twips fit their text.
 */
#include "Fonts.h"

#include <QHash>
#include <cmath>

namespace report {

QString installedFamily(const QString& layoutFamily) {
    // Liberation fonts share the advance widths of the families they replace; the two display
    // faces without a metric twin fall back to the bold sans.
    static const QHash<QString, QString> map = {
        {QStringLiteral("arial"), QStringLiteral("Liberation Sans")},
        {QStringLiteral("arial narrow"), QStringLiteral("Liberation Sans Narrow")},
        {QStringLiteral("arial black"), QStringLiteral("Liberation Sans")},
        {QStringLiteral("arial rounded mt bold"), QStringLiteral("Liberation Sans")},
        {QStringLiteral("times new roman"), QStringLiteral("Liberation Serif")},
        {QStringLiteral("courier new"), QStringLiteral("Liberation Mono")},
    };
    // Lookup is on the trimmed, lower-cased name, and any unlisted family falls back to Liberation
    // Sans.
    return map.value(layoutFamily.trimmed().toLower(), QStringLiteral("Liberation Sans"));
}

QFont twipsFont(const FontSpec& spec) {
    QFont f(installedFamily(spec.family));
    // 8.5 pt gives 170 pixels, that is 170 twips; the minimum of 1 keeps a zero size valid.
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(spec.size * 20))));
    const QString fam = spec.family.toLower();
    // The two display faces mapped to plain sans get Black weight whatever the bold flag says, to
    // keep their heaviness.
    const bool heavy =
        fam == QLatin1String("arial black") || fam == QLatin1String("arial rounded mt bold");
    f.setWeight(heavy ? QFont::Black : spec.bold ? QFont::Bold : QFont::Normal);
    f.setItalic(spec.italic);
    f.setUnderline(spec.underline);
    f.setStyleStrategy(QFont::PreferMatch);
    // Hinting and kerning are turned off so glyph advances follow the font metrics alone, matching
    // the widths the boxes were designed around.
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setKerning(false);
    return f;
}

}  // namespace report
