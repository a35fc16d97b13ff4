// Writes a database of this program (as clinlab-datagen fills it) as the script SQL Server
// Management Studio's "Generate Scripts" writes of the older program's database at version 4:
// UTF-16 LE with its byte-order mark, USE, CREATE TABLE, one INSERT per row and GO lines. The
// rows are read and written one at a time, so a large database needs little memory.
//
//   legacy_script_writer --db source.db --out VUro.sql

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QSqlQuery>
#include <QStringEncoder>
#include <cstdio>

#include "db/Database.h"
#include "legacy/import/LegacySchema.h"
#include "tests/legacy/ExportWriter.h"

namespace {

using T = Dialect::Type;

// Maps a column's dialect type to the SQL Server type used both in CREATE TABLE and by
// ExportWriter::scriptValue when it formats each value; Text with length 40 gives nvarchar(40),
// length 0 or less gives nvarchar(max), and Date and DateTime both become datetime.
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
    // Reached only when type holds a value outside the enumerators listed, giving an empty type
    // name.
    return {};
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption db(QStringLiteral("db"), QStringLiteral("SQLite file."),
                                QStringLiteral("path"));
    const QCommandLineOption out(QStringLiteral("out"), QStringLiteral("Script to write."),
                                 QStringLiteral("path"));
    parser.addOptions({db, out});
    parser.addHelpOption();
    parser.process(app);
    ConnectionSpec spec;
    spec.sqlitePath = parser.value(db);
    auto source = Database::open(spec);
    QFile file(parser.value(out));
    // An output that cannot be opened ends the program with status 1 before anything is written.
    if (!file.open(QIODevice::WriteOnly)) return 1;
    // One encoder serves every write, so WriteBom puts the byte-order mark once, ahead of the
    // first text encoded.
    QStringEncoder encode(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    auto write = [&](const QString& text) { file.write(encode(text)); };

    write(QStringLiteral("USE [VUro]\r\nGO\r\n"));
    // The same version-4 table list drives the CREATE TABLE pass and the INSERT pass, so the
    // tables are created in the order their rows follow.
    const QList<LegacySchema::VersionTable> tables = LegacySchema::tablesOf(4);
    for (const auto& t : tables) {
        write(QStringLiteral("CREATE TABLE [dbo].[%1](\r\n").arg(t.name));
        QStringList defs;
        for (const auto& c : t.columns)
            defs << QStringLiteral("\t[%1] %2 NULL").arg(c.name, sqlType(c.type, c.length));
        write(defs.join(QStringLiteral(",\r\n")) + QStringLiteral("\r\n) ON [PRIMARY]\r\nGO\r\n"));
    }
    qint64 rows = 0;
    for (const auto& t : tables) {
        // A version-4 table the source lacks still gets its CREATE TABLE above but no INSERT lines
        // and no GO of its own.
        if (!source->tableExists(t.name)) continue;
        QStringList names, selected;
        for (const auto& c : t.columns) {
            // Instance is left out of both the INSERT column list and the SELECT.
            if (c.name == QLatin1String("Instance")) continue;
            names << QStringLiteral("[%1]").arg(c.name);
            selected << c.name;
        }
        const QString head = QStringLiteral("INSERT [dbo].[%1] (%2) VALUES (")
                                 .arg(t.name, names.join(QStringLiteral(", ")));
        QSqlQuery q = source->query(
            QStringLiteral("SELECT %1 FROM %2").arg(selected.join(QStringLiteral(", ")), t.name));
        qint64 n = 0;
        while (q.next()) {
            QStringList values;
            for (qsizetype i = 0; i < selected.size(); ++i) {
                const auto& c = t.columns.at(i);
                QVariant v = q.value(int(i));
                // Only the first ten characters are parsed, so a stored "2020-05-01 00:00:00"
                // becomes the date 2020-05-01; a text that fails to parse gives an invalid date.
                if (!v.isNull() && c.type == T::Date)
                    v = QDate::fromString(v.toString().left(10), Qt::ISODate);
                if (!v.isNull() && c.type == T::DateTime)
                    v = QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
                // Money values go through double before scripting.
                if (!v.isNull() && c.type == T::Dec) v = v.toDouble();
                values << ExportWriter::scriptValue(v, sqlType(c.type, c.length));
            }
            write(head + values.join(QStringLiteral(", ")) + QStringLiteral(")\r\n"));
            // A batch separator after every 1,000 rows; with 2,500 rows GO follows rows 1,000 and
            // 2,000, then the GO after the loop closes the last 500.
            if (++n % 1000 == 0) write(QStringLiteral("GO\r\n"));
        }
        write(QStringLiteral("GO\r\n"));
        rows += n;
    }
    std::printf("%lld rows written\n", static_cast<long long>(rows));
    return 0;
}
