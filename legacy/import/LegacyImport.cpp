/*
 * Moves an export of the older program's database into this one while it is empty. run opens the
 * export as a script or a bcp folder and refuses a database that already holds rows. It reads the
 * export once through ScanSink to learn its tables, columns, row counts and control totals, then
 * detects the legacy version and checks the export against it. In one transaction it drops this
 * program's objects, creates that version's tables, and reads the export again through LoadSink,
 * which converts and batch-inserts rows. Checks then deletes what the current schema cannot hold.
 * After commit the schema upgrade runs, and a Report compares the totals and is saved beside the
 * export.
 */
#include "LegacyImport.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QSaveFile>
#include <QSqlQuery>
#include <QTextStream>
#include <cmath>
#include <optional>

#include "BcpReader.h"
#include "LegacySchema.h"
#include "ScriptReader.h"
#include "db/Database.h"
#include "db/Schema.h"
#include "db/SchemaUpgrade.h"

namespace LegacyImport {

namespace {

using T = Dialect::Type;
using LegacySchema::LoadColumn;
using LegacySchema::VersionTable;

// Every USE in the export other than master must name this database.
const QString kDatabaseName = QStringLiteral("VUro");
// Tables whose rows make a database one that is in use.
const QStringList kDataTables = {
    QStringLiteral("Lab"),          QStringLiteral("LabTest"),  QStringLiteral("LabTestRate"),
    QStringLiteral("TestSpecimen"), QStringLiteral("Patient"),  QStringLiteral("Doctor"),
    QStringLiteral("TMain"),        QStringLiteral("THeading"), QStringLiteral("TDes")};
// The export must hold at least one of these, or it is taken for another database's.
const QStringList kCoreTables = {QStringLiteral("Lab"), QStringLiteral("LabTest"),
                                 QStringLiteral("Patient"), QStringLiteral("TMain")};

// Table and column names are matched without regard to case everywhere in the import.
bool same(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// NULL and blank-only results do not count, matching the trim(Result) <> '' test totalsOf and
// Checks use, so export and database are measured alike.
bool hasResult(const RawValue& v) {
    return v.kind != RawValue::Kind::Null && !v.text.trimmed().isEmpty();
}

// ---- The export as a whole -----------------------------------------------------------------

struct Source {
    // Exactly one of bcp and script is set: bcp for a folder of data files, script otherwise.
    QString path;
    std::optional<BcpFolder> bcp;
    QString script;

    QString describe() const {
        return bcp ? QStringLiteral("%1 (bcp files with their schema script)").arg(path)
                   : QStringLiteral("%1 (script of SQL Server Management Studio)").arg(script);
    }
    // Called twice per import, first with the scanning sink and then with the loading one.
    void read(ExportSink& sink, const ProgressFn& progress) {
        if (bcp)
            bcp->read(sink, progress);
        else
            readScript(script, sink, progress);
    }
};

// A file is taken as a script. A folder with data files is bcp, and BcpFolder throws if it lacks a
// schema script. Otherwise the folder must hold exactly one .sql file; none or several is refused.
Source openSource(const QString& path) {
    const QFileInfo info(path);
    Source s;
    s.path = info.absoluteFilePath();
    if (!info.exists()) throw ImportError(QStringLiteral("%1 does not exist.").arg(path));
    if (info.isFile()) {
        s.script = s.path;
        return s;
    }
    if (BcpFolder::holdsDataFiles(s.path)) {
        s.bcp.emplace(s.path);
        return s;
    }
    const QStringList scripts =
        QDir(s.path).entryList({QStringLiteral("*.sql"), QStringLiteral("*.SQL")}, QDir::Files);
    if (scripts.size() == 1) {
        s.script = QDir(s.path).filePath(scripts.first());
        return s;
    }
    throw ImportError(QStringLiteral("The folder %1 holds neither bcp files (Lab.txt, ...) nor "
                                     "one script (.sql) of the older program's database.")
                          .arg(path));
}

/// First reading: what the export holds, without keeping its rows.
class ScanSink : public ExportSink {
  public:
    // USE master is ignored; each other database name is listed once.
    void database(const QString& name) override {
        if (!same(name, QStringLiteral("master")) && !databases.contains(name)) databases << name;
    }
    // The first column list seen for a table is kept; the name keeps the last spelling seen.
    void table(const ExportTable& t) override {
        QStringList& cols = columns[key(t.name)];
        if (cols.isEmpty()) cols = t.columns;
        names.insert(key(t.name), t.name);
    }
    // Counts the row, adds any column the row names that is not known yet, and updates the totals
    // for Lab, LabTest and Info.
    void row(const QString& table, const QStringList& cols,
             const QList<RawValue>& values) override {
        const QString k = key(table);
        names.insert(k, table);
        ++rows[k];
        QStringList& known = columns[k];
        if (known.isEmpty()) known = cols;
        for (const QString& c : cols)
            if (!known.contains(c, Qt::CaseInsensitive)) known << c;
        // A row given without a column list is read in the table's known column order.
        const QStringList& order = cols.isEmpty() ? known : cols;
        auto at = [&](const char* column) -> const RawValue* {
            for (qsizetype i = 0; i < order.size() && i < values.size(); ++i)
                if (same(order.at(i), QLatin1String(column))) return &values.at(i);
            return nullptr;
        };
        if (k == QLatin1String("lab")) {
            ++totals.invoices;
            if (const RawValue* v = at("BillT"); v && v->kind != RawValue::Kind::Null)
                totals.billTotal += v->text.toDouble();
        } else if (k == QLatin1String("labtest")) {
            if (const RawValue* v = at("Result"); v && hasResult(*v)) ++totals.results;
        } else if (k == QLatin1String("info")) {
            // Settings row NBR 9 carries the version mark in Valu2; run compares it later with the
            // version the tables show.
            const RawValue* nbr = at("NBR");
            if (nbr && nbr->text.trimmed() == QLatin1String("9"))
                if (const RawValue* v = at("Valu2")) versionMark = v->text.trimmed();
        }
    }

    static QString key(const QString& table) { return table.toLower(); }
    // Keyed by the table names as written, for LegacySchema::detectVersion.
    QMap<QString, QStringList> present() const {
        QMap<QString, QStringList> out;
        for (auto it = columns.begin(); it != columns.end(); ++it)
            out.insert(names.value(it.key()), it.value());
        return out;
    }

    QStringList databases;
    QHash<QString, QStringList> columns;  // by lower-case table name
    QHash<QString, QString> names;        // lower case -> as written
    QHash<QString, qint64> rows;
    Totals totals;
    QString versionMark;
};

// Three checks in turn: every USE names the expected database, at least one core table is present,
// and every required table and column of the detected version is there.
void checkExport(const ScanSink& scan, const QString& source, int version) {
    for (const QString& name : scan.databases)
        if (!same(name, kDatabaseName))
            throw ImportError(QStringLiteral("This export is of the database %1, not of the "
                                             "laboratory's database %2.")
                                  .arg(name, kDatabaseName));
    bool any = false;
    for (const QString& t : kCoreTables) any = any || scan.columns.contains(ScanSink::key(t));
    if (!any)
        throw ImportError(QStringLiteral("%1 holds none of the tables of the laboratory's "
                                         "database %2 (%3): it is an export of another "
                                         "database.")
                              .arg(source, kDatabaseName, kCoreTables.join(QStringLiteral(", "))));
    QStringList missing;
    // A missing optional table is allowed; required columns are checked only in tables the export
    // has.
    for (const VersionTable& t : LegacySchema::tablesOf(version)) {
        const auto cols = scan.columns.constFind(ScanSink::key(t.name));
        if (cols == scan.columns.cend()) {
            if (t.required) missing << t.name;
            continue;
        }
        for (const LoadColumn& c : t.columns)
            if (c.required && !cols->contains(c.name, Qt::CaseInsensitive))
                missing << QStringLiteral("%1.%2").arg(t.name, c.name);
    }
    if (!missing.isEmpty())
        throw ImportError(QStringLiteral("The export looks like version %1 of the older "
                                         "program's database, but it lacks %2, which that "
                                         "version has. Export every table (with its data) and "
                                         "try again.")
                              .arg(version)
                              .arg(missing.join(QStringLiteral(", "))));
}

// ---- Values --------------------------------------------------------------------------------

bool digitsAt(const QString& s, qsizetype from, qsizetype count, int* out) {
    // False when fewer than count characters remain or one is not a digit; out is left untouched
    // then.
    if (from + count > s.size()) return false;
    int v = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const QChar c = s.at(i);
        if (!c.isDigit()) return false;
        v = v * 10 + c.digitValue();
    }
    *out = v;
    return true;
}

// Gives a null character past the end, so a separator test simply fails instead of reading out of
// range.
QChar charAt(const QString& s, qsizetype i) {
    return i < s.size() ? s.at(i) : QChar();
}

// "2024-01-05", "2024-01-05T10:30:00.000", "2024-01-05 10:30:00.1234567", "2024-01-05 10:30".
std::optional<QDateTime> parseDateTime(const QString& text) {
    // Traced on "2024-01-05 10:30:00.1234567": the date, then 10 and 30. At 16 the ':' gives
    // seconds 0 and the '.' starts the fraction. The weights 100, 10 and 1 give 123 ms, and later
    // digits get weight 0, so they are read but add nothing.
    const QString s = text.trimmed();
    int y, mo, d;
    if (!digitsAt(s, 0, 4, &y) || charAt(s, 4) != u'-' || !digitsAt(s, 5, 2, &mo) ||
        charAt(s, 7) != u'-' || !digitsAt(s, 8, 2, &d))
        return std::nullopt;
    const QDate date(y, mo, d);
    if (!date.isValid()) return std::nullopt;
    // A bare date is taken as midnight.
    if (s.size() == 10) return QDateTime(date, QTime(0, 0));
    int h, mi, sec = 0, ms = 0;
    // Only 'T' or a space may follow the date; at(10) is in range because the string is longer
    // than 10 here.
    if ((s.at(10) != u'T' && s.at(10) != u' ') || !digitsAt(s, 11, 2, &h) ||
        charAt(s, 13) != u':' || !digitsAt(s, 14, 2, &mi))
        return std::nullopt;
    qsizetype i = 16;
    if (charAt(s, i) == u':') {
        if (!digitsAt(s, i + 1, 2, &sec)) return std::nullopt;
        i += 3;
        if (charAt(s, i) == u'.') {
            ++i;
            int scale = 100;
            while (i < s.size() && s.at(i).isDigit()) {
                ms += s.at(i).digitValue() * scale;
                scale /= 10;
                ++i;
            }
        }
    }
    // Anything left over, such as a zone offset, refuses the value.
    if (i != s.size()) return std::nullopt;
    // QTime rejects hours, minutes or seconds out of range, such as 25:00.
    const QTime time(h, mi, sec, ms);
    if (!time.isValid()) return std::nullopt;
    return QDateTime(date, time);
}

// value stays an invalid QVariant for a NULL export value; a non-empty problem means the whole row
// is refused.
struct Converted {
    QVariant value;
    QString problem;  // the row is refused with this reason
    bool timeDropped = false;
};

// NULL passes as NULL into any column type, with no problem.
Converted convert(const RawValue& v, const LoadColumn& c) {
    Converted out;
    if (v.kind == RawValue::Kind::Null) return out;
    auto refuse = [&](const QString& what) {
        out.problem = QStringLiteral("%1: %2").arg(c.name, what);
        return out;
    };
    // Binary values go only into Blob columns.
    if (v.kind == RawValue::Kind::Binary && c.type != T::Blob)
        return refuse(QStringLiteral("bytes where the column holds no bytes"));
    const QString text = v.text;
    switch (c.type) {
        case T::Text:
            if (text.contains(QChar(u'\0')))
                return refuse(QStringLiteral("the text holds a NUL character"));
            // An empty text is bound as text, never as NULL.
            out.value = text.isNull() ? QStringLiteral("") : text;
            return out;
        case T::Int:
        // "12" passes directly. "True" and "FALSE" pass for Bit. "12.00" fails as an integer but
        // passes as a double with no fraction, giving 12. "12.5" is refused. The 9.0e15 bound
        // stays below 2^53, where doubles still hold every whole number exactly.
        case T::Bit: {
            const QString t = text.trimmed();
            bool ok = false;
            qlonglong n = t.toLongLong(&ok);
            if (!ok && c.type == T::Bit) {
                if (same(t, QStringLiteral("true"))) n = 1, ok = true;
                if (same(t, QStringLiteral("false"))) n = 0, ok = true;
            }
            if (!ok) {
                // numeric(18,0) scripted with a fraction of zeros ("12.00").
                const double d = t.toDouble(&ok);
                ok = ok && std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.0e15;
                n = qlonglong(d);
            }
            if (!ok) return refuse(QStringLiteral("not a whole number"));
            out.value = n;
            return out;
        }
        case T::Dec:
        // Both kinds are kept as double; NaN and infinities are refused.
        case T::Real: {
            bool ok = false;
            const double d = text.trimmed().toDouble(&ok);
            if (!ok || !std::isfinite(d)) return refuse(QStringLiteral("not a number"));
            out.value = d;
            return out;
        }
        case T::Date:
        case T::DateTime: {
            const auto at = parseDateTime(text);
            if (!at) return refuse(QStringLiteral("not a date"));
            // A Date column keeps only the day, and a time other than midnight is flagged for the
            // report.
            if (c.type == T::Date) {
                out.timeDropped = at->time() != QTime(0, 0);
                out.value = at->date();
            } else {
                out.value = *at;
            }
            return out;
        }
        case T::Blob: {
            // Values the reader already decoded as bytes go through as they are; text must be hex
            // digits, with or without 0x.
            if (v.kind == RawValue::Kind::Binary) {
                out.value = v.bytes;
                return out;
            }
            bool ok = false;
            QString digits = text.trimmed();
            if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) digits.remove(0, 2);
            out.value = hexBytes(digits, &ok);
            if (!ok) return refuse(QStringLiteral("the bytes are not hexadecimal digits"));
            return out;
        }
    }
    return out;
}

// ---- Loading -------------------------------------------------------------------------------

struct RefusalKey {
    QString table;
    QString reason;
};

// The second pass. For each statement run it maps the export's columns to the load table's,
// converts each value, and collects rows into multi-row INSERTs. Refusals are recorded in the
// report. finish must be called after the last row, or the final partial batch is never written.
class LoadSink : public ExportSink {
  public:
    LoadSink(Database& db, const QList<VersionTable>& tables, const ScanSink& scan, Report& report)
        : db_(db), tables_(tables), scan_(scan), report_(report) {}

