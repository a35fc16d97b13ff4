#pragma once

// Readable pictures of a database for comparing two of them in a test.

#include <QString>

class Database;

/// Tables with their columns (name, type, NOT NULL), primary and foreign keys with their
/// cascades, our indexes, and views with their columns; one line each, sorted, so that two
/// databases compare equal when their shapes do. Column order is left out: `columnOrder` has it.
QString schemaSnapshot(Database& db);

/// The columns of `table` in their physical order.
QString columnOrder(Database& db, const QString& table);

/// Every row of every table, columns by name, rows sorted.
QString dataSnapshot(Database& db);
