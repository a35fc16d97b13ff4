/*
 * Tests the data menu entries and the command-line restore and backup against the fixture's
 * database. Each test starts from the fixture's main window, registry, session and message
 * recorder. The menu tests trigger actions by caption and read back which frames of the data
 * window are shown. The command tests call runRestoreCommand and runBackupCommand with
 * string-backed streams and a fixed clock, so their printed text and the file names they write can
 * be matched exactly.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QGroupBox>
#include <QTextStream>

#include "AppFixture.h"
#include "admin/Backup.h"
#include "admin/DataWindows.h"
#include "app/RestoreCommand.h"

namespace {

class DataMenu : public AppFixture {
  protected:
    // Because ASSERT_NE sits in a void helper, a missing caption ends only this helper; the
    // calling test goes on and reports the failure.
    void trigger(const QString& caption) {
        QAction* a = md_->menuAction(caption);
        ASSERT_NE(a, nullptr) << caption.toStdString();
        a->trigger();
    }
    // Uses EXPECT rather than ASSERT because it must return a value; a missing frame records a
    // failure and counts as not visible.
    bool frameVisible(QWidget* w, const char* frame) {
        auto* f = w->findChild<QGroupBox*>(QLatin1String(frame));
        EXPECT_NE(f, nullptr) << frame;
        return f && f->isVisible();
    }
    // Reads the row count directly, so restore results are checked in the database itself and not
    // through any window.
    long long patients() {
        return db().scalar(QStringLiteral("select count(*) from Patient")).toLongLong();
    }
};

}  // namespace

// Both data entries reuse one frmData window and show exactly one of its three frames each; the
// backup entry opens a separate window, which becomes the active subwindow, and no message box
// appears.
TEST_F(DataMenu, EntriesOpenTheDataWindowsInTheirFrames) {
    registerDataWindows(registry_, session_);
    ASSERT_NE(loginWith(allRights()), nullptr);

    trigger(QStringLiteral("Edit Data"));
    QWidget* data = registry_.find(QStringLiteral("frmData"));
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(frameVisible(data, "Frame2"));
    EXPECT_FALSE(frameVisible(data, "Frame1"));
    EXPECT_FALSE(frameVisible(data, "Frame3"));

    trigger(QStringLiteral("Emptify Database"));
    // The same pointer as before proves that the second entry reshows the existing window instead
    // of building a new one.
    EXPECT_EQ(registry_.find(QStringLiteral("frmData")), data);
    EXPECT_TRUE(frameVisible(data, "Frame3"));
    EXPECT_FALSE(frameVisible(data, "Frame2"));
    EXPECT_FALSE(frameVisible(data, "Frame1"));

    trigger(QStringLiteral("Backup Database"));
    QWidget* backup = registry_.find(QStringLiteral("frmDataSetting"));
    ASSERT_NE(backup, nullptr);
    EXPECT_EQ(md_->area()->activeSubWindow()->widget(), backup);
    EXPECT_TRUE(rec_.records().isEmpty());
}

// The backup holds one patient and a second is added afterwards, so a count of one after the
// restore shows the file's contents replaced the live rows.
TEST_F(DataMenu, RestoreFromTheCommandLineUsesTheWorkstationsDatabase) {
    addUser(1, QStringLiteral("Admin"), QStringLiteral("pw"));
    db().exec(QStringLiteral("insert into Patient (PID, Name) values (1, 'Kept')"));
    const QString file = dir_.filePath(QStringLiteral("saved.bak"));
    Backup::write(db(), file);
    db().exec(QStringLiteral("insert into Patient (PID, Name) values (2, 'Later')"));

    QString outText, errText;
    QTextStream out(&outText), err(&errText);
    // A fixed clock makes the name of the safety copy taken before the restore predictable.
    const QDateTime now(QDate(2026, 12, 11), QTime(7, 0));
    EXPECT_EQ(runRestoreCommand(session_, file, out, err, now), 0) << errText.toStdString();
    EXPECT_EQ(patients(), 1);
    // The safety copy's name ends with the clock's date and time, written as year, month, day,
    // then hours, minutes and seconds.
    EXPECT_TRUE(outText.contains(QStringLiteral("VUro.db.before-restore-20261211-070000")))
        << outText.toStdString();

    // Not a backup: nothing changes, and the reason is printed.
    const QString bogus = dir_.filePath(QStringLiteral("bogus.bak"));
    QFile f(bogus);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("no database here");
    f.close();
    // One row after the good restore plus this insert gives two; still two after the failed
    // restore shows nothing was touched.
    db().exec(QStringLiteral("insert into Patient (PID, Name) values (3, 'After')"));
    EXPECT_EQ(runRestoreCommand(session_, bogus, out, err, now), 1);
    EXPECT_TRUE(errText.startsWith(QStringLiteral("Nothing was restored: ")))
        << errText.toStdString();
    EXPECT_EQ(patients(), 2);
}

TEST_F(DataMenu, BackupFromTheCommandLineWritesTheWindowsVerifiedFile) {
    addUser(1, QStringLiteral("Admin"), QStringLiteral("pw"));
    db().exec(QStringLiteral("insert into Patient (PID, Name) values (1, 'Kept')"));
    const QDateTime now(QDate(2026, 12, 10), QTime(9, 5));
    // Built from the same version tag and clock that runBackupCommand receives, so it is the exact
    // file name the command should write.
    const QString name = Backup::fileName(db().versionTag(), now);
    QString outText, errText;
    QTextStream out(&outText), err(&errText);

    // No folder given and none chosen in the window: refused in the window's words.
    EXPECT_EQ(runBackupCommand(session_, QString(), out, err, now), 1);
    EXPECT_TRUE(errText.contains(QStringLiteral("Distination Folder does not exist.")))
        << errText.toStdString();

    // The folder given, then the one the window keeps.
    const QString given = dir_.filePath(QStringLiteral("given"));
    ASSERT_TRUE(QDir().mkpath(given));
    EXPECT_EQ(runBackupCommand(session_, given, out, err, now), 0) << errText.toStdString();
    // Reopens the written file as SQLite and checks it; any problem would throw.
    EXPECT_NO_THROW(Backup::verify(Dialect::Kind::Sqlite, QDir(given).filePath(name)));
    EXPECT_TRUE(outText.contains(QStringLiteral("Backup written and verified: ")));

    const QString kept = dir_.filePath(QStringLiteral("kept"));
    ASSERT_TRUE(QDir().mkpath(kept));
    // Puts the kept folder, with a trailing slash, into the Info row that the following run with
    // an empty folder reads from.
    db().exec(QStringLiteral("update Info set Valu2 = ? where NBR = 4"), {kept + QLatin1Char('/')});
    EXPECT_EQ(runBackupCommand(session_, QString(), out, err, now), 0) << errText.toStdString();
    // Exactly one file, with the expected name, shows the backup went only to the kept folder.
    EXPECT_EQ(QDir(kept).entryList(QDir::Files), QStringList{name});
}
