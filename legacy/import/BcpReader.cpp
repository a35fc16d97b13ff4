/*
 * Reads a folder of bcp output as an export. The constructor sorts the folder's files into .sql
 * schema scripts and data files named after tables. read passes every script through readScript
 * into a SchemaSink, which keeps the CREATE TABLE column lists and forwards everything else. Each
 * scripted table that has a data file is then announced, and readRows streams its rows. readRows
 * rejoins rows that bcp split over several lines, and refuses a row with too many fields or a
 * cut-off last row.
 */
#include "BcpReader.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>

#include "ScriptReader.h"

namespace {

// Matches an optional "dbo." prefix, an identifier captured as the table name, and a .txt, .dat or
// .bcp suffix, in any case: "dbo.LabTest.TXT" gives "LabTest".
const QRegularExpression& dataFileName() {
    static const QRegularExpression re(QStringLiteral("^(?:dbo\\.)?([A-Za-z_][A-Za-z0-9_]*)\\."
                                                      "(?:txt|dat|bcp)$"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

// Collects the schema script's tables; its rows, if it has any, go on to the importer.
class SchemaSink : public ExportSink {
  public:
    explicit SchemaSink(ExportSink& next) : next_(next) {}
    void database(const QString& name) override { next_.database(name); }
    // Tables are only collected here; read announces each to the next sink itself, and only when
    // it has a data file.
    void table(const ExportTable& t) override { tables.append(t); }
    void row(const QString& table, const QStringList& columns,
             const QList<RawValue>& values) override {
        next_.row(table, columns, values);
    }
    QList<ExportTable> tables;

  private:
    ExportSink& next_;
};

// One physical line up to CR LF; false at the end of the file. `ended` tells whether the line
// had its CR LF.
bool readLine(TextSource& in, QString& line, bool& ended) {
    // A lone CR stays in the line as a character; only CR LF ends it. A last line without CR LF
    // still returns true, with ended false.
    line.clear();
    ended = false;
    int c = in.get();
    if (c < 0) return false;
    for (; c >= 0; c = in.get()) {
        if (c == '\r' && in.peek() == '\n') {
            in.get();
            ended = true;
            return true;
        }
        line += QChar(char16_t(c));
    }
    return true;
}

// An empty field is NULL (the default RawValue), a field of one NUL character is empty text, and
// anything else is its text.
RawValue field(const QStringView text) {
    if (text.isEmpty()) return {};
    if (text.size() == 1 && text.at(0).unicode() == 0)
        return {RawValue::Kind::Text, QStringLiteral(""), {}};
    return {RawValue::Kind::Text, text.toString(), {}};
}

// bcp writes a line break inside a text as it is. A break before the last field shows by the
// tabs still missing; one inside the last field by the next line having no tab at all, which a
// row of several columns always has (its first field, a number, holds no line break).
void readRows(TextSource& in, const QString& table, const QStringList& columns, ExportSink& sink,
              const std::function<void()>& tick) {
    const qsizetype n = columns.size();
    const QString file = QFileInfo(in.path()).fileName();
    QString record;
    QString line;
    qsizetype tabs = 0;
    bool have = false;
    bool ended = true;
    bool lastEnded = true;
    qint64 rowNumber = 0;
    QList<RawValue> values;
    // rowNumber counts emitted records and only feeds the error messages.
    auto emitRecord = [&] {
        ++rowNumber;
        values.clear();
        for (const QStringView f : QStringView(record).split(QLatin1Char('\t'))) values << field(f);
        sink.row(table, columns, values);
        tick();
    };
    while (readLine(in, line, ended)) {
        const qsizetype lineTabs = line.count(QLatin1Char('\t'));
        if (!have) {
            record = line;
            tabs = lineTabs;
            have = true;
        } else if (tabs < n - 1 || (lineTabs == 0 && n > 1)) {
            record += QStringLiteral("\r\n") + line;
            tabs += lineTabs;
        } else {
            emitRecord();
            record = line;
            tabs = lineTabs;
        }
        // Extra tabs cannot be split back into fields, so the row is refused; rowNumber + 1 is the
        // record being built.
        if (tabs > n - 1)
            throw ImportError(QStringLiteral("%1, row %2 (line %3) has more fields than table %4 "
                                             "has columns (%5): the file does not belong to the "
                                             "schema script, or a text holds a tab.")
                                  .arg(file)
                                  .arg(rowNumber + 1)
                                  .arg(in.line())
                                  .arg(table)
                                  .arg(n));
        lastEnded = ended;
        // A line without CR LF can only be the file's last.
        if (!ended) break;
    }
    if (!have) return;
    // The last record must have its CR LF and exactly n - 1 tabs; a file cut short lacks one or
    // the other.
    if (!lastEnded || tabs != n - 1)
        throw ImportError(QStringLiteral("%1 is cut off: its last row (row %2) ends before its %3 "
                                         "fields and the line end do.")
                              .arg(file)
                              .arg(rowNumber + 1)
                              .arg(n));
    emitRecord();
}

}  // namespace

BcpFolder::BcpFolder(const QString& folder) : folder_(folder) {
    const QDir dir(folder);
    // Listed in name order; files that are neither .sql nor named like a data file are passed
    // over.
    for (const QFileInfo& f : dir.entryInfoList(QDir::Files, QDir::Name)) {
        if (f.suffix().compare(QLatin1String("sql"), Qt::CaseInsensitive) == 0)
            scripts_ << f.absoluteFilePath();
        else if (const auto m = dataFileName().match(f.fileName()); m.hasMatch())
            files_.append({m.captured(1), f.absoluteFilePath()});
    }
    if (scripts_.isEmpty())
        throw ImportError(QStringLiteral("The folder %1 holds no .sql file: put the schema script "
                                         "(\"Generate Scripts\", schema only) beside the bcp "
                                         "files, so their columns are known.")
                              .arg(folder));
}

// One matching name is enough; whether a schema script is present is left to the constructor.
bool BcpFolder::holdsDataFiles(const QString& folder) {
    for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files))
        if (dataFileName().match(f.fileName()).hasMatch()) return true;
    return false;
}

QString BcpFolder::dataFile(const QString& table) const {
    // Case-blind; the first listed file wins, and the result is empty when the table has none.
    for (const auto& [name, path] : files_)
        if (name.compare(table, Qt::CaseInsensitive) == 0) return path;
    return {};
}

void BcpFolder::read(ExportSink& sink, const ProgressFn& progress) {
    SchemaSink schema(sink);
    // All scripts are read before any data file, so every table's columns are known first.
    for (const QString& script : scripts_) readScript(script, schema);

    qint64 total = 0;
    for (const auto& file : files_) total += QFileInfo(file.second).size();
    qint64 done = 0;
    // Cleared so that a second read, as run makes for its scan and its load, lists no file twice.
    unknown_.clear();
    for (const auto& file : files_) {
        const auto known =
            std::find_if(schema.tables.cbegin(), schema.tables.cend(), [&](const ExportTable& t) {
                return t.name.compare(file.first, Qt::CaseInsensitive) == 0;
            });
        if (known == schema.tables.cend()) unknown_ << QFileInfo(file.second).fileName();
    }
    for (const ExportTable& table : schema.tables) {
        const QString path = dataFile(table.name);
        if (path.isEmpty()) continue;
        sink.table(table);
        TextSource in(path);
        qint64 rows = 0;
        readRows(in, table.name, table.columns, sink, [&] {
            // Reports every 4096 rows, as the bytes of finished files plus those read so far of
            // this one.
            if (progress && ++rows % 4096 == 0) progress(done + in.bytesRead(), total);
        });
        done += in.size();
        if (progress) progress(done, total);
    }
}
