#pragma once

// Small data-access operations shared by every window. Conditions carry `?` placeholders whose
// values come in `values`, so a quote in a name is ordinary data.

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
