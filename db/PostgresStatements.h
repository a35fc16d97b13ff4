#pragma once

#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>
#include <optional>
#include <vector>

struct pg_conn;
struct pg_result;

/// A failure on libpq's connection as Qt's driver words it (its text and SQLSTATE), so messages
/// and the lost-connection check are the same whichever way a statement went.
QSqlError postgresError(pg_conn* conn, const pg_result* result, const QString& what);

/// Statements with values on a PostgreSQL connection, each prepared once and then run in one
/// round trip; Qt's driver prepares, runs and drops the statement every time (three). Every run
/// gets a result of its own, read whole, so a caller still reading one is never disturbed by
/// the next run of the same statement.
class PostgresStatements {
  public:
    PostgresStatements() = default;
    PostgresStatements(const PostgresStatements&) = delete;
    PostgresStatements& operator=(const PostgresStatements&) = delete;

    /// Runs `sql` with `values` on `conn`, libpq's connection under `db`. Empty when the
    /// connection cannot take it now (a streamed read still pending, no handle): the caller uses
    /// the driver then. A failure comes back as an inactive query whose lastError() the driver
    /// would have given.
    std::optional<QSqlQuery> run(pg_conn* conn, const QSqlDatabase& db, const QString& sql,
                                 const QVariantList& values);
    /// Drops every prepared statement. Called before a statement that may change a table or a
    /// view: a prepared statement whose result columns change would fail when run again.
    void forget(pg_conn* conn);
    /// The connection was opened again: the server has dropped the old session's statements.
    void reset();

  private:
    struct Prepared {
        QByteArray name;
        std::vector<unsigned> paramTypes;
        quint64 lastUse = 0;
    };
    const Prepared* prepare(void* conn, const QString& sql, QSqlError* error);
    void evictOldest(void* conn);

    QHash<QString, Prepared> prepared_;
    void* conn_ = nullptr;
    int named_ = 0;
    quint64 uses_ = 0;
};
