#pragma once

// Small data-access operations shared by every window. Conditions carry `?` placeholders whose
// values come in `values`, so a quote in a name is ordinary data.

#include <QList>
#include <QPair>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantList>

class Database;

/// First column of the first row of "select Field from Table where Condition"; any failure or
/// no row gives an invalid value (reads as 0 or "").
QVariant LookupValue(Database& db, const QString& table, const QString& field,
                     const QString& condition, const QVariantList& values = {});
/// Rows matching the condition; errors reach the caller as DbError.
long long CountRecords(Database& db, const QString& table, const QString& condition,
                       const QVariantList& values = {});
/// An open forward-only result for the caller to walk.
QSqlQuery OpenRecordset(Database& db, const QString& sql, const QVariantList& values = {});
/// Sum of the first column rounded to a whole number, as text ("0" for no row or NULL).
QString SumFirstColumn(Database& db, const QString& sql, const QVariantList& values = {});
/// Highest value of Field plus one, 1 when no row has a number (read from the column's index
/// when it has one). Errors reach the caller as DbError: a number is never guessed.
long long NextNumber(Database& db, const QString& table, const QString& field);
/// Highest value of Field among the rows matching Condition plus one, 1 when none match.
long long NextNumberWhere(Database& db, const QString& table, const QString& field,
                          const QString& condition, const QVariantList& values = {});
/// Inside a write transaction: makes other workstations that number or check rows of `table`
/// wait for this one (PostgreSQL's table lock; SQLite's write transaction already does it).
void LockTable(Database& db, const QString& table);

/// LIKE pattern for text typed by a user, matching it anywhere in the column; '%', '_' and '\'
/// are plain characters. Every such LIKE is written `LIKE ? ESCAPE '\'`.
QString ContainsPattern(const QString& text);
/// Like ContainsPattern, but matching at the start of the column only.
QString StartsWithPattern(const QString& text);
/// A FROM item named `Lab`: the invoices meeting `condition` (on `Lab`'s own columns, a date
/// range among them), sorted by `order` before anything is joined. PostgreSQL then reads them by
/// the date index; in a cursor, whose plan aims at a quick first row, it otherwise walked every
/// invoice in number order from the first and filtered by date. SQLite plans both alike.
QString LabRowsWhere(const QString& condition, const QString& order);

/// The next free patient number, taken under the Patient table's write lock inside the caller's
/// open transaction. Every path that adds a patient checks and picks its number after this lock,
/// so two windows or workstations never choose the same one.
long long TakeNextPatientNumber(Database& db);

/// Characters `column` of `table` may hold; 0 when unlimited or unknown.
int ColumnLength(const QString& table, const QString& column);
/// Refuses text longer than its column holds (PostgreSQL does not enforce the lengths): throws
/// DbError naming the column. `fields` pairs each column with the text meant for it.
void RequireTextFits(const QString& table, const QList<QPair<QString, QString>>& fields);
