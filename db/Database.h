#pragma once

#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <memory>
#include <vector>

#include "DbError.h"
#include "Dialect.h"
#include "PostgresStatements.h"

/// Where to connect: an SQLite file or a PostgreSQL database.
struct ConnectionSpec {
    Dialect::Kind kind = Dialect::Kind::Sqlite;
    QString sqlitePath;
    /// SQLite: the file is in the program's own data folder, which is kept owner-only; a folder
    /// the user named (`sqlite:/tmp/lab.db`) is only created when missing, never narrowed.
    bool ownFolder = false;
    /// PostgreSQL: one host, or several separated by commas ("lab1,lab2"), each tried in turn
    /// for the one that accepts writes, so the program follows a standby that was promoted.
    QString host;
    int port = 5432;
    /// Several hosts only: each host's port, in the same order ("5432,5433").
    QString hostPorts;
    QString databaseName = QStringLiteral("vuro");
    QString user;
    QString password;
    /// PostgreSQL only: schema put first on the search path (tests keep apart this way).
    QString schema;
    /// PostgreSQL only: create the database when the server does not have it yet.
    bool createIfMissing = true;

    /// Readable form for messages and logs; never contains the password.
    QString describe() const;
    /// More than one PostgreSQL server is named.
    bool severalHosts() const { return host.contains(QLatin1Char(',')); }
    /// libpq's port text: the one port, or one per host.
    QString portText() const { return severalHosts() ? hostPorts : QString::number(port); }

    /// A PostgreSQL connection from "host=H port=P user=U password=W dbname=D schema=S"
    /// (any subset; host defaults to 127.0.0.1), as tests and benchmarks are given it. Several
    /// hosts come as "host=H1,H2 port=P1,P2".
    static ConnectionSpec postgres(const QString& keyValues);
};

class Transaction;
class Database;

/// Rows of a query that its reader takes a little at a time (Database::openRead). Only good
/// until the owner's `release` has been called.
class RowReader {
  public:
    RowReader() = default;
    /// The result's columns (on PostgreSQL they come with the first batch).
    QSqlRecord record();
    /// Moves to the next row; false after the last.
    bool next();
    QVariant value(int column) const { return rows_.value(column); }
    /// Steps over `count` rows without reading them; false when fewer remain.
    bool skip(int count);
    /// Rows the reader wants next, so PostgreSQL sends them in one batch.
    void setBatch(int rows) { batch_ = qMax(rows, 1); }

  private:
    friend class Database;
    void fetch();

    Database* db_ = nullptr;
    QSqlQuery rows_;
    /// PostgreSQL: the cursor the batches come from; SQLite streams `rows_` itself.
    QString cursor_;
    int batch_ = 200;
    bool fetched_ = false;
    bool lastBatch_ = false;
};

/// A statement as it reached the database, with its bound values.
struct RanStatement {
    QString sql;
    QVariantList values;
};

/// One open connection with its dialect; every statement binds its values and throws DbError.
class Database {
  public:
    static std::unique_ptr<Database> open(const ConnectionSpec& spec);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const Dialect& dialect() const { return *dialect_; }
    Dialect::Kind kind() const { return dialect_->kind(); }
    const ConnectionSpec& spec() const { return spec_; }
    QSqlDatabase connection() const;

    /// Runs a statement; `values` bind to the `?` placeholders in order.
    QSqlQuery query(const QString& sql, const QVariantList& values = {});
    /// Runs a statement and returns the number of rows it changed.
    int exec(const QString& sql, const QVariantList& values = {});
    /// First column of the first row; an invalid QVariant when there is no row.
    QVariant scalar(const QString& sql, const QVariantList& values = {});
    /// Runs a statement and swallows its error; for steps that may meet existing objects.
    bool tryExec(const QString& sql);

