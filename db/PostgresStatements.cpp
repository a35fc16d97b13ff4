/*
 * Runs SQL through libpq as named prepared statements and wraps each reply in a QSqlQuery, so
 * callers keep Qt's query interface. run() gets a cached statement from prepare(), keyed by its
 * SQL text, converts each value by the parameter type the server reported, and hands the PGresult
 * to BufferedResult, which owns it and converts columns on read. Failures come back as a
 * FailedResult carrying a QSqlError. The cache holds at most kMaxPrepared entries, evicting the
 * least recently used, and belongs to one connection: a different PGconn, forget() or reset()
 * empties it.
 */
#include "PostgresStatements.h"

#include "PostgresParameters.h"

#include <libpq-fe.h>

#include <QDateTime>
#include <QSqlDriver>
#include <QSqlField>
#include <QSqlRecord>
#include <QSqlResult>
#include <cmath>

namespace {

// Type numbers from the server's catalogue (pg_type), fixed since PostgreSQL 7.
constexpr Oid kBool = 16, kBytea = 17, kInt8 = 20, kInt2 = 21, kInt4 = 23, kOid = 26, kFloat4 = 700,
              kFloat8 = 701, kDate = 1082, kTime = 1083, kTimestamp = 1114, kTimestampTz = 1184,
              kNumeric = 1700;

// Statements kept per connection; a program that pastes values into its SQL would otherwise
// grow the server's memory with every new text.
constexpr int kMaxPrepared = 256;

// These are the parameter types for which textOf rounds a fractional value.
bool integerType(Oid t) {
    return t == kInt2 || t == kInt4 || t == kInt8;
}

// Types not listed, including citext whose number is not fixed, read as QString.
QMetaType::Type fieldType(Oid t) {
    switch (t) {
        case kBool:
            return QMetaType::Bool;
        case kInt8:
            return QMetaType::LongLong;
        case kInt2:
        case kInt4:
        case kOid:
            return QMetaType::Int;
        case kFloat4:
        case kFloat8:
        case kNumeric:
            return QMetaType::Double;
        case kDate:
            return QMetaType::QDate;
        case kTime:
            return QMetaType::QTime;
        case kTimestamp:
        case kTimestampTz:
            return QMetaType::QDateTime;
        case kBytea:
            return QMetaType::QByteArray;
        default:
            return QMetaType::QString;
    }
}

// The five-character SQLSTATE, or an empty string when there is no result, as after a lost
// connection.
QString sqlState(const PGresult* r) {
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    return state ? QString::fromLatin1(state) : QString();
}

/// A whole result read from the server, handed to QSqlQuery; the query owns and frees it.
class BufferedResult final : public QSqlResult {
  public:
    // Columns are recorded only for row-returning results. A command's result has no fields, and
    // rows_ is then 0.
    BufferedResult(const QSqlDriver* driver, PGresult* r, const QString& sql,
                   QSql::NumericalPrecisionPolicy precision)
        : QSqlResult(driver), result_(r), rows_(PQntuples(r)) {
        setQuery(sql);
        setNumericalPrecisionPolicy(precision);
        const bool select = PQresultStatus(r) == PGRES_TUPLES_OK;
        setSelect(select);
        setActive(true);
        setAt(QSql::BeforeFirstRow);
        for (int i = 0; select && i < PQnfields(r); ++i) {
            QSqlField field(QString::fromUtf8(PQfname(r, i)), QMetaType(fieldType(PQftype(r, i))));
            record_.append(field);
        }
    }
    // The result owns the PGresult from run() and frees it once.
    ~BufferedResult() override { PQclear(result_); }

