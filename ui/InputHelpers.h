#pragma once

// Keyboard and clipboard helpers shared by the windows.

#include <QString>
#include <QVariantList>
#include <optional>

#include "core/NumberText.h"

class Database;
class QLineEdit;
class QComboBox;
class QLineEdit;
class QListWidget;
class QWidget;

/// Digits, Backspace and Enter pass; any other key code becomes 0.
int DigitKeyFilter(int keyCode);
/// As DigitKeyFilter, and the full stop.
int DecimalKeyFilter(int keyCode);

/// Enter in `box` moves the focus on, as in every entry window.
void installEnterMovesFocus(QWidget* box);
/// Enter on a focused push button presses it, in every window of `app`. Returns the filter
/// (owned by `app`; deleting it ends the behaviour).
QObject* installEnterPressesButtons(QObject* app);
/// The whole text of `box` is selected whenever it takes the focus (by key or by click), so a
/// number typed replaces the one shown.
void selectAllOnFocus(QLineEdit* box);
/// Lets only the keys DigitKeyFilter (or DecimalKeyFilter) passes reach `box`.
void installDigitFilter(QWidget* box);
/// The box takes no more characters than the column it is saved into holds.
void limitToColumn(QLineEdit* box, const QString& table, const QString& column);
void installDecimalFilter(QWidget* box);
/// Character keys do nothing in `box` (a list whose entry may only be picked); Enter, Tab and the
/// arrows still work.
void refuseTyping(QWidget* box);

/// The whole number in `box` (numbers::wholeNumber). When it holds none, says "Enter a number
/// from 0 to `max` please." under `title`, selects the box and gives nothing.
std::optional<long long> wholeNumberIn(QLineEdit* box, const QString& title,
                                       long long max = numbers::MaxIdentifier);
/// As wholeNumberIn, for a price or amount (numbers::amount).
std::optional<double> amountIn(QLineEdit* box, const QString& title,
                               double max = numbers::MaxAmount);
/// The message both give, for number cells of a grid.
QString numberRangeMessage(double max);

/// Fills a list or combo box from `sql`: the first column, or with `twoColumns` the first
/// column, six blanks and the second; the first item is selected. Errors reach the caller.
void FillList(Database& db, const QString& sql, QComboBox* box, bool twoColumns,
              const QVariantList& values = {});
void FillList(Database& db, const QString& sql, QListWidget* box, bool twoColumns,
              const QVariantList& values = {});
/// The leading number of a two-column item ("12      NAME" -> 12); 0 when there is none.
long long leadingNumber(const QString& item);

/// Replaces `findText` by `replaceText` in the name of every file of `folder`, after deleting an
/// existing `replaceText`.jpg. Throws std::runtime_error when a file cannot be renamed.
void RenameFilesInFolder(const QString& folder, const QString& findText,
                         const QString& replaceText);
