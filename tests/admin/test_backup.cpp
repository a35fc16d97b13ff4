/*
 * Exercises backup and restore end to end: naming of backup files, splitting of maintenance SQL,
 * and writing, verifying and restoring on each back end. It also checks that a restore which fails
 * or is killed leaves either the old data or the restored data. Backup::write and Backup::restore
 * take option hooks, afterCopy and atStep, through which tests damage the copy, throw at a chosen
 * step, or kill a separate process there. BackupStore gives each test a database holding the small
 * lab and a temporary backup folder, and on PostgreSQL drops the schemas restores left. The
 * PostgreSQL-only tests skip when testBackends() offers no second back end.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "BackupTestSupport.h"
#include "admin/Backup.h"
#include "admin/DataMaintenance.h"
#include "db/Schema.h"
#include "tests/fixtures/TestDatabase.h"

TEST(BackupFileName, DateAndTimeAsTheFolderShowsThem) {
    // Each case pairs a tag and a moment with the expected name. The day has two digits and the
    // month three letters, while hour and minute are not padded, so 9:05 gives "9_5" and midnight
    // gives "0_0".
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
    // A folder that already ends in a backslash is used as it is; one with no final separator gets
    // '/' before the name.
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

// On PostgreSQL as the owner role of the README (not a superuser) when the test set-up gives it.
class BackupStore : public ::testing::TestWithParam<Dialect::Kind> {
  protected:
    // Every test starts from the small lab in a fresh database of the parameter's back end.
    BackupStore() : tdb_(GetParam(), true, ownerPgVariable()) { buildSmallLab(db()); }
    ~BackupStore() override {
        // Only PostgreSQL leaves schemas behind; CASCADE drops each one together with its tables.
        if (GetParam() == Dialect::Kind::Postgres) {
            for (const QString& s : asideSchemas(db(), schema()) + besideSchemas())
                db().exec(QStringLiteral("DROP SCHEMA \"%1\" CASCADE").arg(s));
        }
    }
    /// Schemas a restore made beside the database and did not clear away (PostgreSQL).
    QStringList besideSchemas() {
        QStringList names;
        // The backslashes make '_' a literal underscore in LIKE, where it otherwise matches any
        // one character.
        QSqlQuery q = db().query(
            QStringLiteral("select nspname from pg_namespace where nspname like ? or nspname "
                           "like ? order by nspname"),
            {schema() + QStringLiteral("\\_restoring\\_%"),
             schema() + QStringLiteral("\\_restore\\_hold%")});
        while (q.next()) names << q.value(0).toString();
        return names;
    }
    /// Files a restore or a backup left beside the database or in the backup folder.
    QStringList strayFiles() {
        QStringList found;
        // Looks for ".restoring" files beside the SQLite database, and on either back end for
        // ".part" files in the backup folder.
        if (GetParam() == Dialect::Kind::Sqlite) {
            const QFileInfo live(tdb_.spec().sqlitePath);
            for (const QString& name : live.dir().entryList(QDir::Files))
                if (name.contains(QLatin1String(".restoring"))) found << name;
        }
        for (const QString& name : QDir(dir_.path()).entryList(QDir::Files))
            if (name.contains(QLatin1String(".part"))) found << name;
        return found;
    }
    Database& db() { return tdb_.db(); }
    // Every caller sits inside a PostgreSQL branch, where current_schema() exists.
    QString schema() { return db().scalar(QStringLiteral("select current_schema()")).toString(); }
    QString backupPath() const { return dir_.filePath(QStringLiteral("lab.bak")); }

    TestDatabase tdb_;
    QTemporaryDir dir_;
};

TEST_P(BackupStore, RestoredDatabaseEqualsTheOneBackedUp) {
    const QString original = dataFingerprint(db());
    Backup::write(db(), backupPath());
    ASSERT_TRUE(QFileInfo(backupPath()).isFile());
    // A finished write leaves only the named file, with no ".part" copy beside it.
    EXPECT_FALSE(QFileInfo::exists(backupPath() + QStringLiteral(".part")));
    EXPECT_NO_THROW(Backup::verify(GetParam(), backupPath()));

    // Work goes on after the backup, then the backup is brought back.
    db().exec(QStringLiteral("delete from Lab where InvNo = 2"));
    db().exec(QStringLiteral("update LabTest set Result = 'changed'"));
    db().exec(QStringLiteral("insert into Patient (PID, Name) values (9, 'Later')"));
    const QString changed = dataFingerprint(db());
    // The changes must show in the fingerprint, or the comparison after the restore would prove
    // nothing.
    ASSERT_NE(changed, original);

    // A fixed moment makes the name of the kept copy predictable: 8:30:15 becomes "083015" after
    // the date digits.
    const QDateTime now(QDate(2026, 12, 11), QTime(8, 30, 15));
    Backup::RestoreOptions options;
    options.now = now;
    const Backup::RestoreOutcome outcome = Backup::restore(db(), backupPath(), options);
    EXPECT_EQ(dataFingerprint(db()), original);
    // Another workstation, already connected, sees the restored data too.
    EXPECT_EQ(dataFingerprint(*tdb_.openAnother()), original);

    // The database as it was before the restore is kept.
    if (GetParam() == Dialect::Kind::Sqlite) {
        // On SQLite the old database is kept as a file beside the live one; on PostgreSQL it is
        // kept as a schema with a matching suffix.
        EXPECT_EQ(outcome.keptAs,
                  tdb_.spec().sqlitePath + QStringLiteral(".before-restore-20261211-083015"));
        ConnectionSpec aside;
        aside.sqlitePath = outcome.keptAs;
        // Opened on its own, the kept copy holds exactly the changed data, not the restored data.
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
        // Writes one repeated byte over everything from offset 4096 to the end, so the file keeps
        // its size.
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
        // The message names the file by its own name.
        EXPECT_TRUE(e.message().contains(QStringLiteral("lab.bak is not a sound backup")))
            << e.message().toStdString();
    }

    const QString before = dataFingerprint(db());
    // The failed restore must leave the data unchanged and, on PostgreSQL, create no set-aside
    // schema.
    EXPECT_THROW(Backup::restore(db(), backupPath()), BackupError);
    EXPECT_EQ(dataFingerprint(db()), before);
    if (GetParam() == Dialect::Kind::Postgres) {
        EXPECT_TRUE(asideSchemas(db(), schema()).isEmpty());
    }
}

TEST_P(BackupStore, WhatIsNotOurBackupIsRefused) {
    const QString missing = dir_.filePath(QStringLiteral("missing.bak"));
    // A file that does not exist is refused just as one holding plain text is.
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
    // The subfolder keeps lab.bak non-empty, so the finished copy cannot replace it.
    QDir(backupPath()).mkdir(QStringLiteral("inside"));
    EXPECT_THROW(Backup::write(db(), backupPath()), BackupError);
    // The failed write must also take its .part copy away.
    EXPECT_EQ(strayFiles(), QStringList());
    EXPECT_FALSE(QFileInfo(backupPath()).isFile());
    // Frees the name for the second half of the test.
    QDir(backupPath()).removeRecursively();

    // A copy that does not verify (damaged as it lands) is never named as a backup.
    Backup::WriteOptions damaging;
    // Halves the copy after it is written and before it is checked, so verification must fail.
    damaging.afterCopy = [](const QString& part) {
        QFile file(part);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.resize(file.size() / 2);
    };
    EXPECT_THROW(Backup::write(db(), backupPath(), damaging), BackupError);
    EXPECT_FALSE(QFileInfo::exists(backupPath()));
    EXPECT_EQ(strayFiles(), QStringList());
}

TEST_P(BackupStore, CopiesAreOwnerOnlyFromTheStartAndLeftoversOfThisWorkstationGo) {
    const QDir dir(dir_.path());
    // Creates a small file of that name in the backup folder.
    auto touch = [&](const QString& name) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("half a backup");
    };
    // Two files of this workstation's earlier backup that was killed, one of another's at work.
    touch(QStringLiteral("LabData_Backup_X(10_Dec_2026)9_5.bak.WS1.part"));
    touch(QStringLiteral("LabData_Backup_X(10_Dec_2026)9_5.bak.WS1.part-journal"));
    touch(QStringLiteral("LabData_Backup_X(10_Dec_2026)9_5.bak.WS2.part"));

    Backup::WriteOptions options;
    // The part file takes the workstation label without brackets or spaces: "[ WS1 ]" becomes
    // ".WS1.part", as the check below requires.
    options.workstation = QStringLiteral("[ WS1 ]");
    QFileDevice::Permissions whileWritten;
    options.afterCopy = [&](const QString& part) {
        EXPECT_TRUE(part.endsWith(QStringLiteral(".WS1.part"))) << part.toStdString();
        // Permissions are read while the copy is still a .part file, to show it is owner-only
        // before it takes its name.
        whileWritten = QFileInfo(part).permissions();
    };
    // Qt reports both the owner and the user flags for a file that the running user owns.
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ReadUser | QFileDevice::WriteUser;
    const Backup::WriteOutcome outcome = Backup::write(db(), backupPath(), options);
    // Only the two WS1 leftovers go; the WS2 file of another workstation stays.
    EXPECT_EQ(outcome.leftoversRemoved, 2);
    EXPECT_TRUE(Backup::leftoversNote(outcome).contains(QStringLiteral("2 file(s)")));
    EXPECT_EQ(whileWritten, ownerOnly);
    EXPECT_EQ(QFileInfo(backupPath()).permissions(), ownerOnly);
    QStringList files = dir.entryList(QDir::Files);
    files.sort();
    EXPECT_EQ(files, (QStringList{QStringLiteral("LabData_Backup_X(10_Dec_2026)9_5.bak.WS2.part"),
                                  QStringLiteral("lab.bak")}));
    // A second write finds no leftovers to remove.
    EXPECT_EQ(Backup::write(db(), backupPath(), options).leftoversRemoved, 0);
}

// A file that opens but is not ours: four one-column tables with our names, or our tables
// without a user to log in with. Nothing changes.
TEST_P(BackupStore, AFileThatIsNotOurDatabaseIsRefusedAndNothingChanges) {
    const QString before = dataFingerprint(db());
    // Each refusal must carry exactly kNotOurs and leave the data, the files and, on PostgreSQL,
    // the schemas as they were.
    auto expectRefused = [&](const QString& file) {
        try {
            Backup::restore(db(), file);
            ADD_FAILURE() << "restored " << file.toStdString();
        } catch (const BackupError& e) {
            EXPECT_EQ(e.message(), Backup::kNotOurs);
        }
        EXPECT_EQ(dataFingerprint(db()), before);
        EXPECT_EQ(strayFiles(), QStringList());
        if (GetParam() == Dialect::Kind::Postgres) {
            EXPECT_EQ(asideSchemas(db(), schema()), QStringList());
            EXPECT_EQ(besideSchemas(), QStringList());
        }
    };
    const QString lookAlike = dir_.filePath(QStringLiteral("lookalike.bak"));
    const QString noUser = dir_.filePath(QStringLiteral("nouser.bak"));
    if (GetParam() == Dialect::Kind::Sqlite) {
        for (const QString& file : {lookAlike, noUser}) {
            ConnectionSpec spec;
            spec.sqlitePath = file;
            auto other = Database::open(spec);
            // Four tables with our names, each with one untyped column, and one row in Lab.
            if (file == lookAlike) {
                for (const char* t : {"Info", "Lab", "LabTest", "Patient"})
                    other->exec(QStringLiteral("create table %1 (x)").arg(QLatin1String(t)));
                other->exec(QStringLiteral("insert into Lab values (1)"));
            } else {
                Schema::create(*other);
                buildSmallLab(*other);
                // A complete database whose usr table is then emptied.
                other->exec(QStringLiteral("delete from usr"));
            }
        }
    } else {
        // An archive of this very schema holding something else: made here, then this schema
        // gets its own data back.
        Backup::write(db(), backupPath());
        for (const QString& file : {lookAlike, noUser}) {
            // Drops the schema and makes it again empty before each fake.
            db().exec(QStringLiteral("DROP SCHEMA \"%1\" CASCADE").arg(schema()));
            db().exec(QStringLiteral("CREATE SCHEMA \"%1\"").arg(tdb_.spec().schema));
            if (file == lookAlike) {
                for (const char* t : {"Info", "Lab", "LabTest", "Patient"})
                    db().exec(QStringLiteral("create table %1 (x int)").arg(QLatin1String(t)));
            } else {
                Schema::create(db());
                buildSmallLab(db());
                db().exec(QStringLiteral("delete from usr"));
            }
            Backup::write(db(), file);
        }
        Backup::restore(db(), backupPath());
        // That restore set the fake content aside. Those schemas are dropped so the later checks
        // find none.
        for (const QString& s : asideSchemas(db(), schema()))
            db().exec(QStringLiteral("DROP SCHEMA \"%1\" CASCADE").arg(s));
        // The refusals below compare against this state, so it must hold before they run.
        ASSERT_EQ(dataFingerprint(db()), before);
    }
    expectRefused(lookAlike);
    expectRefused(noUser);
}

// Each step of a restore made to fail: the database is as it was, and the message says so.
TEST_P(BackupStore, AStepThatFailsLeavesTheDatabaseAsItWas) {
    const QString original = dataFingerprint(db());
    Backup::write(db(), backupPath());
    // The change after the backup makes a successful restore tell apart from none.
    db().exec(QStringLiteral("delete from LabTest where Invno = 2"));
    const QString before = dataFingerprint(db());
    ASSERT_NE(before, original);

    using Step = Backup::RestoreStep;
    const struct {
        Step step;
        const char* expected;  // part of the message
    } cases[] = {
        {Step::Verified, "injected"},
        {Step::Loaded, "injected"},
        {Step::Checked, "injected"},
        {Step::SetAside, "injected"},
        // Found wrong once in place: the previous database is put back.
        {Step::Switched, "does not open cleanly (injected); the database is as it was."},
    };
    for (const auto& c : cases) {
        Backup::RestoreOptions options;
        // Throws only at the chosen step, so earlier steps run normally. c is captured by
        // reference, which stays valid for this iteration.
        options.atStep = [&](Step reached) {
            if (reached == c.step) throw BackupError(QStringLiteral("injected"));
        };
        try {
            Backup::restore(db(), backupPath(), options);
            ADD_FAILURE() << "restored at step " << static_cast<int>(c.step);
        } catch (const BackupError& e) {
            EXPECT_TRUE(e.message().contains(QLatin1String(c.expected)))
                << e.message().toStdString();
        }
        // The data is as before on this connection and on a new one, with nothing staged left
        // behind.
        EXPECT_EQ(dataFingerprint(db()), before) << static_cast<int>(c.step);
        EXPECT_EQ(dataFingerprint(*tdb_.openAnother()), before);
        EXPECT_EQ(strayFiles(), QStringList());
        if (GetParam() == Dialect::Kind::Postgres) {
            EXPECT_EQ(besideSchemas(), QStringList());
        }
    }

    // The loading program fails on its own: the file is gone once verified.
    const QString copy = dir_.filePath(QStringLiteral("copy.bak"));
    ASSERT_TRUE(QFile::copy(backupPath(), copy));
    Backup::RestoreOptions vanishing;
    // Deletes the file right after it passes verification, so the loading itself fails.
    vanishing.atStep = [&](Step reached) {
        if (reached == Step::Verified) QFile::remove(copy);
    };
    try {
        Backup::restore(db(), copy, vanishing);
        ADD_FAILURE() << "restored a file that is gone";
    } catch (const BackupError& e) {
        // The loader's own failure, not what the check makes of an empty load.
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("The backup could not be read: ")))
            << e.message().toStdString();
    }
    EXPECT_EQ(dataFingerprint(db()), before);

    // The copy into the database fails after the current content was set aside.
    if (GetParam() == Dialect::Kind::Sqlite) {
        Backup::RestoreOptions lostStaging;
        // Removes the staged copy once the current content is set aside. The step that copies it
        // in then fails and must put the old database back.
        lostStaging.atStep = [&](Step reached) {
            if (reached == Step::SetAside)
                QFile::remove(tdb_.spec().sqlitePath + QStringLiteral(".restoring"));
        };
        try {
            Backup::restore(db(), backupPath(), lostStaging);
            ADD_FAILURE() << "restored without its copy";
        } catch (const BackupError& e) {
            EXPECT_TRUE(e.message().endsWith(QStringLiteral("the database is as it was.")))
                << e.message().toStdString();
        }
        EXPECT_EQ(dataFingerprint(db()), before);
    }

    // Nothing stays in the way of the next restore.
    Backup::restore(db(), backupPath());
    // A restore after all these failures still succeeds and brings back the backed-up data.
    EXPECT_EQ(dataFingerprint(db()), original);
}

// The workstation dies at each step: the data is either as it was or restored, never lost;
// the next restore clears what the dead one left beside the database.
TEST_P(BackupStore, AWorkstationKilledAtAnyStepLosesNothing) {
    const QString original = dataFingerprint(db());
    Backup::write(db(), backupPath());
    db().exec(QStringLiteral("delete from LabTest where Invno = 2"));
    const QString before = dataFingerprint(db());
    const ConnectionSpec& spec = tdb_.spec();
    // One run per stop value, from 0 through the number of the Switched step, each in a new
    // process.
    for (int stop = 0; stop <= static_cast<int>(Backup::RestoreStep::Switched); ++stop) {
        QStringList args;
        if (GetParam() == Dialect::Kind::Sqlite) {
            args << QStringLiteral("sqlite") << spec.sqlitePath;
        } else {
            // Builds a key=value connection string from the test's connection. User and password
            // are added only when set.
            QString keys = QStringLiteral("host=%1 port=%2 dbname=%3")
                               .arg(spec.host)
                               .arg(spec.port)
                               .arg(spec.databaseName);
            if (!spec.user.isEmpty()) keys += QStringLiteral(" user=") + spec.user;
            if (!spec.password.isEmpty()) keys += QStringLiteral(" password=") + spec.password;
            args << QStringLiteral("pg") << keys << spec.schema;
        }
        args << backupPath() << QString::number(stop);
        QProcess victim;
        // The program named by CLINLAB_RESTORE_VICTIM restores and kills itself with SIGKILL when
        // the restore reaches step stop.
        victim.start(QStringLiteral(CLINLAB_RESTORE_VICTIM), args);
        // The ASSERT ends the test if the process runs past 120 seconds.
        ASSERT_TRUE(victim.waitForFinished(120000));
        // A crash exit shows the kill happened. If the process exited instead, its stderr is
        // printed.
        EXPECT_EQ(victim.exitStatus(), QProcess::CrashExit)
            << stop << victim.readAllStandardError().toStdString();

        // Only a death at Switched leaves the restored data; a death at any earlier step must
        // leave the data as it was.
        const bool switched = stop == static_cast<int>(Backup::RestoreStep::Switched);
        auto next = tdb_.openAnother();  // the next start of the program
        EXPECT_EQ(dataFingerprint(*next), switched ? original : before) << stop;
        EXPECT_EQ(Backup::unfinishedRestore(*next), QString());
        // After a completed restore, the test puts back the "before" state and drops the kept
        // schemas, so the final restore below has something to change.
        if (switched) {
            db().exec(QStringLiteral("delete from LabTest where Invno = 2"));
            for (const QString& s : GetParam() == Dialect::Kind::Postgres
                                        ? asideSchemas(db(), schema())
                                        : QStringList())
                db().exec(QStringLiteral("DROP SCHEMA \"%1\" CASCADE").arg(s));
        }
    }
    // This restore must succeed however the killed runs ended.
    Backup::restore(db(), backupPath());
    EXPECT_EQ(dataFingerprint(db()), original);
    EXPECT_EQ(strayFiles(), QStringList());
    if (GetParam() == Dialect::Kind::Postgres) {
        EXPECT_EQ(besideSchemas(), QStringList());
    }
}

// A verified backup whose pages are of another size than the database's.
TEST(BackupSqlite, ABackupOfAnotherPageSizeIsRestored) {
    // Writes a backup, rewrites it with 16384-byte pages, then restores it over a database whose
    // page size differs.
    TestDatabase tdb(Dialect::Kind::Sqlite);
    buildSmallLab(tdb.db());
    const QString original = dataFingerprint(tdb.db());
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("lab.bak"));
    Backup::write(tdb.db(), file);
    {
        ConnectionSpec spec;
        spec.sqlitePath = file;
        auto copy = Database::open(spec);
        copy->query(QStringLiteral("PRAGMA journal_mode = DELETE"));
        copy->exec(QStringLiteral("PRAGMA page_size = 16384"));
        // VACUUM rebuilds the file and applies the new page size.
        copy->exec(QStringLiteral("VACUUM"));
        ASSERT_EQ(copy->scalar(QStringLiteral("PRAGMA page_size")).toInt(), 16384);
    }
    ASSERT_NE(tdb.db().scalar(QStringLiteral("PRAGMA page_size")).toInt(), 16384);
    Backup::verify(Dialect::Kind::Sqlite, file);
    tdb.db().exec(QStringLiteral("delete from LabTest"));
    Backup::restore(tdb.db(), file);
    EXPECT_EQ(dataFingerprint(tdb.db()), original);
    // A second connection sees the restored rows too.
    EXPECT_EQ(dataFingerprint(*tdb.openAnother()), original);
}

// Rows of PRAGMA integrity_check, in a file that opens and reads.
TEST(BackupSqlite, IntegrityProblemsReportedAsRowsFailVerification) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("lab.bak"));
    {
        ConnectionSpec spec;
        spec.sqlitePath = file;
        auto db = Database::open(spec);
        Schema::create(*db);
        buildSmallLab(*db);
        db->query(QStringLiteral("PRAGMA journal_mode = DELETE"));
        db->exec(QStringLiteral("create table t (a, b)"));
        db->exec(QStringLiteral("create index t_a on t (a)"));
        db->exec(QStringLiteral("insert into t values (1, 2), (3, 4)"));
        // The index now claims to be of another column than it holds.
        db->exec(QStringLiteral("PRAGMA writable_schema = ON"));
        // The stored definition now names column b, while the index entries still hold values of
        // a. The block's end closes the file before verification.
        db->exec(
            QStringLiteral("update sqlite_master set sql = 'CREATE INDEX t_a ON t (b)' "
                           "where name = 't_a'"));
    }
    try {
        // The file opens and reads, yet integrity_check returns rows describing the problem, and
        // verify must turn them into a failure.
        Backup::verify(Dialect::Kind::Sqlite, file);
        ADD_FAILURE() << "an index out of step with its table passed";
    } catch (const BackupError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("the integrity check reports: ")))
            << e.message().toStdString();
    }
}

// pg_restore --list reads only the head of an archive; a large one cut short still lists.
TEST(BackupPostgres, ALargeArchiveCutShortFailsThoughItsListReads) {
    // Fewer than two back ends means there is no PostgreSQL server to test against.
    if (testBackends(ownerPgVariable()).size() < 2) GTEST_SKIP() << "no PostgreSQL server";
    TestDatabase tdb(Dialect::Kind::Postgres, true, ownerPgVariable());
    buildSmallLab(tdb.db());
    // 40000 patients with long hash-like text make the archive larger than 1 MB, so cutting it in
    // half leaves its head and list readable.
    tdb.db().exec(QStringLiteral(
        "insert into Patient (PID, Name, Address) select 100 + g, md5(g::text), "
        "md5((g * 7)::text) || md5((g * 13)::text) from generate_series(1, 40000) g"));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("lab.bak"));
    Backup::write(tdb.db(), file);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_GT(f.size(), 1000000);
    f.resize(f.size() / 2);
    f.close();
    QProcess list;
    // pg_restore is found through PATH. Its list must still read, so that only verify can catch
    // the cut.
    list.start(QStringLiteral("pg_restore"), {QStringLiteral("--list"), file});
    ASSERT_TRUE(list.waitForFinished());
    ASSERT_EQ(list.exitCode(), 0) << "the list should still read";
    EXPECT_THROW(Backup::verify(Dialect::Kind::Postgres, file), BackupError);
}

// The tables of another schema are never put in place of this one's.
TEST(BackupPostgres, AnArchiveOfAnotherSchemaIsRefused) {
    if (testBackends(ownerPgVariable()).size() < 2) GTEST_SKIP() << "no PostgreSQL server";
    TestDatabase first(Dialect::Kind::Postgres, true, ownerPgVariable());
    // Two separate test databases: the second one is the restore target.
    TestDatabase second(Dialect::Kind::Postgres, true, ownerPgVariable());
    buildSmallLab(first.db());
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("lab.bak"));
    Backup::write(first.db(), file);
    // The second database gets one user of its own before its fingerprint is taken.
    second.db().exec(QStringLiteral("insert into usr (USRID, Name, PW) values (1, 'B', 'x')"));
    const QString before = dataFingerprint(second.db());
    try {
        Backup::restore(second.db(), file);
        ADD_FAILURE() << "restored another schema's tables";
    } catch (const BackupError& e) {
        EXPECT_TRUE(
            e.message().startsWith(QStringLiteral("This backup holds the tables of schema")))
            << e.message().toStdString();
    }
    EXPECT_EQ(dataFingerprint(second.db()), before);
}

// What an earlier program's restore left when the workstation died between its steps: the data
// in a set-aside schema and an empty database in its place. The login offers it back.
TEST(BackupPostgres, DataSetAsideByAnUnfinishedRestoreIsPutBack) {
    if (testBackends(ownerPgVariable()).size() < 2) GTEST_SKIP() << "no PostgreSQL server";
    TestDatabase tdb(Dialect::Kind::Postgres, true, ownerPgVariable());
    Database& db = tdb.db();
    buildSmallLab(db);
    const QString original = dataFingerprint(db);
    EXPECT_EQ(Backup::unfinishedRestore(db), QString());
    const QString schema = tdb.spec().schema;
    const QString aside = schema + QStringLiteral("_before_restore_20261211_083015");
    // Renames the live schema to the name a restore gives the content it sets aside. An empty
    // schema with fresh tables then takes its place, as a restore killed between steps would
    // leave.
    db.exec(QStringLiteral("ALTER SCHEMA \"%1\" RENAME TO \"%2\"").arg(schema, aside));
    db.exec(QStringLiteral("CREATE SCHEMA \"%1\"").arg(schema));
    Schema::create(db);  // the next connection found an empty schema
    ASSERT_NE(dataFingerprint(db), original);

    // unfinishedRestore finds the set-aside schema by its name.
    ASSERT_EQ(Backup::unfinishedRestore(db), aside);
    // putBackAside brings the content back for this connection and for others, and leaves no
    // set-aside schema.
    Backup::putBackAside(db, aside);
    EXPECT_EQ(dataFingerprint(db), original);
    EXPECT_EQ(dataFingerprint(*tdb.openAnother()), original);
    EXPECT_EQ(asideSchemas(db, schema), QStringList());
    EXPECT_EQ(Backup::unfinishedRestore(db), QString());
}

// A lab's own server keeps its tables in "public", next to the citext extension the restore has
// to move back into the new schema.
// With CLINLAB_TEST_PG_OWNER, the owner's own database as the README sets it up (the program
// makes the extensions); else a database made for the test.
TEST(BackupPostgres, PublicSchemaOfALabsOwnDatabaseRoundTrips) {
    if (testBackends(ownerPgVariable()).size() < 2) GTEST_SKIP() << "no PostgreSQL server";
    // With the owner variable set, the test uses the server's own public schema; otherwise it uses
    // a database named after this process.
    const bool owner = !qEnvironmentVariableIsEmpty("CLINLAB_TEST_PG_OWNER");
    TestDatabase server(Dialect::Kind::Postgres, false, ownerPgVariable());
    ConnectionSpec spec = server.spec();
    // With no schema, the connection works in public.
    spec.schema.clear();
    // Drops public and every set-aside copy of it, then makes public again, empty.
    auto emptyPublic = [&] {
        auto db = Database::open(spec);
        for (const QString& s : asideSchemas(*db, QStringLiteral("public")))
            db->exec(QStringLiteral("DROP SCHEMA \"%1\" CASCADE").arg(s));
        db->exec(QStringLiteral("DROP SCHEMA public CASCADE"));
        db->exec(QStringLiteral("CREATE SCHEMA public"));
    };
    if (owner)
        emptyPublic();
    else
        spec.databaseName =
            QStringLiteral("clinlab_backup_%1").arg(QCoreApplication::applicationPid());
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("lab.bak"));
    {
        auto db = Database::open(spec);
        Schema::create(*db);
        buildSmallLab(*db);
        const QString original = dataFingerprint(*db);
        Backup::write(*db, file);
        // Leaves one invoice, so the kept copy is recognised by its Lab count of 1.
        db->exec(QStringLiteral("delete from Lab where InvNo > 1"));
        Backup::RestoreOptions options;
        // A fixed moment, so the kept schema's name ends in "_060000".
        options.now = QDateTime(QDate(2026, 12, 11), QTime(6, 0));
        const Backup::RestoreOutcome outcome = Backup::restore(*db, file, options);
        EXPECT_EQ(outcome.keptAs, QStringLiteral("public_before_restore_20261211_060000"));
        EXPECT_EQ(dataFingerprint(*db), original);
        // Text still compares without regard to case in the restored tables.
        EXPECT_EQ(db->scalar(QStringLiteral("select count(*) from Patient where Name = 'o''brien'"))
                      .toInt(),
                  1);
        // The short searches' index comes back with the tables and serves them.
        EXPECT_TRUE(Schema::searchIndexCurrent(*db));
        // A two-letter search on the name must find patient 2 through search_grams.
        EXPECT_EQ(db->scalar(QStringLiteral("select PID from Patient where "
                                            "search_grams(Name::text) @> '{ay}'"))
                      .toInt(),
                  2);
        ConnectionSpec aside = spec;
        aside.schema = outcome.keptAs;
        // The set-aside public schema still holds the one invoice left before the restore.
        EXPECT_EQ(Database::open(aside)->scalar(QStringLiteral("select count(*) from Lab")).toInt(),
                  1);
    }
    // Puts the server back: either public is emptied again, or the test's database is dropped,
    // with FORCE closing any connection still open to it.
    if (owner)
        emptyPublic();
    else
        server.db().exec(QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(spec.databaseName));
}

// BackupStore runs once for each back end that testBackends(ownerPgVariable()) returns.
INSTANTIATE_TEST_SUITE_P(Backends, BackupStore,
                         ::testing::ValuesIn(testBackends(ownerPgVariable())), BackendParamName());
