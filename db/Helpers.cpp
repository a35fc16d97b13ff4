#include "Helpers.h"

#include <QSqlRecord>
#include <cmath>

#include "Database.h"

namespace {
QString selectSql(const QString& field, const QString& table, const QString& condition) {
    return QStringLiteral("SELECT %1 FROM %2 WHERE %3").arg(field, table, condition);
}
}  // namespace

QVariant LookupValue(Database& db, const QString& table, const QString& field,
                     const QString& condition, const QVariantList& values) {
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
    if (!lock.isEmpty()) db.exec(lock);
}
