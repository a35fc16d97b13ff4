#include "SchemaUpgrade.h"

#include <QHash>
#include <QPair>
#include <QRegularExpression>
#include <QSqlQuery>
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "Database.h"
#include "Helpers.h"
#include "Schema.h"
#include "Settings.h"

namespace {

struct ColumnInfo {
    QString name;
    QString type;  // normalised: upper case, no collation
    bool notNull = false;
};

struct ForeignKeyInfo {
    QString column;
    QString refTable;
};

struct TableInfo {
    QList<ColumnInfo> columns;
    QStringList primaryKey;
    QList<ForeignKeyInfo> foreignKeys;

    const ColumnInfo* column(const QString& name) const {
        for (const ColumnInfo& c : columns)
            if (c.name.compare(name, Qt::CaseInsensitive) == 0) return &c;
        return nullptr;
    }
    bool hasForeignKey(const Schema::ForeignKey& key) const {
        for (const ForeignKeyInfo& f : foreignKeys)
            if (f.column.compare(key.column, Qt::CaseInsensitive) == 0 &&
                f.refTable.compare(key.refTable, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    }
};

bool sameNames(const QStringList& a, const QStringList& b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].compare(b[i], Qt::CaseInsensitive) != 0) return false;
    return true;
}

class Upgrader;

/// What differs between the back ends when a table has to change shape: how its present shape
/// is read, and whether it is altered in place or rebuilt.
class Backend {
  public:
    explicit Backend(Database& db) : db_(db) {}
    virtual ~Backend() = default;
    virtual TableInfo inspect(const QString& table) = 0;
    /// The normalised type the schema asks for, comparable with ColumnInfo::type.
    virtual QString expectedType(const Schema::Column& column) const = 0;
    /// Brings an existing table to `target`: adds what is missing, corrects types and keys;
    /// columns the schema does not know are kept.
    virtual void conform(Upgrader& up, const Schema::Table& target, const TableInfo& actual) = 0;
    /// Around the numbered steps: rebuilding a parent table must not cascade its rows away.
    virtual void suspendForeignKeys() {}
    virtual void resumeForeignKeys() {}
    /// True when checking a key once for a whole table is much cheaper than row by row, so a
    /// table filled in bulk gets its keys afterwards.
    virtual bool keysAfterLoad() const { return false; }
    /// The present shape of every table, by lower-case name.
    virtual QHash<QString, TableInfo> inspectAll() = 0;

    /// Whether `conform` would leave the table as it is.
    bool conforms(const Schema::Table& target, const TableInfo& actual) const {
        if (!target.primaryKey.isEmpty() && !sameNames(target.primaryKey, actual.primaryKey))
            return false;
        for (const Schema::ForeignKey& key : target.foreignKeys)
            if (!actual.hasForeignKey(key)) return false;
        for (const Schema::Column& col : target.columns) {
            const ColumnInfo* have = actual.column(col.name);
            if (!have || have->type != expectedType(col) || (col.notNull && !have->notNull))
                return false;
        }
        return true;
    }

    static std::unique_ptr<Backend> create(Database& db);

  protected:
    Database& db_;
};

class Upgrader {
  public:
    Upgrader(Database& db, const SchemaUpgrade::Options& options, SchemaUpgrade::Result& result)
        : db_(db), options_(options), result_(result), backend_(Backend::create(db)) {}

    Database& db() { return db_; }
    Backend& backend() { return *backend_; }

    /// Runs `work` inside a savepoint; a DbError rolls back just that work and is noted.
    template <class Work>
    bool guarded(const QString& what, Work work) {
        Transaction sp = db_.transaction();
        try {
            work();
            sp.commit();
            return true;
        } catch (const DbError& e) {
            result_.skipped << QStringLiteral("%1: %2").arg(what, e.message());
            return false;
        }
    }

    bool attempt(const QString& sql, const QVariantList& values = {}) {
        return guarded(sql, [&] { db_.exec(sql, values); });
    }

    void note(const QString& text) { result_.skipped << text; }

    /// Creates `table` as the schema defines it, or brings the existing one to that shape.
    void conform(const QString& table) {
        const Schema::Table* target = Schema::findTable(table);
        if (!target) return;
        const Schema::Table wanted = withReachableKeys(*target);
        if (!db_.tableExists(table)) {
            if (attempt(Schema::createTableSql(db_.dialect(), wanted))) restoreIndexes(table);
            return;
        }
        backend_->conform(*this, wanted, backend_->inspect(table));
    }

    /// A foreign key can only be declared once the table it points to exists.
    Schema::Table withReachableKeys(const Schema::Table& table) {
        Schema::Table t = table;
        t.foreignKeys.clear();
        for (const Schema::ForeignKey& key : table.foreignKeys)
            if (db_.tableExists(key.refTable)) t.foreignKeys << key;
        return t;
    }

    bool hasColumn(const QString& table, const QString& column) {
        return db_.tableExists(table) && backend_->inspect(table).column(column) != nullptr;
    }

