/*
 * Implements the two raw connections behind RawConnection::open, one over sqlite3 and one over
 * libpq, and the median helper the measurements are reported with. open picks SQLite when the
 * spec's kind is Sqlite and PostgreSQL for any other kind. Each replay walks the recorded
 * statements in order, binds each one's values, steps through its rows reading every column so the
 * values are really fetched, and returns the elapsed milliseconds. Both throw DbError at the first
 * statement that fails to prepare, send or run, so a replay that no longer matches the measured
 * action stops instead of reporting a partial time.
 */
#include "RawReplay.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <QElapsedTimer>
#include <algorithm>

#include "db/PostgresParameters.h"

namespace {

// Opens the file read-write without the create flag, so a path with no database fails here instead
// of creating an empty file.
class SqliteRaw final : public RawConnection {
  public:
    explicit SqliteRaw(const QString& path) {
        if (sqlite3_open_v2(path.toUtf8().constData(), &db_, SQLITE_OPEN_READWRITE, nullptr) !=
            SQLITE_OK)
            throw DbError(QString::fromUtf8(sqlite3_errmsg(db_)), path);
        // The timeout is in milliseconds: a statement meeting a lock held by another connection
        // retries for up to 15 seconds before it fails as busy.
        sqlite3_busy_timeout(db_, 15000);
        // The settings the program's own connection runs with.
        sqlite3_exec(db_, "PRAGMA foreign_keys=ON; PRAGMA synchronous=FULL", nullptr, nullptr,
                     nullptr);
    }
    ~SqliteRaw() override { sqlite3_close(db_); }

    // The timer covers the whole loop, so preparing, binding and finalizing each statement are
    // counted along with its rows.
    double replay(const QList<RanStatement>& statements, int rowsPerResult) override {
        QElapsedTimer timer;
        timer.start();
        for (const RanStatement& s : statements) {
            sqlite3_stmt* stmt = nullptr;
            const QByteArray sql = s.sql.toUtf8();
            if (sqlite3_prepare_v2(db_, sql.constData(), static_cast<int>(sql.size()), &stmt,
                                   nullptr) != SQLITE_OK)
                throw DbError(QString::fromUtf8(sqlite3_errmsg(db_)), s.sql);
            for (int i = 0; i < s.values.size(); ++i) bind(stmt, i + 1, s.values[i]);
            int rc = SQLITE_DONE;
            // rows is compared with != so a rowsPerResult of -1 never matches and every row is
            // stepped; with 25 the loop stops after the 25th row and the rest are never stepped;
            // with 0 the statement is not stepped at all and rc stays SQLITE_DONE.
            for (int rows = 0; rows != rowsPerResult; ++rows) {
                if ((rc = sqlite3_step(stmt)) != SQLITE_ROW) break;
                // Asking for each column as text makes SQLite produce every value of the row, not
                // just locate the row.
                for (int c = 0; c < sqlite3_column_count(stmt); ++c) sqlite3_column_text(stmt, c);
            }
            sqlite3_finalize(stmt);
            // rc is SQLITE_ROW when the row limit cut the loop short and SQLITE_DONE when the
            // result ran out; any other code is the failure of the last step.
            if (rc != SQLITE_DONE && rc != SQLITE_ROW)
                throw DbError(QString::fromUtf8(sqlite3_errmsg(db_)), s.sql);
        }
        return static_cast<double>(timer.nsecsElapsed()) / 1e6;
    }

  private:
    // Null is bound first whatever its type; whole numbers and bool become 64-bit integers, double
    // a real, bytes a blob, and any other type the text PostgresParameters gives it.
    // SQLITE_TRANSIENT makes SQLite copy the local buffers before they go out of scope.
    static void bind(sqlite3_stmt* stmt, int i, const QVariant& v) {
        if (v.isNull()) {
            sqlite3_bind_null(stmt, i);
            return;
        }
        switch (v.typeId()) {
            case QMetaType::Int:
            case QMetaType::LongLong:
            case QMetaType::UInt:
            case QMetaType::ULongLong:
            case QMetaType::Bool:
                sqlite3_bind_int64(stmt, i, v.toLongLong());
                return;
            case QMetaType::Double:
                sqlite3_bind_double(stmt, i, v.toDouble());
                return;
            case QMetaType::QByteArray: {
                const QByteArray b = v.toByteArray();
                sqlite3_bind_blob(stmt, i, b.constData(), static_cast<int>(b.size()),
                                  SQLITE_TRANSIENT);
                return;
            }
            default: {
                const QByteArray t = PostgresParameters::text(v);
                sqlite3_bind_text(stmt, i, t.constData(), static_cast<int>(t.size()),
                                  SQLITE_TRANSIENT);
            }
        }
    }

