#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "admin/AdminCredentials.h"
#include "admin/Passwords.h"
#include "admin/UserRegister.h"
#include "core/UserRights.h"
#include "db/Database.h"
#include "tests/fixtures/TestDatabase.h"

namespace {

int count(Database& db, const QString& sql, const QVariantList& values = {}) {
    return db.scalar(sql, values).toInt();
}

// Read and write for the owner, nothing for group and others.
bool ownerOnly(QFile::Permissions p) {
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    return (p & others) == 0 && p.testFlags(QFile::ReadOwner | QFile::WriteOwner);
}

QString storedPassword(Database& db, int id) {
    return db.scalar(QStringLiteral("select PW from usr where USRID=?"), {id}).toString();
}

}  // namespace

class UserRegisterTest : public ::testing::TestWithParam<Dialect::Kind> {
  protected:
    TestDatabase tdb{GetParam()};
    Database& db = tdb.db();
    UserRegister users{db};
};

TEST_P(UserRegisterTest, NewUserGetsDefaultsAHashAndNineEmptyRightsRows) {
    const auto saved = users.save(
        {0, QStringLiteral("  O'Hara "), {}, QStringLiteral("  "), QStringLiteral("pa'ss")});
    ASSERT_EQ(saved.status, UserRegister::SaveStatus::Saved);
    EXPECT_EQ(saved.id, 1);
    EXPECT_EQ(users.nextNumber(), 2);
    const auto rows = users.list();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].name, QStringLiteral("O'Hara"));
    EXPECT_EQ(rows[0].address, QStringLiteral("ABC"));
    EXPECT_EQ(rows[0].phone, QStringLiteral("00"));
    const QString pw = storedPassword(db, saved.id);
    EXPECT_TRUE(Passwords::isHash(pw));
    EXPECT_TRUE(Passwords::matches(pw, QStringLiteral("pa'ss")));
    EXPECT_EQ(count(db,
                    QStringLiteral("select count(*) from UsrRight where UsrID=? and "
                                   "Viw=0 and Sav=0 and Edt=0 and Dlt=0 and Rpt=0"),
                    {saved.id}),
              9);
    EXPECT_EQ(count(db, QStringLiteral("select count(distinct Sect) from UsrRight")), 9);

    // His rights load as nothing granted: every gate refuses him.
    SectionRights rights;
    rights[SectAccount].View = true;
    UserRights(db, saved.id, rights);
    for (int sect = 1; sect <= 9; ++sect) {
        EXPECT_FALSE(rights[sect].View) << sect;
        EXPECT_FALSE(rights[sect].Report) << sect;
    }
}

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
    EXPECT_EQ(users.list().at(0).address, QStringLiteral("Main St"));

    users.save({id, QStringLiteral("Anne"), {}, {}, QStringLiteral("second")});
    EXPECT_TRUE(Passwords::matches(storedPassword(db, id), QStringLiteral("second")));
    EXPECT_FALSE(Passwords::matches(storedPassword(db, id), QStringLiteral("first")));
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
    EXPECT_EQ(users.save({0, QStringLiteral("   "), {}, {}, {}}).status,
              UserRegister::SaveStatus::NameMissing);
    // Log-in compares names without regard to case and surrounding blanks; so does the refusal.
    EXPECT_EQ(users.save({0, QStringLiteral(" ann "), {}, {}, QStringLiteral("x")}).status,
              UserRegister::SaveStatus::NameTaken);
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

    EXPECT_EQ(users.remove(me, me), UserRegister::DeleteStatus::OwnAccount);
    EXPECT_EQ(count(db, QStringLiteral("select count(*) from UsrRight where UsrID=?"), {me}), 9);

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
    r[SectDoctor] = {true, true, false, true, true};
    r[SectPatient] = {false, false, false, false, true};
    db.exec(QStringLiteral("update UsrRight set Viw=5, Sav=1 where UsrID=? and Sect=1"), {id});
    users.saveRights(id, r);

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
    Session session(Paths::under(QDir::tempPath()), QStringLiteral("[ PC ]"));
    session.currentUserId = me;
    session.currentUserName = QStringLiteral("Me");
    session.currentUserPassword = storedPassword(db, me);

    EXPECT_EQ(users.changeOwnLogin(session, QStringLiteral("other"), QStringLiteral("new")),
              UserRegister::SaveStatus::NameTaken);
    EXPECT_EQ(session.currentUserName, QStringLiteral("Me"));
    EXPECT_TRUE(Passwords::matches(storedPassword(db, me), QStringLiteral("old")));

    EXPECT_EQ(users.changeOwnLogin(session, QStringLiteral(" Myself "), QStringLiteral("new")),
              UserRegister::SaveStatus::Saved);
    EXPECT_EQ(session.currentUserName, QStringLiteral("Myself"));
    EXPECT_EQ(session.currentUserPassword, storedPassword(db, me));
    EXPECT_TRUE(Passwords::matches(session.currentUserPassword, QStringLiteral("new")));
}

