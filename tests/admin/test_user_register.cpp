/*
 * Tests the user register, password hashing and the administrator credentials. UserRegister saves
 * users to usr, trims names and checks them against other users without regard to case, and hashes
 * passwords through Passwords. Each saved user gets one UsrRight row per section, and UserRights
 * reads those rows back into SectionRights. AdminCredentials::load uses the single AdminLogin row
 * if it exists and otherwise falls back to a per-workstation file. loadFile creates that file with
 * defaults, stores the password hashed and narrows its permissions to the owner. The two database
 * fixtures run on each backend from testBackends().
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "admin/AdminCredentials.h"
#include "admin/Passwords.h"
#include "admin/UserRegister.h"
#include "core/UserRights.h"
#include "db/Database.h"
#include "tests/fixtures/TestDatabase.h"

namespace {

// Runs a one-value query with bound values and reads the result as an int.
int count(Database& db, const QString& sql, const QVariantList& values = {}) {
    return db.scalar(sql, values).toInt();
}

// Read and write for the owner, nothing for group and others.
bool ownerOnly(QFile::Permissions p) {
    // Any group or other bit fails the check, and owner read and write are both required; owner
    // execute is not looked at.
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    return (p & others) == 0 && p.testFlags(QFile::ReadOwner | QFile::WriteOwner);
}

// Reads the stored PW column, which the tests expect to be a hash rather than the typed password.
QString storedPassword(Database& db, int id) {
    return db.scalar(QStringLiteral("select PW from usr where USRID=?"), {id}).toString();
}

}  // namespace

class UserRegisterTest : public ::testing::TestWithParam<Dialect::Kind> {
  protected:
    // Declaration order matters here: db binds to tdb's database, and users is built on db.
    TestDatabase tdb{GetParam()};
    Database& db = tdb.db();
    UserRegister users{db};
};

TEST_P(UserRegisterTest, NewUserGetsDefaultsAHashAndNineEmptyRightsRows) {
    // Id 0 makes a new user. The name has surrounding blanks and an apostrophe, the fourth field
    // is blank, and the password contains an apostrophe.
    const auto saved = users.save(
        {0, QStringLiteral("  O'Hara "), {}, QStringLiteral("  "), QStringLiteral("pa'ss")});
    ASSERT_EQ(saved.status, UserRegister::SaveStatus::Saved);
    // The first user gets id 1, so nextNumber moves on to 2.
    EXPECT_EQ(saved.id, 1);
    EXPECT_EQ(users.nextNumber(), 2);
    // Column 1 is the trimmed name. Columns 2 and 3 read back as the values the save fills in for
    // the empty fields.
    QSqlQuery rows = db.query(UserRegister::listSql());
    ASSERT_TRUE(rows.next());
    EXPECT_EQ(rows.value(1).toString(), QStringLiteral("O'Hara"));
    EXPECT_EQ(rows.value(2).toString(), QStringLiteral("ABC"));
    EXPECT_EQ(rows.value(3).toString(), QStringLiteral("00"));
    EXPECT_FALSE(rows.next());
    // finish releases the open query before further statements run on the same connection.
    rows.finish();
    const QString pw = storedPassword(db, saved.id);
    EXPECT_TRUE(Passwords::isHash(pw));
    EXPECT_TRUE(Passwords::matches(pw, QStringLiteral("pa'ss")));
    // A new user gets nine rights rows, all zero, one for each distinct section.
    EXPECT_EQ(count(db,
                    QStringLiteral("select count(*) from UsrRight where UsrID=? and "
                                   "Viw=0 and Sav=0 and Edt=0 and Dlt=0 and Rpt=0"),
                    {saved.id}),
              9);
    EXPECT_EQ(count(db, QStringLiteral("select count(distinct Sect) from UsrRight")), 9);

    // His rights load as nothing granted: every gate refuses him.
    SectionRights rights;
    // View is preset on SectAccount so the check below shows that UserRights overwrites existing
    // values instead of leaving them.
    rights[SectAccount].View = true;
    UserRights(db, saved.id, rights);
    for (int sect = 1; sect <= 9; ++sect) {
        EXPECT_FALSE(rights[sect].View) << sect;
        EXPECT_FALSE(rights[sect].Report) << sect;
    }
}

// On an edit, an empty password keeps the stored hash, and a typed one replaces it.
TEST_P(UserRegisterTest, EditKeepsThePasswordWhenTheBoxIsEmptyAndHashesATypedOne) {
    const int id = users.save({0, QStringLiteral("Ann"), {}, {}, QStringLiteral("first")}).id;
    const QString before = storedPassword(db, id);
    ASSERT_EQ(
        users
            .save(
                {id, QStringLiteral("Anne"), QStringLiteral("Main St"), QStringLiteral("555"), {}})
            .status,
        UserRegister::SaveStatus::Saved);
    EXPECT_EQ(storedPassword(db, id), before);
    EXPECT_EQ(db.scalar(QStringLiteral("select Address from usr where USRID=?"), {id}).toString(),
              QStringLiteral("Main St"));

    users.save({id, QStringLiteral("Anne"), {}, {}, QStringLiteral("second")});
    EXPECT_TRUE(Passwords::matches(storedPassword(db, id), QStringLiteral("second")));
    EXPECT_FALSE(Passwords::matches(storedPassword(db, id), QStringLiteral("first")));
    // Saving again updates the existing rights rows instead of inserting a second set of nine.
    EXPECT_EQ(count(db, QStringLiteral("select count(*) from UsrRight where UsrID=?"), {id}), 9)
        << "saving again adds no rows";

    // A new user saved with an empty box gets the empty password, stored hashed.
    const int blank = users.save({0, QStringLiteral("Blank"), {}, {}, {}}).id;
    EXPECT_TRUE(Passwords::isHash(storedPassword(db, blank)));
    EXPECT_TRUE(Passwords::matches(storedPassword(db, blank), QString()));
}

TEST_P(UserRegisterTest, RefusesAMissingNameAndANameAnotherUserHas) {
    const int ann = users.save({0, QStringLiteral("Ann"), {}, {}, QStringLiteral("a")}).id;
    const int bob = users.save({0, QStringLiteral("Bob"), {}, {}, QStringLiteral("b")}).id;
    // A name of only blanks is refused before anything is written.
    EXPECT_EQ(users.save({0, QStringLiteral("   "), {}, {}, {}}).status,
              UserRegister::SaveStatus::NameMissing);
    // Log-in compares names without regard to case and surrounding blanks; so does the refusal.
    EXPECT_EQ(users.save({0, QStringLiteral(" ann "), {}, {}, QStringLiteral("x")}).status,
              UserRegister::SaveStatus::NameTaken);
    // Renaming Bob to ANN is refused too, and Bob's stored name stays as it was.
    EXPECT_EQ(users.save({bob, QStringLiteral("ANN"), {}, {}, {}}).status,
              UserRegister::SaveStatus::NameTaken);
    EXPECT_EQ(count(db, QStringLiteral("select count(*) from usr")), 2);
    EXPECT_EQ(db.scalar(QStringLiteral("select Name from usr where USRID=?"), {bob}).toString(),
              QStringLiteral("Bob"));
    // A user keeps his own name when he is saved again.
    EXPECT_EQ(users.save({ann, QStringLiteral("Ann"), {}, {}, {}}).status,
              UserRegister::SaveStatus::Saved);
}

TEST_P(UserRegisterTest, DeleteRemovesUserAndRightsTogetherButNeverTheLoggedInUser) {
    const int me = users.save({0, QStringLiteral("Me"), {}, {}, QStringLiteral("m")}).id;
    const int other = users.save({0, QStringLiteral("Other"), {}, {}, QStringLiteral("o")}).id;

    // The second argument is the logged-in user. Deleting that user is refused, and his nine
    // rights rows remain.
    EXPECT_EQ(users.remove(me, me), UserRegister::DeleteStatus::OwnAccount);
    EXPECT_EQ(count(db, QStringLiteral("select count(*) from UsrRight where UsrID=?"), {me}), 9);

    // The user row and his rights rows go together, Me's nine rows stay, and a second delete finds
    // nothing stored.
    EXPECT_EQ(users.remove(other, me), UserRegister::DeleteStatus::Deleted);
    EXPECT_EQ(count(db, QStringLiteral("select count(*) from usr where USRID=?"), {other}), 0);
    EXPECT_EQ(count(db, QStringLiteral("select count(*) from UsrRight where UsrID=?"), {other}), 0);
    EXPECT_EQ(count(db, QStringLiteral("select count(*) from UsrRight")), 9);
    EXPECT_EQ(users.remove(other, me), UserRegister::DeleteStatus::NotStored);
}

TEST_P(UserRegisterTest, SavedRightsAreOnesAndZerosForEverySection) {
    const int id = users.save({0, QStringLiteral("Ann"), {}, {}, QStringLiteral("a")}).id;
    // Only three rows, as a direct edit might leave: the missing ones are created.
    db.exec(QStringLiteral("delete from UsrRight where UsrID=? and Sect>3"), {id});
    SectionRights r;
    // The five flags map to Viw, Sav, Edt, Dlt and Rpt, as the Sect=5 and Sect=6 checks below
    // show.
    r[SectDoctor] = {true, true, false, true, true};
    r[SectPatient] = {false, false, false, false, true};
    // Viw=5 is not a 0 or 1 value. The sum check shows saveRights rewrites it to 0, since r sets
    // nothing for section 1.
    db.exec(QStringLiteral("update UsrRight set Viw=5, Sav=1 where UsrID=? and Sect=1"), {id});
    users.saveRights(id, r);

    // The missing sections 4 to 9 are recreated, so the user again has nine rows.
    EXPECT_EQ(count(db, QStringLiteral("select count(*) from UsrRight where UsrID=?"), {id}), 9);
    EXPECT_EQ(count(db,
                    QStringLiteral("select count(*) from UsrRight where UsrID=? and Sect=6 "
                                   "and Viw=0 and Sav=0 and Edt=0 and Dlt=0 and Rpt=1"),
                    {id}),
              1);
    EXPECT_EQ(count(db,
                    QStringLiteral("select count(*) from UsrRight where UsrID=? and Sect=5 "
                                   "and Viw=1 and Sav=1 and Edt=0 and Dlt=1 and Rpt=1"),
                    {id}),
              1);
    EXPECT_EQ(count(db,
                    QStringLiteral("select sum(Viw+Sav+Edt+Dlt+Rpt) from UsrRight "
                                   "where UsrID=? and Sect not in (5,6)"),
                    {id}),
              0);
}

TEST_P(UserRegisterTest, OwnLoginChangeUpdatesTheSessionAndRefusesATakenName) {
    const int me = users.save({0, QStringLiteral("Me"), {}, {}, QStringLiteral("old")}).id;
    users.save({0, QStringLiteral("Other"), {}, {}, QStringLiteral("o")});
    // The session fields are set by hand so that the register sees Me as the logged-in user.
    Session session(Paths::under(QDir::tempPath()), QStringLiteral("[ PC ]"));
    session.currentUserId = me;
    session.currentUserName = QStringLiteral("Me");
    session.currentUserPassword = storedPassword(db, me);

    const QString old = storedPassword(db, me);
    // Each case gives a name, a password, a confirmation and the expected status. The loop checks
    // that none of them changes the stored hash.
    const struct {
        const char* name;
        const char* password;
        const char* confirmation;
        UserRegister::SaveStatus status;
    } refused[] = {
        {"other", "new", "new", UserRegister::SaveStatus::NameTaken},
        {"Me", "", "", UserRegister::SaveStatus::PasswordMissing},
        {"Me", "new", "", UserRegister::SaveStatus::PasswordNotConfirmed},
        {"Me", "new", "New", UserRegister::SaveStatus::PasswordNotConfirmed},
        {" ", "new", "new", UserRegister::SaveStatus::NameMissing},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(users.changeOwnLogin(session, QString::fromLatin1(c.name),
                                       QString::fromLatin1(c.password),
                                       QString::fromLatin1(c.confirmation)),
                  c.status)
            << c.name << "/" << c.password << "/" << c.confirmation;
        EXPECT_EQ(storedPassword(db, me), old);
    }
    EXPECT_EQ(session.currentUserName, QStringLiteral("Me"));
    EXPECT_TRUE(Passwords::matches(storedPassword(db, me), QStringLiteral("old")));

    // The name is trimmed to Myself, and the session's name and password are updated with the
    // stored hash.
    EXPECT_EQ(users.changeOwnLogin(session, QStringLiteral(" Myself "), QStringLiteral("new"),
                                   QStringLiteral("new")),
              UserRegister::SaveStatus::Saved);
    EXPECT_EQ(session.currentUserName, QStringLiteral("Myself"));
    EXPECT_EQ(session.currentUserPassword, storedPassword(db, me));
    EXPECT_TRUE(Passwords::matches(session.currentUserPassword, QStringLiteral("new")));
}

INSTANTIATE_TEST_SUITE_P(Backends, UserRegisterTest, ::testing::ValuesIn(testBackends()),
                         BackendParamName());

TEST(AdminCredentials, FirstUseWritesTheDefaultsHashedForTheOwnerOnly) {
    QTemporaryDir root;
    // A folder above that exists already (here; /tmp elsewhere) is not this program's to narrow.
    const QFileDevice::Permissions shared = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                            QFileDevice::ExeOther;
    // The temporary root gets owner rwx plus read and execute for others, to check that loading
    // does not narrow it.
    ASSERT_TRUE(QFile::setPermissions(root.path(), shared));
    const QString home = QDir(root.path()).filePath(QStringLiteral("config"));
    const QString lbqt = QDir(home).filePath(QStringLiteral("LBQT"));
    // Loading from a folder that does not exist creates config, LBQT and the credentials file with
    // the default name and password.
    const AdminCredentials c = AdminCredentials::loadFile(lbqt);
    EXPECT_EQ(c.name(), QStringLiteral("Admin"));
    EXPECT_TRUE(c.accepts(QStringLiteral("Quvel")));
    // The password comparison is case-sensitive.
    EXPECT_FALSE(c.accepts(QStringLiteral("quvel")));
    // The folder that holds it, and the configuration folder above, are the user's alone.
    EXPECT_EQ(QFileInfo(lbqt).permissions().toInt() & 0x0077, 0);
    EXPECT_EQ(QFileInfo(home).permissions().toInt() & 0x0077, 0);
    EXPECT_EQ(QFileInfo(root.path()).permissions() & shared, shared);

    QFile file(AdminCredentials::filePath(lbqt));
    EXPECT_TRUE(ownerOnly(file.permissions()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // The file holds the name, a CRLF, then an argon2id hash, and never the default password in
    // plain text.
    EXPECT_TRUE(text.startsWith("Admin\r\n$argon2id$")) << text.constData();
    EXPECT_FALSE(text.contains("Quvel"));
}

TEST(AdminCredentials, PlainPasswordLineIsAcceptedOnceAndRewrittenHashed) {
    QTemporaryDir home;
    const QString path = AdminCredentials::filePath(home.path());
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        // This writes a name line and a plain password line, then opens the file to group and
        // others.
        old.write("Boss\r\nS3cret\r\n");
    }
    ASSERT_TRUE(QFile::setPermissions(
        path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::ReadGroup));
    // The plain line is accepted once and then rewritten as a hash, with the file narrowed to the
    // owner.
    const AdminCredentials c = AdminCredentials::loadFile(home.path());
    EXPECT_EQ(c.name(), QStringLiteral("Boss"));
    EXPECT_TRUE(c.accepts(QStringLiteral("S3cret")));
    QFile file(path);
    EXPECT_TRUE(ownerOnly(file.permissions()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("S3cret"));
    // Read again with wider permissions: the hash line stands, the file is narrowed again.
    file.close();
    ASSERT_TRUE(QFile::setPermissions(path, file.permissions() | QFile::ReadOther));
    EXPECT_TRUE(AdminCredentials::loadFile(home.path()).accepts(QStringLiteral("S3cret")));
    EXPECT_TRUE(ownerOnly(QFile(path).permissions()));
}

class AdminLoginTest : public ::testing::TestWithParam<Dialect::Kind> {
  protected:
    // Each temporary directory acts as a separate workstation with its own LBQT folder.
    QString lbqt(const QTemporaryDir& home) {
        return QDir(home.path()).filePath(QStringLiteral("LBQT"));
    }
    QTemporaryDir first, second;
    TestDatabase tdb{GetParam()};
    Database& db = tdb.db();
};

TEST_P(AdminLoginTest, OneCredentialInTheDatabaseOutranksEveryWorkstationFile) {
    // Before any change each workstation has its file, the shipped default.
    AdminCredentials onFirst = AdminCredentials::load(db, lbqt(first));
    // No AdminLogin row exists yet, so each workstation reads its own file.
    EXPECT_EQ(onFirst.source(), AdminCredentials::Source::File);
    EXPECT_TRUE(onFirst.accepts(QStringLiteral("Quvel")));
    EXPECT_TRUE(AdminCredentials::load(db, lbqt(second)).accepts(QStringLiteral("Quvel")));

    // The first change on any workstation protects them all, an empty password included.
    onFirst.change(db, QStringLiteral("Chief"), QString());
    // change writes the single row with ID 1 and stores even an empty password hashed.
    EXPECT_EQ(count(db, QStringLiteral("select count(*) from AdminLogin")), 1);
    EXPECT_TRUE(Passwords::isHash(
        db.scalar(QStringLiteral("select PW from AdminLogin where ID=1")).toString()));
    // The second workstation now reads from the database, so its file's default password no longer
    // works.
    const AdminCredentials onSecond = AdminCredentials::load(db, lbqt(second));
    EXPECT_EQ(onSecond.source(), AdminCredentials::Source::Database);
    EXPECT_EQ(onSecond.name(), QStringLiteral("Chief"));
    EXPECT_TRUE(onSecond.accepts(QString()));
    EXPECT_FALSE(onSecond.accepts(QStringLiteral("Quvel")));
    // The file stays for older set-ups, still holding what it held.
    EXPECT_TRUE(AdminCredentials::loadFile(lbqt(second)).accepts(QStringLiteral("Quvel")));

    // A later change replaces the one row.
    AdminCredentials(onSecond).change(db, QStringLiteral("Boss"), QStringLiteral("n3w pass"));
    // The second change overwrites the row, and the table still holds one row.
    EXPECT_EQ(count(db, QStringLiteral("select count(*) from AdminLogin")), 1);
    EXPECT_TRUE(AdminCredentials::load(db, lbqt(first)).accepts(QStringLiteral("n3w pass")));
    EXPECT_FALSE(AdminCredentials::load(db, lbqt(first)).accepts(QString()));

    // A database older than the table falls back to the workstation's file.
    db.exec(QStringLiteral("DROP TABLE AdminLogin"));
    // Without the table, load goes back to the file, which still holds the default.
    const AdminCredentials older = AdminCredentials::load(db, lbqt(first));
    EXPECT_EQ(older.source(), AdminCredentials::Source::File);
    EXPECT_TRUE(older.accepts(QStringLiteral("Quvel")));
}

INSTANTIATE_TEST_SUITE_P(Backends, AdminLoginTest, ::testing::ValuesIn(testBackends()),
                         BackendParamName());
