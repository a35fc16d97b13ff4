/*
 * Supplies the two SQL dialects behind the Dialect interface and a factory that picks one by kind.
 * Each override only returns SQL text; nothing here runs a statement, so callers splice the
 * results into table definitions, views and transaction control. The SQLite side builds with
 * strftime and group_concat what PostgreSQL gets from to_char and string_agg. It keeps text
 * case-blind through COLLATE NOCASE where PostgreSQL uses citext.
 */
#include "Dialect.h"

#include <QRegularExpression>

namespace {

class SqliteDialect final : public Dialect {
  public:
    Kind kind() const override { return Kind::Sqlite; }

    // Int and Bit share INTEGER, and Dec and Real share REAL. A positive length gives, for
    // example, "VARCHAR(40) COLLATE NOCASE"; zero or a negative length gives unbounded TEXT.
    QString columnType(Type type, int length) const override {
        switch (type) {
            case Type::Int:
            case Type::Bit:
                return QStringLiteral("INTEGER");
            case Type::Dec:
            case Type::Real:
                return QStringLiteral("REAL");
            case Type::Text:
                return length > 0 ? QStringLiteral("VARCHAR(%1) COLLATE NOCASE").arg(length)
                                  : QStringLiteral("TEXT COLLATE NOCASE");
            case Type::Date:
                return QStringLiteral("DATE");
            case Type::DateTime:
                return QStringLiteral("DATETIME");
            case Type::Blob:
                return QStringLiteral("BLOB");
        }
        // Reached only when `type` holds a value outside the enumerators, which then yields an
        // empty type name.
        return {};
    }

    // date() first cuts a date-time down to its date. For 2025-01-06, strftime('%w') gives '1',
    // which maps to Monday. Month 1 takes substr from position (1-1)*3+1 = 1 for 3 characters,
    // giving "Jan", so the result is "Monday, Jan 06, 2025". '%w', '%m', '%d' and '%Y' have no
    // digit after the percent sign, so arg() fills only %1 (the raw column) and %2 (its date).
    QString weekdayDateExpr(const QString& c) const override {
        const QString d = QStringLiteral("date(%1)").arg(c);
        // A NULL weekday would fall into the inner CASE's ELSE and read as Saturday, so the outer
        // test returns NULL before any formatting.
        return QStringLiteral(
                   "CASE WHEN %1 IS NULL THEN NULL ELSE "
                   "(CASE strftime('%w',%2) WHEN '0' THEN 'Sunday' WHEN '1' THEN 'Monday' "
                   "WHEN '2' THEN 'Tuesday' WHEN '3' THEN 'Wednesday' WHEN '4' THEN 'Thursday' "
                   "WHEN '5' THEN 'Friday' ELSE 'Saturday' END) || ', ' || "
                   "substr('JanFebMarAprMayJunJulAugSepOctNovDec', "
                   "(CAST(strftime('%m',%2) AS INTEGER)-1)*3+1, 3) || ' ' || strftime('%d',%2) "
                   "|| ', ' || strftime('%Y',%2) END")
            .arg(c, d);
    }

    // SQLite has no per-table lock statement. The empty result tells LockTable to send nothing,
    // because BEGIN IMMEDIATE already holds the database's write lock.
    QString lockTableStatement(const QString&) const override { return {}; }
    // IMMEDIATE takes the write lock when the transaction opens, so competing writers wait at
    // BEGIN instead of failing when a read lock must be upgraded mid-transaction.
    QString beginStatement(bool forWriting) const override {
        return forWriting ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN");
    }
    // There is no per-transaction durability switch on this side, so a scratch transaction is
    // simply a write transaction.
    QString beginScratchStatement() const override { return beginStatement(true); }
    QString versionTagQuery() const override { return QStringLiteral("SELECT sqlite_version()"); }
    // Keeps only the part before the first dot: "3.45.1" becomes "SQLITE3".
    QString versionTag(const QString& v) const override {
        return QStringLiteral("SQLITE") + v.section(QLatin1Char('.'), 0, 0);
    }
    QString dropViewStatement(const QString& view) const override {
        return QStringLiteral("DROP VIEW IF EXISTS %1").arg(view);
    }
    // The inner DISTINCT with ORDER BY 1 sorts the values, and group_concat joins them in that
    // order. trim() drops blank and all-space values, and the <> comparison drops NULLs. No
    // remaining rows gives NULL. The condition is parenthesised so an OR inside it cannot escape
    // the AND.
    QString joinedValuesExpr(const QString& table, const QString& column,
                             const QString& condition) const override {
        // group_concat takes no ORDER BY before SQLite 3.44; it keeps the order of its input.
        return QStringLiteral(
                   "(SELECT group_concat(v, ', ') FROM (SELECT DISTINCT %2 AS v "
                   "FROM %1 WHERE (%3) AND trim(%2) <> '' ORDER BY 1))")
            .arg(table, column, condition);
    }
};

class PostgresDialect final : public Dialect {
  public:
    Kind kind() const override { return Kind::Postgres; }