    sqlite3* db_ = nullptr;
};

class PostgresRaw final : public RawConnection {
  public:
    explicit PostgresRaw(const ConnectionSpec& spec) {
        QString info = QStringLiteral("host=%1 port=%2 dbname=%3 user=%4")
                           .arg(spec.host)
                           .arg(spec.port)
                           .arg(spec.databaseName, spec.user);
        // The password key is added only when one is set, so an empty password leaves libpq to its
        // own defaults.
        if (!spec.password.isEmpty()) info += QStringLiteral(" password=") + spec.password;
        conn_ = PQconnectdb(info.toUtf8().constData());
        if (PQstatus(conn_) != CONNECTION_OK)
            throw DbError(QString::fromUtf8(PQerrorMessage(conn_)), spec.describe());
        // Only warnings and worse reach the client, so notices do not come back with the replayed
        // results.
        run(QStringLiteral("SET client_min_messages TO WARNING"), {});
        if (!spec.schema.isEmpty())
            run(QStringLiteral("SET search_path TO \"%1\", public").arg(spec.schema), {});
    }
    ~PostgresRaw() override { PQfinish(conn_); }

    // The total is the sum of each statement's own time, each timed from its send to its last
    // counted row.
    double replay(const QList<RanStatement>& statements, int rowsPerResult) override {
        double ms = 0;
        for (const RanStatement& s : statements) ms += run(s.sql, s.values, rowsPerResult);
        return ms;
    }

  private:
    /// Milliseconds until the result is read, or until its first `rowsPerResult` rows are.
    double run(const QString& sql, const QVariantList& values, int rowsPerResult = -1) {
        QElapsedTimer timer;
        timer.start();
        const PostgresParameters params(values);
        // Without values the text goes through PQsendQuery unchanged; with values it is rewritten
        // by PostgresParameters::numbered and sent with the parameters as text, leaving their
        // types to the server and asking for a text result.
        const int sent =
            values.isEmpty()
                ? PQsendQuery(conn_, sql.toUtf8().constData())
                : PQsendQueryParams(conn_, PostgresParameters::numbered(sql).constData(),
                                    params.count(), nullptr, params.values(), nullptr, nullptr, 0);
        if (!sent) throw DbError(QString::fromUtf8(PQerrorMessage(conn_)), sql);
        // Single-row mode has to be set right after the send and before the first PQgetResult;
        // each row then comes as its own PGRES_SINGLE_TUPLE result, which lets the timer stop once
        // enough rows have arrived.
        if (rowsPerResult >= 0) PQsetSingleRowMode(conn_);
        double ms = -1;
        int rows = 0;
        QString error;
        // Results are read until PQgetResult returns null, which leaves the connection free for
        // the next statement; only the first error message is kept.
        while (PGresult* r = PQgetResult(conn_)) {
            const ExecStatusType status = PQresultStatus(r);
            if (status == PGRES_TUPLES_OK || status == PGRES_SINGLE_TUPLE)
                for (int row = 0; row < PQntuples(r); ++row, ++rows)
                    for (int c = 0; c < PQnfields(r); ++c) PQgetvalue(r, row, c);
            else if (status != PGRES_COMMAND_OK && error.isEmpty())
                error = QString::fromUtf8(PQresultErrorMessage(r));
            PQclear(r);
            // The rest of a long result is drained untimed, as a grid leaves it unread.
            if (ms < 0 && rowsPerResult >= 0 && rows >= rowsPerResult)
                ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        }
        if (!error.isEmpty()) throw DbError(error, sql);
        // With rowsPerResult 40, ms is set when the 40th single-row result has been read and later
        // rows leave it unchanged; with -1, ms stays -1 and the time to the end of the whole
        // result is returned.
        return ms < 0 ? static_cast<double>(timer.nsecsElapsed()) / 1e6 : ms;
    }

    PGconn* conn_ = nullptr;
};

}  // namespace

std::unique_ptr<RawConnection> RawConnection::open(const ConnectionSpec& spec) {
    if (spec.kind == Dialect::Kind::Sqlite) return std::make_unique<SqliteRaw>(spec.sqlitePath);
    return std::make_unique<PostgresRaw>(spec);
}

// Taken by value, so the sort leaves the caller's list in its order. An empty list gives 0; {3, 1,
// 2, 4} sorts to 1, 2, 3, 4 with mid 2, giving (2 + 3) / 2 = 2.5.
double median(QList<double> samples) {
    if (samples.isEmpty()) return 0;
    std::sort(samples.begin(), samples.end());
    const qsizetype mid = samples.size() / 2;
    return samples.size() % 2 ? samples[mid] : (samples[mid - 1] + samples[mid]) / 2;
}
