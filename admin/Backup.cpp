#include "Backup.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryFile>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "db/Schema.h"
#include "db/SchemaUpgrade.h"

namespace Backup {

namespace {

// Tables a backup of ours must hold; PostgreSQL archives list them in lower case.
const QStringList kRequiredTables = {QStringLiteral("Info"), QStringLiteral("Lab"),
                                     QStringLiteral("LabTest"), QStringLiteral("Patient")};

void ownerOnly(const QString& path) {
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

/// An empty file readable by its owner alone, made before anything is written into it.
void createPrivate(const QString& path) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw BackupError(
            QStringLiteral("%1 could not be created: %2")
                .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(errno))));
    ::close(fd);
}

void moveOver(const QString& from, const QString& to) {
    std::error_code ec;
    std::filesystem::rename(from.toStdString(), to.toStdString(), ec);
    if (ec)
        throw BackupError(QStringLiteral("The backup could not be named %1: %2")
                              .arg(to, QString::fromStdString(ec.message())));
}

void step(const RestoreOptions& options, RestoreStep reached) {
    if (options.atStep) options.atStep(reached);
}

/// What "has a user" reads in a candidate; a failure there means it is not ours either.
bool hasUser(Database& db) {
    try {
        return db.scalar(QStringLiteral("select count(*) from usr")).toLongLong() > 0;
    } catch (const DbError&) {
        return false;
    }
}

/// Our tables and columns for the version the candidate names, and a user to log in with.
void checkOurs(Database& candidate) {
    QString fault;
    try {
        fault = SchemaUpgrade::shapeFault(candidate);
    } catch (const DbError& e) {
        fault = e.message();
    }
    if (!fault.isEmpty() || !hasUser(candidate)) throw BackupError(kNotOurs);
}

// ---- SQLite through its C interface (the same library Qt's driver uses) ----

struct SqliteCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using SqliteHandle = std::unique_ptr<sqlite3, SqliteCloser>;

SqliteHandle openSqlite(const QString& path, int flags) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, flags, nullptr);
    SqliteHandle handle(raw);
    if (rc != SQLITE_OK)
        throw BackupError(
            QStringLiteral("%1 does not open: %2")
                .arg(path, QString::fromUtf8(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc))));
    return handle;
}

SqliteHandle openReadOnly(const QString& path) {
    if (!QFileInfo(path).isFile())
        throw BackupError(QStringLiteral("The backup file %1 does not exist.").arg(path));
    return openSqlite(path, SQLITE_OPEN_READONLY);
}

/// Rows of the first column of `sql`; a failing statement throws with SQLite's reason.
QStringList sqliteColumn(sqlite3* db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
        throw BackupError(QString::fromUtf8(sqlite3_errmsg(db)));
    QStringList rows;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
        rows << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) throw BackupError(QString::fromUtf8(sqlite3_errmsg(db)));
    return rows;
}

/// The integrity check's reason of the first fault, or "" when sound.
QString sqliteFault(sqlite3* db, bool quick) {
    try {
        const QStringList check =
            sqliteColumn(db, quick ? "PRAGMA quick_check" : "PRAGMA integrity_check");
        if (check != QStringList{QStringLiteral("ok")})
            return QStringLiteral("the integrity check reports: %1")
                .arg(check.mid(0, 3).join(QStringLiteral("; ")));
    } catch (const BackupError& e) {
        return e.message();
    }
    return {};
}

bool sqliteHoldsOurTables(sqlite3* db) {
    const QStringList tables =
        sqliteColumn(db, "SELECT name FROM sqlite_master WHERE type='table'");
    for (const QString& t : kRequiredTables)
        if (!tables.contains(t, Qt::CaseInsensitive)) return false;
    return true;
}

sqlite3* liveHandle(Database& db) {
    const QVariant v = db.connection().driver()->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        throw BackupError(QStringLiteral("The database connection gives no SQLite handle."));
    sqlite3* handle = *static_cast<sqlite3* const*>(v.constData());
    if (!handle) throw BackupError(QStringLiteral("The database connection is closed."));
    return handle;
}