    void dropColumn(const QString& table, const QString& column) {
        if (hasColumn(table, column))
            attempt(QStringLiteral("ALTER TABLE %1 DROP COLUMN %2").arg(table, column));
    }

    /// The schema's indexes on `table` whose columns it has (a rebuilt table loses its own).
    void restoreIndexes(const QString& table) {
        static const QRegularExpression shape(QStringLiteral(" ON (\\w+) \\(([^)]*)\\)"));
        const TableInfo info = backend_->inspect(table);
        for (const QString& sql : Schema::indexStatements()) {
            const auto m = shape.match(sql);
            if (!m.hasMatch() || m.captured(1).compare(table, Qt::CaseInsensitive) != 0) continue;
            bool complete = true;
            for (const QString& col : m.captured(2).split(QLatin1Char(',')))
                if (!info.column(col.trimmed())) complete = false;
            if (complete) attempt(sql);
        }
    }

    bool runStep(int step);
    void cleanUp();
    /// Whether the numbered steps, step 5 and the clean-up would all leave the database as it
    /// is; only reads, with no lock, each check on an index or a small table.
    bool isCurrent();

  private:
    void dropViews() {
        for (const QString& view : Schema::viewNames())
            attempt(db_.dialect().dropViewStatement(view));
    }
    void setVersion(int version) {
        Settings(db_).set(Settings::SchemaVersion, Settings::Field::Valu2,
                          QString::number(version));
    }

    void step1();
    void step2();
    void step3();
    void step4();
    void step5();

    Database& db_;
    const SchemaUpgrade::Options& options_;
    SchemaUpgrade::Result& result_;
    std::unique_ptr<Backend> backend_;
};

// ---------------------------------------------------------------------------------------------
// SQLite: ADD COLUMN and DROP COLUMN work in place; a changed type or a new key means a rebuild.

Dialect::Type typeFromDeclared(const QString& declared, int* length) {
    const QString t = declared.trimmed().toUpper();
    *length = 0;
    static const QRegularExpression sized(QStringLiteral("\\((\\d+)"));
    if (t.contains(QLatin1String("CHAR")) || t.startsWith(QLatin1String("TEXT")) ||
        t.contains(QLatin1String("CLOB"))) {
        const auto m = sized.match(t);
        if (m.hasMatch()) *length = m.captured(1).toInt();
        return Dialect::Type::Text;
    }
    if (t.contains(QLatin1String("INT")) || t == QLatin1String("BIT")) return Dialect::Type::Int;
    if (t.startsWith(QLatin1String("DATETIME")) || t.startsWith(QLatin1String("TIMESTAMP")))
        return Dialect::Type::DateTime;
    if (t.startsWith(QLatin1String("DATE"))) return Dialect::Type::Date;
    if (t.isEmpty() || t.contains(QLatin1String("BLOB"))) return Dialect::Type::Blob;
    return Dialect::Type::Real;
}

class SqliteBackend final : public Backend {
  public:
    using Backend::Backend;

    TableInfo inspect(const QString& table) override { return read(table).value(table.toLower()); }

    QString expectedType(const Schema::Column& column) const override {
        return normalise(db_.dialect().columnType(column.type, column.length));
    }

    QHash<QString, TableInfo> inspectAll() override { return read({}); }

    void conform(Upgrader& up, const Schema::Table& target, const TableInfo& actual) override {
        bool rebuild =
            !target.primaryKey.isEmpty() && !sameNames(target.primaryKey, actual.primaryKey);
        for (const Schema::ForeignKey& key : target.foreignKeys)
            if (!actual.hasForeignKey(key)) rebuild = true;
        for (const Schema::Column& col : target.columns) {
            const ColumnInfo* have = actual.column(col.name);
            if (have && (have->type != expectedType(col) || (col.notNull && !have->notNull)))
                rebuild = true;
        }
        if (rebuild) {
            rebuildTable(up, target, actual);
            return;
        }
        for (const Schema::Column& col : target.columns)
            if (!actual.column(col.name))
                up.attempt(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                               .arg(target.name, col.name,
                                    db_.dialect().columnType(col.type, col.length)));
    }

    void suspendForeignKeys() override {
        wasOn_ = db_.scalar(QStringLiteral("PRAGMA foreign_keys")).toInt() != 0;
        db_.exec(QStringLiteral("PRAGMA foreign_keys = OFF"));
    }
    void resumeForeignKeys() override {
        if (wasOn_) db_.exec(QStringLiteral("PRAGMA foreign_keys = ON"));
    }

