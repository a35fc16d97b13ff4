/*
 * Implements the shared data-access helpers over Database. Each helper builds SQL text from table,
 * field and condition fragments, passes the `?` values through to Database's scalar, query or
 * exec, and shapes the reply. Only LookupValue swallows DbError. Patient numbering runs LockTable
 * before NextNumber, so the maximum is read under the lock. ColumnLength reads declared lengths
 * from Schema for RequireTextFits.
 */
#include "Helpers.h"

#include <QSqlRecord>
#include <cmath>

#include "Database.h"
#include "Schema.h"

namespace {
QString selectSql(const QString& field, const QString& table, const QString& condition) {
    return QStringLiteral("SELECT %1 FROM %2 WHERE %3").arg(field, table, condition);
}

// Puts a backslash before each backslash, '%' and '_', matching the ESCAPE '\' every caller
// writes: "50%_a" becomes "50\%\_a". The two reserved extra characters cover the wildcards the
// pattern builders add.
QString escapedForLike(const QString& text) {
    QString escaped;
    escaped.reserve(text.size() + 2);
    for (const QChar ch : text) {
        if (ch == QLatin1Char('\\') || ch == QLatin1Char('%') || ch == QLatin1Char('_'))
            escaped += QLatin1Char('\\');
        escaped += ch;
    }
    return escaped;
}
}  // namespace

// "a_b" becomes "%a\_b%".
QString ContainsPattern(const QString& text) {
    return QLatin1Char('%') + escapedForLike(text) + QLatin1Char('%');
}

QString StartsWithPattern(const QString& text) {
    return escapedForLike(text) + QLatin1Char('%');
}

// Aliasing the subquery as Lab lets the outer query keep referring to Lab.column as if it read the
// table itself.
QString LabRowsWhere(const QString& condition, const QString& order) {
    // A sorted subquery is never merged into the outer query, so its plan starts at the range.
    return QStringLiteral("(SELECT * FROM Lab WHERE %1 ORDER BY %2) Lab").arg(condition, order);
}

QVariant LookupValue(Database& db, const QString& table, const QString& field,
                     const QString& condition, const QVariantList& values) {
    // A DbError, such as one from a misspelt column, gives an invalid QVariant, the same as no
    // row. Exceptions of other types still propagate.
    try {
        return db.scalar(selectSql(field, table, condition), values);
    } catch (const DbError&) {
        return {};
    }
}

long long CountRecords(Database& db, const QString& table, const QString& condition,
                       const QVariantList& values) {
    return db
        .scalar(QStringLiteral("SELECT count(*) FROM %1 WHERE %2").arg(table, condition), values)
        .toLongLong();
}

QSqlQuery OpenRecordset(Database& db, const QString& sql, const QVariantList& values) {
    return db.query(sql, values);
}

// NULLs and values that do not convert to a number add nothing, because `ok` stays false for both.
// For example, 1.5 + 1.0 = 2.5 becomes "3", and -2.5 becomes "-3".
QString SumFirstColumn(Database& db, const QString& sql, const QVariantList& values) {
    QSqlQuery q = db.query(sql, values);
    double total = 0.0;
    while (q.next()) {
        bool ok = false;
        const QVariant v = q.value(0);
        const double d = v.isNull() ? 0.0 : v.toDouble(&ok);
        if (ok) total += d;
    }
    // Format "0": halves round away from zero.
    return QString::number(std::llround(total));
}

long long NextNumber(Database& db, const QString& table, const QString& field) {
    // "1=1" lets the unconditional form reuse the WHERE template.
    return NextNumberWhere(db, table, field, QStringLiteral("1=1"));
}

long long NextNumberWhere(Database& db, const QString& table, const QString& field,
                          const QString& condition, const QVariantList& values) {
    const QVariant highest = db.scalar(
        QStringLiteral("SELECT max(%1) FROM %2 WHERE %3").arg(field, table, condition), values);
    if (highest.isNull()) return 1;
    return static_cast<long long>(highest.toDouble()) + 1;
}

void LockTable(Database& db, const QString& table) {
    const QString lock = db.dialect().lockTableStatement(table);
    // SQLite's dialect returns an empty statement, so nothing is sent there.
    if (!lock.isEmpty()) db.exec(lock);
}

long long TakeNextPatientNumber(Database& db) {
    // The lock must come before the max is read; otherwise two sessions could read the same
    // maximum and pick the same number.
    LockTable(db, QStringLiteral("Patient"));
    return NextNumber(db, QStringLiteral("Patient"), QStringLiteral("PID"));
}

// Names match regardless of case. An unknown table or column reports 0, and so does a non-text
// column.
int ColumnLength(const QString& table, const QString& column) {
    const Schema::Table* t = Schema::findTable(table);
    if (!t) return 0;
    for (const Schema::Column& c : t->columns)
        if (c.name.compare(column, Qt::CaseInsensitive) == 0)
            return c.type == Dialect::Type::Text ? c.length : 0;
    return 0;
}

// Stops at the first text that is too long, counting QString characters: a 10-character column
// given 11 throws "Name is 11 characters long; at most 10 can be stored."
void RequireTextFits(const QString& table, const QList<QPair<QString, QString>>& fields) {
    for (const auto& [column, text] : fields) {
        const int length = ColumnLength(table, column);
        if (length > 0 && text.size() > length)
            throw DbError(QStringLiteral("%1 is %2 characters long; at most %3 can be stored.")
                              .arg(column)
                              .arg(text.size())
                              .arg(length));
    }
}