  protected:
    // Results arrive in text format, so each value is parsed from its text. A NULL gives a null
    // QVariant of the column's type, and a position before the first row gives an invalid one.
    QVariant data(int i) override {
        if (i < 0 || i >= record_.count() || at() < 0) return {};
        const Oid type = PQftype(result_, i);
        const QMetaType meta(fieldType(type));
        if (PQgetisnull(result_, at(), i)) return QVariant(meta);
        const char* text = PQgetvalue(result_, at(), i);
        const int length = PQgetlength(result_, at(), i);
        const QByteArray bytes = QByteArray::fromRawData(text, length);
        switch (meta.id()) {
            case QMetaType::Bool:
                // The server writes booleans as 't' or 'f' in text format.
                return QVariant(text[0] == 't');
            case QMetaType::LongLong:
                // Qt's driver gives an unsigned value unless it is negative; callers and the
                // grids see the same types either way.
                if (text[0] == '-') return QVariant(bytes.toLongLong());
                return QVariant(bytes.toULongLong());
            case QMetaType::Int:
                return QVariant(bytes.toInt());
            case QMetaType::Double: {
                // Under HighPrecision, a numeric keeps every digit as text instead of being
                // rounded to a double.
                if (type == kNumeric && numericalPrecisionPolicy() == QSql::HighPrecision)
                    return QVariant(QString::fromLatin1(bytes));
                double value;
                if (bytes == "NaN")
                    value = std::nan("");
                else if (bytes == "Infinity")
                    value = INFINITY;
                else if (bytes == "-Infinity")
                    value = -INFINITY;
                else
                    value = bytes.toDouble();
                // The integer policies truncate toward zero: 2.9 becomes 2 and -2.9 becomes -2.
                switch (numericalPrecisionPolicy()) {
                    case QSql::LowPrecisionInt32:
                        return QVariant(static_cast<int>(value));
                    case QSql::LowPrecisionInt64:
                        return QVariant(static_cast<qlonglong>(value));
                    default:
                        return QVariant(value);
                }
            }
            case QMetaType::QDate:
                return QVariant(QDate::fromString(QString::fromLatin1(bytes), Qt::ISODate));
            case QMetaType::QTime:
                return QVariant(QTime::fromString(QString::fromLatin1(bytes), Qt::ISODate));
            case QMetaType::QDateTime: {
                // The server writes "2025-01-06 14:30:00"; Qt's ISO parser needs the 'T'
                // separator.
                QString iso = QString::fromLatin1(bytes);
                iso.replace(QLatin1Char(' '), QLatin1Char('T'));
                if (type == kTimestampTz) {
                    // "+05" as the server writes an offset; ISO wants "+05:00".
                    if (iso.size() > 3 && (iso.at(iso.size() - 3) == QLatin1Char('+') ||
                                           iso.at(iso.size() - 3) == QLatin1Char('-')))
                        iso += QStringLiteral(":00");
                    // A zoned value is converted to local time, while a plain timestamp keeps the
                    // wall-clock time as stored.
                    return QVariant(QDateTime::fromString(iso, Qt::ISODate).toLocalTime());
                }
                return QVariant(QDateTime::fromString(iso, Qt::ISODate));
            }
            case QMetaType::QByteArray: {
                size_t size = 0;
                // Text-format bytea must be unescaped; the copy into a QByteArray lets libpq's
                // buffer be freed at once.
                unsigned char* raw =
                    PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &size);
                const QByteArray out(reinterpret_cast<const char*>(raw),
                                     static_cast<qsizetype>(size));
                PQfreemem(raw);
                return QVariant(out);
            }
            default:
                return QVariant(QString::fromUtf8(bytes));
        }
    }
    bool isNull(int i) override {
        if (i < 0 || i >= record_.count() || at() < 0) return true;
        return PQgetisnull(result_, at(), i);
    }
    // The statement ran once; running another text goes through Database.
    bool reset(const QString&) override { return false; }
    // Qt's next() moves by asking for at()+1, so reading past the last row returns false here.
    bool fetch(int i) override {
        if (i < 0 || i >= rows_) return false;
        setAt(i);
        return true;
    }
    bool fetchFirst() override { return fetch(0); }
    // With no rows this asks for row -1 and returns false.
    bool fetchLast() override { return fetch(rows_ - 1); }
    // -1 for a command follows Qt's convention for "not a SELECT".
    int size() override { return isSelect() ? rows_ : -1; }
    // PQcmdTuples returns "" for commands without a count, which reads as 0.
    int numRowsAffected() override { return QByteArray(PQcmdTuples(result_)).toInt(); }
    QSqlRecord record() const override { return record_; }

  private:
    PGresult* result_;
    int rows_;
    QSqlRecord record_;
};

/// A statement that failed: an inactive query carrying the error, as the driver leaves one.
class FailedResult final : public QSqlResult {
  public:
    FailedResult(const QSqlDriver* driver, const QSqlError& error) : QSqlResult(driver) {
        // The error carried here is what callers see through lastError(); every fetch fails.
        setLastError(error);
    }

  protected:
    QVariant data(int) override { return {}; }
    bool isNull(int) override { return true; }
    bool reset(const QString&) override { return false; }
    bool fetch(int) override { return false; }
    bool fetchFirst() override { return false; }
    bool fetchLast() override { return false; }
    int size() override { return -1; }
    int numRowsAffected() override { return -1; }
};