    // Neither callback is needed: a change of table shows in row itself.
    void database(const QString&) override {}
    void table(const ExportTable&) override {}

    void row(const QString& table, const QStringList& columns,
             const QList<RawValue>& values) override {
        // A new table or a new column list object means a new statement run. columns_ is a Qt
        // implicitly shared copy, so its data pointer matches the reader's list for as long as
        // that list is unchanged.
        if (!(table == table_ && columns.constData() == columns_.constData() &&
              columns.size() == columns_.size()))
            switchTo(table, columns);
        // Rows of tables the detected version does not have are dropped; run notes those tables.
        if (!target_) return;
        // Indexed by load column; only the entries in used_ are read when the row is queued.
        QVariantList converted(target_->columns.size());
        // Extra values beyond the mapped columns are ignored; missing ones leave their columns
        // NULL.
        for (qsizetype i = 0; i < values.size() && i < map_.size(); ++i) {
            const int to = map_.at(i);
            if (to < 0) continue;
            const LoadColumn& c = target_->columns.at(to);
            Converted v = convert(values.at(i), c);
            // The first bad value refuses the whole row, and none of it is queued.
            if (!v.problem.isEmpty()) {
                // The reason names the column only, so that refusals stay few however many
                // values are wrong; the value goes with the example.
                refuse(target_->name, v.problem,
                       QStringLiteral("%1 (%2 \"%3\")")
                           .arg(describeRow(columns, values), c.name, values.at(i).text.left(30)));
                countRefused(columns, values);
                return;
            }
            // Counted per Table.column, for finish's notes.
            if (v.timeDropped) ++timesDropped_[QStringLiteral("%1.%2").arg(target_->name, c.name)];
            converted[to] = v.value;
        }
        // Two export columns that map to one load column both write its slot, so the later value
        // is the one inserted.
        for (int to : used_) batch_ << converted.at(to);
        if (++batchRows_ == batchLimit_) flush();
    }