    /// Runs a query whose rows `owner` reads a little at a time (a grid as the user scrolls).
    /// It stays open only until the next statement on this connection, which first calls
    /// `release` (the owner drops the reader, and runs the query again when it needs more
    /// rows): an open read would keep SQLite's connection on an old snapshot, so a save after
    /// another workstation's fails as "database is locked". SQLite steps the statement itself;
    /// PostgreSQL reads through a cursor in a read-only transaction, so a list left half read
    /// costs nothing when the next statement ends it.
    RowReader openRead(const void* owner, const QString& sql, const QVariantList& values,
                       std::function<void()> release);
    /// The owner dropped its reader itself (read to the end, refilled, destroyed).
    void closeRead(const void* owner);

    /// Opens a transaction (a savepoint when one is already open). `forWriting` takes the
    /// database's write lock at once on SQLite, so two savers queue instead of deadlocking.
    Transaction transaction(bool forWriting = false);
    /// A write transaction for a workstation's staging rows, which it can always make again: its
    /// commit does not wait for the disk (a server crash or a power cut may lose the last
    /// moments of staging, never a saved invoice, whose commit waits for the disk as always).
    /// Inside another transaction, that one decides.
    Transaction scratchTransaction();
    bool inTransaction() const { return depth_ > 0; }

    bool tableExists(const QString& table);
    bool viewExists(const QString& view);
    QStringList columnsOf(const QString& table);
    /// Short server version tag ("SQLITE3", "PG15").
    QString versionTag();

    /// A result column's name as the schema spells it (PostgreSQL folds names to lower case).
    static QString columnLabel(const QString& name);

    /// Statements sent on this connection since it opened, transaction control included; the
    /// benchmarks count an action's statements with it.
    long long statementCount() const { return statementCount_; }
    /// While set, every statement is also appended to `log`, for a benchmark to replay them.
    void recordStatements(QList<RanStatement>* log) { log_ = log; }
    /// The same for every connection this thread uses or opens meanwhile, for an action that
    /// opens its own (the login).
    static void recordEveryConnection(QList<RanStatement>* log);

  private:
    friend class Transaction;
    Database(const ConnectionSpec& spec, QString connectionName);
    void openConnection();
    void execControl(const QString& sql);
    friend class RowReader;
    void releaseOpenReads();
    /// Ends a read's cursor and transaction on PostgreSQL; a failure waits for the next statement.
    void endRead(const QString& sql) noexcept;
    /// Declares `cursor` for `sql` with its values bound; the failure, as any statement's, and
    /// whether it was the connection that failed.
    QSqlError declareCursor(const QString& cursor, const QString& sql, const QVariantList& values,
                            bool& lost);
    /// Another batch of an open read, leaving the read open.
    QSqlQuery readMore(const QString& sql);
    QSqlQuery run(const QString& sql, const QVariantList& values, bool streamed,
                  bool keepReads = false);
    /// SQLite: runs `sql` on a statement prepared once for this connection, for a caller that
    /// reads its outcome at once and then finishes it; null on PostgreSQL or without values.
    QSqlQuery* runKept(const QString& sql, const QVariantList& values);

    ConnectionSpec spec_;
    QString connectionName_;
    std::unique_ptr<Dialect> dialect_;
    int depth_ = 0;
    /// SQLite: the open scratch transaction lowered the connection's synchronous level.
    bool syncLowered_ = false;
    /// Puts the synchronous level back to FULL if a scratch transaction lowered it.
    void restoreSync();
    int savepointCounter_ = 0;
    struct OpenRead {
        const void* owner;
        std::function<void()> release;
        /// What ends it on the server: ROLLBACK of its own transaction, or CLOSE of its cursor
        /// inside the caller's; empty on SQLite.
        QString end;
    };
    std::vector<OpenRead> openReads_;
    int cursorCounter_ = 0;
    PostgresStatements prepared_;
    QHash<QString, QSqlQuery> kept_;
    long long statementCount_ = 0;
    QList<RanStatement>* log_ = nullptr;
};

/// RAII transaction: rolls back in its destructor unless committed.
class Transaction {
  public:
    Transaction(Transaction&& other) noexcept;
    Transaction& operator=(Transaction&&) = delete;
    ~Transaction();
    void commit();
    void rollback();

  private:
    friend class Database;
    Transaction(Database* db, QString savepoint);
    void end(const QString& statement);
    Database* db_;
    QString savepoint_;
    bool done_ = false;
};
