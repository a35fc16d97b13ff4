/*
 * Pure functions over RangeRow values: typed ages become whole days, a row's age limits become a
 * half-open day band, and choose() picks the most specific row whose band holds the patient, after
 * which flagFor() and implausible() compare a numeric result with it. rowProblem() uses the same
 * bands when a row is stored, so two rows of one sex and the same kind never share a day. Numbers
 * are printed in the C locale, keeping a decimal point whatever the system language.
 */
#include "ReferenceRanges.h"

#include <QLocale>
#include <QRegularExpression>
#include <cmath>
#include <limits>

namespace Ranges {

namespace {

// Shortest text that reads back as the same double: 3.5 prints "3.5" and 200.0 prints "200".
QString number(double v) {
    return QLocale::c().toString(v, 'g', QLocale::FloatingPointShortest);
}

// Only the first letter decides; any letter other than d, w or m, 'y' included, counts as a year
// of 365.25 days, and a month is a twelfth of that.
double unitDays(QChar unit) {
    switch (unit.toLower().unicode()) {
        case 'd':
            return 1.0;
        case 'w':
            return 7.0;
        case 'm':
            return 30.4375;
        default:
            return 365.25;
    }
}

// The day interval [from, to) covered by a row's age limits.
struct Band {
    double from;
    double to;
};

// A missing lower limit starts at day 0 and a missing upper one never ends, so a row without age
// limits spans every age with infinite width.
Band bandOf(const RangeRow& row) {
    return {
        row.ageFrom ? limitInDays(*row.ageFrom, row.ageUnit) : 0.0,
        row.ageTo ? limitInDays(*row.ageTo, row.ageUnit) : std::numeric_limits<double>::infinity()};
}

// Rank used by choose(): 3 for sex and age, 2 for age alone, 1 for sex alone, 0 for neither.
int specificity(const RangeRow& row) {
    const bool sexGiven = row.sex != Sex::Any;
    if (sexGiven && row.hasAgeLimit()) return 3;
    if (row.hasAgeLimit()) return 2;
    return sexGiven ? 1 : 0;
}

}  // namespace

// A missing lower age prints as 0 and a missing upper one as "any"; the printed range follows in
// brackets only when there is one.
QString describe(const RangeRow& row) {
    QString who = row.sex == Sex::Male     ? QStringLiteral("male")
                  : row.sex == Sex::Female ? QStringLiteral("female")
                                           : QStringLiteral("anyone");
    if (row.hasAgeLimit()) {
        const QString unit = row.ageUnit == QLatin1Char('d')   ? QStringLiteral("days")
                             : row.ageUnit == QLatin1Char('m') ? QStringLiteral("months")
                                                               : QStringLiteral("years");
        who += QStringLiteral(", age %1 to %2 %3")
                   .arg(row.ageFrom ? number(*row.ageFrom) : QStringLiteral("0"),
                        row.ageTo ? number(*row.ageTo) : QStringLiteral("any"), unit);
    }
    const QString text = row.printedText();
    return text.isEmpty() ? who : who + QStringLiteral(" (") + text + QLatin1Char(')');
}

// Only the normal limits build the text; critical and plausible limits are never printed.
QString RangeRow::printedText() const {
    if (!rangeText.trimmed().isEmpty()) return rangeText.trimmed();
    if (low && high) return number(*low) + QStringLiteral(" - ") + number(*high);
    if (high) return QStringLiteral("< ") + number(*high);
    if (low) return QStringLiteral("> ") + number(*low);
    return {};
}

std::optional<int> ageInDays(const QString& text) {
    const QString t = text.trimmed().toLower();
    if (t.isEmpty()) return std::nullopt;
    // A bare number is years: "25" gives floor(25 × 365.25) = 9131 days.
    static const QRegularExpression bare(QStringLiteral("^\\d+(\\.\\d+)?$"));
    if (bare.match(t).hasMatch()) return static_cast<int>(std::floor(t.toDouble() * 365.25));
    // \G anchors each part where the last ended, so parts may be separated only by blanks; \b
    // refuses a unit run into more letters, and longer spellings are tried before the single
    // letter.
    static const QRegularExpression part(QStringLiteral(
        "\\G\\s*(\\d+(?:\\.\\d+)?)\\s*(years?|yrs?|y|months?|mos?|m|weeks?|wks?|w|days?|d)\\b"));
    double days = 0;
    qsizetype at = 0;
    auto it = part.globalMatch(t);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        days += m.captured(1).toDouble() * unitDays(m.captured(2).at(0));
        at = m.capturedEnd();
    }
    // No part read, or text left after the last part (as in "6 months old"), makes the age
    // unreadable.
    if (at == 0 || !t.mid(at).trimmed().isEmpty()) return std::nullopt;
    return static_cast<int>(std::floor(days));
}

std::optional<int> ageOnVisit(const QString& ageText, const QDate& registered, const QDate& visit) {
    const std::optional<int> typed = ageInDays(ageText);
    if (!typed) return std::nullopt;
    // Without two valid dates, or with a visit before registration, no time is added.
    if (!registered.isValid() || !visit.isValid() || visit < registered) return typed;
    // Otherwise the days since registration are added: "10 d" typed 30 days before the visit gives
    // 40.
    return *typed + static_cast<int>(registered.daysTo(visit));
}

Sex sexOf(const QString& gender) {
    const QString g = gender.trimmed().toLower();
    if (g == QLatin1String("male") || g == QLatin1String("m")) return Sex::Male;
    if (g == QLatin1String("female") || g == QLatin1String("f")) return Sex::Female;
    return Sex::Any;
}