    // Writes the rows still queued, then notes how many Date values lost a time of day.
    void finish() {
        flush();
        for (auto it = timesDropped_.begin(); it != timesDropped_.end(); ++it)
            report_.notes << QStringLiteral(
                                 "%1 value(s) of %2 had a time of day, which this "
                                 "program's date column does not keep: the day is "
                                 "kept.")
                                 .arg(it.value())
                                 .arg(it.key());
    }

    // Groups refusals by table and reason: each further row raises the count, and up to ten
    // examples are kept.
    void refuse(const QString& table, const QString& reason, const QString& example) {
        for (Refusal& r : report_.refusals)
            if (r.table == table && r.reason == reason) {
                ++r.count;
                if (r.examples.size() < 10) r.examples << example;
                return;
            }
        report_.refusals.append({table, reason, 1, {example}});
    }

  private:
    // What a row refused here takes from the totals the export gave.
    void countRefused(const QStringList& columns, const QList<RawValue>& values) {
        // Uses the same measures as ScanSink::row, so the refused totals can be subtracted from
        // the export's.
        const QStringList& order =
            columns.isEmpty() ? scan_.columns.value(ScanSink::key(table_)) : columns;
        auto at = [&](const char* column) -> const RawValue* {
            for (qsizetype i = 0; i < order.size() && i < values.size(); ++i)
                if (same(order.at(i), QLatin1String(column))) return &values.at(i);
            return nullptr;
        };
        if (same(target_->name, QStringLiteral("Lab"))) {
            ++report_.refused.invoices;
            if (const RawValue* v = at("BillT"); v && v->kind != RawValue::Kind::Null)
                report_.refused.billTotal += v->text.toDouble();
        } else if (same(target_->name, QStringLiteral("LabTest"))) {
            if (const RawValue* v = at("Result"); v && hasResult(*v)) ++report_.refused.results;
        }
    }