    // The length is ignored: every text column becomes CITEXT.
    QString columnType(Type type, int) const override {
        switch (type) {
            case Type::Int:
                return QStringLiteral("BIGINT");
            case Type::Bit:
                // A flag is compared with =0 and =1 everywhere, which a boolean would refuse.
                return QStringLiteral("SMALLINT");
            case Type::Dec:
            case Type::Real:
                return QStringLiteral("DOUBLE PRECISION");
            case Type::Text:
                // citext keeps comparisons case-blind like the original server; lengths are not
                // enforced.
                return QStringLiteral("CITEXT");
            case Type::Date:
                return QStringLiteral("DATE");
            case Type::DateTime:
                return QStringLiteral("TIMESTAMP");
            case Type::Blob:
                return QStringLiteral("BYTEA");
        }
        return {};
    }

    // FM removes only the blank padding of the Day that follows it, so DD stays two digits as in
    // the SQLite expression. to_char of NULL is NULL, so no guard is needed.
    QString weekdayDateExpr(const QString& c) const override {
        return QStringLiteral("to_char(%1, 'FMDay, Mon DD, YYYY')").arg(c);
    }

    // EXCLUSIVE mode lets plain reads through but makes other writers and other EXCLUSIVE lockers
    // of the table wait until this transaction ends.
    QString lockTableStatement(const QString& table) const override {
        return QStringLiteral("LOCK TABLE %1 IN EXCLUSIVE MODE").arg(table);
    }
    // `forWriting` is ignored here; write locks come later from LockTable or from the row updates
    // themselves.
    QString beginStatement(bool) const override { return QStringLiteral("BEGIN"); }
    // One round trip for both.
    QString beginScratchStatement() const override {
        // SET LOCAL reverts at the end of the transaction, so later transactions on the same
        // connection commit with normal durability.
        return QStringLiteral("BEGIN; SET LOCAL synchronous_commit TO OFF");
    }
    QString versionTagQuery() const override { return QStringLiteral("SHOW server_version"); }
    // The pattern is compiled once and takes the leading digits: "15.4" gives "PG15", and text
    // that does not start with a digit gives "PG?".
    QString versionTag(const QString& v) const override {
        static const QRegularExpression major(QStringLiteral("^(\\d+)"));
        const auto m = major.match(v.trimmed());
        return QStringLiteral("PG") + (m.hasMatch() ? m.captured(1) : QStringLiteral("?"));
    }
    QString dropViewStatement(const QString& view) const override {
        // CASCADE also drops the views that depend on this one, which PostgreSQL would otherwise
        // refuse to leave dangling.
        return QStringLiteral("DROP VIEW IF EXISTS %1 CASCADE").arg(view);
    }
    QString joinedValuesExpr(const QString& table, const QString& column,
                             const QString& condition) const override {
        // With DISTINCT, string_agg needs its ORDER BY to sort by the aggregated expression
        // itself, hence %2 in both places. No matching rows gives NULL.
        return QStringLiteral(
                   "(SELECT string_agg(DISTINCT %2, ', ' ORDER BY %2) FROM %1 "
                   "WHERE (%3) AND trim(%2) <> '')")
            .arg(table, column, condition);
    }
};

}  // namespace

// Any kind other than Postgres yields the SQLite dialect.
std::unique_ptr<Dialect> Dialect::create(Kind kind) {
    if (kind == Kind::Postgres) return std::make_unique<PostgresDialect>();
    return std::make_unique<SqliteDialect>();
}