/// A value as the text the server reads for a parameter of type `type`: the bound-value text
/// every libpq statement uses, except that a whole-number column takes a fraction rounded (as
/// an assignment would) and bytes go as they are.
QByteArray textOf(const QVariant& v, Oid type) {
    // 2.5 bound to an integer parameter goes as "3", and -2.5 as "-3". NaN and infinities are left
    // to the general text conversion.
    if (v.typeId() == QMetaType::Double && integerType(type) && std::isfinite(v.toDouble()))
        return QByteArray::number(std::llround(v.toDouble()));
    // run() marks such bytes as binary only for a bytea parameter; for other types they go as
    // text.
    if (v.typeId() == QMetaType::QByteArray) return v.toByteArray();
    return PostgresParameters::text(v);
}

/// A value the server would store as NULL: Qt's driver writes invalid dates that way too.
bool nullValue(const QVariant& v) {
    // A null QVariant, or an invalid date, time or date-time, is sent as SQL NULL.
    if (v.isNull()) return true;
    switch (v.typeId()) {
        case QMetaType::QDate:
            return !v.toDate().isValid();
        case QMetaType::QTime:
            return !v.toTime().isValid();
        case QMetaType::QDateTime:
            return !v.toDateTime().isValid();
        default:
            return false;
    }
}

}  // namespace

QSqlError postgresError(PGconn* conn, const PGresult* r, const QString& what) {
    // PQerrorMessage is the connection's latest message. The SQLSTATE is appended in parentheses,
    // as in "(42601)", and also kept as the error's native code.
    QString text = QString::fromUtf8(PQerrorMessage(conn));
    const QString state = sqlState(r);
    if (!state.isEmpty()) text += QStringLiteral("(%1)").arg(state);
    return QSqlError(QStringLiteral("QPSQL: ") + what, text, QSqlError::StatementError, state);
}

// A cache hit only refreshes lastUse. Otherwise the statement is prepared with no declared
// parameter types, so the server infers them, and named from a counter that never repeats. The
// returned pointer points into the cache and is meant for use only until the cache next changes.
const PostgresStatements::Prepared* PostgresStatements::prepare(void* handle, const QString& sql,
                                                                QSqlError* error) {
    auto* conn = static_cast<PGconn*>(handle);
    if (auto it = prepared_.find(sql); it != prepared_.end()) {
        it->lastUse = ++uses_;
        return &*it;
    }
    // Evicting before the insert keeps the cache at or below kMaxPrepared.
    if (prepared_.size() >= kMaxPrepared) evictOldest(conn);
    Prepared p;
    p.name = "clinlab_" + QByteArray::number(++named_);
    PGresult* r = PQprepare(conn, p.name.constData(), PostgresParameters::numbered(sql).constData(),
                            0, nullptr);
    if (!r || PQresultStatus(r) != PGRES_COMMAND_OK) {
        *error = postgresError(conn, r, QStringLiteral("Unable to prepare statement"));
        PQclear(r);
        return nullptr;
    }
    PQclear(r);
    // The parameters' types decide how a value is written (a rounded number for a whole-number
    // column); asked once, when the statement is prepared.
    r = PQdescribePrepared(conn, p.name.constData());
    if (!r || PQresultStatus(r) != PGRES_COMMAND_OK) {
        *error = postgresError(conn, r, QStringLiteral("Unable to prepare statement"));
        PQclear(r);
        return nullptr;
    }
    // The types are kept in placeholder order, so paramTypes[i] describes $(i+1).
    for (int i = 0; i < PQnparams(r); ++i) p.paramTypes.push_back(PQparamtype(r, i));
    PQclear(r);
    p.lastUse = ++uses_;
    return &*prepared_.insert(sql, p);
}

// A linear scan for the smallest lastUse. The statement is deallocated on the server before its
// entry is dropped, and an empty cache returns untouched.
void PostgresStatements::evictOldest(void* handle) {
    auto oldest = prepared_.begin();
    for (auto it = prepared_.begin(); it != prepared_.end(); ++it)
        if (it->lastUse < oldest->lastUse) oldest = it;
    if (oldest == prepared_.end()) return;
    PQclear(PQexec(static_cast<PGconn*>(handle), "DEALLOCATE " + oldest->name));
    prepared_.erase(oldest);
}