  private:
    /// One table's shape (named in any case, as PRAGMA takes it), or every table's when `table`
    /// is empty; two statements either way instead of two per table.
    QHash<QString, TableInfo> read(const QString& table) {
        const QString tables = QStringLiteral(
            "FROM sqlite_master m, %1(m.name) p WHERE m.type = 'table' AND m.name NOT LIKE "
            "'sqlite%'");
        const QString one =
            table.isEmpty() ? QString() : QStringLiteral(" AND m.name = ? COLLATE NOCASE");
        const QVariantList values = table.isEmpty() ? QVariantList{} : QVariantList{table};
        QHash<QString, TableInfo> all;
        QHash<QString, QList<QPair<int, QString>>> keys;
        QSqlQuery q =
            db_.query(QStringLiteral("SELECT m.name, p.name, p.type, p.\"notnull\", p.pk ") +
                          tables.arg(QLatin1String("pragma_table_info")) + one +
                          QStringLiteral(" ORDER BY m.name, p.cid"),
                      values);
        while (q.next()) {
            const QString name = q.value(0).toString().toLower();
            all[name].columns << ColumnInfo{q.value(1).toString(), normalise(q.value(2).toString()),
                                            q.value(3).toInt() != 0};
            if (q.value(4).toInt() > 0)
                keys[name] << qMakePair(q.value(4).toInt(), q.value(1).toString());
        }
        for (auto it = keys.begin(); it != keys.end(); ++it) {
            std::sort(it->begin(), it->end());
            for (const auto& k : *it) all[it.key()].primaryKey << k.second;
        }
        QSqlQuery f = db_.query(QStringLiteral("SELECT m.name, p.\"from\", p.\"table\" ") +
                                    tables.arg(QLatin1String("pragma_foreign_key_list")) + one +
                                    QStringLiteral(" ORDER BY m.name, p.id, p.seq"),
                                values);
        while (f.next())
            all[f.value(0).toString().toLower()].foreignKeys
                << ForeignKeyInfo{f.value(1).toString(), f.value(2).toString()};
        return all;
    }

    static QString normalise(QString type) {
        type = type.toUpper();
        const qsizetype collate = type.indexOf(QLatin1String(" COLLATE"));
        if (collate >= 0) type.truncate(collate);
        return type.simplified();
    }

    // Create under a new name, copy, drop, rename: the columns keep their order, the schema's
    // missing ones follow. Foreign keys must be off, or dropping a parent would cascade.
    void rebuildTable(Upgrader& up, const Schema::Table& target, const TableInfo& actual) {
        if (db_.scalar(QStringLiteral("PRAGMA foreign_keys")).toInt() != 0) {
            up.note(QStringLiteral("%1: not rebuilt while foreign keys are enforced (the upgrade "
                                   "ran inside a transaction)")
                        .arg(target.name));
            return;
        }
        Schema::Table wanted{target.name, {}, target.primaryKey, target.foreignKeys};
        QStringList copied;
        for (const ColumnInfo& have : actual.columns) {
            copied << have.name;
            const Schema::Column* known = nullptr;
            for (const Schema::Column& col : target.columns)
                if (col.name.compare(have.name, Qt::CaseInsensitive) == 0) known = &col;
            if (known) {
                wanted.columns << *known;
            } else {
                int length = 0;
                const Dialect::Type type = typeFromDeclared(have.type, &length);
                wanted.columns << Schema::Column{have.name, type, length, false};
            }
        }
        for (const Schema::Column& col : target.columns)
            if (!actual.column(col.name)) wanted.columns << col;

        const QString temp = target.name + QStringLiteral("_upgrade");
        const QString list = copied.join(QStringLiteral(", "));
        const bool done = up.guarded(QStringLiteral("rebuild of %1").arg(target.name), [&] {
            db_.exec(QStringLiteral("DROP TABLE IF EXISTS %1").arg(temp));
            db_.exec(Schema::createTableSql(db_.dialect(), wanted, temp));
            db_.exec(QStringLiteral("INSERT INTO %1 (%2) SELECT %2 FROM %3")
                         .arg(temp, list, target.name));
            db_.exec(QStringLiteral("DROP TABLE %1").arg(target.name));
            db_.exec(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(temp, target.name));
        });
        if (done) up.restoreIndexes(target.name);
    }

    bool wasOn_ = true;
};

// ---------------------------------------------------------------------------------------------
// PostgreSQL: every change is an ALTER TABLE.

class PostgresBackend final : public Backend {
  public:
    using Backend::Backend;

    TableInfo inspect(const QString& table) override { return read(table).value(table.toLower()); }

    QHash<QString, TableInfo> inspectAll() override { return read({}); }
    QString expectedType(const Schema::Column& column) const override {
        return db_.dialect().columnType(column.type, column.length).toUpper();
    }

    bool keysAfterLoad() const override { return true; }