    // The first three values, each cut to 30 characters; when the statement gave no column list
    // the names come out blank.
    static QString describeRow(const QStringList& columns, const QList<RawValue>& values) {
        QStringList parts;
        for (qsizetype i = 0; i < values.size() && i < 3; ++i)
            parts << QStringLiteral("%1 %2").arg(columns.value(i),
                                                 values.at(i).kind == RawValue::Kind::Null
                                                     ? QStringLiteral("NULL")
                                                     : values.at(i).text.left(30));
        return parts.join(QStringLiteral(", "));
    }

    // The queued rows belong to the previous table's INSERT, so they are written before the
    // mapping changes.
    void switchTo(const QString& table, const QStringList& columns) {
        flush();
        table_ = table;
        columns_ = columns;
        target_ = nullptr;
        map_.clear();
        used_.clear();
        // Only tables of the detected version get a target; the rest leave target_ null and their
        // rows are dropped.
        for (const VersionTable& t : tables_)
            if (same(t.name, table)) target_ = &t;
        if (!target_) return;
        const QStringList& order =
            columns.isEmpty() ? scan_.columns.value(ScanSink::key(table)) : columns;
        QList<bool> taken(target_->columns.size(), false);
        // Builds map_ with one entry per export column. A load column first matched goes into
        // used_; a later duplicate maps to it but is not added again. An unknown column is noted
        // once.
        for (const QString& name : order) {
            int to = -1;
            for (qsizetype j = 0; j < target_->columns.size(); ++j)
                if (same(target_->columns.at(j).name, name)) to = int(j);
            map_ << to;
            if (to >= 0 && !taken[to]) {
                taken[to] = true;
                used_ << to;
            } else if (to < 0) {
                const QString note = QStringLiteral(
                                         "Column %1.%2 is not one of the older program's: it was "
                                         "not moved.")
                                         .arg(target_->name, name);
                if (!report_.notes.contains(note)) report_.notes << note;
            }
        }
        QStringList names, marks;
        for (int to : used_) {
            names << target_->columns.at(to).name;
            marks << QStringLiteral("?");
        }
        // "(?,?,?)" for three moved columns: one group per row in the INSERT.
        rowMarks_ = QStringLiteral("(%1)").arg(marks.join(QLatin1Char(',')));
        insertHead_ = QStringLiteral("INSERT INTO %1 (%2) VALUES ")
                          .arg(target_->name, names.join(QStringLiteral(", ")));
        // SQLite prepares every statement afresh, and a long one costs more than it saves;
        // PostgreSQL prepares each text once and gains from fewer round trips.
        const qsizetype rows = db_.kind() == Dialect::Kind::Sqlite ? 20 : 200;
        // Caps a batch at 20000 bound values and at least one row. Worked on PostgreSQL: 150
        // columns give 133 rows, and 30 columns give the full 200.
        batchLimit_ = std::max<qsizetype>(
            1, std::min<qsizetype>(rows, 20000 / std::max<qsizetype>(1, used_.size())));
        // The cached full-batch text belongs to the previous table.
        fullSql_.clear();
    }