/// Copies every page of `source` into `target` in one write transaction, so other connections
/// see either the old or the new content.
void copyPages(sqlite3* target, sqlite3* source) {
    sqlite3_backup* backup = sqlite3_backup_init(target, "main", source, "main");
    if (!backup) throw BackupError(QString::fromUtf8(sqlite3_errmsg(target)));
    int rc;
    // Another workstation's save holds the write lock for a moment; wait for it.
    for (int attempt = 0;; ++attempt) {
        rc = sqlite3_backup_step(backup, -1);
        if ((rc != SQLITE_BUSY && rc != SQLITE_LOCKED) || attempt >= 150) break;
        QThread::msleep(100);
    }
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) throw BackupError(QString::fromUtf8(sqlite3_errstr(rc)));
}

void copyPagesInto(sqlite3* live, const QString& from) {
    SqliteHandle source = openReadOnly(from);
    copyPages(live, source.get());
}

void sqliteExec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const QString reason = QString::fromUtf8(error ? error : sqlite3_errmsg(db));
        sqlite3_free(error);
        throw BackupError(reason);
    }
}

int sqlitePageSize(sqlite3* db) {
    return sqliteColumn(db, "PRAGMA page_size").value(0).toInt();
}

void verifySqlite(const QString& path) {
    SqliteHandle handle = openReadOnly(path);
    const QString fault = sqliteFault(handle.get(), false);
    if (!fault.isEmpty())
        throw BackupError(
            QStringLiteral("%1 is not a sound backup: %2.").arg(QFileInfo(path).fileName(), fault));
    if (!sqliteHoldsOurTables(handle.get())) throw BackupError(kNotOurs);
}

void writeSqlite(Database& db, const QString& temp) {
    try {
        // One read transaction: a consistent copy while other workstations keep writing. The
        // empty file made beforehand keeps its owner-only mode.
        db.query(QStringLiteral("VACUUM INTO ?"), {temp});
    } catch (const DbError& e) {
        throw BackupError(QStringLiteral("The backup could not be written: %1").arg(e.message()));
    }
}

/// After a restore whose result does not open cleanly (`fault`): puts the previous database
/// back through `putBackPrevious` and says what state the lab is left in. Throws always.
[[noreturn]] void refuseRestored(const QString& fault, const std::function<void()>& putBackPrevious,
                                 const QString& keptAs) {
    std::optional<QString> putBackFault;
    try {
        putBackPrevious();
    } catch (const BackupError& e) {
        putBackFault = e.message();
    } catch (const DbError& e) {
        putBackFault = e.message();
    }
    if (putBackFault)
        throw BackupError(QStringLiteral("The restored database does not open cleanly (%1), and "
                                         "putting the previous one back failed (%2). It is kept "
                                         "as %3.")
                              .arg(fault, *putBackFault, keptAs));
    throw BackupError(
        QStringLiteral("The restored database does not open cleanly (%1); the database is as it "
                       "was.")
            .arg(fault));
}

void removeSqliteFiles(const QString& path) {
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
}

/// The backup as a file of its own beside the database, in the database's page size (pages
/// copied into a database in WAL mode must be of its size).
void loadSqlite(const QString& path, const QString& staging, int pageSize) {
    removeSqliteFiles(staging);  // an earlier restore that never finished
    createPrivate(staging);
    SqliteHandle source = openReadOnly(path);
    SqliteHandle target = openSqlite(staging, SQLITE_OPEN_READWRITE);
    copyPages(target.get(), source.get());
    sqliteExec(target.get(), "PRAGMA journal_mode = DELETE");
    if (sqlitePageSize(target.get()) != pageSize) {
        sqliteExec(target.get(),
                   QStringLiteral("PRAGMA page_size = %1").arg(pageSize).toLatin1().constData());
        sqliteExec(target.get(), "VACUUM");
    }
}

