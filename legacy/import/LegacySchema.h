#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include "db/Dialect.h"

/// The tables and columns of each version (0 to 4) of the older program's database, as its
/// numbered upgrade steps left them: what an export is recognised by, and the shape its rows
/// are loaded into before this program's own upgrade brings them to the current schema.
namespace LegacySchema {

struct OldColumn {
    const char* name;
    Dialect::Type type;
    int length = 0;
    int since = 0;            // first version that has it
    int until = 99;           // first version that no longer has it
    bool narrowText = false;  // an earlier, shorter text type the upgrade widens
    bool optional = false;    // added by the step that runs at every upgrade: may be missing
};

struct OldTable {
    const char* name;
    int since;
    int until;
    QList<OldColumn> columns;
    const char* key = nullptr;  // primary key column once keys exist
};

/// The tables the older program did not create itself (it expected them in the database).
const QList<OldTable>& oldTables();
bool has(const OldColumn& column, int version);
/// The column's SQL type as that version had it.
QString columnType(const Dialect& dialect, const OldColumn& column);

/// One table in the shape a version had, for loading: every column may be NULL and there are
/// no keys, so that rows the current schema would refuse can be found and reported first.
struct LoadColumn {
    QString name;
    Dialect::Type type;
    int length = 0;
    bool narrowText = false;
    bool required = true;  // an export of the version without it is refused
};

struct VersionTable {
    QString name;
    QList<LoadColumn> columns;
    bool required = false;  // the version cannot be moved without it
};

/// The tables of `version` (0 to 4), old and program-made alike; tables made by the step that
/// runs at every upgrade (`LabTestRate`) are listed for every version and required from 4.
QList<VersionTable> tablesOf(int version);
QString createLoadTableSql(const Dialect& dialect, const VersionTable& table);

/// The version whose tables and columns `present` (table -> column names, any case) has:
/// the highest version whose own additions are there.
int detectVersion(const QMap<QString, QStringList>& present);

}  // namespace LegacySchema