    void conform(Upgrader& up, const Schema::Table& target, const TableInfo& actual) override {
        const Dialect& d = db_.dialect();
        for (const Schema::Column& col : target.columns) {
            const ColumnInfo* have = actual.column(col.name);
            const QString type = d.columnType(col.type, col.length);
            if (!have)
                up.attempt(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                               .arg(target.name, col.name, type));
            else if (have->type != expectedType(col))
                up.attempt(QStringLiteral("ALTER TABLE %1 ALTER COLUMN %2 TYPE %3 USING %2::%3")
                               .arg(target.name, col.name, type));
        }
        for (const Schema::Column& col : target.columns) {
            const ColumnInfo* have = actual.column(col.name);
            // A key column gets NOT NULL with its key below.
            if (have && col.notNull && !have->notNull && !target.primaryKey.contains(col.name))
                up.attempt(QStringLiteral("ALTER TABLE %1 ALTER COLUMN %2 SET NOT NULL")
                               .arg(target.name, col.name));
        }
        if (!target.primaryKey.isEmpty() && actual.primaryKey.isEmpty())
            up.attempt(QStringLiteral("ALTER TABLE %1 ADD CONSTRAINT PK_%1 PRIMARY KEY (%2)")
                           .arg(target.name, target.primaryKey.join(QStringLiteral(", "))));
        for (const Schema::ForeignKey& key : target.foreignKeys)
            if (!actual.hasForeignKey(key))
                up.attempt(
                    QStringLiteral("ALTER TABLE %1 ADD CONSTRAINT %2 FOREIGN KEY (%3) "
                                   "REFERENCES %4 (%5) ON UPDATE CASCADE ON DELETE CASCADE")
                        .arg(target.name, key.name, key.column, key.refTable, key.refColumn));
    }

  private:
    /// One table's shape, or every table's when `table` is empty; two statements either way.
    /// The columns come from pg_catalog as information_schema.columns gives them (a domain as
    /// its base type): the view took a third of a login's time on the server.
    QHash<QString, TableInfo> read(const QString& table) {
        QHash<QString, TableInfo> all;
        const QVariantList values = table.isEmpty() ? QVariantList{} : QVariantList{table};
        QSqlQuery q = db_.query(
            QStringLiteral(
                "SELECT c.relname, a.attname, coalesce(bt.typname, t.typname), "
                "CASE WHEN a.attnotnull OR (t.typtype = 'd' AND t.typnotnull) THEN 'NO' "
                "ELSE 'YES' END FROM pg_attribute a "
                "JOIN pg_class c ON c.oid = a.attrelid "
                "JOIN pg_type t ON t.oid = a.atttypid "
                "LEFT JOIN pg_type bt ON t.typtype = 'd' AND bt.oid = t.typbasetype "
                "WHERE c.relnamespace = current_schema()::regnamespace "
                "AND c.relkind IN ('r', 'v', 'f', 'p') AND a.attnum > 0 AND NOT a.attisdropped") +
                (table.isEmpty() ? QString() : QStringLiteral(" AND c.relname = lower(?)")) +
                QStringLiteral(" ORDER BY c.relname, a.attnum"),
            values);
        while (q.next())
            all[q.value(0).toString()].columns << ColumnInfo{
                Database::columnLabel(q.value(1).toString()), fromUdt(q.value(2).toString()),
                q.value(3).toString() == QLatin1String("NO")};
        QSqlQuery k = db_.query(
            QStringLiteral(
                "SELECT c.relname, con.contype, a.attname, rc.relname FROM pg_constraint con "
                "JOIN pg_class c ON c.oid = con.conrelid "
                "JOIN pg_namespace n ON n.oid = c.relnamespace "
                "JOIN LATERAL unnest(con.conkey) WITH ORDINALITY AS u(attnum, pos) ON true "
                "JOIN pg_attribute a ON a.attrelid = con.conrelid AND a.attnum = u.attnum "
                "LEFT JOIN pg_class rc ON rc.oid = con.confrelid "
                "WHERE n.nspname = current_schema() AND con.contype IN ('p', 'f')") +
                (table.isEmpty() ? QString() : QStringLiteral(" AND c.relname = lower(?)")) +
                QStringLiteral(" ORDER BY c.relname, con.conname, u.pos"),
            values);
        while (k.next()) {
            TableInfo& info = all[k.value(0).toString()];
            const QString column = Database::columnLabel(k.value(2).toString());
            if (k.value(1).toString() == QLatin1String("p"))
                info.primaryKey << column;
            else
                info.foreignKeys << ForeignKeyInfo{column, k.value(3).toString()};
        }
        return all;
    }

