/*
 * Checks password hashing and matching, the rights-denied message, and, on each back end, how user
 * rights load from UsrRight, how the first administrator is made and how plain passwords are
 * turned into hashes. Each AdminStore test builds its own TestDatabase and fills it with SQL.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "admin/Passwords.h"
#include "admin/Users.h"
#include "core/UserRights.h"
#include "db/Database.h"
#include "tests/fixtures/TestDatabase.h"
#include "ui/Messages.h"
#include "ui/RightsDenied.h"

TEST(Passwords, HashIsSaltedAndVerifiesOnlyTheSamePassword) {
    const QString password = QStringLiteral("O'Brien \"lab\" 1");
    // Hashing the same text twice must give two different values, yet each one verifies that text.
    const QString a = Passwords::hash(password);
    const QString b = Passwords::hash(password);
    EXPECT_TRUE(Passwords::isHash(a));
    EXPECT_NE(a, b);
    EXPECT_FALSE(a.contains(password));
    EXPECT_TRUE(Passwords::matches(a, password));
    EXPECT_TRUE(Passwords::matches(b, password));
    // A trailing space, a change of case or an empty password must each fail.
    EXPECT_FALSE(Passwords::matches(a, QStringLiteral("O'Brien \"lab\" 1 ")));
    EXPECT_FALSE(Passwords::matches(a, QStringLiteral("o'brien \"lab\" 1")));
    EXPECT_FALSE(Passwords::matches(a, QString()));
}

// Lowering the cost would still hash and verify; the stored parameters show it. Argon2id with
// at least 64 MiB of memory and two passes (libsodium's interactive limits).
TEST(Passwords, HashCarriesArgon2idAtInteractiveCostOrMore) {
    const QString h = Passwords::hash(QStringLiteral("pw"));
    // Reads the memory, pass and lane counts from the hash's leading parameter section. A hash not
    // in this form fails the ASSERT and ends the test.
    const QRegularExpression form(
        QStringLiteral("^\\$argon2id\\$v=19\\$m=(\\d+),t=(\\d+),p=(\\d+)\\$"));
    const QRegularExpressionMatch m = form.match(h);
    ASSERT_TRUE(m.hasMatch()) << h.toStdString();
    EXPECT_GE(m.captured(1).toLongLong(), 65536);
    EXPECT_GE(m.captured(2).toInt(), 2);
    EXPECT_GE(m.captured(3).toInt(), 1);
}

TEST(Passwords, PlainTextFromOlderDatabasesMustMatchExactly) {
    EXPECT_FALSE(Passwords::isHash(QStringLiteral("secret")));
    // A stored value that is not a hash is compared as exact text, so case and trailing spaces
    // count.
    EXPECT_TRUE(Passwords::matches(QStringLiteral("secret"), QStringLiteral("secret")));
    EXPECT_FALSE(Passwords::matches(QStringLiteral("secret"), QStringLiteral("Secret")));
    EXPECT_FALSE(Passwords::matches(QStringLiteral("secret"), QStringLiteral("secret ")));
    // A damaged hash refuses rather than comparing as text.
    EXPECT_FALSE(
        Passwords::matches(QStringLiteral("$argon2id$broken"), QStringLiteral("$argon2id$broken")));
}

TEST(RightsDenied, BothWordingsUnderOneTitle) {
    Messages::Recorder rec;
    // A null parent; the Recorder collects each message in the order shown.
    ShowRightsDenied(nullptr);
    ShowRightsDenied(nullptr, testPrintingDeniedText());
    ASSERT_EQ(rec.records().size(), 2);
    // Both texts are compared letter for letter, so neither wording may change.
    EXPECT_EQ(rec.records()[0].text, QStringLiteral("User Rights Limitaions. Cannot display."));
    EXPECT_EQ(rec.records()[1].text, QStringLiteral("User Rights Limitations. Cannot display."));
    for (const auto& r : rec.records()) {
        EXPECT_EQ(r.title, QStringLiteral("User Rights"));
        EXPECT_EQ(r.icon, Messages::Icon::Critical);
    }
}

class AdminStore : public ::testing::TestWithParam<Dialect::Kind> {};

namespace {
// Inserts one UsrRight row with bound values. Each flag is an int, so tests can store values other
// than 0 and 1.
void addRight(Database& db, int user, int sect, int viw, int sav, int edt, int dlt, int rpt) {
    db.exec(QStringLiteral("insert into UsrRight (UsrID, Sect, Viw, Sav, Edt, Dlt, Rpt) "
                           "values (?,?,?,?,?,?,?)"),
            {user, sect, viw, sav, edt, dlt, rpt});
}
}  // namespace

TEST_P(AdminStore, RightsLoadPerSectionAndNonZeroCountsAsGranted) {
    TestDatabase tdb(GetParam());
    Database& db = tdb.db();
    // Rows go in from section 9 down to 1. A load that followed row order instead of Sect would
    // put the flags on the wrong sections.
    for (int sect = 9; sect >= 1; --sect) addRight(db, 7, sect, 0, 0, 0, 0, 0);
    // Rpt=2 must load as granted, the same as 1.
    db.exec(QStringLiteral("update UsrRight set Viw=1, Rpt=2 where UsrID=7 and Sect=3"));
    db.exec(QStringLiteral("update UsrRight set Edt=1 where UsrID=7 and Sect=5"));
    addRight(db, 8, 1, 1, 1, 1, 1, 1);  // another user's row must not leak in

    SectionRights rights;
    UserRights(db, 7, rights);
    for (int sect = 1; sect <= 9; ++sect) {
        SCOPED_TRACE(sect);
        EXPECT_EQ(rights[sect].View, sect == 3);
        EXPECT_EQ(rights[sect].Report, sect == 3);
        EXPECT_EQ(rights[sect].Edit, sect == 5);
        EXPECT_FALSE(rights[sect].Save);
        // Delete is independent of Edit.
        EXPECT_FALSE(rights[sect].Delete);
    }
}

TEST_P(AdminStore, UserWithoutRowsKeepsRightsAndMissingRowsGrantNothing) {
    TestDatabase tdb(GetParam());
    Database& db = tdb.db();
    SectionRights rights;
    rights[SectAccount].View = true;
    // User 42 has no rows, so the load leaves the rights passed in untouched.
    UserRights(db, 42, rights);
    EXPECT_TRUE(rights[SectAccount].View) << "no row leaves the rights in force";

    // Rows for sections 1, 2 and 4 only: section 4's flags stay with section 4.
    addRight(db, 5, 1, 1, 0, 0, 0, 0);
    addRight(db, 5, 2, 0, 0, 0, 0, 0);
    addRight(db, 5, 4, 1, 1, 1, 1, 1);
    // Once rows exist, every section is set anew. Sections without a row end up with nothing.
    UserRights(db, 5, rights);
    EXPECT_TRUE(rights[SectReception].View);
    EXPECT_FALSE(rights[SectLabReports].View);
    EXPECT_TRUE(rights[SectTestManagement].View);
    EXPECT_TRUE(rights[SectTestManagement].Delete);
    EXPECT_FALSE(rights[SectAccount].View) << "rights of the earlier load are replaced";
}

TEST_P(AdminStore, FirstAdministratorGetsEveryRightAndAHashedPassword) {
    TestDatabase tdb(GetParam());
    Database& db = tdb.db();
    EXPECT_FALSE(Users::anyUser(db));
    // Apostrophes in the name and the password must be stored exactly as given.
    const int id = Users::createAdministrator(db, QStringLiteral("O'Neil"), QStringLiteral("p'w"));
    EXPECT_TRUE(Users::anyUser(db));
    const QString stored =
        db.scalar(QStringLiteral("select PW from usr where USRID=?"), {id}).toString();
    EXPECT_TRUE(Passwords::isHash(stored));
    EXPECT_TRUE(Passwords::matches(stored, QStringLiteral("p'w")));
    EXPECT_EQ(db.scalar(QStringLiteral("select Name from usr where USRID=?"), {id}).toString(),
              QStringLiteral("O'Neil"));
    // One row per section, nine in all, with all five flags at 1.
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from UsrRight where UsrID=? and Viw=1 "
                                       "and Sav=1 and Edt=1 and Dlt=1 and Rpt=1"),
                        {id})
                  .toInt(),
              9);
    SectionRights rights;
    UserRights(db, id, rights);
    for (int sect = 1; sect <= 9; ++sect) EXPECT_TRUE(rights[sect].Delete) << sect;

    // A second workstation that saw no user a moment ago does not add another administrator.
    EXPECT_EQ(Users::createAdministrator(db, QStringLiteral("Late"), QStringLiteral("x")), 0);
    // Still one user and nine rows: the late call changed nothing.
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from usr")).toInt(), 1);
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from UsrRight")).toInt(), 9);
}

TEST_P(AdminStore, UpgradeHashesEveryPlainPassword) {
    TestDatabase tdb(GetParam());
    Database& db = tdb.db();
    const QString kept = Passwords::hash(QStringLiteral("already"));
    // Five cases: plain text, text with quotes, empty text, an existing hash and NULL.
    const QList<QVariantList> users{{1, QStringLiteral("A"), QStringLiteral("secret")},
                                    {2, QStringLiteral("B"), QStringLiteral("O'x \"y\"")},
                                    {3, QStringLiteral("C"), QStringLiteral("")},
                                    {4, QStringLiteral("D"), kept},
                                    {5, QStringLiteral("E"), QVariant()}};
    for (const QVariantList& u : users)
        db.exec(QStringLiteral("INSERT INTO usr (USRID, Name, PW) VALUES (?, ?, ?)"), u);

    // Three rows are hashed: the two plain texts and the empty one. The hash and the NULL are
    // counted out.
    EXPECT_EQ(Passwords::hashPlainPasswords(db), 3);
    for (const QVariantList& u : users) {
        const QVariant pw = db.scalar(QStringLiteral("SELECT PW FROM usr WHERE USRID=?"), {u[0]});
        // The NULL row and the already-hashed row are checked on their own below.
        if (u[2].isNull() || u[2].toString() == kept) continue;
        EXPECT_TRUE(Passwords::isHash(pw.toString())) << u[1].toString().toStdString();
        EXPECT_TRUE(Passwords::matches(pw.toString(), u[2].toString()));
    }
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT PW FROM usr WHERE USRID=4")).toString(), kept);
    EXPECT_TRUE(db.scalar(QStringLiteral("SELECT PW FROM usr WHERE USRID=5")).isNull());
    // A second run finds nothing left to hash.
    EXPECT_EQ(Passwords::hashPlainPasswords(db), 0);
}

// Runs AdminStore once for each back end that testBackends() returns.
INSTANTIATE_TEST_SUITE_P(Backends, AdminStore, ::testing::ValuesIn(testBackends()),
                         BackendParamName());
