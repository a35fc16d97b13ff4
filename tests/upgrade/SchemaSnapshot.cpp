#include "SchemaSnapshot.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

#include "db/Database.h"

namespace {

bool isPostgres(Database& db) {
    return db.kind() == Dialect::Kind::Postgres;
}

// Collects the first column of every row as text, in row order; a query with no rows gives an
// empty list.
QStringList column0(Database& db, const QString& sql, const QVariantList& values = {}) {
    QStringList out;
    QSqlQuery q = db.query(sql, values);
    while (q.next()) out << q.value(0).toString();
    return out;
}

QStringList tableNames(Database& db) {
    if (isPostgres(db))
        return column0(db, QStringLiteral("SELECT table_name FROM information_schema.tables "
                                          "WHERE table_schema = current_schema() AND "
                                          "table_type = 'BASE TABLE' ORDER BY 1"));
    // The pattern leaves out SQLite's internal tables such as sqlite_sequence, and names are
    // lower-cased so both backends sort and compare alike.
    return column0(db, QStringLiteral("SELECT lower(name) FROM sqlite_master WHERE type = 'table' "
                                      "AND name NOT LIKE 'sqlite%' ORDER BY 1"));
}

QStringList viewNames(Database& db) {
    if (isPostgres(db))
        return column0(db, QStringLiteral("SELECT table_name FROM information_schema.views "
                                          "WHERE table_schema = current_schema() ORDER BY 1"));
    return column0(
        db, QStringLiteral("SELECT lower(name) FROM sqlite_master WHERE type = 'view' ORDER BY 1"));
}

// Gives one line per column, as "table.column TYPE" plus " NOT NULL" where the column forbids
// nulls. PostgreSQL reports its internal type names (udt_name, such as int4 or varchar), while
// SQLite reports the declared type upper-cased, so lines only match between databases of the same
// backend.
QStringList columnLines(Database& db, const QString& table) {
    QStringList out;
    if (isPostgres(db)) {
        QSqlQuery q = db.query(
            QStringLiteral("SELECT column_name, udt_name, is_nullable FROM "
                           "information_schema.columns WHERE table_schema = current_schema() "
                           "AND table_name = ?"),
            {table});
        while (q.next())
            out << QStringLiteral("%1.%2 %3%4")
                       .arg(table, q.value(0).toString(), q.value(1).toString(),
                            q.value(2).toString() == QLatin1String("NO")
                                ? QStringLiteral(" NOT NULL")
                                : QString());
        return out;
    }
    QSqlQuery q = db.query(QStringLiteral("PRAGMA table_info(\"%1\")").arg(table));
    while (q.next())
        out << QStringLiteral("%1.%2 %3%4")
                   .arg(table, q.value(1).toString().toLower(), q.value(2).toString().toUpper(),
                        q.value(3).toInt() ? QStringLiteral(" NOT NULL") : QString());
    return out;
}

// On PostgreSQL this gives one line for each primary, unique and foreign constraint in
// pg_constraint, with the foreign key's update and delete actions as their one-letter codes. On
// SQLite it gives the primary key from table_info and one line per row of foreign_key_list, so a
// two-column key gives two lines there.
QStringList keyLines(Database& db, const QString& table) {
    QStringList out;
    if (isPostgres(db)) {
        QSqlQuery q =
            db.query(QStringLiteral(
                         "SELECT con.contype, con.conname, "
                         "(SELECT string_agg(a.attname, ',' ORDER BY a.attnum) FROM pg_attribute a "
                         " WHERE a.attrelid = con.conrelid AND a.attnum = ANY(con.conkey)), "
                         "rc.relname, "
                         "(SELECT string_agg(a.attname, ',') FROM pg_attribute a "
                         " WHERE a.attrelid = con.confrelid AND a.attnum = ANY(con.confkey)), "
                         "con.confupdtype, con.confdeltype "
                         "FROM pg_constraint con JOIN pg_class c ON c.oid = con.conrelid "
                         "JOIN pg_namespace n ON n.oid = c.relnamespace "
                         "LEFT JOIN pg_class rc ON rc.oid = con.confrelid "
                         "WHERE n.nspname = current_schema() AND c.relname = ? "
                         "AND con.contype IN ('p', 'f', 'u')"),
                     {table});
        while (q.next()) {
            const QString type = q.value(0).toString();
            if (type == QLatin1String("p"))
                out << QStringLiteral("%1 PRIMARY KEY (%2)").arg(table, q.value(2).toString());
            else if (type == QLatin1String("u"))
                out << QStringLiteral("%1 UNIQUE (%2)").arg(table, q.value(2).toString());
            else
                out << QStringLiteral("%1 %2 FOREIGN KEY (%3) -> %4(%5) update %6 delete %7")
                           .arg(table, q.value(1).toString(), q.value(2).toString(),
                                q.value(3).toString(), q.value(4).toString(), q.value(5).toString(),
                                q.value(6).toString());
        }
        return out;
    }
    QStringList pk;
    // The pk field is the column's position in the key and is 0 for columns outside it. The key's
    // columns are listed in table order.
    QSqlQuery info = db.query(QStringLiteral("PRAGMA table_info(\"%1\")").arg(table));
    while (info.next())
        if (info.value(5).toInt() > 0) pk << info.value(1).toString().toLower();
    if (!pk.isEmpty())
        out << QStringLiteral("%1 PRIMARY KEY (%2)").arg(table, pk.join(QLatin1Char(',')));
    // A foreign_key_list row holds id, seq, table, from, to, on_update, on_delete and match, hence
    // the indexes 3, 2, 4, 5 and 6.
    QSqlQuery f = db.query(QStringLiteral("PRAGMA foreign_key_list(\"%1\")").arg(table));
    while (f.next())
        out << QStringLiteral("%1 FOREIGN KEY (%2) -> %3(%4) update %5 delete %6")
                   .arg(table, f.value(3).toString().toLower(), f.value(2).toString().toLower(),
                        f.value(4).toString().toLower(), f.value(5).toString(),
                        f.value(6).toString());
    return out;
}

// Only indexes whose names start with ix_ count, which leaves out those the databases make for
// keys on their own. PostgreSQL's LIKE treats the backslash as its escape by default, while SQLite
// needs the ESCAPE clause; SQLite's LIKE also ignores case, so IX_ names match.
QStringList indexLines(Database& db) {
    if (isPostgres(db))
        return column0(db, QStringLiteral("SELECT tablename || ' index ' || indexname FROM "
                                          "pg_indexes WHERE schemaname = current_schema() AND "
                                          "indexname LIKE 'ix\\_%'"));
    return column0(db, QStringLiteral("SELECT lower(tbl_name) || ' index ' || lower(name) FROM "
                                      "sqlite_master WHERE type = 'index' AND name LIKE 'ix\\_%' "
                                      "ESCAPE '\\'"));
}

// WHERE 1 = 0 returns no rows, yet the result's record still names every column in the relation's
// physical order.
QStringList recordNames(Database& db, const QString& relation) {
    QSqlQuery q = db.query(QStringLiteral("SELECT * FROM %1 WHERE 1 = 0").arg(relation));
    QStringList names;
    const QSqlRecord rec = q.record();
    for (int i = 0; i < rec.count(); ++i) names << rec.fieldName(i).toLower();
    return names;
}

// Floating values print with 12 significant digits and byte arrays print as hex. A trailing ".0"
// is dropped, so the double 180.0 and the text "180.0" both become "180".
QString valueText(const QVariant& v) {
    if (v.isNull()) return QStringLiteral("NULL");
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float)
        return QString::number(v.toDouble(), 'g', 12);
    if (v.typeId() == QMetaType::QByteArray) return QString::fromLatin1(v.toByteArray().toHex());
    // Dates and numbers read the same from both drivers once they are text.
    QString t = v.toString();
    if (t.endsWith(QLatin1String(".0"))) t.chop(2);
    return t;
}

}  // namespace