// Worked through: "6 months" gives floor(6 × 30.4375) = floor(182.625) = 182, the same count
// ageInDays gives for that typed text.
double limitInDays(double value, QChar unit) {
    // Rounded down as typed ages are, so "6 months" typed falls in a band from 6 months.
    return std::floor(value * unitDays(unit));
}

// Example: a male of 3650 days against a row for anyone and a row for males aged 0 to 18 years
// gets the latter, rank 3 over 0, since its band [0, 6574) holds him.
const RangeRow* choose(const QList<RangeRow>& rows, Sex sex, std::optional<int> ageDays) {
    const RangeRow* best = nullptr;
    double bestWidth = 0;
    for (const RangeRow& row : rows) {
        // A row for one sex is skipped for the other sex and for a patient of sex Any; a row for
        // Any fits everyone.
        if (row.sex != Sex::Any && row.sex != sex) continue;
        const Band band = bandOf(row);
        // A patient exactly band.to days old belongs to the next band, and an unknown age skips
        // every row with an age limit.
        if (row.hasAgeLimit() && (!ageDays || *ageDays < band.from || *ageDays >= band.to))
            continue;
        const double width = band.to - band.from;
        // The first fitting row is taken unranked. After it, a lower rank never replaces best; at
        // equal rank a wider band does not either, and at equal width the higher rid loses. Rows
        // without age limits are all infinitely wide, so among them the lowest rid wins.
        if (best) {
            const int a = specificity(row);
            const int b = specificity(*best);
            if (a < b) continue;
            if (a == b && (width > bestWidth || (width == bestWidth && row.rid > best->rid)))
                continue;
        }
        best = &row;
        bestWidth = width;
    }
    return best;
}

std::optional<double> numericResult(const QString& result) {
    // Accepts only an optional sign, digits and at most one point: exponents, commas, thousands
    // separators and comparison signs are refused.
    static const QRegularExpression plain(QStringLiteral("^[-+]?(\\d+(\\.\\d*)?|\\.\\d+)$"));
    const QString t = result.trimmed();
    if (!plain.match(t).hasMatch()) return std::nullopt;
    bool ok = false;
    const double v = QLocale::c().toDouble(t, &ok);
    // A value that does not convert, or converts to infinity, is treated as text.
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

QString flagFor(double value, const RangeRow& row) {
    // Critical limits are tested first, so 2.0 against low 3.5 and critical low 2.5 is LL, not L.
    if (row.criticalLow && value < *row.criticalLow) return QStringLiteral("LL");
    if (row.criticalHigh && value > *row.criticalHigh) return QStringLiteral("HH");
    if (row.low && value < *row.low) return QStringLiteral("L");
    if (row.high && value > *row.high) return QStringLiteral("H");
    return {};
}

bool implausible(double value, const RangeRow& row) {
    return (row.plausibleLow && value < *row.plausibleLow) ||
           (row.plausibleHigh && value > *row.plausibleHigh);
}

QString rowProblem(const RangeRow& row, const QList<RangeRow>& others) {
    const struct {
        const std::optional<double>& low;
        const std::optional<double>& high;
        const char* what;
    } pairs[] = {{row.low, row.high, "normal"},
                 {row.criticalLow, row.criticalHigh, "critical"},
                 {row.plausibleLow, row.plausibleHigh, "plausible"}};
    // The first pair with low above high is reported; equal limits pass.
    for (const auto& p : pairs)
        if (p.low && p.high && *p.low > *p.high)
            return QStringLiteral("The low %1 limit is above the high one.")
                .arg(QLatin1String(p.what));
    // Equal ages are refused too, since the half-open band would then hold no day.
    if (row.ageFrom && row.ageTo && *row.ageFrom >= *row.ageTo)
        return QStringLiteral("The age range ends before it starts.");
    if (row.sex == Sex::Any && !row.hasAgeLimit() && !row.low && !row.high && !row.criticalLow &&
        !row.criticalHigh && !row.plausibleLow && !row.plausibleHigh)
        return QStringLiteral(
            "A range for anyone at any age needs a limit; its text alone "
            "belongs in the parameter's Range.");
    const Band band = bandOf(row);
    for (const RangeRow& other : others) {
        // When a stored row is edited its own copy is skipped; a new row (rid 0) is compared with
        // every other row.
        if (other.rid == row.rid && row.rid != 0) continue;
        // Only rows of the same sex and the same kind (both with or both without age limits) are
        // compared; a row for anyone may overlap one for males, and choose() settles that by rank.
        if (other.sex != row.sex || other.hasAgeLimit() != row.hasAgeLimit()) continue;
        const Band b = bandOf(other);
        // Half-open bands meet when each starts before the other ends: 0–18 and 18–65 years give
        // [0, 6574) and [6574, 23741), which do not meet. Two same-sex rows without age limits
        // both span [0, ∞) and always meet.
        if (band.from < b.to && b.from < band.to)
            return QStringLiteral("This range overlaps the range for %1.").arg(describe(other));
    }
    return {};
}

// The reverse of sexFromCode: Any is written as an empty code.
QString sexCode(Sex sex) {
    return sex == Sex::Male ? QStringLiteral("M")
                            : (sex == Sex::Female ? QStringLiteral("F") : QString());
}

// A blank code is Any; any code other than M or F is nullopt, which readRow turns into Any.
std::optional<Sex> sexFromCode(const QString& code) {
    const QString c = code.trimmed().toUpper();
    if (c.isEmpty()) return Sex::Any;
    if (c == QLatin1String("M")) return Sex::Male;
    if (c == QLatin1String("F")) return Sex::Female;
    return std::nullopt;
}

}  // namespace Ranges
