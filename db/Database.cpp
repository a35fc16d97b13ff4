#include "Database.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <QAtomicInteger>
#include <QScopeGuard>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <QThread>
#include <algorithm>

#include "PostgresParameters.h"
#include "Schema.h"

namespace {

QString errorText(const QSqlError& e) {
    QString text = e.databaseText().trimmed();
    if (text.isEmpty()) text = e.text().trimmed();
    if (text.isEmpty()) text = e.driverText().trimmed();
    if (text.isEmpty())
        text =
            QStringLiteral("The database reported a failure without a reason (code %1).")
                .arg(e.nativeErrorCode().isEmpty() ? QStringLiteral("none") : e.nativeErrorCode());
    return text;
}

const QString kLost =
    QStringLiteral("The connection to the database server was lost; reconnecting…");

/// The server went away (restart, crash, network) rather than refusing the statement.
bool connectionLost(const QSqlError& e) {
    const QString code = e.nativeErrorCode();
    // Connection exceptions, and the server shutting down or starting up.
    if (code.startsWith(QLatin1String("08")) || code.startsWith(QLatin1String("57P"))) return true;
    const QString text = (e.databaseText() + QLatin1Char(' ') + e.driverText()).toLower();
    for (const char* sign :
         {"server closed the connection", "no connection to the server", "terminating connection",
          "could not receive data from server", "could not send data to server",
          "connection to server was lost", "ssl connection has been closed", "connection not open",
          "the database system is shutting down", "the database system is starting up"})
        if (text.contains(QLatin1String(sign))) return true;
    return false;
}

/// Session settings every new PostgreSQL connection gets; empty when they took, else the reason.
QString prepareSession(QSqlDatabase& db, const ConnectionSpec& spec) {
    db.setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
    QStringList statements{QStringLiteral("SET client_min_messages TO WARNING")};
    if (!spec.schema.isEmpty()) {
        statements << QStringLiteral("CREATE SCHEMA IF NOT EXISTS \"%1\"").arg(spec.schema);
        statements << QStringLiteral("SET search_path TO \"%1\", public").arg(spec.schema);
    }
    for (const QString& sql : statements) {
        QSqlQuery q(db);
        if (!q.exec(sql)) return errorText(q.lastError());
    }
    // The program's statements each read a few thousand rows at most; compiling one costs more
    // than it saves (25 ms on the day totals, whose estimate crosses the server's threshold).
    // A server without JIT refuses the name, which changes nothing.
    QSqlQuery jit(db);
    jit.exec(QStringLiteral("SET jit TO off"));
    return {};
}

/// Opens the connection again after the server went away, giving a restarting server a few
/// seconds; empty when it is back, else the last reason.
QString reopen(QSqlDatabase db, const ConnectionSpec& spec) {
    QString reason;
    for (int wait : {0, 500, 1500, 3000}) {
        if (wait) QThread::msleep(static_cast<unsigned long>(wait));
        db.close();
        if (!db.open()) {
            reason = errorText(db.lastError());
            continue;
        }
        reason = prepareSession(db, spec);
        if (reason.isEmpty()) return {};
    }
    return reason;
}

/// A statement that may change the columns a prepared statement reads.
bool changesSchema(const QString& sql) {
    const QString head = sql.trimmed().left(8).toUpper();
    return head.startsWith(QLatin1String("CREATE")) || head.startsWith(QLatin1String("ALTER")) ||
           head.startsWith(QLatin1String("DROP")) || head.startsWith(QLatin1String("DISCARD"));
}

/// A text value holding NUL would be cut short by the drivers; refused before it reaches SQL.
void refuseNul(const QVariantList& values, const QString& sql) {
    for (const QVariant& v : values)
        if (v.typeId() == QMetaType::QString && v.toString().contains(QChar(0)))
            throw DbError(QStringLiteral("The text contains a NUL character, which cannot be "
                                         "stored. Type it again without the pasted character."),
                          sql);
}

/// libpq's connection under Qt's driver, or null when it is not open.
PGconn* postgresHandle(const QSqlDatabase& db) {
    if (!db.isOpen() || !db.driver()) return nullptr;
    const QVariant handle = db.driver()->handle();
    // Qt names the type by libpq's struct (Qt 6) or by its typedef (older releases).
    if (!handle.isValid() ||
        (qstrcmp(handle.typeName(), "pg_conn*") != 0 && qstrcmp(handle.typeName(), "PGconn*") != 0))
        return nullptr;
    return *static_cast<PGconn* const*>(handle.constData());
}

thread_local QList<RanStatement>* everyConnectionLog = nullptr;

QString nextConnectionName() {
    static QAtomicInteger<int> counter;
    return QStringLiteral("clinlab_%1").arg(counter.fetchAndAddRelaxed(1));
}

}  // namespace

