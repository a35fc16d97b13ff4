/*
 * Escapes backslash, percent and underscore with a backslash and wraps the result in percent
 * signs: "5_a" becomes "%5\_a%".
 */
#include "RegisterSearch.h"

QString containsPattern(const QString& text) {
    QString escaped;
    escaped.reserve(text.size() + 2);
    for (const QChar ch : text) {
        if (ch == QLatin1Char('\\') || ch == QLatin1Char('%') || ch == QLatin1Char('_'))
            escaped += QLatin1Char('\\');
        escaped += ch;
    }
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}