RestoreOutcome restoreSqlite(Database& db, const QString& path, const RestoreOptions& options) {
    verifySqlite(path);
    step(options, RestoreStep::Verified);
    if (db.inTransaction())
        throw BackupError(QStringLiteral("The database is busy with a change; try again."));
    sqlite3* live = liveHandle(db);
    const QString staging = db.spec().sqlitePath + QStringLiteral(".restoring");
    struct Cleanup {
        QString path;
        ~Cleanup() { removeSqliteFiles(path); }
    } cleanup{staging};
    try {
        loadSqlite(path, staging, sqlitePageSize(live));
    } catch (const BackupError& e) {
        throw BackupError(QStringLiteral("The backup could not be read: %1").arg(e.message()));
    }
    step(options, RestoreStep::Loaded);
    {
        ConnectionSpec spec;
        spec.kind = Dialect::Kind::Sqlite;
        spec.sqlitePath = staging;
        checkOurs(*Database::open(spec));
    }
    step(options, RestoreStep::Checked);

    const QString aside = db.spec().sqlitePath + QStringLiteral(".before-restore-") +
                          options.now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QFile::remove(aside);
    try {
        createPrivate(aside);
        db.query(QStringLiteral("VACUUM INTO ?"), {aside});
        step(options, RestoreStep::SetAside);
    } catch (const DbError& e) {
        QFile::remove(aside);
        throw BackupError(
            QStringLiteral("The current database could not be set aside: %1").arg(e.message()));
    } catch (const BackupError& e) {
        QFile::remove(aside);
        throw BackupError(
            QStringLiteral("The current database could not be set aside: %1").arg(e.message()));
    }
    try {
        copyPagesInto(live, staging);
    } catch (const BackupError& e) {
        // One transaction: a copy that fails leaves the database as it was.
        throw BackupError(QStringLiteral("The backup could not be copied into the database (%1); "
                                         "the database is as it was.")
                              .arg(e.message()));
    }
    QString fault;
    try {
        step(options, RestoreStep::Switched);
        fault = sqliteFault(live, true);
    } catch (const BackupError& e) {
        fault = e.message();
    }
    if (fault.isEmpty()) return {aside};
    refuseRestored(
        fault, [&] { copyPagesInto(live, aside); }, aside);
}

// ---- PostgreSQL through its client programs ----

QString clientProgram(const char* name) {
    const QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
    if (found.isEmpty())
        throw BackupError(QStringLiteral("%1 was not found on this workstation; install the "
                                         "PostgreSQL client programs (package postgresql-client).")
                              .arg(QString::fromLatin1(name)));
    return found;
}

QStringList connectionArgs(const ConnectionSpec& spec) {
    QStringList args{QStringLiteral("-h"), spec.host, QStringLiteral("-p"), spec.portText()};
    if (!spec.user.isEmpty()) args << QStringLiteral("-U") << spec.user;
    args << QStringLiteral("--no-password");
    return args;
}

struct ProcessResult {
    int exitCode = -1;
    QByteArray out;
    QString err;
};

void prepareClient(QProcess& p, const ConnectionSpec& spec) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!spec.password.isEmpty()) env.insert(QStringLiteral("PGPASSWORD"), spec.password);
    env.insert(QStringLiteral("PGCONNECT_TIMEOUT"), QStringLiteral("10"));
    if (spec.severalHosts())
        env.insert(QStringLiteral("PGTARGETSESSIONATTRS"), QStringLiteral("read-write"));
    p.setProcessEnvironment(env);
}

ProcessResult finish(QProcess& p) {
    ProcessResult r;
    p.waitForFinished(-1);
    r.out = p.readAllStandardOutput();
    r.err = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    if (r.err.isEmpty() && r.exitCode != 0) r.err = p.errorString();
    return r;
}