QString schemaSnapshot(Database& db) {
    QStringList lines;
    for (const QString& table : tableNames(db)) {
        lines << columnLines(db, table) << keyLines(db, table);
    }
    lines << indexLines(db);
    for (const QString& view : viewNames(db))
        lines << QStringLiteral("view %1 (%2)")
                     .arg(view, recordNames(db, view).join(QLatin1Char(',')));
    // Sorting removes the order in which the catalogues list things from the comparison.
    lines.sort();
    return lines.join(QLatin1Char('\n'));
}

QString columnOrder(Database& db, const QString& table) {
    return recordNames(db, table).join(QLatin1Char(','));
}

// Tables come in tableNames order, with views excluded. Each row becomes "table: column=value,
// ..." with its columns sorted by name, so a different physical column order yields the same text.
// Rows are sorted within each table, so insertion order does not matter either.
QString dataSnapshot(Database& db) {
    QStringList lines;
    for (const QString& table : tableNames(db)) {
        QStringList columns = recordNames(db, table);
        columns.sort();
        QSqlQuery q = db.query(
            QStringLiteral("SELECT %1 FROM %2").arg(columns.join(QStringLiteral(", ")), table));
        QStringList rows;
        while (q.next()) {
            QStringList values;
            for (int i = 0; i < columns.size(); ++i)
                values << columns[i] + QLatin1Char('=') + valueText(q.value(i));
            rows << table + QLatin1String(": ") + values.join(QStringLiteral(", "));
        }
        rows.sort();
        lines << rows;
    }
    return lines.join(QLatin1Char('\n'));
}
