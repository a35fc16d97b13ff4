#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <optional>

/// Reference ranges of a parameter by sex and age, and the flag a numeric result gets against
/// them. Widget-free and database-free: the stores feed it rows read from `TRefRange`.
namespace Ranges {

/// The sex a range row is for; Any fits every patient.
enum class Sex { Any, Male, Female };

/// One reference range row. Limits may be missing (one-sided ranges); ages are in `ageUnit`
/// ('d', 'm' or 'y') and a missing age limit is open on that side.
struct RangeRow {
    long long rid = 0;
    QString code;
    long long hsno = 0;
    long long dsno = 0;
    Sex sex = Sex::Any;
    std::optional<double> ageFrom;
    std::optional<double> ageTo;
    QChar ageUnit = QLatin1Char('y');
    std::optional<double> low;
    std::optional<double> high;
    std::optional<double> criticalLow;
    std::optional<double> criticalHigh;
    std::optional<double> plausibleLow;
    std::optional<double> plausibleHigh;
    QString rangeText;
    QString source;

    bool hasAgeLimit() const { return ageFrom.has_value() || ageTo.has_value(); }
    /// The printed range: `rangeText`, or one made from the normal limits ("3.5 - 5.1",
    /// "< 200", "> 40").
    QString printedText() const;
};

/// Age text as typed at reception, read into days. A bare number is years; otherwise numbers
/// each followed by a unit, added up: y/yr/year(s), m/mo/month(s), w/wk/week(s), d/day(s), in
/// any case, with or without blanks ("25", "25 Y", "6 months", "10 d", "2 W", "1y 6m"). A year
/// counts 365.25 days and a month 30.4375; the sum is rounded down. Anything else is unreadable
/// (nullopt).
std::optional<int> ageInDays(const QString& text);

/// The age in days on `visit` of a patient whose age was typed as `ageText` on `registered`;
/// nullopt when the text is unreadable. A visit before the registration date (or an unknown
/// date) takes the age as typed.
std::optional<int> ageOnVisit(const QString& ageText, const QDate& registered, const QDate& visit);

/// "Male" / "Female" (or "M" / "F") as the patient register stores them; anything else is Any.
Sex sexOf(const QString& gender);

/// Days of an age limit given in `unit`, rounded down as ageInDays rounds.
double limitInDays(double value, QChar unit);

/// The row that fits a patient: sex and age limits both given beat an age limit alone, which
/// beats a sex alone, which beats a row for anyone. Age limits include `ageFrom` and exclude
/// `ageTo` (a child is "6 months" until the day it turns 7 months old). An unknown age
/// (`ageDays` nullopt) fits only rows without an age limit. Among rows equally specific the
/// narrowest age band wins, then the lowest `rid`. nullptr when none fits.
const RangeRow* choose(const QList<RangeRow>& rows, Sex sex, std::optional<int> ageDays);

/// A result's number: the whole text is one decimal number with a point ("5.9", "-1", " 12 ");
/// nullopt for anything else ("<0.1", "Positive", "5,9").
std::optional<double> numericResult(const QString& result);

/// The flag of a value against a row. A value equal to a limit is inside it: only a value
/// strictly below `low` is "L" and strictly above `high` is "H"; the same for the critical
/// limits ("LL", "HH"), which win over L and H. Empty when the value is normal or the limit
/// on that side is missing.
QString flagFor(double value, const RangeRow& row);
/// Whether a value lies outside the plausible limits (equal to a limit is plausible).
bool implausible(double value, const RangeRow& row);
/// Critical flags are printed and shown in red.
inline bool isCritical(const QString& flag) {
    return flag == QLatin1String("LL") || flag == QLatin1String("HH");
}

/// Why a row cannot be stored beside `others` (the parameter's other rows), in the catalogue's
/// own words; empty when it can. Checks low above high for each pair of limits, an age band
/// that ends before it starts, and an overlap with another row of the same sex whose age band
/// meets this one's.
QString rowProblem(const RangeRow& row, const QList<RangeRow>& others);

/// Who a row is for and its printed range: "male, age 0 to 18 years (3.5 - 5.1)".
QString describe(const RangeRow& row);

/// Text of a sex for messages and the CSV: "M", "F" or "".
QString sexCode(Sex sex);
std::optional<Sex> sexFromCode(const QString& code);

}  // namespace Ranges
