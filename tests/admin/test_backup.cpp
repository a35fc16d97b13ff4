#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "BackupTestSupport.h"
#include "admin/Backup.h"
#include "admin/DataMaintenance.h"
#include "db/Schema.h"
#include "tests/fixtures/TestDatabase.h"

TEST(BackupFileName, DateAndTimeAsTheFolderShowsThem) {
    const struct {
        const char* tag;
        QDateTime when;
        const char* name;
    } cases[] = {
        {"SQL19", QDateTime(QDate(2026, 12, 10), QTime(9, 5)),
         "LabData_Backup_SQL19(10_Dec_2026)9_5.bak"},
        {"SQLITE3", QDateTime(QDate(2026, 12, 10), QTime(9, 5)),
         "LabData_Backup_SQLITE3(10_Dec_2026)9_5.bak"},
        {"PG15", QDateTime(QDate(2027, 1, 1), QTime(0, 0)),
         "LabData_Backup_PG15(01_Jan_2027)0_0.bak"},
        {"PG15", QDateTime(QDate(2027, 5, 31), QTime(23, 59)),
         "LabData_Backup_PG15(31_May_2027)23_59.bak"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Backup::fileName(QString::fromLatin1(c.tag), c.when),
                  QString::fromLatin1(c.name));
    const QDateTime when(QDate(2026, 12, 10), QTime(9, 5));
    EXPECT_EQ(Backup::filePath(QStringLiteral("D:\\Bak\\"), QStringLiteral("SQL19"), when),
              QStringLiteral("D:\\Bak\\LabData_Backup_SQL19(10_Dec_2026)9_5.bak"));
    EXPECT_EQ(Backup::filePath(QStringLiteral("/srv/bak"), QStringLiteral("SQL19"), when),
              QStringLiteral("/srv/bak/LabData_Backup_SQL19(10_Dec_2026)9_5.bak"));
}

TEST(Statements, SplitAtSemicolonsOutsideQuotesAndComments) {
    const struct {
        const char* text;
        QStringList expected;
    } cases[] = {
        {"  ", {}},
        {";;", {}},
        {"update Patient set Name='a;b' where PID=1",
         {QStringLiteral("update Patient set Name='a;b' where PID=1")}},
        {"update Patient set Name='it''s; fine'; delete from Doctor;",
         {QStringLiteral("update Patient set Name='it''s; fine'"),
          QStringLiteral("delete from Doctor")}},
        {"select \"a;b\" from x -- one; two\n; select 1 /* ; */",
         {QStringLiteral("select \"a;b\" from x -- one; two"), QStringLiteral("select 1 /* ; */")}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DataMaintenance::splitStatements(QString::fromLatin1(c.text)), c.expected)
            << c.text;
}

class BackupStore : public ::testing::TestWithParam<Dialect::Kind> {
  protected:
    BackupStore() : tdb_(GetParam()) { buildSmallLab(db()); }
    ~BackupStore() override {
        if (GetParam() == Dialect::Kind::Postgres) {
            for (const QString& s : asideSchemas(db(), schema()))
                db().exec(QStringLiteral("DROP SCHEMA \"%1\" CASCADE").arg(s));
        }
    }
    Database& db() { return tdb_.db(); }
    QString schema() { return db().scalar(QStringLiteral("select current_schema()")).toString(); }
    QString backupPath() const { return dir_.filePath(QStringLiteral("lab.bak")); }

    TestDatabase tdb_;
    QTemporaryDir dir_;
};

TEST_P(BackupStore, RestoredDatabaseEqualsTheOneBackedUp) {
    const QString original = dataFingerprint(db());
    Backup::write(db(), backupPath());
    ASSERT_TRUE(QFileInfo(backupPath()).isFile());
    EXPECT_FALSE(QFileInfo::exists(backupPath() + QStringLiteral(".part")));
    EXPECT_NO_THROW(Backup::verify(GetParam(), backupPath()));

    // Work goes on after the backup, then the backup is brought back.
    db().exec(QStringLiteral("delete from Lab where InvNo = 2"));
    db().exec(QStringLiteral("update LabTest set Result = 'changed'"));
    db().exec(QStringLiteral("insert into Patient (PID, Name) values (9, 'Later')"));
    const QString changed = dataFingerprint(db());
    ASSERT_NE(changed, original);

    const QDateTime now(QDate(2026, 12, 11), QTime(8, 30, 15));
    const Backup::RestoreOutcome outcome = Backup::restore(db(), backupPath(), now);
    EXPECT_EQ(dataFingerprint(db()), original);
    // Another workstation, already connected, sees the restored data too.
    EXPECT_EQ(dataFingerprint(*tdb_.openAnother()), original);

    // The database as it was before the restore is kept.
    if (GetParam() == Dialect::Kind::Sqlite) {
        EXPECT_EQ(outcome.keptAs,
                  tdb_.spec().sqlitePath + QStringLiteral(".before-restore-20261211-083015"));
        ConnectionSpec aside;
        aside.sqlitePath = outcome.keptAs;
        EXPECT_EQ(dataFingerprint(*Database::open(aside)), changed);
    } else {
        EXPECT_EQ(outcome.keptAs, schema() + QStringLiteral("_before_restore_20261211_083015"));
        ConnectionSpec aside = tdb_.spec();
        aside.schema = outcome.keptAs;
        EXPECT_EQ(dataFingerprint(*Database::open(aside)), changed);
    }
}

TEST_P(BackupStore, DamagedBackupFailsVerificationAndRestoreLeavesTheDatabase) {
    Backup::write(db(), backupPath());
    QFile file(backupPath());
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const qint64 size = file.size();
    if (GetParam() == Dialect::Kind::Sqlite) {
        // Garbage over the pages after the first: the file still opens, the pages are wrong.
        file.seek(4096);
        file.write(QByteArray(static_cast<int>(size - 4096), '\x5a'));
    } else {
        // An archive cut short: its table of contents still reads.
        file.resize(size * 2 / 3);
    }
    file.close();

    try {
        Backup::verify(GetParam(), backupPath());
        ADD_FAILURE() << "a damaged backup passed verification";
    } catch (const BackupError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("lab.bak is not a sound backup")))
            << e.message().toStdString();
    }

    const QString before = dataFingerprint(db());
    EXPECT_THROW(Backup::restore(db(), backupPath(), QDateTime::currentDateTime()), BackupError);
    EXPECT_EQ(dataFingerprint(db()), before);
    if (GetParam() == Dialect::Kind::Postgres) {
        EXPECT_TRUE(asideSchemas(db(), schema()).isEmpty());
    }
}

