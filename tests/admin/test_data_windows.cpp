/*
 * Drives the data settings window and the data editing window through their named child widgets,
 * once for each test backend. Each fixture opens a session connection, grants rights, sets the
 * maintenance password and builds a small lab data set. Each test then clicks, types and checks
 * recorded messages, settings and table counts. The windows' hooks for choosing folders and files,
 * reading the clock and opening a folder are replaced by lambdas, so no real dialog opens. The
 * message recorder answers each question in advance through answerNext. A last, unparameterised
 * test loops over the backends itself to check the archive label.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

#include "BackupTestSupport.h"
#include "admin/Backup.h"
#include "admin/DataMaintenance.h"
#include "admin/frmData.h"
#include "admin/frmDataSetting.h"
#include "core/Session.h"
#include "db/Settings.h"
#include "tests/fixtures/TestDatabase.h"
#include "ui/Messages.h"

namespace {

// The test parameter is the backend kind, so every TEST_P body runs once for each backend listed
// at the instantiation below.
class DataWindows : public ::testing::TestWithParam<Dialect::Kind> {
  protected:
    // tdb_ is declared before session_, so it is built first. The session then gets its own
    // connection from openAnother, while the test's checks go through db(); the tests rely on both
    // connections seeing the same data.
    DataWindows()
        : tdb_(GetParam()), session_(Paths::under(QDir::tempPath()), QStringLiteral("[ TEST ]")) {
        session_.setDatabase(tdb_.openAnother());
        // enterPassword compares against this value case-sensitively: "Ropek" is refused later
        // while "ropek" is accepted.
        session_.maintenancePassword = QStringLiteral("ropek");
        session_.serverVersionTag = db().versionTag();
        // Full rights are granted before the data is built; single tests narrow them again
        // afterwards.
        grant(true);
        buildSmallLab(db());
    }
    // The destructor body runs before any member is destroyed, so the schema cleanup and the
    // release of the session's connection both happen while tdb_ is still alive.
    ~DataWindows() override {
        // On Postgres, every schema that asideSchemas reports for the current schema is dropped
        // with CASCADE, so the objects inside it go with it.
        if (GetParam() == Dialect::Kind::Postgres)
            for (const QString& s : asideSchemas(db(), schemaName()))
                db().exec(QStringLiteral("DROP SCHEMA \"%1\" CASCADE").arg(s));
        // Destroys the connection the session holds, so it does not outlive the test database.
        session_.takeDatabase().reset();
    }

    Database& db() { return tdb_.db(); }
    QString schemaName() {
        return db().scalar(QStringLiteral("select current_schema()")).toString();
    }
    // Loops over SectReception through SectGeneral inclusive. The first and last flags are always
    // set and the three middle flags follow the argument, so grant(false) clears only the middle
    // three.
    void grant(bool all) {
        for (int s = SectReception; s <= SectGeneral; ++s)
            session_.rights[s] = {true, all, all, all, true};
    }
    // The table name is pasted into the SQL text, so it must be a plain identifier; only literals
    // from these tests are passed.
    long long count(const QString& table) {
        return db().scalar(QStringLiteral("select count(*) from %1").arg(table)).toLongLong();
    }
    // Reads back the backup folder that the settings window stores in the Contacts row's Valu2
    // field.
    QString backupFolderSetting() {
        return Settings(db()).text(Settings::Contacts, Settings::Field::Valu2);
    }

    // The non-fatal EXPECT names the missing object in the failure, then the test carries on with
    // whatever findChild returned.
    template <class T>
    static T* child(QWidget& w, const char* name) {
        T* c = w.findChild<T*>(QLatin1String(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    // A real mouse click through QTest, so a disabled button ignores it, just as it would for a
    // user; the rights tests depend on that.
    static void click(QWidget& w, const char* button) {
        QTest::mouseClick(child<QAbstractButton>(w, button), Qt::LeftButton);
    }
    // Clears the box first so the previous statement does not stay in front of the new text; empty
    // text leaves the box empty.
    static void typeStatement(QWidget& w, const QString& text) {
        auto* box = child<QPlainTextEdit>(w, "Text2");
        box->clear();
        QTest::keyClicks(box, text);
    }
    // Child frames report isVisible() as false until their window is shown, so the frame checks
    // need this. Waiting for exposure makes sure the window is really on screen.
    static void show(QWidget& w) {
        w.resize(1000, 700);
        w.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
    }
    /// Types the password into Text3 and presses Enter.
    static void enterPassword(frmData& w, const QString& password) {
        // Clearing first keeps an earlier wrong attempt from being prefixed to the new password.
        auto* box = child<QLineEdit>(w, "Text3");
        box->clear();
        QTest::keyClicks(box, password);
        QTest::keyClick(box, Qt::Key_Return);
    }

    TestDatabase tdb_;
    Session session_;
    // Records every message box the windows raise and hands out the answers queued with
    // answerNext.
    Messages::Recorder messages_;
    // Temporary folder used as the backup destination; it is removed when the fixture is
    // destroyed.
    QTemporaryDir dir_;
};

// Fixed time returned by the backup window's now hook, so the backup file name can be predicted.
const QDateTime kNineOhFive(QDate(2026, 12, 10), QTime(9, 5));

}  // namespace

TEST_P(DataWindows, LocationShownChangedAndKeptWhenTheDialogIsCancelled) {
    Settings(db()).set(Settings::Contacts, Settings::Field::Valu2, dir_.path() + QLatin1Char('/'));
    frmDataSetting w(session_);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Data Settings and Backup"));
    EXPECT_EQ(child<QLabel>(w, "Label2")->text(), dir_.path() + QLatin1Char('/'));

    QString dialogStart;
    // A chooser that returns an empty string acts as a cancelled dialog; the asserts that follow
    // show the stored folder and the label stay unchanged.
    w.chooseFolder = [&](const QString& start) {
        dialogStart = start;
        return QString();
    };
    click(w, "Command8");
    EXPECT_EQ(dialogStart, dir_.path() + QLatin1Char('/'));
    EXPECT_EQ(backupFolderSetting(), dir_.path() + QLatin1Char('/'));
    EXPECT_EQ(child<QLabel>(w, "Label2")->text(), dir_.path() + QLatin1Char('/'));

    // The chosen folder has an apostrophe in its name and no trailing slash; the window stores it
    // with a slash appended.
    const QString chosen = dir_.filePath(QStringLiteral("it's here"));
    w.chooseFolder = [&](const QString&) { return chosen; };
    click(w, "Command8");
    EXPECT_EQ(backupFolderSetting(), chosen + QLatin1Char('/'));
    EXPECT_EQ(child<QLabel>(w, "Label2")->text(), chosen + QLatin1Char('/'));
    EXPECT_TRUE(messages_.records().isEmpty());

    // Without the settings row there is nothing to store into; the window says so.
    db().exec(QStringLiteral("delete from Info where NBR = 4"));
    // The row is gone, so the same successful chooser now ends in a "Change Location" message
    // instead of an update.
    click(w, "Command8");
    EXPECT_EQ(messages_.last().title, QStringLiteral("Change Location"));
    EXPECT_EQ(child<QLabel>(w, "Label2")->text(), chosen + QLatin1Char('/'));
}

TEST_P(DataWindows, BackupAndLocationNeedTheViewRightOfAdministration) {
    Settings(db()).set(Settings::Contacts, Settings::Field::Valu2, dir_.path() + QLatin1Char('/'));
    // Only the View flag of Administration is cleared; the other rights stay granted.
    session_.rights[SectAdministration].View = false;
    {
        frmDataSetting w(session_);
        EXPECT_FALSE(child<QAbstractButton>(w, "CmdBackup")->isEnabled());
        EXPECT_FALSE(child<QAbstractButton>(w, "Command8")->isEnabled());
        // The click on the disabled button must produce neither the backup question nor a file.
        click(w, "CmdBackup");
        EXPECT_TRUE(messages_.records().isEmpty());
        EXPECT_TRUE(QDir(dir_.path()).entryList(QDir::Files).isEmpty());
    }
    session_.rights[SectAdministration].View = true;
    frmDataSetting w(session_);
    EXPECT_TRUE(child<QAbstractButton>(w, "CmdBackup")->isEnabled());
    EXPECT_TRUE(child<QAbstractButton>(w, "Command8")->isEnabled());
}

TEST_P(DataWindows, AReadErrorAtOpeningIsShownTitledError) {
    // Renaming Info makes the settings read fail while the window is being constructed.
    db().exec(QStringLiteral("ALTER TABLE Info RENAME TO InfoGone"));
    {
        frmDataSetting w(session_);
        ASSERT_EQ(messages_.records().size(), 1);
        EXPECT_EQ(messages_.last().title, QStringLiteral("Error"));
        EXPECT_EQ(messages_.last().icon, Messages::Icon::Critical);
        EXPECT_FALSE(messages_.last().text.trimmed().isEmpty());
        // After the failed read, the label holds a single space rather than a path.
        EXPECT_EQ(child<QLabel>(w, "Label2")->text(), QStringLiteral(" "));
    }
    // Restores the table after the window in the block is gone.
    db().exec(QStringLiteral("ALTER TABLE InfoGone RENAME TO Info"));
}

TEST_P(DataWindows, BackupAnsweredNoStillShrinksAndWritesNothing) {
    Settings(db()).set(Settings::Contacts, Settings::Field::Valu2, dir_.path() + QLatin1Char('/'));
    frmDataSetting w(session_);
    const QString dbFile = tdb_.spec().sqlitePath;
    // The main file size is only meaningful on SQLite; on Postgres the check below uses vacuum
    // statistics instead.
    const qint64 mainFileBefore =
        GetParam() == Dialect::Kind::Sqlite ? QFileInfo(dbFile).size() : 0;
    // Answers No to the backup question. The database is still compacted first, but no backup file
    // may appear.
    messages_.answerNext(false);
    click(w, "CmdBackup");
    ASSERT_EQ(messages_.records().size(), 1);
    EXPECT_EQ(messages_.last().text, QStringLiteral("Do you want to backup database?"));
    EXPECT_EQ(messages_.last().title, QStringLiteral("Backup"));
    EXPECT_EQ(messages_.last().icon, Messages::Icon::Question);
    EXPECT_TRUE(QDir(dir_.path()).entryList(QDir::Files).isEmpty());
    if (GetParam() == Dialect::Kind::Sqlite) {
        // The checkpoint moved the lab's rows from the write-ahead log into the file.
        EXPECT_GT(QFileInfo(dbFile).size(), mainFileBefore);
    } else {
        // Exactly one row proves the lab table in the current schema was vacuumed even though the
        // backup was declined.
        EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from pg_stat_user_tables where "
                                             "schemaname = current_schema() and relname = 'lab' "
                                             "and last_vacuum is not null"))
                      .toInt(),
                  1);
    }
}

TEST_P(DataWindows, BackupWritesTheVerifiedFileAndOpensTheFolder) {
    Settings(db()).set(Settings::Contacts, Settings::Field::Valu2, dir_.path() + QLatin1Char('/'));
    frmDataSetting w(session_);
    w.now = [] { return kNineOhFive; };
    QStringList opened;
    // Collects each folder the window would open, instead of opening a real file manager.
    w.openFolder = [&](const QString& folder) { opened << folder; };
    messages_.answerNext(true);
    click(w, "CmdBackup");

    // The name joins the session's version tag, the fixed day in parentheses and the time as
    // hour_minute with no zero padding, so 9:05 gives 9_5.
    const QString name =
        QStringLiteral("LabData_Backup_%1(10_Dec_2026)9_5.bak").arg(session_.serverVersionTag);
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList{name});
    // Backup::verify is expected to throw when the file does not check out, so passing here means
    // the written file verified.
    EXPECT_NO_THROW(Backup::verify(GetParam(), dir_.filePath(name)));
    EXPECT_EQ(messages_.last().title, QStringLiteral("Backup"));
    EXPECT_EQ(messages_.last().icon, Messages::Icon::Information);
    EXPECT_TRUE(messages_.last().text.startsWith(
        QStringLiteral("Data Backup completed successfully.\nThe backup was verified: ")));
    // The folder is opened exactly as stored in the settings, trailing slash included.
    EXPECT_EQ(opened, QStringList{dir_.path() + QLatin1Char('/')});

    // Unticked, the folder stays closed; a missing folder is refused before the question.
    child<QCheckBox>(w, "Check1")->setChecked(false);
    messages_.answerNext(true);
    click(w, "CmdBackup");
    // Still one entry: the second backup ran with the box unticked and opened nothing.
    EXPECT_EQ(opened.size(), 1);
    Settings(db()).set(Settings::Contacts, Settings::Field::Valu2,
                       dir_.filePath(QStringLiteral("gone/")));
    // Cleared so that the single record asserted next can only be the refusal, proving no question
    // was asked first.
    messages_.clear();
    click(w, "CmdBackup");
    ASSERT_EQ(messages_.records().size(), 1);
    EXPECT_EQ(messages_.last().text, QStringLiteral("Distination Folder does not exist."));
    EXPECT_EQ(messages_.last().title, QStringLiteral("Distination"));
}

TEST_P(DataWindows, QueryTabNeedsTheDataRightsAndReportsRowsOrRollsBack) {
    // Clearing the three middle flags of every section must disable the query button.
    grant(false);
    {
        frmDataSetting w(session_);
        EXPECT_FALSE(child<QAbstractButton>(w, "Command4")->isEnabled());
    }
    grant(true);
    frmDataSetting w(session_);
    ASSERT_TRUE(child<QAbstractButton>(w, "Command4")->isEnabled());

    // A statement of only spaces is ignored without any message.
    typeStatement(w, QStringLiteral("   "));
    click(w, "Command4");
    EXPECT_TRUE(messages_.records().isEmpty());

    // Two statements, with a semicolon inside a quoted string that must not split them: 1 patient
    // plus 2 doctors gives the 3 rows reported.
    typeStatement(w, QStringLiteral("update Patient set Name='A;B' where PID=1; update Doctor set "
                                    "DName='X' where DID in (1, 2)"));
    click(w, "Command4");
    EXPECT_EQ(messages_.last().text, QStringLiteral("Updated\n3 row(s) changed."));
    EXPECT_EQ(messages_.last().title, QStringLiteral("QRTA"));
    EXPECT_EQ(db().scalar(QStringLiteral("select Name from Patient where PID=1")).toString(),
              QStringLiteral("A;B"));

    // The second statement fails: the first is rolled back with it.
    typeStatement(w, QStringLiteral("update Patient set Name='Z'; update NoSuchTable set x=1"));
    click(w, "Command4");
    // The failure message carries no icon.
    EXPECT_EQ(messages_.last().icon, Messages::Icon::None);
    EXPECT_TRUE(messages_.last().text.endsWith(QStringLiteral("Nothing was changed.")));
    // The backend's error text names the missing table; the case-insensitive match allows for
    // backends that differ in case.
    EXPECT_TRUE(messages_.last().text.contains(QStringLiteral("nosuchtable"), Qt::CaseInsensitive));
    // No row holds 'Z', so the first update, which touched every patient, was rolled back.
    EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from Patient where Name='Z'")).toInt(),
              0);
}

TEST_P(DataWindows, MaintenancePasswordOpensTheDeleteFrame) {
    frmData w(session_);
    show(w);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Data Editing"));
    // Only the password frame is visible at first; the delete and query frames stay hidden until
    // the password is accepted.
    w.showAdminPasswordFrame();
    EXPECT_TRUE(child<QGroupBox>(w, "Frame3")->isVisible());
    EXPECT_FALSE(child<QGroupBox>(w, "Frame1")->isVisible());
    EXPECT_FALSE(child<QGroupBox>(w, "Frame2")->isVisible());

    enterPassword(w, QStringLiteral("Ropek"));
    EXPECT_EQ(messages_.last().text, QStringLiteral("Password Invalid. Can not login"));
    EXPECT_EQ(messages_.last().title, QStringLiteral("Login"));
    EXPECT_FALSE(child<QGroupBox>(w, "Frame1")->isVisible());

    enterPassword(w, QStringLiteral("ropek"));
    // The right password reveals the delete frame together with Frame4.
    EXPECT_TRUE(child<QGroupBox>(w, "Frame1")->isVisible());
    EXPECT_TRUE(child<QGroupBox>(w, "Frame4")->isVisible());

    // "Edit Data" shows the query frame alone, without asking.
    w.showQueryFrame();
    EXPECT_TRUE(child<QGroupBox>(w, "Frame2")->isVisible());
    EXPECT_FALSE(child<QGroupBox>(w, "Frame1")->isVisible());
    EXPECT_FALSE(child<QGroupBox>(w, "Frame3")->isVisible());
    // The query box is prefilled with this sample statement when the query frame opens.
    EXPECT_EQ(child<QPlainTextEdit>(w, "Text2")->toPlainText(),
              QStringLiteral("Update table set field=0 where field=6"));
}

TEST_P(DataWindows, DataButtonsNeedSaveEditAndDeleteOfAdministration) {
    // Each set clears just one of the three middle flags, and any one missing must disable all
    // three buttons.
    for (const SectionRight& r :
         {SectionRight{true, true, true, false, true}, SectionRight{true, true, false, true, true},
          SectionRight{true, false, true, true, true}}) {
        session_.rights[SectAdministration] = r;
        frmData w(session_);
        for (const char* button : {"Command1", "Command3", "CmdRestore"})
            EXPECT_FALSE(child<QAbstractButton>(w, button)->isEnabled()) << button;
    }
    // The first and last flags are off here and the buttons are still enabled, so only the three
    // middle flags decide.
    session_.rights[SectAdministration] = {false, true, true, true, false};
    frmData w(session_);
    for (const char* button : {"Command1", "Command3", "CmdRestore"})
        EXPECT_TRUE(child<QAbstractButton>(w, button)->isEnabled()) << button;
}

TEST_P(DataWindows, CommitChangesDeletesOnlyWhatIsTicked) {
    frmData w(session_);
    show(w);
    w.showAdminPasswordFrame();
    enterPassword(w, QStringLiteral("ropek"));

    // Nothing is ticked yet, so the window asks for a selection instead of deleting.
    click(w, "Command1");
    EXPECT_EQ(messages_.last().text, QStringLiteral("Seelct records to delete."));
    EXPECT_EQ(messages_.last().title, QStringLiteral("Select Record"));

    child<QCheckBox>(w, "Check4")->setChecked(true);
    // Answering No to the delete question must leave all 4 lab rows.
    messages_.answerNext(false);
    click(w, "Command1");
    EXPECT_EQ(messages_.last().text, QStringLiteral("Do you want to delete the selected record?"));
    EXPECT_EQ(count(QStringLiteral("Lab")), 4);

    messages_.clear();
    messages_.answerNext(true);
    click(w, "Command1");
    // After clearing, the only record is the question itself; a successful delete adds no message.
    EXPECT_EQ(messages_.records().size(), 1) << "no message after the question";
    for (const char* gone : {"Lab", "LabTest", "LabTestRate", "TestSpecimen"})
        EXPECT_EQ(count(QString::fromLatin1(gone)), 0) << gone;
    // Patients, doctors and test definitions keep their counts, so ticking Check4 reaches only the
    // lab tables.
    EXPECT_EQ(count(QStringLiteral("Patient")), 3);
    EXPECT_EQ(count(QStringLiteral("Doctor")), 2);
    EXPECT_EQ(count(QStringLiteral("TMain")), 2);
    EXPECT_EQ(count(QStringLiteral("TDes")), 3);
}

TEST_P(DataWindows, RecordsThatInvoicesStillNeedRefuseTheWholeSet) {
    // Calls the maintenance store directly, with no window, to check its refusal rules.
    DataMaintenance store(db());
    DataMaintenance::Choice choice;
    choice.patients = choice.doctors = choice.tests = true;
    const QString before = dataFingerprint(db());
    DataMaintenance::DeleteOutcome outcome = store.deleteRecords(choice);
    EXPECT_FALSE(outcome.deleted);
    // Each ticked kind of record is counted against the 4 invoices of the small lab, and the
    // refusal lists all three.
    EXPECT_EQ(outcome.refusal,
              QStringLiteral("Nothing was deleted: 4 invoice(s) refer to the patients, 4 "
                             "invoice(s) refer to the doctors, 4 invoice(s) refer to the tests. "
                             "Tick \"Delete Result and Reports\" as well to delete those invoices "
                             "with them."));
    // An unchanged fingerprint shows that nothing was partly deleted before the refusal.
    EXPECT_EQ(dataFingerprint(db()), before);

    // With the invoices, everything goes; a test takes its headings and parameters along.
    choice.resultsAndReports = true;
    outcome = store.deleteRecords(choice);
    EXPECT_TRUE(outcome.deleted) << outcome.refusal.toStdString();
    for (const char* gone : {"Patient", "Doctor", "TMain", "THeading", "TDes", "Lab", "LabTest",
                             "LabTestRate", "TestSpecimen"})
        EXPECT_EQ(count(QString::fromLatin1(gone)), 0) << gone;
}

TEST_P(DataWindows, ADeleteTheDatabaseRefusesRollsBackTheOthers) {
    // A key of the lab's own that refuses deleting a doctor in use.
    db().exec(
        QStringLiteral("create table DocNote (DID integer references Doctor (DID) on delete "
                       "restrict, Note varchar(20))"));
    // Doctor 2 is now referenced, so deleting that doctor fails inside the backend.
    db().exec(QStringLiteral("insert into DocNote values (2, 'keep')"));
    DataMaintenance::Choice choice;
    choice.patients = choice.doctors = choice.resultsAndReports = true;
    const DataMaintenance::DeleteOutcome outcome = DataMaintenance(db()).deleteRecords(choice);
    EXPECT_FALSE(outcome.deleted);
    EXPECT_TRUE(outcome.refusal.startsWith(QStringLiteral("Nothing was deleted: ")));
    EXPECT_TRUE(outcome.refusal.contains(QStringLiteral("constraint"), Qt::CaseInsensitive))
        << outcome.refusal.toStdString();
    // Patients and lab rows are still there, so the deletes that came before the failing one were
    // rolled back as well.
    EXPECT_EQ(count(QStringLiteral("Patient")), 3);
    EXPECT_EQ(count(QStringLiteral("Lab")), 4);
}

TEST_P(DataWindows, QueryFrameReportsRowsChanged) {
    frmData w(session_);
    show(w);
    w.showQueryFrame();
    // Empty text produces no message at all.
    typeStatement(w, QString());
    click(w, "Command3");
    EXPECT_TRUE(messages_.records().isEmpty());

    // Two lab rows of the small data set have InvNo below 3.
    typeStatement(w, QStringLiteral("update Lab set Note='x' where InvNo < 3"));
    click(w, "Command3");
    EXPECT_EQ(messages_.last().text, QStringLiteral("Updated\n2 row(s) changed."));

    // The second statement fails, so the first, which sets Note on every lab row, must be undone;
    // the count below checks that.
    typeStatement(w, QStringLiteral("update Lab set Note='y'; update Lab set InvNo=1"));
    click(w, "Command3");
    EXPECT_TRUE(messages_.last().text.endsWith(QStringLiteral("Nothing was changed.")));
    EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from Lab where Note='y'")).toInt(), 0);
}

TEST_P(DataWindows, RestoreBehindThePasswordBringsTheBackupBack) {
    const QString original = dataFingerprint(db());
    const QString file = dir_.filePath(QStringLiteral("saved.bak"));
    // The backup is taken before LabTest is emptied, so a restore has rows to bring back.
    Backup::write(db(), file);
    db().exec(QStringLiteral("delete from LabTest"));

    frmData w(session_);
    show(w);
    w.showAdminPasswordFrame();
    // The restore button stays hidden until the password is accepted.
    EXPECT_FALSE(child<QAbstractButton>(w, "CmdRestore")->isVisible());
    enterPassword(w, QStringLiteral("ropek"));
    // An empty file choice is a cancel and raises no message.
    w.chooseBackupFile = [] { return QString(); };
    click(w, "CmdRestore");
    EXPECT_TRUE(messages_.records().isEmpty()) << "cancelled";

    w.chooseBackupFile = [&] { return file; };
    messages_.answerNext(true);
    click(w, "CmdRestore");
    EXPECT_EQ(messages_.last().title, QStringLiteral("Restore Database"));
    EXPECT_EQ(messages_.last().icon, Messages::Icon::Information)
        << messages_.last().text.toStdString();
    // Matching the fingerprint taken before the backup shows the deleted rows are back.
    EXPECT_EQ(dataFingerprint(db()), original);
}

// Runs every TEST_P above once per backend from testBackends, with names from BackendParamName.
INSTANTIATE_TEST_SUITE_P(Backends, DataWindows, ::testing::ValuesIn(testBackends()),
                         BackendParamName());

// Loops over the backends itself instead of using the fixture, since it needs neither the lab data
// nor rights.
TEST(DataWindowsArchive, ArchiveStateShowsBelowTheBackupControlsOnPostgresOnly) {
    for (Dialect::Kind kind : testBackends()) {
        TestDatabase tdb(kind);
        Session session(Paths::under(QDir::tempPath()), QStringLiteral("[ TEST ]"));
        session.setDatabase(tdb.openAnother());
        frmDataSetting w(session);
        auto* label = w.findChild<QLabel*>(QStringLiteral("LabelArchive"));
        if (kind == Dialect::Kind::Sqlite) {
            EXPECT_EQ(label, nullptr);
        } else {
            // Postgres must show the label; SQLite must not create it at all.
            ASSERT_NE(label, nullptr);
            // The test server does not archive; one plain line says what that risks.
            EXPECT_TRUE(label->text().startsWith(QStringLiteral("Continuous archiving is off")))
                << label->text().toStdString();
            auto* frame = w.findChild<QWidget*>(QStringLiteral("Frame7"));
            // A larger layout index means the label comes after Frame7 in the same parent layout,
            // that is, below the backup controls.
            EXPECT_GT(label->parentWidget()->layout()->indexOf(label),
                      label->parentWidget()->layout()->indexOf(frame));
        }
        // Releases the session's connection before tdb goes out of scope at the end of the
        // iteration.
        session.takeDatabase().reset();
    }
}