std::optional<QSqlQuery> PostgresStatements::run(PGconn* conn, const QSqlDatabase& db,
                                                 const QString& sql, const QVariantList& values) {
    // An empty optional, unlike a failed query, means this path could not run at all.
    if (!conn || PQstatus(conn) != CONNECTION_OK) return std::nullopt;
    // A streamed read the driver has not finished yet owns the connection.
    if (PQtransactionStatus(conn) == PQTRANS_ACTIVE || PQisBusy(conn)) return std::nullopt;
    if (conn != conn_) {
        // Names prepared on another connection mean nothing on this one, so the cache is dropped
        // without DEALLOCATE.
        prepared_.clear();
        conn_ = conn;
    }
    auto failed = [&](const QSqlError& error) {
        return QSqlQuery(new FailedResult(db.driver(), error));
    };

    // Runs at most twice: a second pass happens only after a stale statement has been removed.
    for (int attempt = 0;; ++attempt) {
        QSqlError error;
        const Prepared* p = prepare(conn, sql, &error);
        if (!p) return failed(error);
        const int n = static_cast<int>(values.size());
        // The server would call a wrong count a broken protocol, which reads as a lost connection.
        if (n != static_cast<int>(p->paramTypes.size()))
            return failed(QSqlError(
                QStringLiteral("QPSQL: Unable to create query"),
                QStringLiteral("ERROR:  wrong number of parameters for prepared statement\n"
                               "DETAIL:  Expected %1 parameters but got %2.\n(42601)")
                    .arg(p->paramTypes.size())
                    .arg(n),
                QSqlError::StatementError, QStringLiteral("42601")));
        QList<QByteArray> texts;
        texts.reserve(n);
        // Entries left as null pointers are sent by libpq as SQL NULL.
        std::vector<const char*> params(n, nullptr);
        std::vector<int> lengths(n, 0), formats(n, 0);
        for (int i = 0; i < n; ++i) {
            const QVariant& v = values.at(i);
            if (nullValue(v)) continue;
            const Oid type = i < static_cast<int>(p->paramTypes.size()) ? p->paramTypes[i] : 0;
            texts << textOf(v, type);
            // `params` points into `texts`, which stays alive until PQexecPrepared returns.
            params[i] = texts.last().constData();
            lengths[i] = static_cast<int>(texts.last().size());
            // Bytes go as they are; as text they would need escaping.
            if (type == kBytea && v.typeId() == QMetaType::QByteArray) formats[i] = 1;
        }
        // The final 0 asks for text-format results, which BufferedResult parses.
        PGresult* r = PQexecPrepared(conn, p->name.constData(), n, params.data(), lengths.data(),
                                     formats.data(), 0);
        const ExecStatusType status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
        if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK)
            return QSqlQuery(
                new BufferedResult(db.driver(), r, sql, db.numericalPrecisionPolicy()));
        error = postgresError(conn, r, QStringLiteral("Unable to create query"));
        const QString state = sqlState(r);
        PQclear(r);
        // Another connection changed what the statement reads, or the server forgot it: outside
        // a transaction it is prepared afresh and run once more.
        const bool stale = state == QLatin1String("26000") ||
                           (state == QLatin1String("0A000") &&
                            error.databaseText().contains(QLatin1String("cached plan")));
        // Inside a transaction, the failure has already aborted it, so a retry could not succeed
        // and the error is returned as it is.
        if (!stale || attempt > 0 || PQtransactionStatus(conn) != PQTRANS_IDLE)
            return failed(error);
        // The name is read before the entry is removed, and the server copy is dropped so the next
        // pass prepares a fresh one under a new name.
        const QByteArray name = prepared_.value(sql).name;
        prepared_.remove(sql);
        PQclear(PQexec(conn, "DEALLOCATE " + name));
    }
}

// Sends all the DEALLOCATEs in one text, but only on the cached connection while it is idle or in
// a healthy transaction; in a failed transaction the server would reject them. In every case the
// local cache is emptied.
void PostgresStatements::forget(PGconn* conn) {
    if (prepared_.isEmpty()) return;
    if (conn && conn == conn_ && PQstatus(conn) == CONNECTION_OK &&
        (PQtransactionStatus(conn) == PQTRANS_IDLE ||
         PQtransactionStatus(conn) == PQTRANS_INTRANS)) {
        QByteArray all;
        for (const Prepared& p : std::as_const(prepared_)) all += "DEALLOCATE " + p.name + ";";
        PQclear(PQexec(conn, all.constData()));
    }
    prepared_.clear();
}

// Sends nothing to the server; it only forgets the cache and its connection, so the next run()
// starts afresh.
void PostgresStatements::reset() {
    prepared_.clear();
    conn_ = nullptr;
}