    static QString fromUdt(const QString& udt) {
        static const QHash<QString, QString> names = {
            {QStringLiteral("int8"), QStringLiteral("BIGINT")},
            {QStringLiteral("int4"), QStringLiteral("INTEGER")},
            {QStringLiteral("int2"), QStringLiteral("SMALLINT")},
            {QStringLiteral("float8"), QStringLiteral("DOUBLE PRECISION")},
            {QStringLiteral("float4"), QStringLiteral("REAL")},
        };
        return names.value(udt, udt.toUpper());
    }
};

std::unique_ptr<Backend> Backend::create(Database& db) {
    if (db.kind() == Dialect::Kind::Postgres) return std::make_unique<PostgresBackend>(db);
    return std::make_unique<SqliteBackend>(db);
}

// ---------------------------------------------------------------------------------------------
// The numbered steps.

// Ranges move into the parameters.
void Upgrader::step1() {
    conform(QStringLiteral("TDes"));
    // Without the old range lines there is nothing to move; the ranges already typed stay.
    if (db_.tableExists(QStringLiteral("TRange"))) {
        const bool moved = guarded(QStringLiteral("ranges from TRange"), [&] {
            QHash<QString, QString> ranges;
            QList<QVariantList> keys;
            QSqlQuery q = db_.query(QStringLiteral(
                "SELECT Code, HSNO, DSNo, Range FROM TRange ORDER BY Code, HSNO, DSNo, RNO"));
            while (q.next()) {
                const QString key = q.value(0).toString().toLower() + QLatin1Char('\x1f') +
                                    q.value(1).toString() + QLatin1Char('\x1f') +
                                    q.value(2).toString();
                if (!ranges.contains(key)) keys << QVariantList{q.value(0), q.value(1), q.value(2)};
                ranges[key] += q.value(3).toString() + QLatin1Char('\n');
            }
            q = QSqlQuery();
            db_.exec(QStringLiteral("UPDATE TDes SET Range = ''"));
            for (const QVariantList& k : keys) {
                const QString key = k[0].toString().toLower() + QLatin1Char('\x1f') +
                                    k[1].toString() + QLatin1Char('\x1f') + k[2].toString();
                db_.exec(QStringLiteral(
                             "UPDATE TDes SET Range = ? WHERE CODE = ? AND HSNO = ? AND DSNO = ?"),
                         {ranges.value(key), k[0], k[1], k[2]});
            }
        });
        if (moved) attempt(QStringLiteral("DROP TABLE TRange"));
    }
    attempt(QStringLiteral("UPDATE TDes SET DES = trim(DES) WHERE DES <> trim(DES)"));
    setVersion(1);
}

// Visit flags, tokens, notes, printers.
void Upgrader::step2() {
    conform(QStringLiteral("Lab"));
    attempt(QStringLiteral("UPDATE Info SET Valu2 = '0' WHERE NBR = 13 AND Valu2 IS NULL"));
    // Tokens restart at 1 on each date, in invoice order; a visit without a date gets 1.
    attempt(QStringLiteral(
        "UPDATE Lab SET Token = CASE WHEN t.Dat IS NULL THEN 1 ELSE t.n END "
        "FROM (SELECT InvNo, Dat, row_number() OVER (PARTITION BY Dat ORDER BY InvNo) AS n "
        "FROM Lab WHERE Token IS NULL) AS t "
        "WHERE Lab.InvNo = t.InvNo AND Lab.Token IS NULL"));
    // The flags in one pass over the visits: earlier days locked, today's open.
    attempt(QStringLiteral("UPDATE Lab SET Result = COALESCE(Result, 1), CNCL = COALESCE(CNCL, 0), "
                           "Note = COALESCE(Note, '...'), EdtLock = CASE WHEN Dat = ? THEN 0 "
                           "WHEN EdtLock IS NULL AND Dat < ? THEN 1 ELSE EdtLock END "
                           "WHERE Result IS NULL OR CNCL IS NULL OR Note IS NULL OR Dat = ? "
                           "OR (EdtLock IS NULL AND Dat < ?)"),
            {options_.today, options_.today, options_.today, options_.today});
    conform(QStringLiteral("DefaultPrinter"));
    setVersion(2);
}

// Market prices, and the specimen of a visit moves to each of its tests.
void Upgrader::step3() {
    // The specimen table's keys point at these two.
    conform(QStringLiteral("Lab"));
    conform(QStringLiteral("TMain"));
    attempt(QStringLiteral("UPDATE TMain SET MrktPr = Price WHERE MrktPr IS NULL"));
    conform(QStringLiteral("TempLabTest"));
    attempt(QStringLiteral("UPDATE TempLabTest SET Specimen = '..' WHERE Specimen IS NULL"));
    attempt(QStringLiteral("UPDATE Info SET Valu1 = '0' WHERE Valu1 IS NULL AND NBR = 7"));
    const QString specimens = QStringLiteral("TestSpecimen");
    if (!db_.tableExists(specimens) && backend_->keysAfterLoad()) {
        Schema::Table bare = *Schema::findTable(specimens);
        bare.foreignKeys.clear();
        attempt(Schema::createTableSql(db_.dialect(), bare));
    } else {
        conform(specimens);
    }
    if (hasColumn(QStringLiteral("Lab"), QStringLiteral("Specimen"))) {
        // A test no longer in the catalogue cannot hold a specimen row (its key would dangle).
        const bool moved = attempt(
            QStringLiteral("INSERT INTO TestSpecimen (InvNo, Code, Specimen) "
                           "SELECT DISTINCT Lab.InvNo, LabTest.Code, Lab.Specimen "
                           "FROM LabTest INNER JOIN Lab ON LabTest.Invno = Lab.InvNo "
                           "WHERE LabTest.Code IS NOT NULL "
                           "AND EXISTS (SELECT 1 FROM TMain WHERE TMain.CODE = LabTest.Code) "
                           "AND NOT EXISTS (SELECT 1 FROM TestSpecimen s "
                           "WHERE s.InvNo = Lab.InvNo AND s.Code = LabTest.Code)"));
        // The old column goes only once its values are safe in TestSpecimen.
        if (moved) dropColumn(QStringLiteral("Lab"), QStringLiteral("Specimen"));
    }
    conform(specimens);
    dropColumn(QStringLiteral("LabTest"), QStringLiteral("Rate"));
    setVersion(3);
}

// Report departments and the report staging tables.
void Upgrader::step4() {
    conform(QStringLiteral("TestRepHeading"));
    conform(QStringLiteral("TMain"));
    guarded(QStringLiteral("report departments"), [&] {
        if (CountRecords(db_, QStringLiteral("TestRepHeading"), QStringLiteral("1=1")) != 0) return;
        const char* const names[] = {"URINE ANALYSIS", "STOOL ANALYSIS", "CLINICAL CHEMISTRY",
                                     "HEMATOLOGY",     "SEROLOGY",       "SPECIAL CHEMISTRY",
                                     "SEMEN ANALYSIS", "SPUTUM For AFB"};
        int hid = 1;
        for (const char* name : names)
            db_.exec(QStringLiteral("INSERT INTO TestRepHeading (HID, HeadName) VALUES (?, ?)"),
                     {hid++, QString::fromLatin1(name)});
    });
    // Foreign keys are off while upgrading SQLite; the department must be checked by hand.
    attempt(
        QStringLiteral("UPDATE TMain SET HID = 6 WHERE HID IS NULL AND EXISTS "
                       "(SELECT 1 FROM TestRepHeading WHERE HID = 6)"));
    conform(QStringLiteral("TestRepMn"));
    conform(QStringLiteral("TestRepDet"));
    setVersion(4);
}

// Runs at every upgrade: rates per test, printing orders, and every table's final shape.
void Upgrader::step5() {
    for (const Schema::Table& table : Schema::tables()) conform(table.name);
    attempt(QStringLiteral("UPDATE TMain SET MSNO = SNO WHERE MSNO IS NULL"));
    // Only rows that disagree are written, so a second run changes nothing.
    attempt(QStringLiteral(
        "UPDATE LabTestRate SET NetRate = Rate - Disc WHERE NetRate IS DISTINCT FROM Rate - Disc"));
    for (const QString& index : Schema::indexStatements()) attempt(index);
    guarded(QStringLiteral("patient search index"), [&] { Schema::ensureSearchIndex(db_); });
    guarded(QStringLiteral("history guards"), [&] { Schema::ensureAuditGuards(db_); });
    // Numbers given before the counter existed were the highest in Lab.
    attempt(
        QStringLiteral("INSERT INTO InvoiceCounter (Id, LastInvNo) SELECT 1, "
                       "(SELECT coalesce(max(InvNo), 0) FROM Lab) WHERE NOT EXISTS "
                       "(SELECT 1 FROM InvoiceCounter)"));
}

bool Upgrader::runStep(int step) {
    try {
        Transaction tx = db_.transaction(true);
        // Two workstations logging in at once take turns; the second finds the step done.
        LockTable(db_, QStringLiteral("Info"));
        if (step <= Schema::kCurrentVersion) {
            const int version = SchemaUpgrade::readVersion(db_);
            if (version >= step && version <= Schema::kCurrentVersion) {
                tx.commit();
                return true;
            }
        }
        // Views hold on to the columns and tables the steps change; they are made again last.
        dropViews();
        switch (step) {
            case 1:
                step1();
                break;
            case 2:
                step2();
                break;
            case 3:
                step3();
                break;
            case 4:
                step4();
                break;
            default:
                step5();
                break;
        }
        if (options_.beforeCommit) options_.beforeCommit(step);
        tx.commit();
        result_.stepsApplied << step;
        return true;
    } catch (const DbError& e) {
        result_.skipped << QStringLiteral("step %1: %2").arg(step).arg(e.message());
        return false;
    }
}

bool Upgrader::isCurrent() {
    if (SchemaUpgrade::readVersion(db_) != Schema::kCurrentVersion) return false;
    const QHash<QString, TableInfo> shapes = backend_->inspectAll();
    for (const Schema::Table& table : Schema::tables()) {
        const auto found = shapes.constFind(table.name.toLower());
        if (found == shapes.constEnd() || !backend_->conforms(table, *found)) return false;
    }
    if (!Schema::indexesExist(db_) || !Schema::viewsCurrent(db_) ||
        !Schema::searchIndexCurrent(db_) || !Schema::auditGuardsExist(db_))
        return false;
    // What step 5 and the clean-up would write, each found through an index or in the small
    // catalogue tables. The order makes PostgreSQL read the NetRate index instead of scanning
    // for a first row it believes common.
    for (const char* pending :
         {"SELECT 1 FROM TMain WHERE MSNO IS NULL",
          "SELECT 1 FROM LabTestRate WHERE NetRate IS DISTINCT FROM Rate - Disc ORDER BY Invno",
          "SELECT 1 FROM TMain WHERE CODE IS NOT NULL AND NOT EXISTS (SELECT 1 FROM THeading "
          "WHERE THeading.CODE = TMain.CODE AND THeading.HSNO IS NOT NULL)",
          "SELECT 1 FROM TMain WHERE CODE IS NOT NULL AND NOT EXISTS (SELECT 1 FROM TDes "
          "WHERE TDes.CODE = TMain.CODE AND TDes.DSNO IS NOT NULL)"})
        if (db_.query(QLatin1String(pending) + QStringLiteral(" LIMIT 1")).next()) return false;
    return true;
}

// Catalogue tests without headings, then without parameters; their rates and specimens go with
// them through the cascading keys.
void Upgrader::cleanUp() {
    Transaction tx = db_.transaction(true);
    // After another workstation's step, never interleaved with it (their locks would cross).
    LockTable(db_, QStringLiteral("Info"));
    int removed = db_.exec(QStringLiteral(
        "DELETE FROM TMain WHERE CODE IN (SELECT TMain.CODE FROM TMain "
        "LEFT OUTER JOIN THeading ON TMain.CODE = THeading.CODE "
        "GROUP BY TMain.SNO, TMain.CODE, TMain.NAME HAVING count(THeading.HSNO) = 0)"));
    removed += db_.exec(
        QStringLiteral("DELETE FROM TMain WHERE CODE IN (SELECT TMain.CODE FROM TMain "
                       "LEFT OUTER JOIN TDes ON TMain.CODE = TDes.CODE "
                       "GROUP BY TMain.SNO, TMain.CODE, TMain.NAME HAVING count(TDes.DSNO) = 0)"));
    // The deleted tests' rates went with them, so stored line counts may be off: the day
    // totals count those invoices from their lines again.
    if (removed > 0) db_.tryExec(QStringLiteral("DELETE FROM InvoiceLines"));
    tx.commit();
}

/// Whatever happens in between, foreign keys come back on and the views are made again.
class Finish {
  public:
    Finish(Database& db, Backend& backend, SchemaUpgrade::Result& result)
        : db_(db), backend_(backend), result_(result) {}
    ~Finish() {
        try {
            done();
        } catch (...) {
            // Already unwinding; the next upgrade makes the views again.
        }
    }
    void keysBack() {
        if (!keysSuspended_) return;
        keysSuspended_ = false;
        backend_.resumeForeignKeys();
    }
    void suspendKeys() {
        backend_.suspendForeignKeys();
        keysSuspended_ = true;
    }
    void done() {
        keysBack();
        if (viewsDone_) return;
        viewsDone_ = true;
        Transaction tx = db_.transaction(true);
        // A second workstation making the same views waits instead of colliding.
        LockTable(db_, QStringLiteral("Info"));
        result_.failedViews = Schema::recreateViews(db_);
        tx.commit();
    }

