#include "Backup.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QSqlDriver>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryFile>
#include <QThread>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "db/Schema.h"

namespace Backup {

namespace {

// Tables a backup of ours must hold; PostgreSQL archives list them in lower case.
const QStringList kRequiredTables = {QStringLiteral("Info"), QStringLiteral("Lab"),
                                     QStringLiteral("LabTest"), QStringLiteral("Patient")};

QString partName(const QString& path) {
    return path + QStringLiteral(".part");
}

void ownerOnly(const QString& path) {
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void moveOver(const QString& from, const QString& to) {
    std::error_code ec;
    std::filesystem::rename(from.toStdString(), to.toStdString(), ec);
    if (ec)
        throw BackupError(QStringLiteral("The backup could not be named %1: %2")
                              .arg(to, QString::fromStdString(ec.message())));
}

// ---- SQLite through its C interface (the same library Qt's driver uses) ----

struct SqliteCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using SqliteHandle = std::unique_ptr<sqlite3, SqliteCloser>;

SqliteHandle openReadOnly(const QString& path) {
    if (!QFileInfo(path).isFile())
        throw BackupError(QStringLiteral("The backup file %1 does not exist.").arg(path));
    sqlite3* raw = nullptr;
    const int rc =
        sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
    SqliteHandle handle(raw);
    if (rc != SQLITE_OK)
        throw BackupError(
            QStringLiteral("The backup file %1 does not open: %2")
                .arg(path, QString::fromUtf8(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc))));
    return handle;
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

/// Integrity and our tables; the reason of the first fault, or "" when sound.
QString sqliteFault(sqlite3* db, bool quick) {
    try {
        const QStringList check =
            sqliteColumn(db, quick ? "PRAGMA quick_check" : "PRAGMA integrity_check");
        if (check != QStringList{QStringLiteral("ok")})
            return QStringLiteral("the integrity check reports: %1")
                .arg(check.mid(0, 3).join(QStringLiteral("; ")));
        const QStringList tables = sqliteColumn(db,
                                                "SELECT name FROM sqlite_master WHERE "
                                                "type='table'");
        for (const QString& t : kRequiredTables)
            if (!tables.contains(t, Qt::CaseInsensitive))
                return QStringLiteral("it holds no table %1").arg(t);
    } catch (const BackupError& e) {
        return e.message();
    }
    return {};
}

sqlite3* liveHandle(Database& db) {
    const QVariant v = db.connection().driver()->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        throw BackupError(QStringLiteral("The database connection gives no SQLite handle."));
    sqlite3* handle = *static_cast<sqlite3* const*>(v.constData());
    if (!handle) throw BackupError(QStringLiteral("The database connection is closed."));
    return handle;
}

/// Copies every page of the file at `from` into the open database in one write transaction,
/// so other connections see either the old or the new content.
void copyPagesInto(sqlite3* live, const QString& from) {
    SqliteHandle source = openReadOnly(from);
    sqlite3_backup* backup = sqlite3_backup_init(live, "main", source.get(), "main");
    if (!backup) throw BackupError(QString::fromUtf8(sqlite3_errmsg(live)));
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

void verifySqlite(const QString& path) {
    SqliteHandle handle = openReadOnly(path);
    const QString fault = sqliteFault(handle.get(), false);
    if (!fault.isEmpty())
        throw BackupError(
            QStringLiteral("%1 is not a sound backup: %2.").arg(QFileInfo(path).fileName(), fault));
}

void writeSqlite(Database& db, const QString& temp) {
    try {
        // One read transaction: a consistent copy while other workstations keep writing.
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

RestoreOutcome restoreSqlite(Database& db, const QString& path, const QDateTime& now) {
    verifySqlite(path);
    if (db.inTransaction())
        throw BackupError(QStringLiteral("The database is busy with a change; try again."));
    sqlite3* live = liveHandle(db);
    const QString aside = db.spec().sqlitePath + QStringLiteral(".before-restore-") +
                          now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QFile::remove(aside);
    try {
        db.query(QStringLiteral("VACUUM INTO ?"), {aside});
    } catch (const DbError& e) {
        throw BackupError(
            QStringLiteral("The current database could not be set aside: %1").arg(e.message()));
    }
    ownerOnly(aside);
    QString fault;
    try {
        copyPagesInto(live, path);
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

/// Runs a client program to its end; the password goes through the environment, never the
/// command line.
ProcessResult runClient(const char* name, const QStringList& args, const ConnectionSpec& spec) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!spec.password.isEmpty()) env.insert(QStringLiteral("PGPASSWORD"), spec.password);
    env.insert(QStringLiteral("PGCONNECT_TIMEOUT"), QStringLiteral("10"));
    if (spec.severalHosts())
        env.insert(QStringLiteral("PGTARGETSESSIONATTRS"), QStringLiteral("read-write"));
    p.setProcessEnvironment(env);
    p.start(clientProgram(name), args);
    ProcessResult r;
    if (!p.waitForStarted()) {
        r.err = p.errorString();
        return r;
    }
    p.waitForFinished(-1);
    r.out = p.readAllStandardOutput();
    r.err = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    if (r.err.isEmpty() && r.exitCode != 0) r.err = p.errorString();
    return r;
}

QString currentSchema(Database& db) {
    return db.scalar(QStringLiteral("SELECT current_schema()")).toString();
}

QString quotedIdent(const QString& name) {
    QString inner = name;
    inner.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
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

void verifyPostgres(const QString& path) {
    const QList<TableData> data = tableData(archiveContents(path));
    const QString name = QFileInfo(path).fileName();
    for (const QString& t : kRequiredTables) {
        const bool listed = std::any_of(data.begin(), data.end(), [&](const TableData& d) {
            return d.table.compare(t, Qt::CaseInsensitive) == 0;
        });
        if (!listed)
            throw BackupError(
                QStringLiteral("%1 is not a sound backup: it holds no table %2.").arg(name, t));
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

// The extensions whose types and operators the tables use: the text type and the search
// index's trigram operators.
const char* const kExtensions[] = {"citext", "pg_trgm"};

QString extensionSchema(Database& db, const char* extension) {
    return db
        .scalar(QStringLiteral("SELECT n.nspname FROM pg_extension e JOIN pg_namespace n ON "
                               "n.oid = e.extnamespace WHERE e.extname = ?"),
                {QString::fromLatin1(extension)})
        .toString();
}

/// Moves the extensions living in schema `from` into schema `to`.
void moveExtensions(Database& db, const QString& from, const QString& to) {
    for (const char* extension : kExtensions)
        if (extensionSchema(db, extension) == from)
            db.exec(QStringLiteral("ALTER EXTENSION %1 SET SCHEMA %2")
                        .arg(QLatin1String(extension), quotedIdent(to)));
}

/// Puts the aside schema back under its name; the restored one is dropped.
void putBack(Database& db, const QString& schema, const QString& aside) {
    Transaction tx = db.transaction();
    moveExtensions(db, schema, aside);
    db.exec(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(quotedIdent(schema)));
    db.exec(QStringLiteral("ALTER SCHEMA %1 RENAME TO %2")
                .arg(quotedIdent(aside), quotedIdent(schema)));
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

RestoreOutcome restorePostgres(Database& db, const QString& path, const QDateTime& now) {
    verifyPostgres(path);
    if (db.inTransaction())
        throw BackupError(QStringLiteral("The database is busy with a change; try again."));
    const ConnectionSpec& spec = db.spec();
    const QString schema = currentSchema(db);
    const QStringList contents = archiveContents(path);
    const QString dumped = archiveSchema(contents);
    if (dumped != schema)
        throw BackupError(QStringLiteral("This backup holds the tables of schema %1, but this "
                                         "database keeps them in %2.")
                              .arg(dumped, schema));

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

    const QString aside = schema + QStringLiteral("_before_restore_") +
                          now.toString(QStringLiteral("yyyyMMdd_HHmmss"));
    try {
        Transaction tx = db.transaction();
        db.exec(QStringLiteral("ALTER SCHEMA %1 RENAME TO %2")
                    .arg(quotedIdent(schema), quotedIdent(aside)));
        db.exec(QStringLiteral("CREATE SCHEMA %1").arg(quotedIdent(schema)));
        // The text type and the trigram operators move with the schema they live in; the
        // restored tables need them here.
        moveExtensions(db, aside, schema);
        tx.commit();
    } catch (const DbError& e) {
        throw BackupError(
            QStringLiteral("The current database could not be set aside: %1").arg(e.message()));
    }

    QStringList args = connectionArgs(spec);
    args << QStringLiteral("-d") << spec.databaseName << QStringLiteral("--no-owner")
         << QStringLiteral("--no-privileges") << QStringLiteral("--single-transaction")
         << QStringLiteral("--exit-on-error") << QStringLiteral("-L") << listFile.fileName()
         << path;
    const ProcessResult r = runClient("pg_restore", args, spec);
    const QString fault = r.exitCode != 0 ? r.err : postgresFault(spec);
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

void write(Database& db, const QString& path) {
    const QString temp = partName(path);
    QFile::remove(temp);
    try {
        if (db.kind() == Dialect::Kind::Sqlite)
            writeSqlite(db, temp);
        else
            writePostgres(db, temp);
        ownerOnly(temp);
        verify(db.kind(), temp);
        moveOver(temp, path);
    } catch (const BackupError&) {
        QFile::remove(temp);
        throw;
    }
}

void verify(Dialect::Kind kind, const QString& path) {
    if (kind == Dialect::Kind::Sqlite)
        verifySqlite(path);
    else
        verifyPostgres(path);
}

RestoreOutcome restore(Database& db, const QString& path, const QDateTime& now) {
    if (db.kind() == Dialect::Kind::Sqlite) return restoreSqlite(db, path, now);
    return restorePostgres(db, path, now);
}

}  // namespace Backup