QString ConnectionSpec::describe() const {
    if (kind == Dialect::Kind::Sqlite) return QStringLiteral("SQLite file %1").arg(sqlitePath);
    if (!severalHosts())
        return QStringLiteral("PostgreSQL database %1 on %2:%3").arg(databaseName, host).arg(port);
    const QStringList hosts = host.split(QLatin1Char(','));
    const QStringList ports = hostPorts.split(QLatin1Char(','));
    QStringList servers;
    for (int i = 0; i < hosts.size(); ++i)
        servers << hosts[i] + QLatin1Char(':') + ports.value(i, QString::number(port));
    return QStringLiteral("PostgreSQL database %1 on whichever of %2 accepts writes")
        .arg(databaseName, servers.join(QStringLiteral(", ")));
}

ConnectionSpec ConnectionSpec::postgres(const QString& keyValues) {
    ConnectionSpec spec;
    spec.kind = Dialect::Kind::Postgres;
    spec.host = QStringLiteral("127.0.0.1");
    for (const QString& part : keyValues.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString key = part.section(QLatin1Char('='), 0, 0).trimmed();
        const QString value = part.section(QLatin1Char('='), 1).trimmed();
        if (key == QLatin1String("host"))
            spec.host = value;
        else if (key == QLatin1String("port")) {
            spec.port = value.section(QLatin1Char(','), 0, 0).toInt();
            if (value.contains(QLatin1Char(','))) spec.hostPorts = value;
        } else if (key == QLatin1String("user"))
            spec.user = value;
        else if (key == QLatin1String("password"))
            spec.password = value;
        else if (key == QLatin1String("dbname"))
            spec.databaseName = value;
        else if (key == QLatin1String("schema"))
            spec.schema = value;
    }
    return spec;
}

Database::Database(const ConnectionSpec& spec, QString connectionName)
    : spec_(spec),
      connectionName_(std::move(connectionName)),
      dialect_(Dialect::create(spec.kind)) {}

Database::~Database() {
    releaseOpenReads();
    kept_.clear();
    {
        QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
        if (db.isOpen()) db.close();
    }
    QSqlDatabase::removeDatabase(connectionName_);
}

namespace {

// SQLite's own busy handler sleeps up to 100 ms between tries, so with several workstations
// writing, one that waits long keeps losing the lock to those that came later (saves waited
// seconds). Trying again every millisecond gives the lock to the waiters about in turn; the
// limit stays at least the 15 s of the busy timeout.
int busyWait(void*, int tries) {
    if (tries >= 15000) return 0;
    sqlite3_sleep(1);
    return 1;
}

void waitInShortSteps(const QSqlDatabase& db) {
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) return;
    if (sqlite3* h = *static_cast<sqlite3* const*>(handle.constData()))
        sqlite3_busy_handler(h, busyWait, nullptr);
}

}  // namespace

std::unique_ptr<Database> Database::open(const ConnectionSpec& spec) {
    std::unique_ptr<Database> db(new Database(spec, nextConnectionName()));
    db->openConnection();
    return db;
}

