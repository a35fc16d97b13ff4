/*
 * Tests the legacy import end to end. SampleExport builds the older program's tables at a schema
 * version and writes them as a script or a bcp folder. LegacyImport::run then loads that export
 * into a fresh TestDatabase, and the Report and each stored row are checked against the tables
 * that were written. A second group alters or damages the sample and checks two things: bad rows
 * are refused with reasons while good ones stay, and a bad export or a non-empty database raises
 * ImportError with nothing written. A last test feeds readScript a hand-written INSERT and
 * collects the raw values through a recording sink.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "SampleExport.h"
#include "db/Database.h"
#include "db/SchemaUpgrade.h"
#include "legacy/import/LegacyImport.h"
#include "legacy/import/ScriptReader.h"
#include "tests/fixtures/TestDatabase.h"

namespace {

using ExportWriter::Table;
using SampleExport::Format;

// Gives each format the text used in the generated test names; the trailing return is reached only
// for a value outside the enum.
std::string formatName(Format f) {
    switch (f) {
        case Format::ScriptUtf16:
            return "ScriptUtf16";
        case Format::ScriptUtf8:
            return "ScriptUtf8";
        case Format::BcpUtf8:
            return "BcpUtf8";
        case Format::BcpUtf16:
            return "BcpUtf16";
    }
    return {};
}

// Linear search by exact, case-sensitive name; returns -1 when the version's table has no such
// column.
int columnOf(const Table& t, const char* name) {
    for (qsizetype i = 0; i < t.columns.size(); ++i)
        if (t.columns.at(i).name == QLatin1String(name)) return int(i);
    return -1;
}

// Lets checks name columns a version may lack: an unknown column yields a null QVariant, so the
// stored value is then expected to be NULL.
QVariant cell(const Table& t, const QVariantList& row, const char* name) {
    const int i = columnOf(t, name);
    return i < 0 ? QVariant() : row.at(i);
}

// Text as the export meant it: NULL stays NULL, an empty text stays empty.
void expectText(const QVariant& stored, const QVariant& meant, const std::string& where) {
    // Nullness is compared on its own because toString gives an empty text for both NULL and an
    // empty text; only this check tells them apart.
    EXPECT_EQ(stored.isNull(), meant.isNull()) << where;
    EXPECT_EQ(stored.toString(), meant.toString()) << where;
}

// ---------------------------------------------------------------------------------------------

struct ImportCase {
    // The backend the target database uses, the sample's schema version (0 to 4) and the form the
    // export is written in.
    Dialect::Kind kind;
    int version;
    Format format;
};

class ImportOfVersion : public ::testing::TestWithParam<ImportCase> {};

// Each backend is crossed with versions 0, 2 and 4 and all four formats, giving 12 cases per
// backend.
std::vector<ImportCase> importCases() {
    std::vector<ImportCase> cases;
    for (Dialect::Kind kind : testBackends())
        for (int version : {0, 2, 4})
            for (Format f :
                 {Format::ScriptUtf16, Format::ScriptUtf8, Format::BcpUtf8, Format::BcpUtf16})
                cases.push_back({kind, version, f});
    return cases;
}

// One pass writes the sample, imports it into an empty database, then checks the report, the
// upgrade to the current schema and every Patient, Lab and LabTest row.
TEST_P(ImportOfVersion, KeepsEveryRowAsTheExportMeantItAndEndsCurrent) {
    const ImportCase c = GetParam();
    TestDatabase target(c.kind);  // a new database, as a first start leaves it
    QTemporaryDir dir;
    QList<Table> tables = SampleExport::tables(c.version);
    // For script formats this is the .sql file; for bcp formats it is the folder holding the
    // files.
    const QString path = SampleExport::write(tables, c.format, dir.path() + "/export");

    const LegacyImport::Report report = LegacyImport::run(target.db(), path);
    Database& db = target.db();

    // The sample stores its version as text in Info NBR 9, and the report must read back the same
    // number.
    EXPECT_EQ(report.version, c.version);
    EXPECT_TRUE(report.refusals.isEmpty()) << report.text().toStdString();
    EXPECT_TRUE(report.totalsAgree()) << report.text().toStdString();
    // The sample has three visits; their bills 1250.5 + 300 + 799.75 give the 2350.25 checked
    // next.
    EXPECT_EQ(report.inDatabase.invoices, 3);
    EXPECT_EQ(QString::number(report.inDatabase.billTotal, 'f', 2), "2350.25");
    EXPECT_EQ(report.inDatabase.results, 3);  // NULL and an empty text are no result
    EXPECT_TRUE(SchemaUpgrade::isCurrent(db)) << report.text().toStdString();
    // The sample writes c.version into this field, yet every case expects 4 here, in line with the
    // test's name that the import ends at the current schema.
    EXPECT_EQ(db.scalar("SELECT Valu2 FROM Info WHERE NBR = 9").toString(), "4");
    // Arabic text must come through each of the four encodings unchanged.
    EXPECT_EQ(db.scalar("SELECT Valu1 FROM Info WHERE NBR = 1").toString(), "مختبر النور");
    ASSERT_FALSE(report.reportFile.isEmpty());
    QFile written(report.reportFile);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // The report is also written to a file, which must carry the same verdict as the in-memory
    // text.
    EXPECT_TRUE(QString::fromUtf8(written.readAll()).contains("The totals agree"));

    const Table& patients = *SampleExport::find(tables, "Patient");
    // Each exported patient is looked up by PID; ASSERT stops at the first missing one. PID 2's
    // empty Contact and NULL Address must stay distinct.
    for (const QVariantList& row : patients.rows) {
        QSqlQuery q = db.query(
            "SELECT Name, RefName, Address, Contact, RDate FROM Patient "
            "WHERE PID = ?",
            {cell(patients, row, "PID")});
        ASSERT_TRUE(q.next());
        const std::string pid = cell(patients, row, "PID").toString().toStdString();
        expectText(q.value(0), cell(patients, row, "Name"), "Name of " + pid);
        expectText(q.value(1), cell(patients, row, "RefName"), "RefName of " + pid);
        expectText(q.value(2), cell(patients, row, "Address"), "Address of " + pid);
        expectText(q.value(3), cell(patients, row, "Contact"), "Contact of " + pid);
        EXPECT_EQ(q.value(4).toDate(), cell(patients, row, "RDate").toDate());
    }
    const Table& visits = *SampleExport::find(tables, "Lab");
    for (const QVariantList& row : visits.rows) {
        QSqlQuery q = db.query("SELECT PID, Dat, DelDat, BillT, Note FROM Lab WHERE InvNo = ?",
                               {cell(visits, row, "InvNo")});
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toLongLong(), cell(visits, row, "PID").toLongLong());
        EXPECT_EQ(q.value(1).toDate(), cell(visits, row, "Dat").toDate());
        // DelDat carries a time with milliseconds, so the full date-time is compared; Dat is
        // compared as a date only.
        EXPECT_EQ(q.value(2).toDateTime(), cell(visits, row, "DelDat").toDateTime());
        EXPECT_DOUBLE_EQ(q.value(3).toDouble(), cell(visits, row, "BillT").toDouble());
        // Version 2 brought the note; older visits get the upgrade's "...".
        expectText(q.value(4), c.version >= 2 ? cell(visits, row, "Note") : QVariant("..."),
                   "Note");
    }
    const Table& results = *SampleExport::find(tables, "LabTest");
    // Rows are keyed by invoice and DSNO; the closing q.next() check requires exactly one stored
    // row per pair.
    for (const QVariantList& row : results.rows) {
        QSqlQuery q = db.query("SELECT Result FROM LabTest WHERE Invno = ? AND DSNO = ?",
                               {cell(results, row, "Invno"), cell(results, row, "DSNO")});
        ASSERT_TRUE(q.next());
        expectText(q.value(0), cell(results, row, "Result"), "LabTest result");
        EXPECT_FALSE(q.next());
    }
    // Specimens of versions 0 and 2 came with the visit; the upgrade gave them to each test.
    EXPECT_EQ(db.scalar("SELECT Specimen FROM TestSpecimen WHERE InvNo = 2").toString(), "Urine");
    // The expected text is the sample's own TDes Range; the sample's TRange rows hold the same two
    // lines, listed with RNO 2 first.
    EXPECT_EQ(db.scalar("SELECT Range FROM TDes WHERE CODE = 'CBC' AND DSNO = 1").toString(),
              "M: 13-17\nF: 12-15\n");
}

// Test names join the backend name, the version and the format, for example a name ending in
// _v2_BcpUtf8.
INSTANTIATE_TEST_SUITE_P(Exports, ImportOfVersion, ::testing::ValuesIn(importCases()),
                         [](const ::testing::TestParamInfo<ImportCase>& p) {
                             return backendName(p.param.kind) + "_v" +
                                    std::to_string(p.param.version) + "_" +
                                    formatName(p.param.format);
                         });

// ---------------------------------------------------------------------------------------------

class LegacyImportOn : public ::testing::TestWithParam<Dialect::Kind> {};

// Starts from the version 2 sample and adds four bad rows: invoice 1 again with another bill,
// invoice 7 for a patient 99 that does not exist, a LabTest row for invoice 7, and a doctor whose
// DID is not a number.
TEST_P(LegacyImportOn, RefusesRowsTheCurrentSchemaCannotHoldAndSaysWhy) {
    TestDatabase target(GetParam());
    QTemporaryDir dir;
    QList<Table> tables = SampleExport::tables(2);
    Table& lab = *SampleExport::find(tables, "Lab");
    QVariantList twice = lab.rows.first();  // invoice 1 again
    twice[columnOf(lab, "BillT")] = 99.0;
    lab.rows << twice;
    QVariantList stranger = lab.rows.first();
    stranger[columnOf(lab, "InvNo")] = 7LL;
    stranger[columnOf(lab, "PID")] = 99LL;  // no such patient
    stranger[columnOf(lab, "BillT")] = 10.0;
    lab.rows << stranger;
    Table& tests = *SampleExport::find(tables, "LabTest");
    // This row's invoice 7 is itself refused, so the test row is expected to be refused as having
    // no invoice in Lab.
    QVariantList orphan = tests.rows.first();
    orphan[columnOf(tests, "Invno")] = 7LL;
    tests.rows << orphan;
    Table& doctors = *SampleExport::find(tables, "Doctor");
    QVariantList typo = doctors.rows.first();
    typo[columnOf(doctors, "DID")] = QStringLiteral("D-7");
    doctors.rows << typo;
    const QString path = SampleExport::write(tables, Format::ScriptUtf16, dir.path() + "/export");

    const LegacyImport::Report report = LegacyImport::run(target.db(), path);
    const QString text = report.text();
    EXPECT_TRUE(text.contains("invoice number twice")) << text.toStdString();
    EXPECT_TRUE(text.contains("its patient is not in Patient")) << text.toStdString();
    EXPECT_TRUE(text.contains("invoice 7, patient 99")) << text.toStdString();
    EXPECT_TRUE(text.contains("LabTest: its invoice is not in Lab")) << text.toStdString();
    EXPECT_TRUE(text.contains("Doctor: DID: not a whole number")) << text.toStdString();
    EXPECT_TRUE(text.contains("DID \"D-7\"")) << text.toStdString();
    // The 3 sample visits plus the duplicate and the stranger give 5 read. Refusing 2 leaves 3
    // stored, and the totals must still agree with the refusals counted apart.
    EXPECT_EQ(report.fromExport.invoices, 5);
    EXPECT_EQ(report.refused.invoices, 2);
    EXPECT_EQ(report.inDatabase.invoices, 3);
    EXPECT_TRUE(report.totalsAgree()) << text.toStdString();
    // The first row of an invoice number is the one kept.
    EXPECT_DOUBLE_EQ(target.db().scalar("SELECT BillT FROM Lab WHERE InvNo = 1").toDouble(),
                     1250.5);
}

// name labels the case in failure traces, makeExport builds the damaged export under a folder and
// returns the path to import, and words must appear in the error message.
struct RefusalCase {
    const char* name;
    std::function<QString(const QString& folder)> makeExport;
    const char* words;
};

// Writes the version 2 sample, first applying change when one is given, and returns the path
// write() gives back.
QString writeSample(const QString& folder, Format format,
                    const std::function<void(QList<Table>&)>& change = {}) {
    QList<Table> tables = SampleExport::tables(2);
    if (change) change(tables);
    return SampleExport::write(tables, format, folder);
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

TEST_P(LegacyImportOn, RefusesABadExportInWordsAndWritesNothing) {
    const std::vector<RefusalCase> cases = {
        {"another database",
         [](const QString& folder) {
             QDir().mkpath(folder);
             const QString path = folder + "/Other.sql";
             ExportWriter::writeFile(
                 path, ExportWriter::script(SampleExport::tables(2), ExportWriter::Encoding::Utf8,
                                            "Payroll"));
             return path;
         },
         "not of the laboratory's database VUro"},
        {"a script cut off in a row",
         [](const QString& folder) {
             const QString path = writeSample(folder, Format::ScriptUtf16);
             QByteArray bytes = readAll(path);
             // Finds the UTF-16LE bytes of "House", the start of patient 1's Address, and keeps
             // four bytes past that point, so the file ends inside the quoted text of an INSERT.
             const qsizetype at = bytes.indexOf(QByteArray("H\0o\0u\0s\0e\0", 10));
             ExportWriter::writeFile(path, bytes.left(at + 4));
             return path;
         },
         "cut off"},
        {"a bcp file cut off",
         [](const QString& folder) {
             const QString path = writeSample(folder, Format::BcpUtf8);
             const QString lab = path + "/dbo.LabTest.dat";
             // write() names each bcp file by the table's position, with one of three patterns, so
             // the LabTest file is found by probing each name.
             const QString file = QFile::exists(lab) ? lab : path + "/LabTest.txt";
             QByteArray bytes = readAll(QFile::exists(file) ? file : path + "/LabTest.bcp");
             // Dropping the last five bytes cuts the final row short; the shortened bytes then
             // replace whichever LabTest file exists.
             bytes.chop(5);
             for (const char* name : {"/LabTest.txt", "/dbo.LabTest.dat", "/LabTest.bcp"})
                 if (QFile::exists(path + name)) ExportWriter::writeFile(path + name, bytes);
             return path;
         },
         "is cut off"},
        {"an unknown encoding",
         [](const QString& folder) {
             const QString path = writeSample(folder, Format::ScriptUtf8);
             QByteArray bytes = readAll(path);
             // Windows-1256 bytes of an Arabic name instead of UTF-8.
             bytes.replace(QString("علي").toUtf8(), QByteArray("\xDA\xE1\xED"));
             ExportWriter::writeFile(path, bytes);
             return path;
         },
         "not in a known encoding"},
        {"a table the version needs is missing",
         [](const QString& folder) {
             return writeSample(folder, Format::ScriptUtf8, [](QList<Table>& tables) {
                 // The version 2 export is written without its Patient table.
                 tables.removeIf([](const Table& t) { return t.name == "Patient"; });
             });
         },
         "it lacks Patient"},
    };
    // Each case gets its own empty database and temporary folder, so one case's result cannot leak
    // into the next.
    for (const RefusalCase& rc : cases) {
        SCOPED_TRACE(rc.name);
        TestDatabase target(GetParam());
        QTemporaryDir dir;
        const QString path = rc.makeExport(dir.path() + "/export");
        try {
            LegacyImport::run(target.db(), path);
            // Reaching this line means run returned instead of throwing.
            ADD_FAILURE() << "imported";
        } catch (const ImportError& e) {
            EXPECT_TRUE(e.message().contains(rc.words)) << e.message().toStdString();
        }
        // After a refusal the database must still be at the current schema and hold no patient,
        // and no report file may exist beside the export.
        EXPECT_TRUE(SchemaUpgrade::isCurrent(target.db()));
        EXPECT_EQ(target.db().scalar("SELECT count(*) FROM Patient").toInt(), 0);
        EXPECT_FALSE(QFile::exists(LegacyImport::reportPathFor(path)));
    }
}

TEST_P(LegacyImportOn, RefusesADatabaseThatHoldsData) {
    TestDatabase target(GetParam());
    // A single existing row is enough for the import to refuse.
    target.db().exec("INSERT INTO Patient (PID, Name) VALUES (1, 'KEPT')");
    QTemporaryDir dir;
    const QString path = writeSample(dir.path() + "/export", Format::ScriptUtf8);
    try {
        LegacyImport::run(target.db(), path);
        ADD_FAILURE() << "imported";
    } catch (const ImportError& e) {
        EXPECT_TRUE(e.message().contains("already holds data (Patient)"))
            << e.message().toStdString();
    }
    // The refused import must leave the existing row as it was.
    EXPECT_EQ(target.db().scalar("SELECT Name FROM Patient").toString(), "KEPT");
}

INSTANTIATE_TEST_SUITE_P(Backends, LegacyImportOn, ::testing::ValuesIn(testBackends()),
                         BackendParamName{});

// ---------------------------------------------------------------------------------------------

class RecordingSink : public ExportSink {
  public:
    // Keeps only the values of each row, in the order the reader reports them; database and table
    // announcements are ignored.
    void database(const QString&) override {}
    void table(const ExportTable&) override {}
    void row(const QString&, const QStringList&, const QList<RawValue>& values) override {
        rows.append(values);
    }
    QList<QList<RawValue>> rows;
};

// One hand-written INSERT covers the value forms: a date cast from bytes, text joined with CHAR
// pieces, a negative decimal, GO inside quotes, NULL and a binary literal.
TEST(ScriptReader, ReadsTheValueFormsOfTheScripts) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/values.sql";
    // Older tools wrote dates as bytes; text may be joined from pieces; GO inside a text is text.
    ExportWriter::writeFile(
        path,
        QStringLiteral("INSERT [dbo].[T] ([a], [b], [c], [d], [e], [f]) VALUES "
                       "(CAST(0x0000B0EE00A8EA30 AS DateTime), N'it''s' + CHAR(13) + CHAR(10) + "
                       "N'two', -12.5, N'line\r\nGO\r\nstill text', NULL, 0x00FF)\r\nGO\r\n")
            .toUtf8());
    RecordingSink sink;
    readScript(path, sink);
    // GO inside the quoted text must not end the statement, so the file yields exactly one row.
    ASSERT_EQ(sink.rows.size(), 1);
    const QList<RawValue>& v = sink.rows.first();
    // The date cast from bytes arrives as ISO text with milliseconds.
    EXPECT_EQ(v[0].text, "2024-01-05T10:15:00.000");
    // The doubled quote becomes one quote, and the CHAR(13) and CHAR(10) pieces join into CR LF
    // between the texts.
    EXPECT_EQ(v[1].text, "it's\r\ntwo");
    EXPECT_EQ(v[2].text, "-12.5");
    EXPECT_EQ(v[3].text, "line\r\nGO\r\nstill text");
    EXPECT_EQ(v[4].kind, RawValue::Kind::Null);
    // A binary literal arrives as bytes, including the leading zero byte.
    EXPECT_EQ(v[5].bytes, QByteArray("\x00\xFF", 2));
}

}  // namespace
