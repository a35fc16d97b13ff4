#pragma once

// Keyboard and clipboard helpers shared by the windows.

#include <QString>
#include <QVariantList>

class Database;
class QLineEdit;
class QComboBox;
class QListWidget;
class QWidget;

/// Digits, Backspace and Enter pass; any other key code becomes 0.
int DigitKeyFilter(int keyCode);
/// As DigitKeyFilter, and the full stop.
int DecimalKeyFilter(int keyCode);

/// Enter in `box` moves the focus on, as in every entry window.
void installEnterMovesFocus(QWidget* box);
/// Lets only the keys DigitKeyFilter (or DecimalKeyFilter) passes reach `box`.
void installDigitFilter(QWidget* box);
/// The box takes no more characters than the column it is saved into holds.
void limitToColumn(QLineEdit* box, const QString& table, const QString& column);
void installDecimalFilter(QWidget* box);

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