INSTANTIATE_TEST_SUITE_P(Backends, UserRegisterTest, ::testing::ValuesIn(testBackends()),
                         BackendParamName());

TEST(AdminCredentials, FirstUseWritesTheDefaultsHashedForTheOwnerOnly) {
    QTemporaryDir home;
    const QString lbqt = QDir(home.path()).filePath(QStringLiteral("LBQT"));
    const AdminCredentials c = AdminCredentials::load(lbqt);
    EXPECT_EQ(c.name(), QStringLiteral("Admin"));
    EXPECT_TRUE(c.accepts(QStringLiteral("Quvel")));
    EXPECT_FALSE(c.accepts(QStringLiteral("quvel")));
    EXPECT_TRUE(c.isDefaultPassword());

    QFile file(AdminCredentials::filePath(lbqt));
    EXPECT_TRUE(ownerOnly(file.permissions()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.startsWith("Admin\r\n$argon2id$")) << text.constData();
    EXPECT_FALSE(text.contains("Quvel"));
}

TEST(AdminCredentials, PlainPasswordLineIsAcceptedOnceAndRewrittenHashed) {
    QTemporaryDir home;
    const QString path = AdminCredentials::filePath(home.path());
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("Boss\r\nS3cret\r\n");
    }
    ASSERT_TRUE(QFile::setPermissions(
        path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::ReadGroup));
    const AdminCredentials c = AdminCredentials::load(home.path());
    EXPECT_EQ(c.name(), QStringLiteral("Boss"));
    EXPECT_TRUE(c.accepts(QStringLiteral("S3cret")));
    EXPECT_FALSE(c.isDefaultPassword());
    QFile file(path);
    EXPECT_TRUE(ownerOnly(file.permissions()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("S3cret"));
    // Read again with wider permissions: the hash line stands, the file is narrowed again.
    file.close();
    ASSERT_TRUE(QFile::setPermissions(path, file.permissions() | QFile::ReadOther));
    EXPECT_TRUE(AdminCredentials::load(home.path()).accepts(QStringLiteral("S3cret")));
    EXPECT_TRUE(ownerOnly(QFile(path).permissions()));
}

TEST(AdminCredentials, ChangedToAnEmptyPasswordAcceptsAnEmptyBox) {
    QTemporaryDir home;
    AdminCredentials c = AdminCredentials::load(home.path());
    c.change(QStringLiteral("Chief"), QString());
    EXPECT_TRUE(c.accepts(QString()));
    const AdminCredentials again = AdminCredentials::load(home.path());
    EXPECT_EQ(again.name(), QStringLiteral("Chief"));
    EXPECT_TRUE(again.accepts(QString()));
    EXPECT_FALSE(again.accepts(QStringLiteral("Quvel")));
}