  private:
    Database& db_;
    Backend& backend_;
    SchemaUpgrade::Result& result_;
    bool keysSuspended_ = false;
    bool viewsDone_ = false;
};

void analyse(Database& db) {
    if (db.kind() == Dialect::Kind::Sqlite) {
        db.tryExec(QStringLiteral("PRAGMA analysis_limit = 1000"));
        db.tryExec(QStringLiteral("ANALYZE"));
        db.tryExec(QStringLiteral("PRAGMA analysis_limit = 0"));
        // A table of a few rows says nothing of the table it grows into: had its first rows
        // been one invoice's, the planner would scan it for every invoice from then on. Without
        // figures it takes the index. The leading number of a row's figures is the table's size.
        db.tryExec(
            QStringLiteral("DELETE FROM sqlite_stat4 WHERE tbl IN (SELECT tbl FROM "
                           "sqlite_stat1 WHERE CAST(stat AS INTEGER) < 1000)"));
        db.tryExec(QStringLiteral("DELETE FROM sqlite_stat1 WHERE CAST(stat AS INTEGER) < 1000"));
        // The planner reads the figures again.
        db.tryExec(QStringLiteral("ANALYZE sqlite_master"));
        return;
    }
    // Table by table: a bare ANALYZE would visit every schema of the server's database.
    for (const Schema::Table& table : Schema::tables())
        db.tryExec(QStringLiteral("ANALYZE ") + table.name);
}

}  // namespace