    void flush() {
        if (batchRows_ == 0) return;
        QString sql;
        // A full batch reuses the cached statement text; a partial one, such as 7 rows under a
        // limit of 20, builds its own with 7 groups.
        if (batchRows_ == batchLimit_ && !fullSql_.isEmpty()) {
            sql = fullSql_;
        } else {
            QStringList rows;
            for (qsizetype i = 0; i < batchRows_; ++i) rows << rowMarks_;
            sql = insertHead_ + rows.join(QLatin1Char(','));
            if (batchRows_ == batchLimit_) fullSql_ = sql;
        }
        // batch_ holds the values row after row in used_ order, matching the placeholders.
        db_.exec(sql, batch_);
        batch_.clear();
        batchRows_ = 0;
    }

    Database& db_;
    const QList<VersionTable>& tables_;
    const ScanSink& scan_;
    Report& report_;
    QString table_;
    QStringList columns_;
    const VersionTable* target_ = nullptr;
    QList<int> map_;   // export column -> load column, -1 when not moved
    QList<int> used_;  // load columns in insert order
    QString insertHead_, rowMarks_, fullSql_;
    QVariantList batch_;
    qsizetype batchRows_ = 0;
    qsizetype batchLimit_ = 1;
    QMap<QString, qint64> timesDropped_;
};

// ---- Rows the current schema cannot hold ---------------------------------------------------

class Checks {
  public:
    // Runs after the load, inside its transaction. rowid in SQLite and ctid in PostgreSQL tell
    // rows with the same key apart, so the one stored first is kept.
    Checks(Database& db, Report& report, const QList<VersionTable>& tables)
        : db_(db),
          report_(report),
          tables_(tables),
          rid_(db.kind() == Dialect::Kind::Sqlite ? QStringLiteral("rowid")
                                                  : QStringLiteral("ctid")) {}

    // Only tables of the detected version are checked.
    bool has(const QString& table) const {
        for (const VersionTable& t : tables_)
            if (same(t.name, table)) return true;
        return false;
    }
    // Shows a column as text with NULL spelled out, for the examples in the report.
    static QString text(const QString& column) {
        return QStringLiteral("COALESCE(CAST(%1 AS TEXT), 'NULL')").arg(column);
    }

    /// Removes the rows of `table` matching `where`, listing them under `reason`.
    void refuse(const QString& table, const QString& where, const QString& reason,
                const QString& example) {
        // Counts first, and a rule that matches nothing leaves no refusal. The totals are taken
        // from the rows before they are deleted, with the same measures as totalsOf.
        if (!has(table)) return;
        const QString from = QStringLiteral(" FROM %1 WHERE %2").arg(table, where);
        const qint64 count = db_.scalar(QStringLiteral("SELECT count(*)") + from).toLongLong();
        if (count == 0) return;
        Refusal r{table, reason, count, {}};
        QSqlQuery q = db_.query(QStringLiteral("SELECT %1").arg(example) + from +
                                QStringLiteral(" LIMIT 10"));
        while (q.next()) r.examples << q.value(0).toString();
        if (same(table, QStringLiteral("Lab"))) {
            report_.refused.invoices += count;
            report_.refused.billTotal +=
                db_.scalar(QStringLiteral("SELECT COALESCE(sum(BillT), 0)") + from).toDouble();
        } else if (same(table, QStringLiteral("LabTest"))) {
            report_.refused.results +=
                db_.scalar(QStringLiteral("SELECT count(*)") + from +
                           QStringLiteral(" AND Result IS NOT NULL AND trim(Result) <> ''"))
                    .toLongLong();
        }
        db_.exec(QStringLiteral("DELETE") + from);
        report_.refusals.append(r);
    }