void Database::openConnection() {
    if (spec_.kind == Dialect::Kind::Sqlite) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName_);
        db.setDatabaseName(spec_.sqlitePath);
        // Another workstation's write waits instead of failing at once.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=15000"));
        if (!db.open()) throw DbError(errorText(db.lastError()), spec_.describe());
        waitInShortSteps(db);
        execControl(QStringLiteral("PRAGMA foreign_keys = ON"));
        query(QStringLiteral("PRAGMA journal_mode = WAL"));
        execControl(QStringLiteral("PRAGMA synchronous = FULL"));
        return;
    }

    auto configure = [this](QSqlDatabase& db, const QString& name) {
        db.setHostName(spec_.host);
        db.setDatabaseName(name);
        db.setUserName(spec_.user);
        db.setPassword(spec_.password);
        QString options = QStringLiteral("connect_timeout=10");
        if (spec_.severalHosts()) {
            // libpq tries the hosts in turn and keeps the first that accepts writes; each
            // reconnect asks again, so a standby promoted meanwhile is found.
            db.setPort(-1);
            options +=
                QStringLiteral(" port=%1 target_session_attrs=read-write").arg(spec_.portText());
        } else {
            db.setPort(spec_.port);
        }
        db.setConnectOptions(options);
    };
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName_);
    configure(db, spec_.databaseName);
    if (!db.open()) {
        const QString reason = errorText(db.lastError());
        if (!spec_.createIfMissing || !reason.contains(QStringLiteral("does not exist")))
            throw DbError(reason, spec_.describe());
        {
            const QString adminName = connectionName_ + QStringLiteral("_admin");
            {
                QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), adminName);
                configure(admin, QStringLiteral("postgres"));
                if (!admin.open()) {
                    const QString adminReason = errorText(admin.lastError());
                    admin = QSqlDatabase();
                    QSqlDatabase::removeDatabase(adminName);
                    throw DbError(adminReason, spec_.describe());
                }
                QSqlQuery create(admin);
                const bool ok =
                    create.exec(QStringLiteral("CREATE DATABASE \"%1\"").arg(spec_.databaseName));
                const QString createReason = errorText(create.lastError());
                create = QSqlQuery();
                admin.close();
                if (!ok) {
                    admin = QSqlDatabase();
                    QSqlDatabase::removeDatabase(adminName);
                    throw DbError(createReason, spec_.describe());
                }
            }
            QSqlDatabase::removeDatabase(adminName);
        }
        if (!db.open()) throw DbError(errorText(db.lastError()), spec_.describe());
    }
    const QString reason = prepareSession(db, spec_);
    if (!reason.isEmpty()) throw DbError(reason, spec_.describe());
}

void Database::recordEveryConnection(QList<RanStatement>* log) {
    everyConnectionLog = log;
}

QSqlDatabase Database::connection() const {
    return QSqlDatabase::database(connectionName_, false);
}

QSqlQuery Database::query(const QString& sql, const QVariantList& values) {
    return run(sql, values, kind() == Dialect::Kind::Sqlite);
}

RowReader Database::openRead(const void* owner, const QString& sql, const QVariantList& values,
                             std::function<void()> release) {
    RowReader reader;
    reader.db_ = this;
    if (kind() == Dialect::Kind::Sqlite) {
        reader.rows_ = run(sql, values, true);
        reader.fetched_ = true;
        openReads_.push_back({owner, std::move(release), {}});
        return reader;
    }
    refuseNul(values, sql);
    releaseOpenReads();
    // A cursor lives in a transaction: a read-only one of its own, or the caller's.
    for (int attempt = 1;; ++attempt) {
        const bool own = depth_ == 0;
        if (own) execControl(QStringLiteral("BEGIN READ ONLY"));
        const QString cursor = QStringLiteral("clinlab_read_%1").arg(++cursorCounter_);
        bool lost = false;
        const QSqlError error = declareCursor(cursor, sql, values, lost);
        if (error.type() == QSqlError::NoError) {
            reader.cursor_ = cursor;
            openReads_.push_back(
                {owner, std::move(release),
                 own ? QStringLiteral("ROLLBACK") : QStringLiteral("CLOSE ") + cursor});
            return reader;
        }
        // The rollback opens a lost connection again; outside a transaction the read is tried
        // once more there, as any statement is.
        if (own) endRead(QStringLiteral("ROLLBACK"));
        if (!lost) throw DbError(errorText(error), sql);
        if (own && attempt == 1) continue;
        throw DbError(kLost + QStringLiteral(" Nothing of this action was saved; please do it "
                                             "again."),
                      sql);
    }
}