namespace SchemaUpgrade {

int readVersion(Database& db) {
    const QString text =
        Settings(db).text(Settings::SchemaVersion, Settings::Field::Valu2).trimmed();
    if (text.isEmpty()) return 0;
    bool ok = false;
    double value = text.toLongLong(&ok);
    if (!ok) value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value)) return 0;
    const double whole = std::trunc(value);
    return whole < 0 || whole > 255 ? -1 : static_cast<int>(whole);
}

bool isCurrent(Database& db) {
    const Options options;
    Result result;
    try {
        return Upgrader(db, options, result).isCurrent();
    } catch (const DbError&) {
        return false;
    }
}

Result run(Database& db, const Options& options) {
    Result result;
    try {
        Schema::ensureExtensions(db);
    } catch (const DbError& e) {
        result.skipped << e.message();
    }
    result.fromVersion = readVersion(db);
    Upgrader up(db, options, result);
    if (options.skipWhenCurrent) {
        try {
            if (up.isCurrent()) return result;
        } catch (const DbError&) {
            // The full upgrade below meets the same failure and reports it.
        }
    }
    Finish finish(db, up.backend(), result);

    const int from = result.fromVersion;
    if (from >= 0 && from <= Schema::kCurrentVersion) {
        finish.suspendKeys();
        for (int step = from + 1; step <= Schema::kCurrentVersion + 1; ++step)
            if (!up.runStep(step)) break;  // a later step builds on this one
        finish.keysBack();
    }

    std::optional<DbError> cleanUpError;
    try {
        up.cleanUp();
    } catch (const DbError& e) {
        cleanUpError = e;
    }
    try {
        finish.done();
    } catch (const DbError& e) {
        result.skipped << QStringLiteral("views: %1").arg(e.message());
    }
    if (cleanUpError) throw *cleanUpError;
    // Planner statistics for the data the steps moved; sampled, so the cost stays bounded.
    if (!result.stepsApplied.isEmpty()) analyse(db);
    return result;
}

}  // namespace SchemaUpgrade

