/*
 * Trims the typed text and checks it against a pattern before converting it, so signs, inner
 * blanks or letters never reach Qt's converters. Values above the caller's cap are then refused.
 */
#include "NumberText.h"

#include <QRegularExpression>

namespace numbers {

std::optional<long long> wholeNumber(const QString& text, long long max) {
    static const QRegularExpression digits(QStringLiteral("^\\d+$"));
    const QString t = text.trimmed();
    if (!digits.match(t).hasMatch()) return std::nullopt;
    bool ok = false;
    const qulonglong v = t.toULongLong(&ok);
    // For example, "2147483648" passes the pattern and converts, but it lies above MaxIdentifier,
    // so nothing is returned.
    if (!ok || v > static_cast<qulonglong>(max)) return std::nullopt;
    return static_cast<long long>(v);
}

std::optional<double> amount(const QString& text, double max) {
    static const QRegularExpression decimal(QStringLiteral("^(\\d+\\.?\\d*|\\.\\d+)$"));
    const QString t = text.trimmed();
    if (!decimal.match(t).hasMatch()) return std::nullopt;
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || v > max) return std::nullopt;
    return v;
}

}  // namespace numbers