QSqlError Database::declareCursor(const QString& cursor, const QString& sql,
                                  const QVariantList& values, bool& lost) {
    const QString declare = QStringLiteral("DECLARE %1 NO SCROLL CURSOR FOR ").arg(cursor) + sql;
    ++statementCount_;
    if (log_) log_->append({declare, values});
    PGconn* conn = postgresHandle(connection());
    if (!conn || PQstatus(conn) != CONNECTION_OK) {
        lost = true;
        return QSqlError(QString(), QStringLiteral("no connection to the server"),
                         QSqlError::ConnectionError, QStringLiteral("08003"));
    }
    const PostgresParameters params(values);
    PGresult* result =
        PQexecParams(conn,
                     values.isEmpty() ? declare.toUtf8().constData()
                                      : PostgresParameters::numbered(declare).constData(),
                     params.count(), nullptr, params.values(), nullptr, nullptr, 0);
    QSqlError error;
    if (PQresultStatus(result) != PGRES_COMMAND_OK) {
        error = postgresError(conn, result, QStringLiteral("Unable to create query"));
        lost = connectionLost(error) || PQstatus(conn) != CONNECTION_OK;
    }
    PQclear(result);
    return error;
}

QSqlQuery Database::readMore(const QString& sql) {
    return run(sql, {}, false, true);
}

void Database::endRead(const QString& sql) noexcept {
    try {
        run(sql, {}, false, true);
    } catch (const DbError&) {
        // The next statement meets the same failure and reports it in its own words.
    }
}

void Database::closeRead(const void* owner) {
    const auto it = std::find_if(openReads_.begin(), openReads_.end(),
                                 [owner](const OpenRead& r) { return r.owner == owner; });
    if (it == openReads_.end()) return;
    const QString end = it->end;
    openReads_.erase(it);
    if (!end.isEmpty()) endRead(end);
}

void Database::releaseOpenReads() {
    if (openReads_.empty()) return;
    const std::vector<OpenRead> reads = std::move(openReads_);
    openReads_.clear();
    for (const OpenRead& r : reads) {
        r.release();
        if (!r.end.isEmpty()) endRead(r.end);
    }
}

QSqlRecord RowReader::record() {
    if (!fetched_) fetch();
    return rows_.record();
}

bool RowReader::next() {
    if (!fetched_) fetch();
    if (rows_.next()) return true;
    if (cursor_.isEmpty() || lastBatch_) return false;
    fetch();
    return rows_.next();
}

bool RowReader::skip(int count) {
    if (cursor_.isEmpty() || fetched_) {
        while (count > 0 && rows_.next()) --count;
        if (count == 0) return true;
        if (cursor_.isEmpty() || lastBatch_) return false;
    }
    // The server steps over the rows without sending them.
    rows_ = db_->readMore(QStringLiteral("MOVE FORWARD %1 IN %2").arg(count).arg(cursor_));
    fetched_ = true;
    lastBatch_ = rows_.numRowsAffected() < count;
    return !lastBatch_;
}

void RowReader::fetch() {
    rows_ = db_->readMore(QStringLiteral("FETCH %1 FROM %2").arg(batch_).arg(cursor_));
    fetched_ = true;
    lastBatch_ = rows_.size() < batch_;
}

