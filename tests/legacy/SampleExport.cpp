/*
 * Builds a small laboratory in the older program's layout and writes it as an export. tables()
 * takes each table and column of a schema version from LegacySchema, then fills rows named by
 * column, so one set of rows serves every version. find() hands callers a table to change before
 * write() turns the list into a script file, or into a folder of bcp files with a schema-only
 * script. The rows carry the cases the import must keep: right-to-left names, quotes, CR LF inside
 * texts, NULL beside empty text, times with milliseconds and fractional amounts.
 */
#include "SampleExport.h"

#include <QDate>
#include <QDateTime>
#include <QDir>

#include "legacy/import/LegacySchema.h"

namespace SampleExport {

namespace {

using T = Dialect::Type;

// Maps a schema type to the type text a SQL Server script writes. Date and DateTime both become
// datetime, and Text with length 50 becomes "nvarchar(50)", while a length of 0 or less becomes
// nvarchar(max).
QString sqlType(T type, int length) {
    switch (type) {
        case T::Int:
            return QStringLiteral("numeric(18, 0)");
        case T::Dec:
            return QStringLiteral("money");
        case T::Real:
            return QStringLiteral("real");
        case T::Text:
            return length > 0 ? QStringLiteral("nvarchar(%1)").arg(length)
                              : QStringLiteral("nvarchar(max)");
        case T::Date:
        case T::DateTime:
            return QStringLiteral("datetime");
        case T::Bit:
            return QStringLiteral("bit");
        case T::Blob:
            return QStringLiteral("image");
    }
    return {};
}

// An invalid QVariant, which ExportWriter writes as NULL.
QVariant null() {
    return QVariant();
}

}  // namespace

// Matches names case-insensitively, so "lab" finds "Lab"; returns nullptr when the version has no
// such table, and callers that dereference it rely on the table existing.
ExportWriter::Table* find(QList<ExportWriter::Table>& tables, const QString& name) {
    for (ExportWriter::Table& t : tables)
        if (t.name.compare(name, Qt::CaseInsensitive) == 0) return &t;
    return nullptr;
}

// Columns come from the version's schema, so the same call gives versions 0, 2 and 4 different
// tables from one set of rows.
QList<ExportWriter::Table> tables(int version) {
    QList<ExportWriter::Table> out;
    for (const LegacySchema::VersionTable& vt : LegacySchema::tablesOf(version)) {
        // Every table the version defines is listed, even those add() never fills.
        ExportWriter::Table t{vt.name, {}, {}};
        for (const LegacySchema::LoadColumn& c : vt.columns)
            if (c.name != QLatin1String("Instance"))
                t.columns.append({c.name, sqlType(c.type, c.length)});
        out.append(t);
    }
    // Rows are given by column name; columns the version lacks are left out.
    auto add = [&](const QString& table, const QVariantMap& values) {
        ExportWriter::Table* t = find(out, table);
        if (!t) return;
        QVariantList row;
        for (const ExportWriter::Column& c : t->columns) row << values.value(c.name);
        t->rows.append(row);
    };
    const QDate day1(2024, 1, 5);
    const QDate day2(2024, 1, 6);
    add(QStringLiteral("Patient"), {{"PID", 1LL},
                                    {"Name", QStringLiteral("علي خان")},
                                    {"RefTag", QStringLiteral("S/O")},
                                    {"RefName", QStringLiteral("محمد")},
                                    {"Gender", QStringLiteral("Male")},
                                    {"Age", QStringLiteral("40")},
                                    {"Contact", QStringLiteral("0300-1234567")},
                                    {"Address", QStringLiteral("House 5\r\nStreet 'B'")},
                                    {"RDate", day1}});
    add(QStringLiteral("Patient"), {{"PID", 2LL},
                                    {"Name", QStringLiteral("SARA O'NEIL")},
                                    {"Gender", QStringLiteral("Female")},
                                    {"Age", QStringLiteral("31")},
                                    {"Contact", QString("")},
                                    {"Address", null()},
                                    {"RDate", day1}});
    add(QStringLiteral("Patient"), {{"PID", 3LL},
                                    {"Name", QStringLiteral("فاطمہ بی بی")},
                                    {"Gender", QStringLiteral("Female")},
                                    {"Age", QStringLiteral("8 Y")},
                                    {"RDate", day2}});
    add(QStringLiteral("Doctor"), {{"DID", 1LL},
                                   {"DName", QStringLiteral("DR. AHMED")},
                                   {"Address", QStringLiteral("Clinic")},
                                   {"ACode", QStringLiteral("AH")}});
    // HID gets values only from version 4 on; earlier versions write NULL, or leave it out where
    // the column is absent.
    const bool v4 = version >= 4;
    add(QStringLiteral("TMain"), {{"SNO", 1LL},
                                  {"CODE", QStringLiteral("CBC")},
                                  {"NAME", QStringLiteral("Complete Blood Count")},
                                  {"Price", 500.0},
                                  {"POP", QStringLiteral("A")},
                                  {"MrktPr", 550.0},
                                  {"HID", v4 ? QVariant(4LL) : null()},
                                  {"MSNO", 1LL}});
    add(QStringLiteral("TMain"), {{"SNO", 2LL},
                                  {"CODE", QStringLiteral("URE")},
                                  {"NAME", QStringLiteral("Urine Routine")},
                                  {"Price", 300.0},
                                  {"POP", QStringLiteral("C")},
                                  {"MrktPr", 300.0},
                                  {"HID", v4 ? QVariant(1LL) : null()},
                                  {"MSNO", 2LL}});
    add(QStringLiteral("THeading"), {{"CODE", QStringLiteral("CBC")},
                                     {"HSNO", 1LL},
                                     {"HEADING", QStringLiteral("Blood Count")},
                                     {"HPNo", 1LL}});
    add(QStringLiteral("THeading"), {{"CODE", QStringLiteral("URE")},
                                     {"HSNO", 1LL},
                                     {"HEADING", QStringLiteral("Physical")},
                                     {"HPNo", 1LL}});
    // Newline-separated lines ending in a newline; the import test expects exactly this text back
    // from TDes.
    const QString hbRange = QStringLiteral("M: 13-17\nF: 12-15\n");
    add(QStringLiteral("TDes"), {{"CODE", QStringLiteral("CBC")},
                                 {"HSNO", 1LL},
                                 {"DSNO", 1LL},
                                 {"DES", QStringLiteral("Haemoglobin")},
                                 {"UNIT", QStringLiteral("g/dl")},
                                 {"RESULT", QStringLiteral("")},
                                 {"DPNO", 1LL},
                                 {"Range", hbRange}});
    add(QStringLiteral("TDes"), {{"CODE", QStringLiteral("CBC")},
                                 {"HSNO", 1LL},
                                 {"DSNO", 2LL},
                                 {"DES", QStringLiteral("WBC")},
                                 {"UNIT", QStringLiteral("/cmm")},
                                 {"DPNO", 2LL},
                                 {"Range", QString("")}});
    add(QStringLiteral("TDes"), {{"CODE", QStringLiteral("URE")},
                                 {"HSNO", 1LL},
                                 {"DSNO", 1LL},
                                 {"DES", QStringLiteral("Colour")},
                                 {"DPNO", 1LL},
                                 {"Range", QString("")}});
    // The two TRange rows are listed with RNO 2 before RNO 1.
    add(QStringLiteral("TRange"), {{"Code", QStringLiteral("CBC")},
                                   {"HSNO", 1LL},
                                   {"DSNo", 1LL},
                                   {"RNO", 2LL},
                                   {"Range", QStringLiteral("F: 12-15")}});
    add(QStringLiteral("TRange"), {{"Code", QStringLiteral("CBC")},
                                   {"HSNO", 1LL},
                                   {"DSNo", 1LL},
                                   {"RNO", 1LL},
                                   {"Range", QStringLiteral("M: 13-17")}});
    struct Visit {
        qint64 inv, pid;
        QDate dat;
        double bill;
        const char* specimen;
        QString code;
    };
    // Visits 1 and 2 fall on the first day and visit 3 on the second; their bills sum to 2350.25.
    const Visit visits[] = {{1, 1, day1, 1250.5, "Blood", QStringLiteral("CBC")},
                            {2, 2, day1, 300.0, "Urine", QStringLiteral("URE")},
                            {3, 3, day2, 799.75, "Blood", QStringLiteral("CBC")}};
    qint64 token = 0;
    for (const Visit& v : visits) {
        // Token counts visits per day: invoice 1 gets 1, invoice 2 gets 2, and invoice 3 starts
        // again at 1 on the next day.
        token = v.inv == 3 ? 1 : token + 1;
        add(QStringLiteral("Lab"),
            {{"InvNo", v.inv},
             {"PID", v.pid},
             {"Did", 1LL},
             {"Specimen", QString::fromLatin1(v.specimen)},
             {"Dat", v.dat},
             {"DelDat", QDateTime(v.dat, QTime(17, 30, 15, 123))},
             {"BillT", v.bill},
             {"Disc", 0.0},
             {"Rec", v.bill},
             {"Bal", 0.0},
             {"Operator", QStringLiteral("[ WS1 ]")},
             {"EDT", v.inv == 1},
             {"Result", true},
             {"Token", token},
             {"CNCL", false},
             {"EdtLock", true},
             {"Note", v.inv == 1 ? QVariant(QStringLiteral("تم الفحص, it's \"done\""))
                                 : QVariant(QStringLiteral(".."))}});
        add(QStringLiteral("TestSpecimen"),
            {{"InvNo", v.inv}, {"Code", v.code}, {"Specimen", QString::fromLatin1(v.specimen)}});
        // Rate and NetRate are whole numbers cut from the bill, so 1250.5 becomes 1250 and 799.75
        // becomes 799.
        add(QStringLiteral("LabTestRate"), {{"Invno", v.inv},
                                            {"TSNO", 1LL},
                                            {"Code", v.code},
                                            {"Rate", qint64(v.bill)},
                                            {"Disc", 0LL},
                                            {"NetRate", qint64(v.bill)}});
    }
    add(QStringLiteral("LabTest"), {{"Invno", 1LL},
                                    {"TSNO", 1LL},
                                    {"Code", QStringLiteral("CBC")},
                                    {"HSNO", 1LL},
                                    {"DSNO", 1LL},
                                    {"Result", QStringLiteral("13.5")}});
    add(QStringLiteral("LabTest"), {{"Invno", 1LL},
                                    {"TSNO", 1LL},
                                    {"Code", QStringLiteral("CBC")},
                                    {"HSNO", 1LL},
                                    {"DSNO", 2LL},
                                    {"Result", QStringLiteral("طبیعی\r\nNormal 'ok'")}});
    // Invoice 2's empty text and invoice 3's NULL below are the two results the import must not
    // count, leaving 3 of the 5 rows.
    add(QStringLiteral("LabTest"), {{"Invno", 2LL},
                                    {"TSNO", 1LL},
                                    {"Code", QStringLiteral("URE")},
                                    {"HSNO", 1LL},
                                    {"DSNO", 1LL},
                                    {"Result", QString("")}});
    add(QStringLiteral("LabTest"), {{"Invno", 3LL},
                                    {"TSNO", 1LL},
                                    {"Code", QStringLiteral("CBC")},
                                    {"HSNO", 1LL},
                                    {"DSNO", 1LL},
                                    {"Result", null()}});
    add(QStringLiteral("LabTest"), {{"Invno", 3LL},
                                    {"TSNO", 1LL},
                                    {"Code", QStringLiteral("CBC")},
                                    {"HSNO", 1LL},
                                    {"DSNO", 2LL},
                                    {"Result", QStringLiteral("7000")}});
    // HIDs 1 to 8 include the 4 and 1 that TMain uses in version 4.
    for (qint64 hid = 1; hid <= 8; ++hid)
        add(QStringLiteral("TestRepHeading"),
            {{"HID", hid}, {"HeadName", QStringLiteral("DEPT %1").arg(hid)}});
    add(QStringLiteral("usr"),
        {{"USRID", 1LL}, {"Name", QStringLiteral("ADMIN")}, {"PW", QStringLiteral("admin")}});
    for (qint64 sect = 1; sect <= 9; ++sect)
        add(QStringLiteral("UsrRight"), {{"UsrID", 1LL},
                                         {"Sect", sect},
                                         {"Viw", true},
                                         {"Sav", true},
                                         {"Edt", true},
                                         {"Dlt", true},
                                         {"Rpt", true}});
    // Info has rows 1 to 16; only NBR 1 (the laboratory's name) and NBR 9 (the version as text)
    // carry values.
    for (qint64 nbr = 1; nbr <= 16; ++nbr)
        add(QStringLiteral("Info"),
            {{"NBR", nbr},
             {"SNO", nbr},
             {"Valu1", nbr == 1 ? QVariant(QStringLiteral("مختبر النور")) : null()},
             {"Valu2", nbr == 9 ? QVariant(QString::number(version)) : null()}});
    add(QStringLiteral("DefaultPrinter"), {{"SNO", 1LL},
                                           {"PrinterName", QStringLiteral("HP LaserJet")},
                                           {"Def", true},
                                           {"UID", 1LL},
                                           {"CompN", QStringLiteral("[ WS1 ]")}});
    return out;
}

// Returns the .sql file's path for script formats and the folder's path for bcp formats. mkpath
// creates any missing parent folders.
QString write(const QList<ExportWriter::Table>& tables, Format format, const QString& folder) {
    using ExportWriter::Encoding;
    QDir().mkpath(folder);
    if (format == Format::ScriptUtf16 || format == Format::ScriptUtf8) {
        const QString path = folder + QStringLiteral("/VUro.sql");
        ExportWriter::writeFile(
            path, ExportWriter::script(tables, format == Format::ScriptUtf16 ? Encoding::Utf16LeBom
                                                                             : Encoding::Utf8));
        return path;
    }
    // UTF-16 bcp files get no byte-order mark, while each script gets one, including the
    // schema-only script.
    const Encoding enc = format == Format::BcpUtf8 ? Encoding::Utf8 : Encoding::Utf16Le;
    ExportWriter::writeFile(
        folder + QStringLiteral("/schema.sql"),
        ExportWriter::script(tables, Encoding::Utf16LeBom, QStringLiteral("VUro"), false));
    // n cycles the three name patterns over the tables in order: the first table gets "T.txt", the
    // second "dbo.T.dat", the third "T.bcp", then the cycle repeats.
    int n = 0;
    for (const ExportWriter::Table& t : tables) {
        // The names bcp users give their files, all accepted.
        const char* const pattern[] = {"%1.txt", "dbo.%1.dat", "%1.bcp"};
        ExportWriter::writeFile(
            folder + QLatin1Char('/') + QString::fromLatin1(pattern[n++ % 3]).arg(t.name),
            ExportWriter::bcpFile(t, enc));
    }
    return folder;
}

}  // namespace SampleExport