TEST_P(BackupStore, WhatIsNotOurBackupIsRefused) {
    const QString missing = dir_.filePath(QStringLiteral("missing.bak"));
    EXPECT_THROW(Backup::verify(GetParam(), missing), BackupError);
    QFile text(backupPath());
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a backup at all\n");
    text.close();
    EXPECT_THROW(Backup::verify(GetParam(), backupPath()), BackupError);
}

TEST_P(BackupStore, AFailedBackupLeavesNoFileBehind) {
    // The name is taken by a folder: the copy is made and checked, but cannot take the name.
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("lab.bak")));
    QDir(backupPath()).mkdir(QStringLiteral("inside"));
    EXPECT_THROW(Backup::write(db(), backupPath()), BackupError);
    EXPECT_FALSE(QFileInfo::exists(backupPath() + QStringLiteral(".part")));
    EXPECT_FALSE(QFileInfo(backupPath()).isFile());
}

// A lab's own server keeps its tables in "public", next to the citext extension the restore has
// to move back into the new schema.
TEST(BackupPostgres, PublicSchemaOfALabsOwnDatabaseRoundTrips) {
    if (testBackends().size() < 2) GTEST_SKIP() << "CLINLAB_TEST_PG not set";
    TestDatabase server(Dialect::Kind::Postgres, false);
    ConnectionSpec spec = server.spec();
    spec.schema.clear();
    spec.databaseName = QStringLiteral("clinlab_backup_%1").arg(QCoreApplication::applicationPid());
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("lab.bak"));
    {
        auto db = Database::open(spec);
        Schema::create(*db);
        buildSmallLab(*db);
        const QString original = dataFingerprint(*db);
        Backup::write(*db, file);
        db->exec(QStringLiteral("delete from Lab where InvNo > 1"));
        const Backup::RestoreOutcome outcome =
            Backup::restore(*db, file, QDateTime(QDate(2026, 12, 11), QTime(6, 0)));
        EXPECT_EQ(outcome.keptAs, QStringLiteral("public_before_restore_20261211_060000"));
        EXPECT_EQ(dataFingerprint(*db), original);
        // Text still compares without regard to case in the restored tables.
        EXPECT_EQ(db->scalar(QStringLiteral("select count(*) from Patient where Name = 'o''brien'"))
                      .toInt(),
                  1);
        // The short searches' index comes back with the tables and serves them.
        EXPECT_TRUE(Schema::searchIndexCurrent(*db));
        EXPECT_EQ(db->scalar(QStringLiteral("select PID from Patient where "
                                            "search_grams(Name::text) @> '{ay}'"))
                      .toInt(),
                  2);
        ConnectionSpec aside = spec;
        aside.schema = outcome.keptAs;
        EXPECT_EQ(Database::open(aside)->scalar(QStringLiteral("select count(*) from Lab")).toInt(),
                  1);
    }
    server.db().exec(QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(spec.databaseName));
}

INSTANTIATE_TEST_SUITE_P(Backends, BackupStore, ::testing::ValuesIn(testBackends()),
                         BackendParamName());