    void run() {
        // Keys the current schema holds: never missing, never twice.
        for (const Schema::Table& t : Schema::tables()) {
            if (!has(t.name)) continue;
            for (const Schema::Column& c : t.columns)
                if (c.notNull)
                    refuse(t.name, QStringLiteral("%1 IS NULL").arg(c.name),
                           QStringLiteral("no %1").arg(c.name), text(t.columns.first().name));
            // Only single-column keys are checked for duplicates.
            if (t.primaryKey.size() != 1) continue;
            const QString key = t.primaryKey.first();
            // Indexes the key so the EXISTS test below does not scan the table once per row; it is
            // dropped at the end.
            db_.exec(QStringLiteral("CREATE INDEX IX_Import_%1 ON %1 (%2)").arg(t.name, key));
            const QString reason = same(t.name, QStringLiteral("Lab"))
                                       ? QStringLiteral(
                                             "invoice number twice: the first row is "
                                             "kept")
                                       : QStringLiteral("%1 twice: the first row is kept").arg(key);
            // With key 5 on rowids 3 and 8, row 8 finds row 3 below it and goes; row 3 finds none
            // and stays.
            refuse(t.name,
                   QStringLiteral("EXISTS (SELECT 1 FROM %1 b WHERE b.%2 = %1.%2 AND b.%3 < "
                                  "%1.%3)")
                       .arg(t.name, key, rid_),
                   reason, text(key));
        }
        // Invoices are refused before the detail rows below, so the details of a refused invoice
        // then go as well.
        refuse(QStringLiteral("Lab"),
               QStringLiteral("NOT EXISTS (SELECT 1 FROM Patient p WHERE p.PID = Lab.PID)"),
               QStringLiteral("its patient is not in Patient"),
               QStringLiteral("'invoice ' || %1 || ', patient ' || %2")
                   .arg(text(QStringLiteral("InvNo")), text(QStringLiteral("PID"))));
        db_.exec(QStringLiteral("CREATE INDEX IX_Import_LabTest ON LabTest (Invno)"));
        const struct {
            const char* table;
            const char* column;
        } byInvoice[] = {{"LabTest", "Invno"}, {"LabTestRate", "Invno"}, {"TestSpecimen", "InvNo"}};
        // Detail rows whose invoice is not in Lab are deleted; rows with no invoice number are
        // left.
        for (const auto& d : byInvoice) {
            const QString table = QLatin1String(d.table);
            const QString col = QLatin1String(d.column);
            refuse(table,
                   QStringLiteral("%2 IS NOT NULL AND NOT EXISTS (SELECT 1 FROM Lab l WHERE "
                                  "l.InvNo = %1.%2)")
                       .arg(table, col),
                   QStringLiteral("its invoice is not in Lab"),
                   QStringLiteral("'invoice ' || %1").arg(text(col)));
        }
        // Rates and specimens naming a test code not in TMain are deleted; rows with no code are
        // left.
        for (const char* table : {"LabTestRate", "TestSpecimen"})
            refuse(QLatin1String(table),
                   QStringLiteral("Code IS NOT NULL AND NOT EXISTS (SELECT 1 FROM TMain m WHERE "
                                  "m.CODE = %1.Code)")
                       .arg(QLatin1String(table)),
                   QStringLiteral("its test is not in the catalogue (TMain)"),
                   QStringLiteral("'invoice ' || %1 || ', test ' || %2")
                       .arg(text(QStringLiteral("Invno")), text(QStringLiteral("Code"))));
        // A test naming a missing heading keeps its row, with HID cleared.
        if (has(QStringLiteral("TestRepHeading"))) {
            const int n = db_.exec(
                QStringLiteral("UPDATE TMain SET HID = NULL WHERE HID IS NOT NULL AND NOT EXISTS "
                               "(SELECT 1 FROM TestRepHeading h WHERE h.HID = TMain.HID)"));
            if (n > 0)
                report_.notes << QStringLiteral(
                                     "%1 test(s) named a report department that is "
                                     "not in TestRepHeading: the upgrade put them "
                                     "under department 6.")
                                     .arg(n);
        }
        // Drops the same indexes, on the same condition they were created on.
        for (const Schema::Table& t : Schema::tables())
            if (has(t.name) && t.primaryKey.size() == 1)
                db_.exec(QStringLiteral("DROP INDEX IX_Import_%1").arg(t.name));
        db_.exec(QStringLiteral("DROP INDEX IX_Import_LabTest"));
    }

  private:
    Database& db_;
    Report& report_;
    const QList<VersionTable>& tables_;
    QString rid_;
};

// A table counts as holding data when it exists and a one-row query returns a value.
QStringList rowsHeld(Database& db) {
    QStringList held;
    for (const QString& t : kDataTables)
        if (db.tableExists(t) &&
            db.scalar(QStringLiteral("SELECT 1 FROM %1 LIMIT 1").arg(t)).isValid())
            held << t;
    return held;
}

// Views go first, then the tables in the reverse of Schema::tables order. On PostgreSQL CASCADE
// also removes objects that still depend on a table.
void dropOurObjects(Database& db) {
    const bool pg = db.kind() == Dialect::Kind::Postgres;
    for (const QString& v : Schema::viewNames()) db.exec(db.dialect().dropViewStatement(v));
    QStringList tables;
    for (const Schema::Table& t : Schema::tables()) tables.prepend(t.name);
    tables << QStringLiteral("TRange") << QStringLiteral("PatientSearch");
    for (const QString& t : tables)
        if (db.tableExists(t))
            db.exec(QStringLiteral("DROP TABLE %1%2")
                        .arg(t, pg ? QStringLiteral(" CASCADE") : QString()));
}

// The same three measures as the scan, taken from the database.
Totals totalsOf(Database& db) {
    Totals t;
    t.invoices = db.scalar(QStringLiteral("SELECT count(*) FROM Lab")).toLongLong();
    t.billTotal = db.scalar(QStringLiteral("SELECT COALESCE(sum(BillT), 0) FROM Lab")).toDouble();
    t.results = db.scalar(QStringLiteral("SELECT count(*) FROM LabTest WHERE Result IS NOT NULL "
                                         "AND trim(Result) <> ''"))
                    .toLongLong();
    return t;
}

// Totals are compared at two decimals, so sums of many doubles added in a different order still
// match.
QString amount(double v) {
    return QString::number(v, 'f', 2);
}

}  // namespace