namespace {

// What every database of a version has: the tables and columns of the oldest databases, and
// what each numbered step added. A table a step made whole is required by name only, as its
// columns grew later; what step 5 adds is never required, as every upgrade makes it.
struct KnownShape {
    const char* table;
    const char* columns;  // blank-separated; empty: the table alone
    int since;
};

const KnownShape kKnownShapes[] = {
    {"TMain", "SNO CODE NAME Price POP", 0},
    {"TMain", "MrktPr", 3},
    {"THeading", "CODE HSNO HEADING HPNo", 0},
    {"TDes", "CODE HSNO DSNO DES UNIT RESULT DPNO", 0},
    {"TDes", "Range", 1},
    {"Patient", "PID Name RefTag RefName Gender Age Contact Address RDate", 0},
    {"Doctor", "DID DName Address Contact ACode", 0},
    {"Lab", "InvNo PID Did Dat DelDat BillT Disc Rec Bal Operator EDT", 0},
    {"Lab", "Result Token CNCL EdtLock Note", 2},
    {"LabTest", "Invno TSNO Code HSNO DSNO Result", 0},
    {"TempLabTest", "Invno TSNO Code HSNO DSNO Result CompN", 0},
    {"TempLabTest", "Specimen Rate", 3},
    {"usr", "USRID Name Address PhNo PW", 0},
    {"UsrRight", "UsrID Sect Viw Sav Edt Dlt Rpt", 0},
    {"Info", "NBR SNO Valu1 Valu2 Description Picture FileLength", 0},
    {"DefaultPrinter", "", 2},
    {"TestSpecimen", "", 3},
    {"TestRepHeading", "", 4},
    {"TestRepMn", "", 4},
    {"TestRepDet", "", 4},
};

}  // namespace

namespace SchemaUpgrade {

QString shapeFault(Database& db) {
    if (!db.tableExists(QStringLiteral("Info"))) return QStringLiteral("it has no table Info");
    // The version mark is read from Info, which has to have its shape first.
    const QStringList info = db.columnsOf(QStringLiteral("Info"));
    for (const char* column : {"NBR", "Valu2"})
        if (!info.contains(QLatin1String(column), Qt::CaseInsensitive))
            return QStringLiteral("its table Info has no column %1").arg(QLatin1String(column));
    const int version = readVersion(db);
    if (version < 0) return QStringLiteral("its schema version is not one this program knows");
    QHash<QString, QStringList> columns;
    for (const KnownShape& shape : kKnownShapes) {
        if (shape.since > version) continue;
        const QString table = QLatin1String(shape.table);
        const QString key = table.toLower();
        if (!columns.contains(key)) {
            if (!db.tableExists(table)) return QStringLiteral("it has no table %1").arg(table);
            columns.insert(key, db.columnsOf(table));
        }
        const QStringList have = columns.value(key);
        for (const QString& column :
             QString::fromLatin1(shape.columns).split(QLatin1Char(' '), Qt::SkipEmptyParts))
            if (!have.contains(column, Qt::CaseInsensitive))
                return QStringLiteral("its table %1 has no column %2").arg(table, column);
    }
    return {};
}

}  // namespace SchemaUpgrade
