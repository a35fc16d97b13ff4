/*
 * Implements CardHistory over a TestCardEvent table in the test database, one row for each change
 * or print, with IDs taken in order. add() writes every event in its own transaction under a table
 * lock. times() gives each invoice its latest print and latest change, and mark() together with
 * changedAfter() finds the invoices changed since a given ID.
 */
#include "TableCardHistory.h"

#include <QSqlQuery>

#include "db/Database.h"
#include "db/DbError.h"
#include "db/Helpers.h"
#include "db/Schema.h"

namespace {

const Schema::Table& eventTable() {
    using T = Dialect::Type;
    static const Schema::Table table{QStringLiteral("TestCardEvent"),
                                     {{QStringLiteral("ID"), T::Int, 0, true},
                                      {QStringLiteral("InvNo"), T::Int},
                                      {QStringLiteral("Kind"), T::Text, 20},
                                      {QStringLiteral("At"), T::DateTime},
                                      {QStringLiteral("UserName"), T::Text, 50}},
                                     {QStringLiteral("ID")},
                                     {}};
    return table;
}

}  // namespace

// Probes the table with a count; if that query throws DbError, the table is created from
// eventTable() in this dialect.
TableCardHistory::TableCardHistory(Database& db) : db_(db) {
    try {
        db_.scalar(QStringLiteral("SELECT count(*) FROM TestCardEvent"));
    } catch (const DbError&) {
        db_.exec(Schema::createTableSql(db_.dialect(), eventTable()));
    }
}

void TableCardHistory::add(long long invNo, const QString& kind, const QDateTime& at,
                           const QString& user) {
    // The table is locked before the next ID is taken, so reading the ID and inserting the row
    // happen in one locked transaction.
    Transaction tx = db_.transaction(true);
    LockTable(db_, QStringLiteral("TestCardEvent"));
    const long long id = NextNumber(db_, QStringLiteral("TestCardEvent"), QStringLiteral("ID"));
    db_.exec(QStringLiteral("INSERT INTO TestCardEvent (ID, InvNo, Kind, At, UserName) VALUES "
                            "(?, ?, ?, ?, ?)"),
             {id, invNo, kind, at, user});
    tx.commit();
}

void TableCardHistory::changed(long long invNo, const QDateTime& at) {
    add(invNo, QStringLiteral("changed"), at, {});
}

int TableCardHistory::prints(long long invNo) {
    return db_
        .scalar(QStringLiteral("SELECT count(*) FROM TestCardEvent WHERE InvNo=? AND "
                               "Kind='printed'"),
                {invNo})
        .toInt();
}

QHash<long long, CardHistory::Times> TableCardHistory::times(const QList<long long>& invoices) {
    QHash<long long, Times> out;
    if (invoices.isEmpty()) return out;
    // Aggregates every invoice in the table and filters in C++. An invoice with no print or no
    // change gets a null, read as an invalid QDateTime, in that slot; an invoice with no events at
    // all is left out of the hash.
    QSqlQuery q = db_.query(QStringLiteral(
        "SELECT InvNo, max(CASE WHEN Kind='printed' THEN At END), "
        "max(CASE WHEN Kind='changed' THEN At END) FROM TestCardEvent GROUP BY InvNo"));
    const QSet<long long> wanted(invoices.begin(), invoices.end());
    while (q.next()) {
        const long long invNo = q.value(0).toLongLong();
        if (wanted.contains(invNo))
            out.insert(invNo, {q.value(1).toDateTime(), q.value(2).toDateTime()});
    }
    return out;
}

QVariant TableCardHistory::mark() {
    // Gives 0 on an empty table, so a later changedAfter call sees every event.
    return db_.scalar(QStringLiteral("SELECT coalesce(max(ID), 0) FROM TestCardEvent"));
}

QSet<long long> TableCardHistory::changedAfter(const QVariant& mark) {
    QSqlQuery q = db_.query(QStringLiteral("SELECT DISTINCT InvNo FROM TestCardEvent WHERE ID>? "
                                           "AND Kind='changed'"),
                            {mark.isValid() ? mark.toLongLong() : 0});
    QSet<long long> out;
    while (q.next()) out.insert(q.value(0).toLongLong());
    return out;
}

// The workstation is not stored.
void TableCardHistory::recordPrinted(long long invNo, const QString& user, const QString&,
                                     const QDateTime& at) {
    add(invNo, QStringLiteral("printed"), at, user);
}