// Each export total less its refused part must equal the database's.
bool Report::totalsAgree() const {
    return fromExport.invoices - refused.invoices == inDatabase.invoices &&
           fromExport.results - refused.results == inDatabase.results &&
           amount(fromExport.billTotal - refused.billTotal) == amount(inDatabase.billTotal);
}

// Plain text for the report box and file: a negative arg width pads to the left, a positive one to
// the right, so the table columns line up.
QString Report::text() const {
    QString out;
    QTextStream s(&out);
    s << "Moving the older program's data\n\n"
      << "Export:  " << source << '\n'
      << "Into:    " << target << '\n'
      << "Version of the older database: " << version
      << " (brought to the current schema by this program's upgrade)\n\n";
    s << QStringLiteral("%1 %2 %3 %4\n")
             .arg(QStringLiteral("Table"), -16)
             .arg(QStringLiteral("Read"), 12)
             .arg(QStringLiteral("Refused"), 10)
             .arg(QStringLiteral("In the new database"), 21);
    for (const TableLine& t : tables)
        s << QStringLiteral("%1 %2 %3 %4\n")
                 .arg(t.table, -16)
                 .arg(t.read, 12)
                 .arg(t.refused, 10)
                 .arg(t.inDatabase, 21);
    s << "\nRows refused:";
    if (refusals.isEmpty()) s << " none";
    s << '\n';
    for (const Refusal& r : refusals)
        s << "  " << r.table << ": " << r.reason << ": " << r.count << " row(s), such as "
          << r.examples.join(QStringLiteral("; ")) << '\n';
    s << '\n'
      << QStringLiteral("%1 %2 %3 %4\n")
             .arg(QStringLiteral("Totals"), -28)
             .arg(QStringLiteral("Export"), 16)
             .arg(QStringLiteral("Refused"), 12)
             .arg(QStringLiteral("New database"), 16);
    auto line = [&](const QString& name, const QString& a, const QString& b, const QString& c) {
        s << QStringLiteral("%1 %2 %3 %4\n").arg(name, -28).arg(a, 16).arg(b, 12).arg(c, 16);
    };
    line(QStringLiteral("Invoices"), QString::number(fromExport.invoices),
         QString::number(refused.invoices), QString::number(inDatabase.invoices));
    line(QStringLiteral("Sum of Lab.BillT"), amount(fromExport.billTotal),
         amount(refused.billTotal), amount(inDatabase.billTotal));
    line(QStringLiteral("LabTest rows with a result"), QString::number(fromExport.results),
         QString::number(refused.results), QString::number(inDatabase.results));
    s << (totalsAgree() ? "The totals agree: the new database holds the export less the refused "
                          "rows.\n"
                        : "THE TOTALS DO NOT AGREE: check the new database before using it.\n");
    if (!notes.isEmpty()) {
        s << "\nNotes:\n";
        for (const QString& n : notes) s << "  " << n << '\n';
    }
    return out;
}

// Trailing slashes are removed so that a folder's report lands beside it: "/data/export/" gives
// "/data/export.import-report.txt". The size > 1 test keeps a bare "/".
QString reportPathFor(const QString& exportPath) {
    QString base = QFileInfo(exportPath).absoluteFilePath();
    while (base.size() > 1 && base.endsWith(QLatin1Char('/'))) base.chop(1);
    return base + QStringLiteral(".import-report.txt");
}

