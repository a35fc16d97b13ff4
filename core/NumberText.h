#pragma once

// Reading what is typed into a number box. A text that is not a number, or a number too large
// for what the box stands for, is refused rather than read as 0 or cut to fit.

#include <QString>
#include <optional>

namespace numbers {

/// Largest number a box for a patient, doctor, invoice or order number takes: what a 32-bit
/// whole number holds, as the numbers of older databases do.
inline constexpr long long MaxIdentifier = 2147483647;
/// Largest price, amount or discount a box takes; totals of a bill stay far below where
/// whole-number columns wrap.
inline constexpr double MaxAmount = 999999999;

/// Digits only, blanks around them ignored; nothing when the text is empty, holds anything else
/// or is above `max`.
std::optional<long long> wholeNumber(const QString& text, long long max = MaxIdentifier);
/// Digits with at most one decimal point ("12", "12.5", ".5"), blanks around them ignored;
/// nothing when the text is empty, holds anything else or is above `max`.
std::optional<double> amount(const QString& text, double max = MaxAmount);

}  // namespace numbers
