/*
 * Tests the lookup, counting, numbering, summing and LIKE-pattern helpers against each back end,
 * each on a fresh TestDatabase filled through the fixture builders. LookupValue turns a missing
 * row or a failing query into an empty value. CountRecords and NextNumberWhere throw DbError on a
 * failing query, and NextNumber does the same. The numbering helpers return one past the largest
 * value, and the pattern helpers escape wildcards for a LIKE with a backslash escape.
 */
#include <gtest/gtest.h>

#include <QSqlQuery>

#include "db/Database.h"
#include "db/Helpers.h"
#include "tests/fixtures/Builders.h"
#include "tests/fixtures/TestDatabase.h"

// Parameterised by Dialect::Kind and instantiated once per back end at the end of the file.
class HelpersTest : public ::testing::TestWithParam<Dialect::Kind> {};

TEST_P(HelpersTest, LookupsReadMissingRowsAsEmpty) {
    TestDatabase tdb(GetParam());
    Database& db = tdb.db();
    // No Info row has NBR 99, so the value reads as "" and as 0.
    const QVariant missing = LookupValue(db, QStringLiteral("Info"), QStringLiteral("Valu1"),
                                         QStringLiteral("NBR=?"), {99});
    EXPECT_EQ(missing.toString(), QString());
    EXPECT_EQ(missing.toInt(), 0);
    // A broken query is swallowed too.
    EXPECT_EQ(LookupValue(db, QStringLiteral("NoTable"), QStringLiteral("x"), QStringLiteral("1=1"))
                  .toString(),
              QString());

    addDoctor(db, 4, QStringLiteral("D'SOUZA"), QStringLiteral("DS"));
    addDoctor(db, 9, QStringLiteral("ZAIDI"), QStringLiteral("ZD"));
    // The condition compares case-blind, so "d'souza" finds DID 4.
    EXPECT_EQ(LookupValue(db, QStringLiteral("Doctor"), QStringLiteral("DID"),
                          QStringLiteral("DName=?"), {QStringLiteral("d'souza")})
                  .toInt(),
              4);
    // The condition text may carry an ORDER BY. The first row's value is returned: DID 4's name
    // comes before DID 9's.
    EXPECT_EQ(LookupValue(db, QStringLiteral("Doctor"), QStringLiteral("DName"),
                          QStringLiteral("1=1 ORDER BY DID"))
                  .toString(),
              QStringLiteral("D'SOUZA"));
    // "ds" matches the stored code DS case-blind.
    EXPECT_EQ(CountRecords(db, QStringLiteral("Doctor"), QStringLiteral("ACode=?"),
                           {QStringLiteral("ds")}),
              1);
    // Unlike LookupValue, CountRecords passes a failing query on as DbError.
    EXPECT_THROW(CountRecords(db, QStringLiteral("NoTable"), QStringLiteral("1=1")), DbError);
}

TEST_P(HelpersTest, NextNumbers) {
    TestDatabase tdb(GetParam());
    Database& db = tdb.db();
    // An empty table gives 1.
    EXPECT_EQ(NextNumber(db, QStringLiteral("Patient"), QStringLiteral("PID")), 1);
    EXPECT_EQ(NextNumberWhere(db, QStringLiteral("Lab"), QStringLiteral("Token"),
                              QStringLiteral("Dat=?"), {QDate(2025, 1, 6)}),
              1);
    addPatient(db, 41, QStringLiteral("A"));
    addPatient(db, 7, QStringLiteral("B"));
    // The largest PID plus one: 41 + 1 = 42, whatever order the rows went in.
    EXPECT_EQ(NextNumber(db, QStringLiteral("Patient"), QStringLiteral("PID")), 42);
    addSimpleTest(db, QStringLiteral("T"), QStringLiteral("T"), 1);
    addInvoice(db, 1, 41, 0, QDate(2025, 1, 6), {{QStringLiteral("T"), 1}}, 41);
    addInvoice(db, 2, 41, 0, QDate(2025, 1, 7), {{QStringLiteral("T"), 1}}, 3);
    // Only invoice 1 falls on 6 Jan, so its token 41 gives 42. Invoice 2's token 3 is on 7 Jan and
    // lies outside the condition.
    EXPECT_EQ(NextNumberWhere(db, QStringLiteral("Lab"), QStringLiteral("Token"),
                              QStringLiteral("Dat=?"), {QDate(2025, 1, 6)}),
              42);
    EXPECT_THROW(
        NextNumberWhere(db, QStringLiteral("NoTable"), QStringLiteral("x"), QStringLiteral("1=1")),
        DbError);
    // Rows without a number leave 1 free; a failing query gives no number at all (a made-up 1
    // could be one that exists).
    db.exec(QStringLiteral("INSERT INTO DefaultPrinter (SNO, UID) VALUES (1, NULL)"));
    // The only row has a NULL UID, so the numbering starts at 1.
    EXPECT_EQ(NextNumber(db, QStringLiteral("DefaultPrinter"), QStringLiteral("UID")), 1);
    EXPECT_THROW(NextNumber(db, QStringLiteral("NoTable"), QStringLiteral("x")), DbError);
}

