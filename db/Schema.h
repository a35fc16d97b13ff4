#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "Dialect.h"

class Database;

/// The current schema: tables with their keys and cascades, views, indexes and the rows a new
/// database starts with.
namespace Schema {

/// Highest numbered upgrade step whose mark a current database carries (settings row 9).
inline constexpr int kCurrentVersion = 4;

struct Column {
    QString name;
    Dialect::Type type;
    int length = 0;  // text only; 0 is unlimited
    bool notNull = false;
};

struct ForeignKey {
    QString name;
    QString column;
    QString refTable;
    QString refColumn;
};

struct Table {
    QString name;
    QList<Column> columns;
    QStringList primaryKey;
    QList<ForeignKey> foreignKeys;
};

/// Every table of a current database, in creation order (referenced tables first).
const QList<Table>& tables();
const Table* findTable(const QString& name);
/// Views in the order they are re-created; `QTestGroup` last.
const QStringList& viewNames();
/// Index statements ("CREATE INDEX IF NOT EXISTS ...") behind the lists and timers.
QStringList indexStatements();

QString createTableSql(const Dialect& dialect, const Table& table, const QString& asName = {});
QString viewSql(const Dialect& dialect, const QString& view);

/// True when the database holds no table of ours (a new file or an empty server database).
bool isEmpty(Database& db);
/// Gives an empty database the full current schema, settings rows and departments, in one
/// transaction; does nothing to a database that already has tables.
void ensure(Database& db);
/// Creates the full schema; the database must be empty.
void create(Database& db);
/// Drops and re-creates every view; a view that fails is skipped. Returns the views that failed.
QStringList recreateViews(Database& db);
/// Whether every view exists as the program defines it now (read only).
bool viewsCurrent(Database& db);
/// Whether every index of indexStatements() exists (read only).
bool indexesExist(Database& db);
/// The index behind the patient window's searches by part of a name, address or contact.
/// SQLite: the FTS5 table `PatientSearch` of trigrams, kept by triggers on `Patient` (filled
/// when made). PostgreSQL: trigram GIN indexes (pg_trgm; without the extension none is made and
/// the search reads the table), and GIN indexes on `search_grams(column::text)`, the one- and
/// two-character pieces of the lower-cased text, for the shorter searches. Creates what is
/// missing.
void ensureSearchIndex(Database& db);
/// Whether ensureSearchIndex would change nothing (read only).
bool searchIndexCurrent(Database& db);
/// The patient columns ("Name", "Address", "Contact") that have an index on `search_grams`
/// (PostgreSQL; none on SQLite).
QStringList gramIndexedColumns(Database& db);
/// Makes sure the PostgreSQL extensions the schema needs exist (no-op on SQLite).
void ensureExtensions(Database& db);

/// The triggers that refuse UPDATE and DELETE of history rows (AuditTrail); a delete passes only
/// for an invoice listed in AuditPurge. Creates what is missing.
void ensureAuditGuards(Database& db);
/// Whether every trigger of ensureAuditGuards exists (read only).
bool auditGuardsExist(Database& db);

/// Spelling of a column name as the schema writes it ("invno" -> "InvNo").
QString canonicalColumnName(const QString& name);

}  // namespace Schema