Report run(Database& db, const QString& path, const Options& options) {
    auto progress = [&](int percent, const QString& stage) {
        if (options.progress) options.progress(percent, stage);
    };
    // run opens its own transaction, so an open one refuses the import.
    if (db.inTransaction())
        throw ImportError(QStringLiteral("The database is busy with a change; try again."));
    Source source = openSource(path);
    Report report;
    report.source = source.describe();
    report.target = db.spec().describe();

    // A database with rows is refused before the export is even read.
    const QStringList held = rowsHeld(db);
    if (!held.isEmpty())
        throw ImportError(QStringLiteral("The database %1 already holds data (%2): the older "
                                         "program's data goes only into a new, empty database.")
                              .arg(report.target, held.join(QStringLiteral(", "))));

    const QString reading = QStringLiteral("Checking the export");
    progress(0, reading);
    ScanSink scan;
    // Scanning takes progress from 0 to 40: 50 MB read of 200 MB shows 10; an empty total shows
    // 40.
    source.read(scan, [&](qint64 done, qint64 total) {
        progress(total > 0 ? int(done * 40 / total) : 40, reading);
    });
    // The version comes from the tables and columns present, not from the version mark.
    const int version = LegacySchema::detectVersion(scan.present());
    checkExport(scan, source.path, version);
    report.version = version;
    report.fromExport = scan.totals;
    if (source.bcp)
        for (const QString& f : source.bcp->unknownFiles())
            report.notes << QStringLiteral(
                                "%1 has no table in the schema script: it was not "
                                "read.")
                                .arg(f);

    const QList<VersionTable> tables = LegacySchema::tablesOf(version);
    // Tables the version does not know are reported with their row counts; LoadSink drops their
    // rows.
    for (auto it = scan.names.begin(); it != scan.names.end(); ++it) {
        const bool known = std::any_of(tables.begin(), tables.end(), [&](const VersionTable& t) {
            return same(t.name, it.value());
        });
        if (!known)
            report.notes << QStringLiteral(
                                "Table %1 (%2 rows) is not one of the older program's "
                                "version %3 tables: it was not moved.")
                                .arg(it.value())
                                .arg(scan.rows.value(it.key()))
                                .arg(version);
    }
    // Worked out now, but noted only once the load has succeeded.
    const bool markDiffers = scan.versionMark != QString::number(version);
    try {
        // Dropping, creating, loading, checking and filling the settings rows all share this
        // transaction; a DbError from any of them becomes an ImportError.
        Transaction tx = db.transaction(true);
        dropOurObjects(db);
        for (const VersionTable& t : tables)
            db.exec(LegacySchema::createLoadTableSql(db.dialect(), t));
        const QString loading = QStringLiteral("Loading the rows");
        LoadSink load(db, tables, scan, report);
        // The second pass maps bytes read onto 40 to 85.
        source.read(load, [&](qint64 done, qint64 total) {
            progress(40 + (total > 0 ? int(done * 45 / total) : 45), loading);
        });
        // The last partial batch must be in the tables before the checks count and delete rows.
        load.finish();
        progress(85, QStringLiteral("Checking the rows"));
        Checks(db, report, tables).run();
        // Makes sure settings rows 1 to 16 exist, adding a missing one with SNO equal to its
        // number.
        for (int nbr = 1; nbr <= 16; ++nbr)
            db.exec(QStringLiteral("INSERT INTO Info (NBR, SNO) SELECT ?, ? WHERE NOT EXISTS "
                                   "(SELECT 1 FROM Info WHERE NBR = ?)"),
                    {nbr, nbr, nbr});
        // The version is stored where the mark was read, so the upgrade starts from the version
        // the tables show.
        db.exec(QStringLiteral("UPDATE Info SET Valu2 = ? WHERE NBR = 9"),
                {QString::number(version)});
        tx.commit();
    } catch (const DbError& e) {
        throw ImportError(QStringLiteral("The rows could not be loaded: %1").arg(e.message()));
    }
    if (markDiffers)
        report.notes << QStringLiteral(
                            "The export's version mark (settings row 9) said \"%1\"; "
                            "its tables and columns are those of version %2, which "
                            "the upgrade started from.")
                            .arg(scan.versionMark)
                            .arg(version);

    progress(90, QStringLiteral("Upgrading to the current schema"));
    SchemaUpgrade::Options upgrade;
    upgrade.today = options.today;
    // The upgrade runs after the commit. Steps it skipped and views it could not make become notes
    // rather than errors.
    const SchemaUpgrade::Result result = SchemaUpgrade::run(db, upgrade);
    for (const QString& s : result.skipped)
        report.notes << QStringLiteral("The upgrade passed over: %1").arg(s);
    for (const QString& v : result.failedViews)
        report.notes << QStringLiteral("The upgrade could not make view %1.").arg(v);

    for (const VersionTable& t : tables) {
        // Read comes from the scan, Refused sums this table's refusals, and the database count is
        // taken after the upgrade.
        TableLine line{t.name, scan.rows.value(ScanSink::key(t.name)), 0, 0};
        for (const Refusal& r : report.refusals)
            if (same(r.table, t.name)) line.refused += r.count;
        if (db.tableExists(t.name))
            line.inDatabase =
                db.scalar(QStringLiteral("SELECT count(*) FROM %1").arg(t.name)).toLongLong();
        else if (line.read > 0)
            report.notes << QStringLiteral(
                                "Table %1 is gone after the upgrade, which moved its "
                                "rows (TRange: into TDes.Range).")
                                .arg(t.name);
        report.tables.append(line);
    }
    // Taken after the upgrade, so the comparison covers every step.
    report.inDatabase = totalsOf(db);
    progress(100, QStringLiteral("Done"));

    // QSaveFile writes the file whole or not at all; reportFile is set only when the commit
    // succeeds, and a failure is otherwise silent.
    QSaveFile file(reportPathFor(path));
    if (file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        file.write(report.text().toUtf8());
        if (file.commit()) report.reportFile = file.fileName();
    }
    return report;
}

}  // namespace LegacyImport