TEST_P(HelpersTest, SumFirstColumnRoundsToWholeNumber) {
    TestDatabase tdb(GetParam());
    Database& db = tdb.db();
    const QString sql = QStringLiteral("SELECT BillT FROM Lab WHERE Operator=? ORDER BY InvNo");
    // No matching rows sum to "0".
    EXPECT_EQ(SumFirstColumn(db, sql, {QStringLiteral("none")}), QStringLiteral("0"));
    db.exec(QStringLiteral("INSERT INTO Lab (InvNo, BillT, Operator) VALUES (1, NULL, 'a')"));
    // A NULL BillT counts as nothing and gives "0".
    EXPECT_EQ(SumFirstColumn(db, sql, {QStringLiteral("a")}), QStringLiteral("0"));
    db.exec(QStringLiteral(
        "INSERT INTO Lab (InvNo, BillT, Operator) VALUES (2, 1.4, 'b'), (3, 2.4, 'b')"));
    // 1.4 + 2.4 = 3.8, rounded to "4".
    EXPECT_EQ(SumFirstColumn(db, sql, {QStringLiteral("b")}), QStringLiteral("4"));
    db.exec(QStringLiteral("INSERT INTO Lab (InvNo, BillT, Operator) VALUES (4, 2.5, 'c')"));
    // 2.5 gives "3", so a half rounds upward.
    EXPECT_EQ(SumFirstColumn(db, sql, {QStringLiteral("c")}), QStringLiteral("3"));
    // Beyond single precision: one row and many rows keep every unit.
    db.exec(QStringLiteral(
        "INSERT INTO Lab (InvNo, BillT, Operator) VALUES (5, 16777217, 'd'), (6, 16777217, 'e'), "
        "(7, 1, 'e')"));
    // 16777217 is one more than 2^24 and cannot be held in single precision, yet it comes back
    // exact.
    EXPECT_EQ(SumFirstColumn(db, sql, {QStringLiteral("d")}), QStringLiteral("16777217"));
    // 16777217 + 1 = 16777218 across two rows, with no unit lost.
    EXPECT_EQ(SumFirstColumn(db, sql, {QStringLiteral("e")}), QStringLiteral("16777218"));
}

TEST_P(HelpersTest, LikePatternsTreatWildcardsAndBackslashAsText) {
    TestDatabase tdb(GetParam());
    Database& db = tdb.db();
    const QStringList names{QStringLiteral("A_B"), QStringLiteral("AXB"),  QStringLiteral("50%"),
                            QStringLiteral("500"), QStringLiteral("C\\D"), QStringLiteral("CD")};
    for (int i = 0; i < names.size(); ++i) addDoctor(db, i + 1, names[i]);
    // Runs LIKE with backslash as the escape and joins the matching names in DID order.
    auto matches = [&](const QString& pattern) {
        QStringList found;
        QSqlQuery q = db.query(
            QStringLiteral("SELECT DName FROM Doctor WHERE DName LIKE ? ESCAPE '\\' ORDER BY DID"),
            {pattern});
        while (q.next()) found << q.value(0).toString();
        return found.join(QLatin1Char(','));
    };
    struct Case {
        const char* typed;
        const char* contains;
        const char* startsWith;
    };
    // A bare "_", "%" or backslash as contains matches only the name holding that character
    // literally, not AXB, 500 or CD. As starts-with they match nothing, since no name starts with
    // them. "b" matches both A_B and AXB case-blind.
    const Case cases[] = {{"_", "A_B", ""},      {"A_", "A_B", "A_B"}, {"%", "50%", ""},
                          {"50%", "50%", "50%"}, {"\\", "C\\D", ""},   {"C\\", "C\\D", "C\\D"},
                          {"b", "A_B,AXB", ""}};
    for (const Case& c : cases) {
        const QString typed = QString::fromLatin1(c.typed);
        EXPECT_EQ(matches(ContainsPattern(typed)), QString::fromLatin1(c.contains)) << c.typed;
        EXPECT_EQ(matches(StartsWithPattern(typed)), QString::fromLatin1(c.startsWith)) << c.typed;
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, HelpersTest, ::testing::ValuesIn(testBackends()),
                         BackendParamName());
