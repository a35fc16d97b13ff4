/*
 * Runs the Database wrapper against each back end that testBackends() yields, and adds SQLite-only
 * and PostgreSQL-only cases that skip themselves on the other dialect. Each test builds a fresh
 * TestDatabase, works through exec, scalar and query with bound values, and checks what is stored
 * and read back. openAnother gives a second connection to the same store, which stands for another
 * workstation. Transactions roll back when they leave scope unless commit() was called, and they
 * nest. The closing tests cover DamageCheck on a corrupted SQLite file, and DataSource turning a
 * server name into a ConnectionSpec and setting folder permissions.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlField>
#include <QSqlRecord>
#include <QTemporaryDir>

#include "db/DamageCheck.h"
#include "db/DataSource.h"
#include "db/Database.h"
#include "tests/fixtures/TestDatabase.h"

// Parameterised by Dialect::Kind; the INSTANTIATE_TEST_SUITE_P further down runs each TEST_P once
// per back end.
class DatabaseTest : public ::testing::TestWithParam<Dialect::Kind> {};

TEST_P(DatabaseTest, QuotesAndCaseAreOrdinaryData) {
    TestDatabase tdb(GetParam());
    Database& db = tdb.db();
    // Both values hold single and double quotes, and the address holds a semicolon followed by a
    // trailing SQL comment. Because they are bound as values, they must come back unchanged and
    // never split or end the statement.
    const QString name = QStringLiteral("O'BRIEN \"JR\"");
    const QString address = QStringLiteral("12 King's Road; DROP TABLE Lab;--");
    db.exec(QStringLiteral("INSERT INTO Patient (PID, Name, Address) VALUES (?, ?, ?)"),
            {1, name, address});
    // Read back with no bound value, the stored name equals exactly what was bound.
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT Name FROM Patient WHERE PID=1")).toString(), name);
    EXPECT_EQ(
        db.scalar(QStringLiteral("SELECT Address FROM Patient WHERE Name=?"), {name}).toString(),
        address);
    // Text compares without regard to case, as on the original server.
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM Patient WHERE Name=?"),
                        {QStringLiteral("o'brien \"jr\"")})
                  .toInt(),
              1);
    // LIKE is case-blind as well: the lower-case pattern "%o'b%" matches the upper-case stored
    // name.
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM Patient WHERE Name LIKE ?"),
                        {QStringLiteral("%o'b%")})
                  .toInt(),
              1);
}

TEST_P(DatabaseTest, TransactionRollsBackUnlessCommitted) {
    TestDatabase tdb(GetParam());
    Database& db = tdb.db();
    {
        Transaction tx = db.transaction(true);
        db.exec(QStringLiteral("INSERT INTO Doctor (DID, DName) VALUES (1, 'A')"));
        {
            // A nested transaction left without commit() rolls back only its own insert of DID 2
            // when its scope ends, and DID 1 waits for the outer commit.
            Transaction inner = db.transaction();
            db.exec(QStringLiteral("INSERT INTO Doctor (DID, DName) VALUES (2, 'B')"));
        }  // inner rolled back alone
        tx.commit();
    }
    {
        // This scope ends without commit(), so DID 3 is discarded; the final count of 1 is DID 1
        // alone.
        Transaction tx = db.transaction(true);
        db.exec(QStringLiteral("INSERT INTO Doctor (DID, DName) VALUES (3, 'C')"));
    }
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM Doctor")).toInt(), 1);
    // Once every Transaction object has gone, no transaction is left open on the connection.
    EXPECT_FALSE(db.inTransaction());
}

// Staging may skip waiting for the disk; a save after it must not.
TEST(DatabaseSqlite, OnlyAScratchTransactionCommitsWithoutSyncing) {
    TestDatabase tdb(Dialect::Kind::Sqlite);
    Database& db = tdb.db();
    const auto level = [&] { return db.scalar(QStringLiteral("PRAGMA synchronous")).toInt(); };
    constexpr int normal = 1, full = 2;
    // A fresh connection starts at FULL, so an ordinary commit waits for the disk.
    ASSERT_EQ(level(), full);
    {
        // As the outermost transaction, the scratch one lowers the level to NORMAL while it lasts.
        Transaction tx = db.scratchTransaction();
        EXPECT_EQ(level(), normal);
        db.exec(QStringLiteral("INSERT INTO Doctor (DID, DName) VALUES (1, 'A')"));
        tx.commit();
    }
    // After the commit the level is back at FULL for whatever follows.
    EXPECT_EQ(level(), full);
    {
        Transaction tx = db.scratchTransaction();
        db.exec(QStringLiteral("INSERT INTO Doctor (DID, DName) VALUES (2, 'B')"));
        // The throw ends the scope without commit(); the destructor rolls back DID 2 and still
        // restores FULL.
        EXPECT_THROW(db.exec(QStringLiteral("INSERT INTO NoSuchTable VALUES (1)")), DbError);
    }  // rolled back by the failure
    EXPECT_EQ(level(), full);
    {
        Transaction tx = db.transaction(true);
        // Inside an ordinary transaction the scratch one changes nothing, because the outer commit
        // is the one that reaches the disk.
        Transaction inner = db.scratchTransaction();  // the save decides: it syncs
        EXPECT_EQ(level(), full);
        inner.commit();
        tx.commit();
    }
    // The count of 1 is DID 1 from the first block; DID 2 was rolled back and the nested block
    // inserted nothing.
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM Doctor")).toInt(), 1);
    {
        // Another workstation writing past the wait: the staging cannot start, the next save
        // still syncs.
        std::unique_ptr<Database> other = tdb.openAnother();
        // The other connection now holds a write transaction, so this connection cannot begin one.
        Transaction writing = other->transaction(true);
        // Shortens this connection's lock wait to 50 ms, so the refused start fails quickly.
        db.exec(QStringLiteral("PRAGMA busy_timeout = 50"));
        // A scratch transaction that cannot begin throws, and the check after it shows the level
        // was not left at NORMAL.
        EXPECT_THROW(db.scratchTransaction(), DbError);
        EXPECT_EQ(level(), full);
    }
}

TEST_P(DatabaseTest, FailedStatementCarriesReasonAndSql) {
    TestDatabase tdb(GetParam());
    // The column does not exist, so query() must throw.
    const QString sql = QStringLiteral("SELECT NoSuchColumn FROM Lab");
    try {
        tdb.db().query(sql);
        // Reached only when query() returned without throwing.
        FAIL() << "expected DbError";
    } catch (const DbError& e) {
        EXPECT_FALSE(e.message().isEmpty());
        // DbError carries a non-empty reason and the exact statement text that failed.
        EXPECT_EQ(e.sql(), sql);
    }
    // A duplicate key is refused and leaves the first row alone.
    tdb.db().exec(QStringLiteral("INSERT INTO Lab (InvNo, PID) VALUES (1, 5)"));
    // InvNo 1 already exists, so the second insert is refused.
    EXPECT_THROW(tdb.db().exec(QStringLiteral("INSERT INTO Lab (InvNo, PID) VALUES (1, 6)")),
                 DbError);
    // The refused insert changed nothing: the row still has PID 5.
    EXPECT_EQ(tdb.db().scalar(QStringLiteral("SELECT PID FROM Lab WHERE InvNo=1")).toInt(), 5);
}

TEST_P(DatabaseTest, ResultSurvivesOtherStatementsWhileBeingRead) {
    TestDatabase tdb(GetParam());
    Database& db = tdb.db();
    for (int i = 1; i <= 50; ++i)
        db.exec(QStringLiteral("INSERT INTO Doctor (DID, DName) VALUES (?, 'D')"), {i});
    // This result stays open while the loop runs updates on the same Database.
    QSqlQuery q = db.query(QStringLiteral("SELECT DID FROM Doctor ORDER BY DID"));
    int seen = 0;
    while (q.next()) {
        ++seen;
        // Each update runs on the same connection while q is positioned mid-result. The loop must
        // still visit all 50 rows, and every update must land.
        db.exec(QStringLiteral("UPDATE Doctor SET Contact=? WHERE DID=?"),
                {QStringLiteral("x"), q.value(0)});
    }
    EXPECT_EQ(seen, 50);
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM Doctor WHERE Contact='x'")).toInt(),
              50);
}

TEST_P(DatabaseTest, VersionTagIsShortForm) {
    TestDatabase tdb(GetParam());
    const QString tag = tdb.db().versionTag();
    // SQLite's tag is exactly "SQLITE3". PostgreSQL's starts with "PG" and has at least four
    // characters; the rest depends on the server.
    if (GetParam() == Dialect::Kind::Sqlite)
        EXPECT_EQ(tag, QStringLiteral("SQLITE3"));
    else
        EXPECT_TRUE(tag.startsWith(QStringLiteral("PG")) && tag.size() >= 4) << tag.toStdString();
}

TEST_P(DatabaseTest, NulInTextNeverReachesTheDatabase) {
    TestDatabase tdb(GetParam());
    // Builds the four-character text A, B, NUL, C, with the NUL in the middle of the value.
    const QString name = QStringLiteral("AB") + QChar(0) + QStringLiteral("C");
    try {
        // exec must refuse the value with a message naming the NUL character, and the later count
        // of 0 shows nothing was written.
        tdb.db().exec(QStringLiteral("INSERT INTO Doctor (DID, DName) VALUES (1, ?)"), {name});
        FAIL() << "a NUL was passed on";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("NUL character"))) << e.what();
    }
    EXPECT_EQ(tdb.db().scalar(QStringLiteral("SELECT count(*) FROM Doctor")).toInt(), 0);
}

TEST_P(DatabaseTest, BoundValuesOfEveryKindAreStoredAsGiven) {
    TestDatabase tdb(GetParam());
    Database& db = tdb.db();
    // The explicit length of 10 keeps every byte, including the zero byte at the start; built from
    // the pointer alone, the array would end at that zero byte.
    const QByteArray picture("\x00\x01'\\\xff jpeg", 10);
    // Binds an integer, Unicode text holding quotes and a question mark, raw bytes and a double.
    // The question mark inside the value must not be taken as a placeholder.
    db.exec(
        QStringLiteral("INSERT INTO Info (NBR, Valu1, Picture, FileLength) VALUES (?, ?, ?, ?)"),
        {90, QStringLiteral("it's \"ünïcode\" ?"), picture, 10.0});
    // A fraction given for a whole-number column is rounded, a flag given as a bool is 0 or 1.
    db.exec(QStringLiteral("INSERT INTO Lab (InvNo, Dat, DelDat, BillT, EDT, Token, Note) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?)"),
            {7, QDate(2025, 1, 6), QDateTime(QDate(2025, 1, 6), QTime(17, 30, 5, 250)), 99.5, true,
             2.6, QVariant()});
    QSqlQuery info =
        db.query(QStringLiteral("SELECT Valu1, Picture, FileLength FROM Info WHERE NBR=?"), {90});
    ASSERT_TRUE(info.next());
    EXPECT_EQ(info.value(0).toString(), QStringLiteral("it's \"ünïcode\" ?"));
    EXPECT_EQ(info.value(1).toByteArray(), picture);
    // FileLength was given as 10.0 and reads back as the whole number 10.
    EXPECT_EQ(info.value(2).toLongLong(), 10);
    QSqlQuery lab = db.query(
        QStringLiteral("SELECT Dat, DelDat, BillT, EDT, Token, Note FROM Lab WHERE InvNo=?"), {7});
    ASSERT_TRUE(lab.next());
    EXPECT_EQ(lab.value(0).toDate(), QDate(2025, 1, 6));
    // The timestamp keeps its 250 milliseconds through the round trip.
    EXPECT_EQ(lab.value(1).toDateTime(), QDateTime(QDate(2025, 1, 6), QTime(17, 30, 5, 250)));
    EXPECT_DOUBLE_EQ(lab.value(2).toDouble(), 99.5);
    // EDT was given as true and reads back as 1.
    EXPECT_EQ(lab.value(3).toInt(), 1);
    // Token was given as 2.6 and reads back rounded to 3.
    EXPECT_EQ(lab.value(4).toLongLong(), 3);
    // The empty QVariant was stored as SQL NULL.
    EXPECT_TRUE(lab.value(5).isNull());
    // Exactly one Lab row was written.
    EXPECT_FALSE(lab.next());
}

// On PostgreSQL a statement with values runs on the connection's own prepared statements; what
// it reads must be what Qt's driver reads for the same statement without values.
TEST_P(DatabaseTest, PreparedResultsReadAsTheDriverReadsThem) {
    // Only PostgreSQL runs bound statements on the connection's own prepared statements, so other
    // back ends skip.
    if (GetParam() != Dialect::Kind::Postgres) GTEST_SKIP() << "PostgreSQL's own path";
    TestDatabase tdb(GetParam());
    Database& db = tdb.db();
    // The columns cover boolean, smallint, int, bigint, double, numeric, text, citext, date,
    // timestamp, bytea, typed nulls and the aggregates sum and count. The aggregates make the
    // result a single row. The last column has an alias, so a chosen name is compared too.
    const QString columns = QStringLiteral(
        "true, CAST(2 AS SMALLINT), 40000, CAST(5000000000 AS BIGINT), CAST(1.25 AS DOUBLE "
        "PRECISION), CAST(7.5 AS NUMERIC), sum(CAST(3 AS BIGINT)), count(*), 'text', "
        "CAST('MiXeD' AS CITEXT), CAST('2025-01-06' AS DATE), CAST('2025-01-06 17:30:05.25' AS "
        "TIMESTAMP), CAST('x''y' AS BYTEA), CAST(NULL AS BIGINT), CAST(NULL AS DATE), "
        "CAST(NULL AS TEXT) AS Nothing");
    // This QSqlQuery runs straight on the underlying connection through Qt's driver, with no
    // values bound.
    QSqlQuery driver(db.connection());
    // The same column list runs twice: here with WHERE 1=1 and no values, and below with a value
    // bound to WHERE 1=?.
    ASSERT_TRUE(driver.exec(QStringLiteral("SELECT ") + columns + QStringLiteral(" WHERE 1=1")));
    QSqlQuery ours =
        db.query(QStringLiteral("SELECT ") + columns + QStringLiteral(" WHERE 1=?"), {1});
    ASSERT_TRUE(driver.next());
    ASSERT_TRUE(ours.next());
    ASSERT_EQ(ours.record().count(), driver.record().count());
    // For each column it compares the name, the field's meta type, the value's type, nullness and
    // the value itself; SCOPED_TRACE reports the column index on failure.
    for (int i = 0; i < driver.record().count(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ours.record().fieldName(i), driver.record().fieldName(i));
        EXPECT_EQ(ours.record().field(i).metaType(), driver.record().field(i).metaType());
        EXPECT_EQ(ours.value(i).typeId(), driver.value(i).typeId());
        EXPECT_EQ(ours.value(i).isNull(), driver.value(i).isNull());
        EXPECT_EQ(ours.value(i), driver.value(i));
    }
    // The prepared path reports a size of 1 for the single aggregate row, as the driver does.
    EXPECT_EQ(ours.size(), 1);
    EXPECT_FALSE(ours.next());

    db.exec(QStringLiteral("INSERT INTO Doctor (DID, DName) VALUES (1, 'A'), (2, 'B')"));
    // A bound UPDATE reports the rows it changed, here DIDs 1 and 2 (both below 5), and is not
    // marked as a select.
    QSqlQuery update = db.query(QStringLiteral("UPDATE Doctor SET Contact=? WHERE DID<?"),
                                {QStringLiteral("x"), 5});
    EXPECT_EQ(update.numRowsAffected(), 2);
    EXPECT_FALSE(update.isSelect());
}

TEST_P(DatabaseTest, StatementRunAgainLeavesTheEarlierResultWhole) {
    if (GetParam() != Dialect::Kind::Postgres) GTEST_SKIP() << "PostgreSQL's own path";
    TestDatabase tdb(GetParam());
    Database& db = tdb.db();
    // DIDs 1, 3 and 5 are named ODD; 2, 4 and 6 are named EVEN.
    for (int i = 1; i <= 6; ++i)
        db.exec(QStringLiteral("INSERT INTO Doctor (DID, DName) VALUES (?, ?)"),
                {i, i % 2 ? QStringLiteral("ODD") : QStringLiteral("EVEN")});
    const QString sql = QStringLiteral("SELECT DID FROM Doctor WHERE DName=? ORDER BY DID");
    // "odd" matches ODD case-blind. Only the first row is read, so this result is left mid-way.
    QSqlQuery odd = db.query(sql, {QStringLiteral("odd")});
    ASSERT_TRUE(odd.next());
    EXPECT_EQ(odd.value(0).toInt(), 1);
    QList<int> even, rest;
    // Running the same SQL again with another value must not disturb the unread rows 3 and 5 of
    // the earlier result.
    QSqlQuery other = db.query(sql, {QStringLiteral("EVEN")});
    while (other.next()) even << other.value(0).toInt();
    while (odd.next()) rest << odd.value(0).toInt();
    EXPECT_EQ(even, (QList<int>{2, 4, 6}));
    EXPECT_EQ(rest, (QList<int>{3, 5}));
    // Prepared once on this connection, however often it runs.
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM pg_prepared_statements WHERE "
                                       "statement LIKE ?"),
                        {QStringLiteral("%DName=$1%")})
                  .toInt(),
              1);
}

TEST_P(DatabaseTest, PreparedStatementFollowsAChangedTable) {
    if (GetParam() != Dialect::Kind::Postgres) GTEST_SKIP() << "PostgreSQL's own path";
    TestDatabase tdb(GetParam());
    Database& db = tdb.db();
    // The second connection changes the table in the second pass, as another workstation's upgrade
    // would.
    std::unique_ptr<Database> other = tdb.openAnother();
    db.exec(QStringLiteral("CREATE TABLE Scratch (A BIGINT)"));
    db.exec(QStringLiteral("INSERT INTO Scratch VALUES (1)"));
    const QString sql = QStringLiteral("SELECT * FROM Scratch WHERE A=?");
    // The first pass alters the table on this connection and the second on the other connection.
    for (Database* changer : {&db, other.get()}) {
        EXPECT_TRUE(db.query(sql, {1}).next());
        // before is 1 in the first pass and 2 in the second, so the added columns are named C1 and
        // then C2.
        const int before = db.query(sql, {1}).record().count();
        // By this connection, or by another workstation's upgrade.
        changer->exec(QStringLiteral("ALTER TABLE Scratch ADD COLUMN C%1 TEXT").arg(before));
        // The same SQL run after the change must return the new column. A statement prepared
        // against the old shape must not be reused as it was.
        QSqlQuery q = db.query(sql, {1});
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.record().count(), before + 1);
    }
}

// SQLite keeps the statements of exec() and scalar() prepared: each run must see the latest
// data and table, and a failed run must leave nothing behind.
TEST_P(DatabaseTest, KeptStatementSeesOtherWritesChangedTablesAndRecoversFromAFailure) {
    // The kept statements of exec() and scalar() belong to SQLite's path, so PostgreSQL skips.
    if (GetParam() != Dialect::Kind::Sqlite) GTEST_SKIP() << "SQLite's own path";
    TestDatabase tdb(GetParam());
    Database& db = tdb.db();
    std::unique_ptr<Database> other = tdb.openAnother();
    db.exec(QStringLiteral("CREATE TABLE Scratch (A INTEGER PRIMARY KEY, B TEXT)"));
    const QString insert = QStringLiteral("INSERT INTO Scratch (A, B) VALUES (?, ?)");
    const QString read = QStringLiteral("SELECT B FROM Scratch WHERE A=?");
    // exec returns the number of rows changed, here 1.
    EXPECT_EQ(db.exec(insert, {1, QStringLiteral("one")}), 1);
    EXPECT_EQ(db.scalar(read, {1}).toString(), QLatin1String("one"));
    // The read left no snapshot open: another workstation's write is seen at once.
    other->exec(QStringLiteral("UPDATE Scratch SET B=? WHERE A=?"), {QStringLiteral("uno"), 1});
    EXPECT_EQ(db.scalar(read, {1}).toString(), QLatin1String("uno"));
    // With no matching row, scalar returns an invalid QVariant.
    EXPECT_FALSE(db.scalar(read, {2}).isValid());
    // A failure is reported and the statement runs again afterwards.
    EXPECT_THROW(db.exec(insert, {1, QStringLiteral("again")}), DbError);
    // After the duplicate-key failure, the kept insert statement runs again with a new key.
    EXPECT_EQ(db.exec(insert, {2, QStringLiteral("two")}), 1);
    // The table rebuilt by another connection, as an upgrade does.
    other->exec(QStringLiteral("DROP TABLE Scratch"));
    // The rebuilt table lists its columns in the other order, so a statement still bound to the
    // old table's layout would read the wrong column.
    other->exec(QStringLiteral("CREATE TABLE Scratch (B TEXT, A INTEGER)"));
    other->exec(QStringLiteral("INSERT INTO Scratch (A, B) VALUES (?, ?)"),
                {1, QStringLiteral("rebuilt")});
    // The read finds the rebuilt table's row by column name.
    EXPECT_EQ(db.scalar(read, {1}).toString(), QLatin1String("rebuilt"));
    // The insert works on the rebuilt table, and the other connection reads the new row back.
    EXPECT_EQ(db.exec(insert, {3, QStringLiteral("three")}), 1);
    EXPECT_EQ(other->scalar(read, {3}).toString(), QLatin1String("three"));
}

/// Ends the server process behind `db`, as a server restart or a dropped network does.
void dropConnection(TestDatabase& tdb, Database& db) {
    // The server process id of this connection, which the other connection then ends.
    const QVariant pid = db.scalar(QStringLiteral("SELECT pg_backend_pid()"));
    std::unique_ptr<Database> admin = tdb.openAnother();
    // Waits for the process to be gone, so the next statement surely meets a closed connection.
    admin->scalar(QStringLiteral("SELECT pg_terminate_backend(?, 5000)"), {pid});
}

TEST_P(DatabaseTest, LostServerConnectionIsOpenedAgainAndHalfDoneWorkRefused) {
    if (GetParam() != Dialect::Kind::Postgres) GTEST_SKIP() << "an embedded file cannot be lost";
    TestDatabase tdb(GetParam());
    // The test drops this second connection, while tdb.db() stays connected and reads the final
    // state at the end.
    std::unique_ptr<Database> db = tdb.openAnother();

    // Between actions: the next statement opens the connection again and runs.
    dropConnection(tdb, *db);
    // The drop came between actions, so this exec opens the connection again and inserts DID 1.
    db->exec(QStringLiteral("INSERT INTO Doctor (DID, DName) VALUES (1, 'A')"));
    {
        Transaction tx = db->transaction(true);
        db->exec(QStringLiteral("INSERT INTO Doctor (DID, DName) VALUES (2, 'B')"));
        tx.commit();
    }
    // In the middle of one: refused in words, nothing of it kept, and the next action works.
    try {
        Transaction tx = db->transaction(true);
        db->exec(QStringLiteral("INSERT INTO Doctor (DID, DName) VALUES (3, 'C')"));
        // The connection is dropped after DID 3 was inserted inside the open transaction.
        dropConnection(tdb, *db);
        // Expected to throw with the lost-connection wording checked below, so commit() is never
        // reached.
        db->exec(QStringLiteral("INSERT INTO Doctor (DID, DName) VALUES (4, 'D')"));
        tx.commit();
        FAIL() << "a transaction survived its connection";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.message().startsWith(
            QStringLiteral("The connection to the database server was lost")))
            << e.what();
    }
    // No transaction survives the loss. The count of 2 is DIDs 1 and 2; DID 3 went with the
    // dropped connection.
    EXPECT_FALSE(db->inTransaction());
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT count(*) FROM Doctor")).toInt(), 2);
    {
        Transaction tx = db->transaction(true);
        db->exec(QStringLiteral("INSERT INTO Doctor (DID, DName) VALUES (5, 'E')"));
        tx.commit();
    }
    // Read through the connection that was never dropped: only A, B and E were kept.
    EXPECT_EQ(tdb.db()
                  .scalar(QStringLiteral("SELECT string_agg(DName, ',' ORDER BY DID) "
                                         "FROM Doctor"))
                  .toString(),
              QStringLiteral("A,B,E"));
}

TEST(DamageCheck, FindsBrokenPagesBehindASoundHeader) {
    QTemporaryDir dir;
    ConnectionSpec spec;
    // A new SQLite file inside a temporary folder that is removed when the test ends.
    spec.sqlitePath = dir.filePath(QStringLiteral("VUro.db"));
    {
        // openAndPrepare creates the file and its schema before the rows go in.
        std::unique_ptr<Database> db = DataSource::openAndPrepare(spec);
        // Only the register's own pages at the end of the file, none of the search index's.
        db->exec(QStringLiteral("DROP TRIGGER TR_Patient_SearchInsert"));
        Transaction tx = db->transaction(true);
        // Writes 3000 rows, each with a 60-character address, inside one transaction that commits
        // once.
        for (int i = 1; i <= 3000; ++i)
            db->exec(QStringLiteral("INSERT INTO Patient (PID, Name, Address) VALUES (?, ?, ?)"),
                     {i, QStringLiteral("PATIENT %1").arg(i), QString(60, QLatin1Char('x'))});
        tx.commit();
    }  // closing the last connection folds the journal into the file
    // An undamaged file gives an empty string.
    EXPECT_EQ(DamageCheck::findDamage(spec.sqlitePath), QString());

    QFile f(spec.sqlitePath);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // The test takes pages to be 4096 bytes, and a file over 40 pages ensures the three chosen
    // pages exist.
    ASSERT_GT(f.size(), 40 * 4096);
    // Pages the rows filled last, past the empty first pages of the schema's many tables.
    const qint64 pages = f.size() / 4096;
    // Overwrites 3000 bytes with one fixed byte, starting 16 bytes into each of three pages near
    // the end. The file's first page, with its header, is left untouched.
    for (qint64 page : {pages - 18, pages - 10, pages - 2}) {
        f.seek(page * 4096 + 16);
        f.write(QByteArray(3000, '\xA5'));
    }
    f.close();
    // The broken pages are found even though the header is sound, and the message for the user
    // mentions a backup.
    const QString damage = DamageCheck::findDamage(spec.sqlitePath);
    EXPECT_FALSE(damage.isEmpty());
    EXPECT_TRUE(DamageCheck::message(spec.sqlitePath, damage).contains(QStringLiteral("backup")));
}

// Runs every DatabaseTest case once for each back end, named by BackendParamName.
INSTANTIATE_TEST_SUITE_P(Backends, DatabaseTest, ::testing::ValuesIn(testBackends()),
                         BackendParamName());

TEST(DataSourceTest, ServerNameChoosesTheBackEnd) {
    struct Case {
        const char* server;
        Dialect::Kind kind;
        const char* pathOrHost;
        int port;
    };
    // These cases map a server name to a back end. The machine's own name in any case, ".", or
    // "(local)" gives the SQLite file in the data folder, and a "sqlite:" prefix names a file
    // directly. Any other name is a PostgreSQL host, on port 5432 unless a port follows a colon.
    const Case cases[] = {
        {"LABPC", Dialect::Kind::Sqlite, "/data/VUro.db", 0},
        {"labpc", Dialect::Kind::Sqlite, "/data/VUro.db", 0},
        {".", Dialect::Kind::Sqlite, "/data/VUro.db", 0},
        {"(local)", Dialect::Kind::Sqlite, "/data/VUro.db", 0},
        {"sqlite:/srv/lab/shared.db", Dialect::Kind::Sqlite, "/srv/lab/shared.db", 0},
        {"dbserver", Dialect::Kind::Postgres, "dbserver", 5432},
        {"10.0.0.5:5433", Dialect::Kind::Postgres, "10.0.0.5", 5433},
    };
    for (const Case& c : cases) {
        // Passes the server name, the machine name LABPC, the data folder /data, a flag and the
        // login pair.
        const ConnectionSpec spec = DataSource::fromServerName(
            QString::fromLatin1(c.server), QStringLiteral("LABPC"), QStringLiteral("/data"), false,
            {QStringLiteral("lab"), QStringLiteral("secret")});
        EXPECT_EQ(spec.kind, c.kind) << c.server;
        if (c.kind == Dialect::Kind::Sqlite) {
            EXPECT_EQ(spec.sqlitePath, QString::fromLatin1(c.pathOrHost)) << c.server;
        } else {
            EXPECT_EQ(spec.host, QString::fromLatin1(c.pathOrHost)) << c.server;
            EXPECT_EQ(spec.port, c.port) << c.server;
            // Both host cases use the database name "vuro" and take the user from the login pair.
            EXPECT_EQ(spec.databaseName, QStringLiteral("vuro"));
            EXPECT_EQ(spec.user, QStringLiteral("lab"));
        }
    }
}

TEST(DataSourceTest, EmbeddedDatabaseIsCreatedWithSchemaOnFirstUse) {
    QTemporaryDir dir;
    // "." picks the embedded file under a data folder that does not exist yet.
    const ConnectionSpec spec = DataSource::fromServerName(
        QStringLiteral("."), QStringLiteral("PC"), dir.filePath(QStringLiteral("data")), true);
    {
        // The first open creates the folder, the file and the schema.
        auto db = DataSource::openAndPrepare(spec);
        EXPECT_TRUE(db->tableExists(QStringLiteral("Lab")));
        db->exec(QStringLiteral("INSERT INTO Doctor (DID, DName) VALUES (1, 'KEPT')"));
    }
    // The file is created as VUro.db inside the data folder.
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("data/VUro.db"))));
    // Opening again keeps the data: the schema is only made for an empty database.
    auto again = DataSource::openAndPrepare(spec);
    EXPECT_EQ(again->scalar(QStringLiteral("SELECT DName FROM Doctor")).toString(),
              QStringLiteral("KEPT"));
    // After opening, the journal runs in WAL mode and foreign keys are enforced.
    EXPECT_EQ(again->scalar(QStringLiteral("PRAGMA journal_mode")).toString(),
              QStringLiteral("wal"));
    EXPECT_EQ(again->scalar(QStringLiteral("PRAGMA foreign_keys")).toInt(), 1);
}

TEST(DataSourceTest, AFolderTheUserNamedKeepsItsModeAndOursIsOwnerOnly) {
    QTemporaryDir dir;
    const QString shared = dir.filePath(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkpath(shared));
    // Read, write and search for the owner and for others.
    const QFileDevice::Permissions open = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                          QFileDevice::WriteOther | QFileDevice::ExeOther;
    ASSERT_TRUE(QFile::setPermissions(shared, open));
    const QString dataFolder = dir.filePath(QStringLiteral("data"));
    // Opens once with a file in the user-named shared folder, and once with "." in the program's
    // data folder.
    for (const QString& server :
         {QStringLiteral("sqlite:") + shared + QStringLiteral("/lab.db"), QStringLiteral(".")}) {
        const ConnectionSpec spec =
            DataSource::fromServerName(server, QStringLiteral("PC"), dataFolder, true);
        DataSource::openAndPrepare(spec);
    }
    // A folder such as /tmp must stay usable by others; the program's own folder is narrowed.
    EXPECT_EQ(QFileInfo(shared).permissions() & open, open);
    // The program's data folder gives no read or search to others and no read to its group.
    EXPECT_EQ(QFileInfo(dataFolder).permissions() &
                  (QFileDevice::ReadOther | QFileDevice::ReadGroup | QFileDevice::ExeOther),
              QFileDevice::Permissions());
    // A missing folder of a named file is made for the user alone.
    const QString fresh = dir.filePath(QStringLiteral("fresh"));
    // The folder of this named file does not exist, so opening it creates the folder.
    DataSource::openAndPrepare(
        DataSource::fromServerName(QStringLiteral("sqlite:") + fresh + QStringLiteral("/lab.db"),
                                   QStringLiteral("PC"), dataFolder, true));
    EXPECT_FALSE(QFileInfo(fresh).permissions() & QFileDevice::ReadOther);
}