QSqlQuery Database::run(const QString& sql, const QVariantList& values, bool streamed,
                        bool keepReads) {
    if (!keepReads) releaseOpenReads();
    refuseNul(values, sql);
    const bool postgres = kind() == Dialect::Kind::Postgres;
    auto execute = [&](QSqlQuery& q) {
        ++statementCount_;
        if (log_) log_->append({sql, values});
        if (everyConnectionLog && everyConnectionLog != log_)
            everyConnectionLog->append({sql, values});
        if (postgres && !streamed && !values.isEmpty()) {
            if (auto ran = prepared_.run(postgresHandle(connection()), connection(), sql, values)) {
                q = std::move(*ran);
                return q.isActive();
            }
        }
        // PostgreSQL's driver streams forward-only results row by row and drains what is left
        // at the next statement, so there every result is buffered; a grid reads a cursor.
        q.setForwardOnly(streamed);
        // Not prepared without values: PostgreSQL cannot prepare DDL or LOCK statements.
        if (values.isEmpty()) {
            if (postgres && changesSchema(sql)) prepared_.forget(postgresHandle(connection()));
            return q.exec(sql);
        }
        if (!q.prepare(sql)) return false;
        for (const QVariant& v : values) q.addBindValue(v);
        return q.exec();
    };
    QSqlQuery q(connection());
    if (execute(q)) return q;
    const QSqlError error = q.lastError();
    // The driver closes its side once it has seen the connection fail.
    if (kind() != Dialect::Kind::Postgres || (!connectionLost(error) && connection().isOpen()))
        throw DbError(errorText(error), sql);

    // The server went away. Inside a transaction the server has already undone the work, so the
    // action is refused whole; the connection is opened again once the transaction is unwound.
    q = QSqlQuery();
    if (depth_ > 0)
        throw DbError(kLost + QStringLiteral(" Nothing of this action was saved; please do it "
                                             "again."),
                      sql);
    if (sql.startsWith(QLatin1String("COMMIT"))) {
        prepared_.reset();
        reopen(connection(), spec_);
        throw DbError(kLost + QStringLiteral(" The server may or may not have kept this save: "
                                             "look for it before saving again."),
                      sql);
    }
    prepared_.reset();
    const QString reason = reopen(connection(), spec_);
    if (!reason.isEmpty())
        throw DbError(kLost + QStringLiteral(" It could not be opened again (%1). Nothing was "
                                             "saved; check that the server is running and try "
                                             "again.")
                                  .arg(reason),
                      sql);
    // Rollbacks have nothing left to undo on the new connection.
    if (sql.startsWith(QLatin1String("ROLLBACK"))) return QSqlQuery(connection());
    // Outside a transaction the statement met a connection that was already gone; once more.
    QSqlQuery again(connection());
    if (!execute(again)) throw DbError(errorText(again.lastError()), sql);
    return again;
}

QSqlQuery* Database::runKept(const QString& sql, const QVariantList& values) {
    if (kind() != Dialect::Kind::Sqlite || values.isEmpty()) return nullptr;
    releaseOpenReads();
    refuseNul(values, sql);
    ++statementCount_;
    if (log_) log_->append({sql, values});
    if (everyConnectionLog && everyConnectionLog != log_) everyConnectionLog->append({sql, values});
    // Qt's driver prepares every statement anew, and storing one result runs some twenty.
    // Kept few: a statement whose text is built with changing parts never repeats.
    auto it = kept_.find(sql);
    if (it == kept_.end()) {
        if (kept_.size() >= 256) kept_.clear();
        QSqlQuery q(connection());
        q.setForwardOnly(true);
        if (!q.prepare(sql)) throw DbError(errorText(q.lastError()), sql);
        it = kept_.insert(sql, q);
    }
    QSqlQuery& q = *it;
    for (int i = 0; i < values.size(); ++i) q.bindValue(i, values.at(i));
    if (!q.exec()) {
        const QSqlError error = q.lastError();
        kept_.erase(it);
        throw DbError(errorText(error), sql);
    }
    return &q;
}

int Database::exec(const QString& sql, const QVariantList& values) {
    if (QSqlQuery* kept = runKept(sql, values)) {
        const int changed = kept->numRowsAffected();
        kept->finish();
        return changed;
    }
    QSqlQuery q = query(sql, values);
    return q.numRowsAffected();
}

QVariant Database::scalar(const QString& sql, const QVariantList& values) {
    if (QSqlQuery* kept = runKept(sql, values)) {
        const QVariant v = kept->next() ? kept->value(0) : QVariant();
        kept->finish();
        return v;
    }
    QSqlQuery q = query(sql, values);
    if (!q.next()) return {};
    return q.value(0);
}

bool Database::tryExec(const QString& sql) {
    // On PostgreSQL a failed statement spoils the open transaction, so fence it in a savepoint.
    if (inTransaction() && kind() == Dialect::Kind::Postgres) {
        Transaction t = transaction();
        try {
            query(sql);
            t.commit();
            return true;
        } catch (const DbError&) {
            return false;
        }
    }
    try {
        query(sql);
        return true;
    } catch (const DbError&) {
        return false;
    }
}

void Database::execControl(const QString& sql) {
    query(sql);
}