/// Runs a client program to its end; the password goes through the environment, never the
/// command line.
ProcessResult runClient(const char* name, const QStringList& args, const ConnectionSpec& spec) {
    QProcess p;
    prepareClient(p, spec);
    p.start(clientProgram(name), args);
    if (!p.waitForStarted()) {
        ProcessResult r;
        r.err = p.errorString();
        return r;
    }
    return finish(p);
}

QString currentSchema(Database& db) {
    return db.scalar(QStringLiteral("SELECT current_schema()")).toString();
}

QString quotedIdent(const QString& name) {
    QString inner = name;
    inner.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

QString quotedLiteral(const QString& text) {
    QString inner = text;
    inner.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + inner + QLatin1Char('\'');
}

/// The archive's table of contents; throws when pg_restore cannot read it.
QStringList archiveContents(const QString& path) {
    if (!QFileInfo(path).isFile())
        throw BackupError(QStringLiteral("The backup file %1 does not exist.").arg(path));
    const ProcessResult list = runClient("pg_restore", {QStringLiteral("--list"), path}, {});
    if (list.exitCode != 0)
        throw BackupError(QStringLiteral("%1 is not a sound backup: %2")
                              .arg(QFileInfo(path).fileName(), list.err));
    return QString::fromUtf8(list.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

struct TableData {
    QString schema;
    QString table;
};

/// The "TABLE DATA schema table owner" entries of an archive's contents.
QList<TableData> tableData(const QStringList& contents) {
    QList<TableData> found;
    for (const QString& line : contents) {
        const QStringList words = line.simplified().split(QLatin1Char(' '));
        const int at = words.indexOf(QStringLiteral("DATA"));
        if (at > 0 && words.value(at - 1) == QLatin1String("TABLE") && words.size() > at + 2)
            found.append({words.at(at + 1), words.at(at + 2)});
    }
    return found;
}

/// Schema of the archive's Lab data, e.g. "public"; empty when it has none.
QString archiveSchema(const QStringList& contents) {
    for (const TableData& d : tableData(contents))
        if (d.table.compare(QLatin1String("lab"), Qt::CaseInsensitive) == 0) return d.schema;
    return {};
}

void verifyPostgres(const QString& path, const QStringList& contents) {
    const QList<TableData> data = tableData(contents);
    const QString name = QFileInfo(path).fileName();
    for (const QString& t : kRequiredTables) {
        const bool listed = std::any_of(data.begin(), data.end(), [&](const TableData& d) {
            return d.table.compare(t, Qt::CaseInsensitive) == 0;
        });
        if (!listed) throw BackupError(kNotOurs);
    }
    // The list reads only the head of the archive; reading every row finds a damaged body.
    const ProcessResult all =
        runClient("pg_restore", {QStringLiteral("-f"), QProcess::nullDevice(), path}, {});
    if (all.exitCode != 0)
        throw BackupError(QStringLiteral("%1 is not a sound backup: %2").arg(name, all.err));
}

void writePostgres(Database& db, const QString& temp) {
    const ConnectionSpec& spec = db.spec();
    QStringList args = connectionArgs(spec);
    args << QStringLiteral("-d") << spec.databaseName << QStringLiteral("-Fc")
         << QStringLiteral("-n") << quotedIdent(currentSchema(db)) << QStringLiteral("-f") << temp;
    // pg_dump reads one snapshot and takes only share locks: saves carry on meanwhile.
    const ProcessResult r = runClient("pg_dump", args, spec);
    if (r.exitCode != 0)
        throw BackupError(QStringLiteral("The backup could not be written: %1").arg(r.err));
}

/// A statement that moves every object of ours (tables with their indexes and sequences,
/// views, functions, types) from schema `from` to `to`. The extensions' objects stay where
/// they are: nothing here needs to own them, and the restored tables keep using them.
QString moveObjectsSql(const QString& from, const QString& to) {
    QString sql = QStringLiteral(R"(DO $clinlab$
DECLARE
  src text := %FROM%;
  dst text := %TO%;
  r record;
BEGIN
  FOR r IN SELECT c.relname, c.relkind FROM pg_class c
      WHERE c.relnamespace = src::regnamespace AND c.relkind IN ('r', 'p', 'v', 'm', 'f', 'S')
        AND NOT EXISTS (SELECT 1 FROM pg_depend d WHERE d.classid = 'pg_class'::regclass
                        AND d.objid = c.oid AND d.deptype IN ('e', 'a', 'i'))
  LOOP
    EXECUTE format('ALTER %s %I.%I SET SCHEMA %I',
      CASE r.relkind WHEN 'v' THEN 'VIEW' WHEN 'm' THEN 'MATERIALIZED VIEW'
        WHEN 'f' THEN 'FOREIGN TABLE' WHEN 'S' THEN 'SEQUENCE' ELSE 'TABLE' END,
      src, r.relname, dst);
  END LOOP;
  FOR r IN SELECT p.proname, pg_get_function_identity_arguments(p.oid) AS args FROM pg_proc p
      WHERE p.pronamespace = src::regnamespace AND p.prokind IN ('f', 'p')
        AND NOT EXISTS (SELECT 1 FROM pg_depend d WHERE d.classid = 'pg_proc'::regclass
                        AND d.objid = p.oid AND d.deptype = 'e')
  LOOP
    EXECUTE format('ALTER ROUTINE %I.%I(%s) SET SCHEMA %I', src, r.proname, r.args, dst);
  END LOOP;
  FOR r IN SELECT t.typname FROM pg_type t
      WHERE t.typnamespace = src::regnamespace AND t.typtype IN ('d', 'e')
        AND NOT EXISTS (SELECT 1 FROM pg_depend d WHERE d.classid = 'pg_type'::regclass
                        AND d.objid = t.oid AND d.deptype = 'e')
  LOOP
    EXECUTE format('ALTER TYPE %I.%I SET SCHEMA %I', src, r.typname, dst);
  END LOOP;
END $clinlab$)");
    sql.replace(QStringLiteral("%FROM%"), quotedLiteral(from));
    sql.replace(QStringLiteral("%TO%"), quotedLiteral(to));
    return sql;
}

QString lockTimeoutSql(const RestoreOptions& options) {
    return QStringLiteral("SET LOCAL lock_timeout = '%1s'").arg(options.lockTimeoutSeconds);
}

/// Schemas whose names begin with `prefix`, in name order.
QStringList schemasStartingWith(Database& db, const QString& prefix) {
    QStringList names;
    QSqlQuery q = db.query(QStringLiteral("SELECT nspname FROM pg_namespace WHERE left(nspname, "
                                          "length(?)) = ? ORDER BY nspname"),
                           {prefix, prefix});
    while (q.next()) names << q.value(0).toString();
    return names;
}

QString asidePrefix(const QString& schema) {
    return schema + QStringLiteral("_before_restore_");
}

QString stagingPrefix(const QString& schema) {
    return schema + QStringLiteral("_restoring_");
}

/// Loads the archive into schema `staging`, beside the database, in one transaction of psql
/// that also leaves the database's own objects as they were: ours step into a holding schema
/// while the archive recreates its objects under their names, which then move to `staging`.
/// A workstation that dies half way leaves nothing (the server rolls the transaction back),
/// or, once committed, a staging schema that the next restore clears away.
void loadPostgres(Database& db, const QString& path, const QStringList& contents,
                  const QString& schema, const QString& staging, const QString& hold,
                  const RestoreOptions& options) {
    // Everything but the schema and extension entries: those exist already.
    QTemporaryFile listFile;
    if (!listFile.open()) throw BackupError(listFile.errorString());
    for (const QString& line : contents) {
        if (line.contains(QLatin1String(" SCHEMA - ")) ||
            line.contains(QLatin1String("COMMENT - SCHEMA ")) ||
            line.contains(QLatin1String(" EXTENSION - ")) ||
            line.contains(QLatin1String("COMMENT - EXTENSION ")))
            continue;
        listFile.write(line.toUtf8() + '\n');
    }
    listFile.flush();

    const ConnectionSpec& spec = db.spec();
    QProcess script;
    QProcess psql;
    prepareClient(script, spec);
    prepareClient(psql, spec);
    // Only warnings and errors on psql's output: this process reads it after pg_restore ends,
    // and a full pipe meanwhile would stop both.
    QProcessEnvironment quiet = psql.processEnvironment();
    quiet.insert(QStringLiteral("PGOPTIONS"), QStringLiteral("-c client_min_messages=warning"));
    psql.setProcessEnvironment(quiet);
    script.setStandardOutputProcess(&psql);
    QStringList psqlArgs = connectionArgs(spec);
    psqlArgs << QStringLiteral("-d") << spec.databaseName << QStringLiteral("-X")
             << QStringLiteral("-q") << QStringLiteral("-v") << QStringLiteral("ON_ERROR_STOP=1")
             << QStringLiteral("--single-transaction");
    for (const QString& sql :
         {lockTimeoutSql(options), QStringLiteral("CREATE SCHEMA %1").arg(quotedIdent(hold)),
          moveObjectsSql(schema, hold)})
        psqlArgs << QStringLiteral("-c") << sql;
    psqlArgs << QStringLiteral("-f") << QStringLiteral("-");
    for (const QString& sql : {QStringLiteral("CREATE SCHEMA %1").arg(quotedIdent(staging)),
                               moveObjectsSql(schema, staging), moveObjectsSql(hold, schema),
                               QStringLiteral("DROP SCHEMA %1").arg(quotedIdent(hold))})
        psqlArgs << QStringLiteral("-c") << sql;

    script.start(
        clientProgram("pg_restore"),
        {QStringLiteral("--no-owner"), QStringLiteral("--no-privileges"), QStringLiteral("-L"),
         listFile.fileName(), QStringLiteral("-f"), QStringLiteral("-"), path});
    psql.start(clientProgram("psql"), psqlArgs);
    const ProcessResult written = finish(script);
    const ProcessResult loaded = finish(psql);
    // An archive that breaks off half way still gives psql a script that runs.
    if (written.exitCode != 0)
        throw BackupError(QStringLiteral("The backup could not be read: %1").arg(written.err));
    if (loaded.exitCode != 0)
        throw BackupError(QStringLiteral("The backup could not be loaded: %1").arg(loaded.err));
}

void dropSchemas(Database& db, const QStringList& schemas) {
    for (const QString& s : schemas)
        db.tryExec(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(quotedIdent(s)));
}

/// Puts the objects of schema `aside` in place of those of `schema`, which are dropped.
void putBack(Database& db, const QString& schema, const QString& aside) {
    const QString replaced = aside + QStringLiteral("_replaced");
    Transaction tx = db.transaction(true);
    db.exec(QStringLiteral("CREATE SCHEMA %1").arg(quotedIdent(replaced)));
    db.exec(moveObjectsSql(schema, replaced));
    db.exec(moveObjectsSql(aside, schema));
    db.exec(QStringLiteral("DROP SCHEMA %1 CASCADE").arg(quotedIdent(replaced)));
    db.exec(QStringLiteral("DROP SCHEMA %1").arg(quotedIdent(aside)));
    tx.commit();
}

QString postgresFault(const ConnectionSpec& spec) {
    try {
        auto fresh = Database::open(spec);
        for (const QString& t : kRequiredTables) {
            if (!fresh->tableExists(t)) return QStringLiteral("it holds no table %1").arg(t);
            fresh->scalar(QStringLiteral("SELECT count(*) FROM %1").arg(t));
        }
    } catch (const DbError& e) {
        return e.message();
    }
    return {};
}

RestoreOutcome restorePostgres(Database& db, const QString& path, const RestoreOptions& options) {
    const QStringList contents = archiveContents(path);
    verifyPostgres(path, contents);
    step(options, RestoreStep::Verified);
    if (db.inTransaction())
        throw BackupError(QStringLiteral("The database is busy with a change; try again."));
    const ConnectionSpec& spec = db.spec();
    // Also ends a list's open read, whose lock would keep the load waiting on this workstation.
    const QString schema = currentSchema(db);
    const QString dumped = archiveSchema(contents);
    if (dumped != schema)
        throw BackupError(QStringLiteral("This backup holds the tables of schema %1, but this "
                                         "database keeps them in %2.")
                              .arg(dumped, schema));

    const QString stamp = options.now.toString(QStringLiteral("yyyyMMdd_HHmmss"));
    const QString staging = stagingPrefix(schema) + stamp;
    const QString aside = asidePrefix(schema) + stamp;
    dropSchemas(db, schemasStartingWith(db, stagingPrefix(schema)));
    try {
        loadPostgres(db, path, contents, schema, staging,
                     schema + QStringLiteral("_restore_hold_") + stamp, options);
        step(options, RestoreStep::Loaded);
        {
            ConnectionSpec candidate = spec;
            candidate.schema = staging;
            checkOurs(*Database::open(candidate));
        }
        step(options, RestoreStep::Checked);
        Transaction tx = db.transaction(true);
        db.exec(lockTimeoutSql(options));
        db.exec(QStringLiteral("CREATE SCHEMA %1").arg(quotedIdent(aside)));
        db.exec(moveObjectsSql(schema, aside));
        step(options, RestoreStep::SetAside);
        db.exec(moveObjectsSql(staging, schema));
        db.exec(QStringLiteral("DROP SCHEMA %1").arg(quotedIdent(staging)));
        db.exec(
            QStringLiteral("COMMENT ON SCHEMA %1 IS %2")
                .arg(quotedIdent(aside), quotedLiteral(QStringLiteral("Kept by the restore of %1")
                                                           .arg(QFileInfo(path).fileName()))));
        tx.commit();
    } catch (const BackupError&) {
        dropSchemas(db, {staging});
        throw;
    } catch (const DbError& e) {
        dropSchemas(db, {staging});
        throw BackupError(QStringLiteral("The backup could not be put in place: %1; the database "
                                         "is as it was.")
                              .arg(e.message()));
    }
    QString fault;
    try {
        step(options, RestoreStep::Switched);
        fault = postgresFault(spec);
    } catch (const BackupError& e) {
        fault = e.message();
    }
    if (fault.isEmpty()) {
        // A restore brings no statistics: until the server's own analysis, the planner would
        // take the short-search index even for a letter in half the names.
        for (const Schema::Table& table : Schema::tables())
            db.tryExec(QStringLiteral("ANALYZE ") + table.name);
        return {aside};
    }
    refuseRestored(
        fault, [&] { putBack(db, schema, aside); }, QStringLiteral("schema ") + aside);
}

/// This workstation's unfinished copies in `folder`: "<backup>.<workstation>.part" and the
/// journal SQLite may leave beside it.
int removeLeftovers(const QString& folder, const QString& tag) {
    int removed = 0;
    const QDir dir(folder);
    const QString ending = QStringLiteral(".%1.part").arg(tag);
    for (const QString& name : dir.entryList({QStringLiteral("LabData_Backup_*.part*")},
                                             QDir::Files | QDir::Hidden | QDir::System)) {
        const qsizetype at = name.lastIndexOf(ending);
        if (at < 0) continue;
        const QString rest = name.mid(at + ending.size());
        if (!rest.isEmpty() && rest != QLatin1String("-journal")) continue;
        if (QFile::remove(dir.filePath(name))) ++removed;
    }
    return removed;
}

/// A workstation name as part of a file name.
QString fileTag(const QString& workstation) {
    QString tag;
    for (const QChar c : workstation)
        if (c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_')) tag += c;
    return tag.isEmpty() ? QStringLiteral("workstation") : tag;
}

}  // namespace

QString fileName(const QString& versionTag, const QDateTime& when) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    return QStringLiteral("LabData_Backup_%1(%2)%3_%4.bak")
        .arg(versionTag, english.toString(when.date(), QStringLiteral("dd_MMM_yyyy")))
        .arg(when.time().hour())
        .arg(when.time().minute());
}

QString filePath(const QString& folder, const QString& versionTag, const QDateTime& when) {
    QString base = folder;
    if (!base.endsWith(QLatin1Char('/')) && !base.endsWith(QLatin1Char('\\')))
        base += QLatin1Char('/');
    return base + fileName(versionTag, when);
}

void shrink(Database& db) {
    if (db.kind() == Dialect::Kind::Sqlite) {
        // PASSIVE never waits for readers or writers.
        db.query(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
        if (db.scalar(QStringLiteral("PRAGMA auto_vacuum")).toInt() == 2)
            db.query(QStringLiteral("PRAGMA incremental_vacuum"));
        return;
    }
    QStringList tables;
    QSqlQuery q = db.query(
        QStringLiteral("SELECT table_name FROM information_schema.tables WHERE table_schema = "
                       "current_schema() AND table_type = 'BASE TABLE' ORDER BY table_name"));
    while (q.next()) tables << quotedIdent(q.value(0).toString());
    // Plain VACUUM marks space reusable without the exclusive lock VACUUM FULL would take.
    if (!tables.isEmpty()) db.exec(QStringLiteral("VACUUM ") + tables.join(QStringLiteral(", ")));
}

QString leftoversNote(const WriteOutcome& outcome) {
    if (outcome.leftoversRemoved == 0) return {};
    return QStringLiteral(
               "\n%1 file(s) left by earlier backups of this workstation that did not "
               "finish were removed.")
        .arg(outcome.leftoversRemoved);
}

WriteOutcome write(Database& db, const QString& path, const WriteOptions& options) {
    WriteOutcome outcome;
    const QString tag = fileTag(options.workstation);
    outcome.leftoversRemoved = removeLeftovers(QFileInfo(path).absolutePath(), tag);
    const QString temp = path + QStringLiteral(".%1.part").arg(tag);
    removeSqliteFiles(temp);
    try {
        createPrivate(temp);
        if (db.kind() == Dialect::Kind::Sqlite)
            writeSqlite(db, temp);
        else
            writePostgres(db, temp);
        ownerOnly(temp);
        if (options.afterCopy) options.afterCopy(temp);
        verify(db.kind(), temp);
        moveOver(temp, path);
    } catch (const BackupError&) {
        removeSqliteFiles(temp);
        throw;
    }
    return outcome;
}

void verify(Dialect::Kind kind, const QString& path) {
    if (kind == Dialect::Kind::Sqlite)
        verifySqlite(path);
    else
        verifyPostgres(path, archiveContents(path));
}

RestoreOutcome restore(Database& db, const QString& path, const RestoreOptions& options) {
    if (db.kind() == Dialect::Kind::Sqlite) return restoreSqlite(db, path, options);
    return restorePostgres(db, path, options);
}

QString unfinishedRestore(Database& db) {
    if (db.kind() != Dialect::Kind::Postgres || hasUser(db)) return {};
    const QStringList asides = schemasStartingWith(db, asidePrefix(currentSchema(db)));
    for (qsizetype i = asides.size() - 1; i >= 0; --i) {
        const bool users =
            db.scalar(QStringLiteral("SELECT count(*) FROM pg_class WHERE relname = 'usr' AND "
                                     "relnamespace = ?::regnamespace"),
                      {asides[i]})
                    .toInt() > 0 &&
            db.scalar(QStringLiteral("SELECT count(*) FROM %1.usr").arg(quotedIdent(asides[i])))
                    .toLongLong() > 0;
        if (users) return asides[i];
    }
    return {};
}

void putBackAside(Database& db, const QString& aside) {
    try {
        putBack(db, currentSchema(db), aside);
    } catch (const DbError& e) {
        throw BackupError(QStringLiteral("The data could not be put back: %1; nothing was changed.")
                              .arg(e.message()));
    }
}

}  // namespace Backup
