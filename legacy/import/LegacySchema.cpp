/*
 * Describes every version of the older program's database as a static list of tables whose columns
 * carry the versions they exist in. tablesOf turns that list into the load shape for one version,
 * then appends the program-made tables that version has, taking their columns from the current
 * Schema. createLoadTableSql writes such a shape as a CREATE TABLE with untyped-constraint-free,
 * nullable columns. detectVersion runs the other way and reads a version from the table and column
 * names an export actually holds.
 */
#include "LegacySchema.h"

#include "db/Schema.h"

namespace LegacySchema {

namespace {

using T = Dialect::Type;

// Tables the older program created itself, the version that created them, and whether an
// export of a later version must hold them. LabTestRate comes from the step that runs at every
// upgrade, so any version may have it.
struct ProgramTable {
    // Version that first created the table; versions below it never list it.
    const char* name;
    int since;
    // From this version on an export must hold the table; 99 lies beyond version 4, so tables
    // given 99 are listed but never required.
    int requiredFrom;
};
// For example TestSpecimen appears from version 3 and is required there, while LabTestRate has
// since 0, so every version lists it, and only version 4 requires it.
const ProgramTable kProgramTables[] = {
    {"DefaultPrinter", 2, 99}, {"TestSpecimen", 3, 3}, {"TestRepHeading", 4, 4},
    {"TestRepMn", 4, 99},      {"TestRepDet", 4, 99},  {"LabTestRate", 0, 4},
};

// Working rows of a workstation: nothing a lab misses when they are absent.
bool isStaging(const QString& table) {
    // Compared without case because exports may spell names either way; tablesOf marks only this
    // table as not required among the old tables.
    return table.compare(QLatin1String("TempLabTest"), Qt::CaseInsensitive) == 0;
}

// A linear, case-insensitive scan, because QMap lookups compare keys exactly and the export may
// write "LAB" or "lab" for Lab.
bool hasTable(const QMap<QString, QStringList>& present, const char* table) {
    for (auto it = present.begin(); it != present.end(); ++it)
        if (it.key().compare(QLatin1String(table), Qt::CaseInsensitive) == 0) return true;
    return false;
}

// Searches only the first table whose name matches; an absent table yields false, so a missing
// table never counts as having the column.
bool hasColumn(const QMap<QString, QStringList>& present, const char* table, const char* column) {
    for (auto it = present.begin(); it != present.end(); ++it)
        if (it.key().compare(QLatin1String(table), Qt::CaseInsensitive) == 0)
            return it.value().contains(QLatin1String(column), Qt::CaseInsensitive);
    return false;
}

}  // namespace

// Entries follow OldColumn's field order (name, type, length, since, until, narrowText, optional):
// TDes "Range" {Text, 0, 1, 99, true} exists from version 1 as narrow text, and TMain "MSNO" {Int,
// 0, 4, 99, false, true} exists from version 4 but may be missing. TRange has until 1, so only
// version 0 holds it.
const QList<OldTable>& oldTables() {
    static const QList<OldTable> tables = {
        {"TMain",
         0,
         99,
         {{"SNO", T::Int},
          {"CODE", T::Text, 50},
          {"NAME", T::Text, 100},
          {"Price", T::Dec},
          {"POP", T::Text, 1},
          {"MrktPr", T::Real, 0, 3},
          {"HID", T::Int, 0, 4},
          {"MSNO", T::Int, 0, 4, 99, false, true}},
         "CODE"},
        {"THeading",
         0,
         99,
         {{"CODE", T::Text, 50}, {"HSNO", T::Int}, {"HEADING", T::Text, 100}, {"HPNo", T::Int}}},
        {"TDes",
         0,
         99,
         {{"CODE", T::Text, 50},
          {"HSNO", T::Int},
          {"DSNO", T::Int},
          {"DES", T::Text, 100},
          {"UNIT", T::Text, 50},
          {"RESULT", T::Text},
          {"DPNO", T::Int},
          {"Range", T::Text, 0, 1, 99, true}}},
        {"TRange",
         0,
         1,
         {{"Code", T::Text, 50},
          {"HSNO", T::Int},
          {"DSNo", T::Int},
          {"RNO", T::Int},
          {"Range", T::Text, 100}}},
        {"Patient",
         0,
         99,
         {{"PID", T::Int},
          {"Name", T::Text, 100},
          {"RefTag", T::Text, 50},
          {"RefName", T::Text, 100},
          {"Gender", T::Text, 10},
          {"Age", T::Text, 20},
          {"Contact", T::Text, 50},
          {"Address", T::Text, 200},
          {"RDate", T::Date}},
         "PID"},
        {"Doctor",
         0,
         99,
         {{"DID", T::Int},
          {"DName", T::Text, 100},
          {"Address", T::Text, 200},
          {"Contact", T::Text, 50},
          {"ACode", T::Text, 20}},
         "DID"},
        {"Lab",
         0,
         99,
         {{"InvNo", T::Int},
          {"PID", T::Int},
          {"Did", T::Int},
          {"Specimen", T::Text, 50, 0, 3},
          {"Dat", T::Date},
          {"DelDat", T::DateTime},
          {"BillT", T::Dec},
          {"Disc", T::Dec},
          {"Rec", T::Dec},
          {"Bal", T::Dec},
          {"Operator", T::Text, 50},
          {"EDT", T::Bit},
          {"Result", T::Bit, 0, 2},
          {"Token", T::Int, 0, 2},
          {"CNCL", T::Bit, 0, 2},
          {"EdtLock", T::Bit, 0, 2},
          {"Note", T::Text, 200, 2}},
         "InvNo"},
        {"LabTest",
         0,
         99,
         {{"Invno", T::Int},
          {"TSNO", T::Int},
          {"Code", T::Text, 50},
          {"HSNO", T::Int},
          {"DSNO", T::Int},
          {"Result", T::Text}}},
        {"TempLabTest",
         0,
         99,
         {{"Invno", T::Int},
          {"TSNO", T::Int},
          {"Code", T::Text, 50},
          {"HSNO", T::Int},
          {"DSNO", T::Int},
          {"Result", T::Text},
          {"CompN", T::Text, 50},
          {"Specimen", T::Text, 20, 3},
          {"Rate", T::Real, 0, 3},
          {"Disc", T::Int, 0, 4, 99, false, true},
          {"NetRate", T::Int, 0, 4, 99, false, true}}},
        {"usr",
         0,
         99,
         {{"USRID", T::Int},
          {"Name", T::Text, 50},
          {"Address", T::Text, 200},
          {"PhNo", T::Text, 50},
          {"PW", T::Text, 200}},
         "USRID"},
        {"UsrRight",
         0,
         99,
         {{"UsrID", T::Int},
          {"Sect", T::Int},
          {"Viw", T::Bit},
          {"Sav", T::Bit},
          {"Edt", T::Bit},
          {"Dlt", T::Bit},
          {"Rpt", T::Bit}}},
        {"Info",
         0,
         99,
         {{"NBR", T::Int},
          {"SNO", T::Int},
          {"Valu1", T::Text},
          {"Valu2", T::Text},
          {"Description", T::Text, 100},
          {"Picture", T::Blob},
          {"FileLength", T::Int}}},
    };
    return tables;
}

// A half-open window [since, until): Lab.Result with since 2 is in versions 2, 3 and 4 but not 1.
bool has(const OldColumn& c, int version) {
    return version >= c.since && version < c.until;
}

QString columnType(const Dialect& d, const OldColumn& c) {
    // Narrow text ignores the declared length and is always VARCHAR(255), with NOCASE collation on
    // every dialect but Postgres.
    if (!c.narrowText) return d.columnType(c.type, c.length);
    return d.kind() == Dialect::Kind::Postgres ? QStringLiteral("VARCHAR(255)")
                                               : QStringLiteral("VARCHAR(255) COLLATE NOCASE");
}

QList<VersionTable> tablesOf(int version) {
    QList<VersionTable> out;
    for (const OldTable& t : oldTables()) {
        // The same half-open window as has(), applied to whole tables: TRange (0 to 1) is listed
        // only for version 0.
        if (version < t.since || version >= t.until) continue;
        // Every old table is required except the staging one.
        VersionTable v{QString::fromLatin1(t.name), {}, !isStaging(QLatin1String(t.name))};
        for (const OldColumn& c : t.columns)
            if (has(c, version))
                v.columns.append(
                    {QString::fromLatin1(c.name), c.type, c.length, c.narrowText, !c.optional});
        out.append(v);
    }
    for (const ProgramTable& p : kProgramTables) {
        if (version < p.since) continue;
        const Schema::Table* schema = Schema::findTable(QLatin1String(p.name));
        // Required once the version reaches requiredFrom: in version 4 TestRepHeading and
        // LabTestRate are required, TestRepMn and DefaultPrinter are not.
        VersionTable v{schema->name, {}, version >= p.requiredFrom};
        // Later steps added columns to these tables: none is required.
        for (const Schema::Column& c : schema->columns)
            v.columns.append({c.name, c.type, c.length, false, false});
        out.append(v);
    }
    return out;
}

QString createLoadTableSql(const Dialect& d, const VersionTable& table) {
    QStringList defs;
    for (const LoadColumn& c : table.columns) {
        // A throwaway OldColumn lets columnType decide narrow text; its name and version window
        // play no part here.
        const OldColumn old{"", c.type, c.length, 0, 99, c.narrowText};
        defs << QStringLiteral("%1 %2").arg(c.name, columnType(d, old));
    }
    // No NOT NULL, key or default is written, so every loaded value may be NULL, e.g. "CREATE
    // TABLE TMain (SNO <int type>, CODE <text(50) type>, ...)".
    return QStringLiteral("CREATE TABLE %1 (%2)").arg(table.name, defs.join(QStringLiteral(", ")));
}

int detectVersion(const QMap<QString, QStringList>& present) {
    // Checked newest first, so the first match wins: an export with both Lab.Token and
    // TMain.MrktPr is version 3.
    if (hasColumn(present, "TMain", "HID") || hasTable(present, "TestRepHeading")) return 4;
    if (hasColumn(present, "TMain", "MrktPr") || hasTable(present, "TestSpecimen")) return 3;
    if (hasColumn(present, "Lab", "Token") || hasTable(present, "DefaultPrinter")) return 2;
    // Version 1 is the only one with TDes.Range and without TRange; version 0 has TRange, so a
    // Range column alone does not make it version 1.
    if (hasColumn(present, "TDes", "Range") && !hasTable(present, "TRange")) return 1;
    return 0;
}

}  // namespace LegacySchema