Transaction Database::transaction(bool forWriting) {
    if (depth_ == 0) {
        execControl(dialect_->beginStatement(forWriting));
        ++depth_;
        return Transaction(this, {});
    }
    const QString name = QStringLiteral("sp_%1").arg(++savepointCounter_);
    execControl(QStringLiteral("SAVEPOINT ") + name);
    ++depth_;
    return Transaction(this, name);
}

Transaction Database::scratchTransaction() {
    if (depth_ > 0) return transaction(true);
    if (kind() == Dialect::Kind::Sqlite) {
        // In WAL mode NORMAL commits without syncing the log; the next FULL commit syncs it,
        // these frames included. Set outside any transaction, and back after this one.
        execControl(QStringLiteral("PRAGMA synchronous = NORMAL"));
        syncLowered_ = true;
    }
    try {
        execControl(dialect_->beginScratchStatement());
    } catch (const DbError&) {
        restoreSync();  // a save that follows a refused start must still sync
        throw;
    }
    ++depth_;
    return Transaction(this, {});
}

void Database::restoreSync() {
    if (!syncLowered_) return;
    syncLowered_ = false;
    QSqlQuery q(connection());
    q.exec(QStringLiteral("PRAGMA synchronous = FULL"));
}

bool Database::tableExists(const QString& table) {
    if (kind() == Dialect::Kind::Sqlite)
        return scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='table' AND "
                                     "name=? COLLATE NOCASE"),
                      {table})
                   .toInt() > 0;
    return scalar(QStringLiteral("SELECT count(*) FROM information_schema.tables WHERE "
                                 "table_schema = current_schema() AND table_type='BASE TABLE' "
                                 "AND table_name = lower(?)"),
                  {table})
               .toInt() > 0;
}

bool Database::viewExists(const QString& view) {
    if (kind() == Dialect::Kind::Sqlite)
        return scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='view' AND "
                                     "name=? COLLATE NOCASE"),
                      {view})
                   .toInt() > 0;
    return scalar(QStringLiteral("SELECT count(*) FROM information_schema.views WHERE "
                                 "table_schema = current_schema() AND table_name = lower(?)"),
                  {view})
               .toInt() > 0;
}

QStringList Database::columnsOf(const QString& table) {
    QStringList names;
    releaseOpenReads();
    const QSqlRecord rec =
        connection().record(kind() == Dialect::Kind::Postgres ? table.toLower() : table);
    for (int i = 0; i < rec.count(); ++i) names << columnLabel(rec.fieldName(i));
    return names;
}

QString Database::versionTag() {
    try {
        return dialect_->versionTag(scalar(dialect_->versionTagQuery()).toString());
    } catch (const DbError&) {
        return dialect_->versionTag({});
    }
}

QString Database::columnLabel(const QString& name) {
    // Only PostgreSQL's folded names need it; a name with capitals is as the query wrote it.
    if (name != name.toLower()) return name;
    return Schema::canonicalColumnName(name);
}

Transaction::Transaction(Database* db, QString savepoint)
    : db_(db), savepoint_(std::move(savepoint)) {}

Transaction::Transaction(Transaction&& other) noexcept
    : db_(other.db_), savepoint_(std::move(other.savepoint_)), done_(other.done_) {
    other.done_ = true;
}

Transaction::~Transaction() {
    if (done_) return;
    try {
        rollback();
    } catch (const DbError&) {
        // The connection is gone; the server has dropped the transaction with it.
    }
}

void Transaction::commit() {
    if (done_) return;
    done_ = true;
    --db_->depth_;
    if (savepoint_.isEmpty())
        end(QStringLiteral("COMMIT"));
    else
        db_->execControl(QStringLiteral("RELEASE SAVEPOINT ") + savepoint_);
}

void Transaction::rollback() {
    if (done_) return;
    done_ = true;
    --db_->depth_;
    if (savepoint_.isEmpty()) {
        end(QStringLiteral("ROLLBACK"));
    } else {
        db_->execControl(QStringLiteral("ROLLBACK TO SAVEPOINT ") + savepoint_);
        db_->execControl(QStringLiteral("RELEASE SAVEPOINT ") + savepoint_);
    }
}

void Transaction::end(const QString& statement) {
    // Every later write transaction syncs again, whether or not this one ended cleanly.
    const auto restoreSync = qScopeGuard([this] { db_->restoreSync(); });
    db_->execControl(statement);
}
