/*
 * Hands out invoice numbers and per-day tokens by upserting a counter row and reading the new
 * value back through RETURNING, so the increment and the read are one statement. upsert() builds
 * that statement for either counter, and take(), takeToken() and takeBoth() run it. taken() turns
 * an empty answer into DbError. peek() and peekToken() only read the counter and Lab's maximum and
 * write nothing.
 */
#include "InvoiceNumbers.h"

#include <QSqlQuery>
#include <QVariant>
#include <algorithm>

#include "Database.h"

namespace InvoiceNumbers {

namespace {

// The stored highest and the counter, whichever is further, plus one. The stored highest is
// an index look-up; it only matters for rows another writer put there.
QString upsert(const QString& table, const QString& key, const QString& last,
               const QString& highest) {
    // The inserted value is Lab's highest plus one. On conflict, the counter's own value plus one
    // wins if it is already at least that: with counter 40 and max(InvNo) 45, excluded is 46 and
    // 40 < 46, giving 46; with counter 50, it gives 51. ON CONFLICT (%2) needs a unique key on
    // that column on both back ends.
    return QStringLiteral(
               "INSERT INTO %1 (%2, %3) VALUES (?, (%4) + 1) ON CONFLICT (%2) DO UPDATE SET "
               "%3 = CASE WHEN %1.%3 >= excluded.%3 THEN %1.%3 + 1 ELSE excluded.%3 END "
               "RETURNING %3")
        .arg(table, key, last, highest);
}

long long taken(const QVariant& v) {
    // An absent or NULL reply, such as no row coming back, is refused rather than read as 0.
    if (!v.isValid() || v.isNull())
        throw DbError(QStringLiteral("No number could be taken for the invoice."));
    return v.toLongLong();
}

}  // namespace

void waitForTableLockers(Database& db) {
    // SQLite has no table locks; its write transaction already serialises writers.
    if (db.kind() == Dialect::Kind::Postgres)
        db.exec(QStringLiteral("LOCK TABLE Lab IN ROW EXCLUSIVE MODE"));
}

QString numberUpsert() {
    // The single counter row is keyed by Id; callers bind 1.
    return upsert(QStringLiteral("InvoiceCounter"), QStringLiteral("Id"),
                  QStringLiteral("LastInvNo"),
                  QStringLiteral("SELECT coalesce(max(InvNo), 0) FROM Lab"));
}

QString tokenUpsert() {
    // The statement has two placeholders, bound in order: the day as the key in VALUES, then the
    // day again inside the highest-token subquery.
    return upsert(QStringLiteral("TokenCounter"), QStringLiteral("Dat"),
                  QStringLiteral("LastToken"),
                  QStringLiteral("SELECT coalesce(max(Token), 0) FROM Lab WHERE Dat=?"));
}

long long take(Database& db) {
    return taken(db.scalar(numberUpsert(), {1}));
}

long long takeToken(Database& db, const QDate& day) {
    return taken(db.scalar(tokenUpsert(), {day, day}));
}

std::pair<long long, long long> takeBoth(Database& db, const QDate& day) {
    // SQLite cannot write inside WITH; its statements cost no round trip anyway.
    if (db.kind() != Dialect::Kind::Postgres) return {take(db), takeToken(db, day)};
    // The bound values follow the placeholders in order: Id 1 for the number, then the day twice
    // for the token. Each CTE returns one row, so the cross join gives exactly one row.
    QSqlQuery q = db.query(QStringLiteral("WITH n AS (%1), t AS (%2) SELECT n.LastInvNo, "
                                          "t.LastToken FROM n, t")
                               .arg(numberUpsert(), tokenUpsert()),
                           {1, day, day});
    if (!q.next()) throw DbError(QStringLiteral("No number could be taken for the invoice."));
    return {taken(q.value(0)), taken(q.value(1))};
}

// A missing counter row or an empty Lab reads as NULL and becomes 0 through toLongLong, so a fresh
// database previews 1. Counter 40 with max 45 previews 46, the same number take() would give.
long long peek(Database& db) {
    QSqlQuery q =
        db.query(QStringLiteral("SELECT (SELECT LastInvNo FROM InvoiceCounter WHERE Id=1), "
                                "(SELECT max(InvNo) FROM Lab)"));
    if (!q.next()) throw DbError(QStringLiteral("No number could be read for the invoice."));
    return std::max(q.value(0).toLongLong(), q.value(1).toLongLong()) + 1;
}

long long peekToken(Database& db, const QDate& day) {
    QSqlQuery q =
        db.query(QStringLiteral("SELECT (SELECT LastToken FROM TokenCounter WHERE Dat=?), "
                                "(SELECT max(Token) FROM Lab WHERE Dat=?)"),
                 {day, day});
    if (!q.next()) throw DbError(QStringLiteral("No token could be read for the day."));
    // Same rule as peek(): for a day with no counter row and no invoices, this gives 1.
    return std::max(q.value(0).toLongLong(), q.value(1).toLongLong()) + 1;
}

}  // namespace InvoiceNumbers
