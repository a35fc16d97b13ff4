#include "Database.h"

#include <QAtomicInteger>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>

#include "Schema.h"

namespace {

QString errorText(const QSqlError& e) {
    QString text = e.databaseText().trimmed();
    if (text.isEmpty()) text = e.text().trimmed();
    if (text.isEmpty()) text = e.driverText().trimmed();
    return text;
}

QString nextConnectionName() {
    static QAtomicInteger<int> counter;
    return QStringLiteral("clinlab_%1").arg(counter.fetchAndAddRelaxed(1));
}

}  // namespace

QString ConnectionSpec::describe() const {
    if (kind == Dialect::Kind::Sqlite) return QStringLiteral("SQLite file %1").arg(sqlitePath);
    return QStringLiteral("PostgreSQL database %1 on %2:%3").arg(databaseName, host).arg(port);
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
        else if (key == QLatin1String("port"))
            spec.port = value.toInt();
        else if (key == QLatin1String("user"))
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
    {
        QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
        if (db.isOpen()) db.close();
    }
    QSqlDatabase::removeDatabase(connectionName_);
}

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
        execControl(QStringLiteral("PRAGMA foreign_keys = ON"));
        query(QStringLiteral("PRAGMA journal_mode = WAL"));
        execControl(QStringLiteral("PRAGMA synchronous = FULL"));
        return;
    }

    auto configure = [this](QSqlDatabase& db, const QString& name) {
        db.setHostName(spec_.host);
        db.setPort(spec_.port);
        db.setDatabaseName(name);
        db.setUserName(spec_.user);
        db.setPassword(spec_.password);
        db.setConnectOptions(QStringLiteral("connect_timeout=10"));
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
    db.setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
    execControl(QStringLiteral("SET client_min_messages TO WARNING"));
    if (!spec_.schema.isEmpty()) {
        execControl(QStringLiteral("CREATE SCHEMA IF NOT EXISTS \"%1\"").arg(spec_.schema));
        execControl(QStringLiteral("SET search_path TO \"%1\", public").arg(spec_.schema));
    }
}

QSqlDatabase Database::connection() const {
    return QSqlDatabase::database(connectionName_, false);
}

QSqlQuery Database::query(const QString& sql, const QVariantList& values) {
    QSqlQuery q(connection());
    // PostgreSQL's driver streams forward-only results row by row, and the next statement on the
    // connection silently cuts such a result short; a buffered result is a safe snapshot there.
    q.setForwardOnly(kind() == Dialect::Kind::Sqlite);
    bool ok;
    if (values.isEmpty()) {
        // Not prepared: PostgreSQL cannot prepare DDL or LOCK statements.
        ok = q.exec(sql);
    } else {
        if (!q.prepare(sql)) throw DbError(errorText(q.lastError()), sql);
        for (const QVariant& v : values) q.addBindValue(v);
        ok = q.exec();
    }
    if (!ok) throw DbError(errorText(q.lastError()), sql);
    return q;
}

int Database::exec(const QString& sql, const QVariantList& values) {
    QSqlQuery q = query(sql, values);
    return q.numRowsAffected();
}

QVariant Database::scalar(const QString& sql, const QVariantList& values) {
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
        db_->execControl(QStringLiteral("COMMIT"));
    else
        db_->execControl(QStringLiteral("RELEASE SAVEPOINT ") + savepoint_);
}

void Transaction::rollback() {
    if (done_) return;
    done_ = true;
    --db_->depth_;
    if (savepoint_.isEmpty()) {
        db_->execControl(QStringLiteral("ROLLBACK"));
    } else {
        db_->execControl(QStringLiteral("ROLLBACK TO SAVEPOINT ") + savepoint_);
        db_->execControl(QStringLiteral("RELEASE SAVEPOINT ") + savepoint_);
    }
}
