/*
 * Tests InvoiceStore's per-workstation staging, saving, loading, numbering and day totals on each
 * backend, with ReceptionDraft and SchemaUpgrade where they feed it. Every test gets a fresh
 * database holding two catalogue tests and one doctor. It stages tests into TempLabTest under a
 * proposed invoice number, then saves or loads, and reads Lab, LabTest, LabTestRate, TestSpecimen
 * and Patient directly. The call order the store needs shows throughout: clear or load staging,
 * add tests, then save with the proposed number, which may come back changed. Kept day totals are
 * compared with totalsFromLines, a count taken from the invoice lines themselves.
 */
#include <gtest/gtest.h>

#include <QSqlQuery>
#include <limits>
#include <tuple>

#include "db/Helpers.h"
#include "db/SchemaUpgrade.h"
#include "reception/InvoiceStore.h"
#include "reception/ReceptionDraft.h"
#include "tests/fixtures/Builders.h"
#include "tests/fixtures/TestDatabase.h"
#include "tests/reception/TotalsFromLines.h"

namespace {

// Workstation name of the fixture's store; its staging rows carry it in CompN, which the counts
// below filter on.
const QString kWs = QStringLiteral("[ WS1 ]");
// Every visit is dated on this day unless a test moves it.
const QDate kDay(2026, 12, 12);

class InvoiceStoreTest : public ::testing::TestWithParam<Dialect::Kind> {
  protected:
    // Members are initialised in declaration order, so tdb must stay declared before store, which
    // is built on its database.
    InvoiceStoreTest() : tdb(GetParam()), store(tdb.db(), kWs) {
        // CBC stages five parameter rows and GLU one, as the counts throughout expect, so a visit
        // with both has six lines.
        addSimpleTest(db(), QStringLiteral("CBC"), QStringLiteral("COMPLETE BLOOD COUNT"), 500, 5);
        addSimpleTest(db(), QStringLiteral("GLU"), QStringLiteral("GLUCOSE"), 150, 1);
        addDoctor(db(), 1, QStringLiteral("DR ONE"));
    }
    Database& db() { return tdb.db(); }

    // A visit with every required entry filled, so a test can blank only the one it checks.
    InvoiceInput visit(long long pid = 1) {
        InvoiceInput in;
        in.pid = pid;
        in.name = QStringLiteral("JOHN");
        in.age = QStringLiteral("30");
        in.gender = QStringLiteral("Male");
        in.contact = QStringLiteral("000");
        in.address = QStringLiteral("Local");
        in.did = 1;
        in.dat = kDay;
        in.delDat = QDateTime(kDay, QTime(13, 0));
        return in;
    }
    // The default condition matches every row.
    long long count(const QString& table, const QString& where = QStringLiteral("1=1"),
                    const QVariantList& values = {}) {
        return CountRecords(db(), table, where, values);
    }

    TestDatabase tdb;
    InvoiceStore store;
};

TEST_P(InvoiceStoreTest, RestagingUpdatesRowsAndKeepsResultsThatDifferFromTheDefault) {
    store.addTest(QStringLiteral("CBC"), 1, {500, 0, 500, QStringLiteral("Urine")});
    // Staging CBC made five rows, DSNO 1 to 5. These edits put in results before restaging: a
    // value in 2, a NULL in 3, and in 4 a lower-case copy of a default set to NEG.
    db().exec(QStringLiteral("UPDATE TempLabTest SET Result='12' WHERE DSNO=2"));
    db().exec(QStringLiteral("UPDATE TempLabTest SET Result=NULL WHERE DSNO=3"));
    // A result that differs from the default only in case is the user's own.
    db().exec(QStringLiteral("UPDATE TDes SET Result='NEG' WHERE Code='CBC' AND DSNO=4"));
    db().exec(QStringLiteral("UPDATE TempLabTest SET Result='neg' WHERE DSNO=4"));
    // Restaging the same test under the same number keeps five rows, taking the new amounts and
    // specimen. A result survives only where it differs from the default: DSNO 2 keeps 12, DSNO 4
    // keeps neg, and the rest read a dot.
    store.addTest(QStringLiteral("CBC"), 1, {450, 50, 400, QStringLiteral("Blood")});

    EXPECT_EQ(count(QStringLiteral("TempLabTest")), 5);
    QSqlQuery q = db().query(QStringLiteral(
        "SELECT DSNO, Result, Rate, Disc, NetRate, Specimen, TSNO FROM TempLabTest ORDER BY DSNO"));
    while (q.next()) {
        const int dsno = q.value(0).toInt();
        EXPECT_EQ(q.value(1).toString(), dsno == 2   ? QStringLiteral("12")
                                         : dsno == 4 ? QStringLiteral("neg")
                                                     : QStringLiteral("."))
            << dsno;
        EXPECT_EQ(q.value(2).toDouble(), 450);
        EXPECT_EQ(q.value(3).toDouble(), 50);
        EXPECT_EQ(q.value(4).toDouble(), 400);
        EXPECT_EQ(q.value(5).toString(), QStringLiteral("Blood"));
        EXPECT_EQ(q.value(6).toInt(), 1);  // the catalogue's serial number of the test
    }
}

TEST_P(InvoiceStoreTest, OtherWorkstationsStagingIsLeftAlone) {
    // A store under another workstation name; its row must survive every call the fixture's store
    // makes.
    InvoiceStore other(db(), QStringLiteral("[ WS2 ]"));
    other.addTest(QStringLiteral("GLU"), 1, {150, 0, 150, QStringLiteral("Blood")});
    store.addTest(QStringLiteral("CBC"), 1, {500, 0, 500, QStringLiteral("Blood")});
    // removeTest and applyDiscount take no invoice number, yet here they reach only this
    // workstation's rows, so WS2's GLU keeps Disc 0.
    store.removeTest(QStringLiteral("GLU"));
    store.applyDiscount(QStringLiteral("GLU"), 10);
    store.clearStaging(1);
    EXPECT_EQ(count(QStringLiteral("TempLabTest"), QStringLiteral("CompN=?"), {kWs}), 0);
    EXPECT_EQ(count(QStringLiteral("TempLabTest"), QStringLiteral("CompN='[ WS2 ]' AND Disc=0")),
              1);
}

TEST_P(InvoiceStoreTest, TwoCopiesUnderOneWorkstationNameKeepTheirOwnTests) {
    // Same workstation name as store, so CompN alone cannot tell their rows apart.
    InvoiceStore twin(db(), kWs);
    twin.addTest(QStringLiteral("GLU"), 1, {150, 0, 150, QStringLiteral("Blood")});
    store.addTest(QStringLiteral("CBC"), 1, {500, 0, 500, QStringLiteral("Blood")});
    // The twin clears for a new visit while this copy still has its test staged.
    twin.clearStaging(1);
    twin.addTest(QStringLiteral("GLU"), 1, {150, 10, 140, QStringLiteral("Blood")});
    // Five CBC rows for store and one GLU row for twin: the twin's clear removed only its own
    // first GLU row.
    EXPECT_EQ(store.stagedRowCount(), 5);
    EXPECT_EQ(twin.stagedRowCount(), 1);

    const SaveResult mine = store.save(visit(), false, 1);
    const SaveResult theirs = twin.save(visit(), false, 1);
    // Both proposed 1, so one of the two saves must take another number.
    ASSERT_NE(mine.invNo, theirs.invNo);
    // For each invoice, every line has its own code, with exactly one rate row and one specimen
    // row.
    for (const auto& [invNo, code, rows] :
         {std::tuple{mine.invNo, "CBC", 5}, std::tuple{theirs.invNo, "GLU", 1}}) {
        EXPECT_EQ(count(QStringLiteral("LabTest"), QStringLiteral("Invno=?"), {invNo}), rows);
        EXPECT_EQ(count(QStringLiteral("LabTest"), QStringLiteral("Invno=? AND Code=?"),
                        {invNo, QString::fromLatin1(code)}),
                  rows);
        EXPECT_EQ(count(QStringLiteral("LabTestRate"), QStringLiteral("Invno=? AND Code=?"),
                        {invNo, QString::fromLatin1(code)}),
                  1);
        EXPECT_EQ(count(QStringLiteral("TestSpecimen"), QStringLiteral("InvNo=? AND Code=?"),
                        {invNo, QString::fromLatin1(code)}),
                  1);
    }
}

// roundedSum rounds the running total to a whole number after each value, halves to even. {1.5, 1}
// gives 2 then 3. {2.4, 2.4} gives 2 then 4.4, so 4, where rounding the 4.8 total would give 5.
TEST(InvoiceStoreRounding, RunningSumRoundsHalvesToEven) {
    struct Case {
        QList<double> values;
        long long sum;
    };
    const Case cases[] = {{{2.5, 0}, 2},   {{3.5}, 4}, {{0.5, 0.5}, 0},  {{1.5, 1}, 3},
                          {{2.4, 2.4}, 4}, {{}, 0},    {{100, 250}, 350}};
    for (const Case& c : cases)
        EXPECT_EQ(InvoiceStore::roundedSum(c.values), c.sum) << c.values.size();
}

TEST_P(InvoiceStoreTest, SaveWritesTheVisitAndMovesStagingToTheFinalNumber) {
    // Another workstation saved invoice 1 after this one proposed it.
    addPatient(db(), 9, QStringLiteral("OTHER"));
    addInvoice(db(), 1, 9, 1, kDay, {{QStringLiteral("GLU"), 150, 0}});
    // A line left under the next number by a save that never finished is not this invoice's.
    db().exec(
        QStringLiteral("INSERT INTO LabTest (Invno, TSNO, Code, HSNO, DSNO, Result) "
                       "VALUES (2, 1, 'GLU', 1, 1, 'LEFT OVER')"));
    // Both tests are staged under 1, the number the invoice just added already holds.
    store.addTest(QStringLiteral("CBC"), 1, {500, 40, 460, QStringLiteral("Blood")});
    store.addTest(QStringLiteral("GLU"), 1, {150, 0, 150, QStringLiteral("Urine")});

    // Proposed 1 is taken, so the save moves to 2, and the token follows as the day's second.
    const SaveResult r = store.save(visit(), false, 1);
    EXPECT_EQ(r.invNo, 2);
    EXPECT_EQ(r.token, 2);
    EXPECT_TRUE(r.patientWritten);
    // Six lines, five CBC and one GLU; the leftover row under 2 was removed rather than kept as a
    // seventh.
    EXPECT_EQ(count(QStringLiteral("LabTest"), QStringLiteral("Invno=2")), 6);
    EXPECT_EQ(count(QStringLiteral("LabTest"), QStringLiteral("Result='LEFT OVER'")), 0);
    // The staging rows are renumbered to the final invoice and stay under this workstation.
    EXPECT_EQ(count(QStringLiteral("TempLabTest"), QStringLiteral("Invno=2 AND CompN=?"), {kWs}),
              6);
    EXPECT_EQ(count(QStringLiteral("LabTest"), QStringLiteral("Invno=1")), 1);
    EXPECT_EQ(count(QStringLiteral("TestSpecimen"), QStringLiteral("InvNo=2")), 2);
    EXPECT_EQ(count(QStringLiteral("LabTestRate"), QStringLiteral("Invno=2 AND Code='CBC' AND "
                                                                  "Disc=40 AND NetRate=460")),
              1);
    QSqlQuery lab = db().query(QStringLiteral(
        "SELECT BillT, Disc, Rec, Bal, EDT, CNCL, Result, Note, Operator, Dat, Did FROM Lab "
        "WHERE InvNo=2"));
    ASSERT_TRUE(lab.next());
    // BillT is 500 + 150 and Disc the 40 off CBC. Rec is the net 610, leaving Bal 0. EDT, CNCL and
    // Result start at 0, and Note at two dots.
    EXPECT_EQ(lab.value(0).toDouble(), 650);
    EXPECT_EQ(lab.value(1).toDouble(), 40);
    EXPECT_EQ(lab.value(2).toDouble(), 610);
    EXPECT_EQ(lab.value(3).toDouble(), 0);
    EXPECT_EQ(lab.value(4).toInt(), 0);
    EXPECT_EQ(lab.value(5).toInt(), 0);
    EXPECT_EQ(lab.value(6).toInt(), 0);
    EXPECT_EQ(lab.value(7).toString(), QStringLiteral(".."));
    EXPECT_EQ(lab.value(8).toString(), kWs);
    EXPECT_EQ(lab.value(9).toDate(), kDay);
    EXPECT_EQ(lab.value(10).toInt(), 1);
    // The laboratory's views see the invoice whole.
    EXPECT_EQ(count(QStringLiteral("QTestInvGroup"), QStringLiteral("InvNo=2")), 6);
    EXPECT_EQ(count(QStringLiteral("QLabMain"), QStringLiteral("InvNo=2")), 2);
}

TEST_P(InvoiceStoreTest, FailedSaveWritesNothingAndKeepsTheStaging) {
    store.addTest(QStringLiteral("CBC"), 1, {500, 0, 500, QStringLiteral("Blood")});
    // Renaming a table the save writes to makes the save fail partway.
    db().exec(QStringLiteral("ALTER TABLE TestSpecimen RENAME TO TestSpecimenGone"));
    EXPECT_THROW(store.save(visit(), false, 1), DbError);
    // No table keeps any row from the failed save, and the five CBC rows remain staged under 1.
    for (const char* table : {"Lab", "LabTest", "Patient", "LabTestRate"})
        EXPECT_EQ(count(QString::fromLatin1(table)), 0) << table;
    EXPECT_EQ(store.stagedRowCount(1), 5);
}

TEST_P(InvoiceStoreTest, AmountsOutsideTheirRangeAreRefusedWithNothingWritten) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double rate, disc;
    };
    // Rates below 0, too large (1e10 and above among these) or not finite. Discounts below 0,
    // above the rate or not finite.
    const Case refused[] = {{-1, 0},     {1e10, 0},  {9.3e18, 0}, {inf, 0},  {nan, 0},
                            {500, -500}, {500, 501}, {500, nan},  {500, inf}};
    for (const Case& c : refused) {
        EXPECT_THROW(store.addTest(QStringLiteral("CBC"), 1, {c.rate, c.disc, 0, {}}), DbError)
            << c.rate << " " << c.disc;
        // A refused add stages none of CBC's five rows.
        EXPECT_EQ(store.stagedRowCount(), 0) << c.rate << " " << c.disc;
    }

    // The net is worked out by the store, whatever the window computed.
    store.addTest(QStringLiteral("CBC"), 1, {500, 100, 999, QStringLiteral("Blood")});
    EXPECT_EQ(count(QStringLiteral("TempLabTest"), QStringLiteral("NetRate=400")), 5);
    for (double disc : {-500.0, 501.0, nan, inf}) {
        // A refused discount leaves the earlier 100 on every row.
        EXPECT_THROW(store.applyDiscount(QStringLiteral("CBC"), disc), DbError) << disc;
        EXPECT_EQ(count(QStringLiteral("TempLabTest"), QStringLiteral("Disc=100")), 5) << disc;
    }
    // A discount equal to the rate is accepted and gives a net of 0.
    EXPECT_TRUE(store.applyDiscount(QStringLiteral("CBC"), 500));
    EXPECT_EQ(count(QStringLiteral("TempLabTest"), QStringLiteral("NetRate=0")), 5);

    // Rows staged by other means are checked again when the invoice is written.
    db().exec(QStringLiteral("UPDATE TempLabTest SET Disc=-500, NetRate=1000"));
    EXPECT_THROW(store.save(visit(), false, 1), DbError);
    for (const char* table : {"Lab", "LabTest", "Patient", "LabTestRate"})
        EXPECT_EQ(count(QString::fromLatin1(table)), 0) << table;
}

TEST_P(InvoiceStoreTest, TextLongerThanItsColumnIsRefusedWithNothingWritten) {
    store.addTest(QStringLiteral("GLU"), 1, {150, 0, 150, QStringLiteral("Blood")});
    InvoiceInput in = visit();
    // A 2800-character name is refused with a message that starts with the field and its length.
    in.name = QString(2800, QLatin1Char('A'));
    try {
        store.save(in, false, 1);
        FAIL() << "a name longer than its column was saved";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Name is 2800 characters long")))
            << e.what();
    }
    for (const char* table : {"Lab", "LabTest", "Patient"})
        EXPECT_EQ(count(QString::fromLatin1(table)), 0) << table;
    // A 100-character name fits, so the column's limit lies between 100 and 2800.
    in.name = QString(100, QLatin1Char('A'));
    EXPECT_NO_THROW(store.save(in, false, 1));
}

TEST_P(InvoiceStoreTest, TestSearchTakesWildcardsLiterally) {
    // Two names that an unescaped LIKE pattern 'A_' would both match; only the literal underscore
    // may count.
    addSimpleTest(db(), QStringLiteral("T1"), QStringLiteral("A_B"), 10, 1);
    addSimpleTest(db(), QStringLiteral("T2"), QStringLiteral("AXB"), 10, 1);
    EXPECT_EQ(store.matchingTestCodes(QStringLiteral("A_")), QStringList{QStringLiteral("T1")});
    // A bare % matches no name, since it is searched for as a character.
    EXPECT_EQ(store.matchingTestCodes(QStringLiteral("%")), QStringList{});
}

TEST_P(InvoiceStoreTest, LoadInvoiceCopiesTestsWithResultsIntoStaging) {
    addPatient(db(), 1, QStringLiteral("JOHN"));
    // Invoice 4 with CBC at rate 500, discount 20, specimen Urine and token 7.
    addInvoice(db(), 4, 1, 1, kDay, {{QStringLiteral("CBC"), 500, 20, QStringLiteral("Urine")}}, 7);
    db().exec(QStringLiteral("UPDATE LabTest SET Result='9.1' WHERE DSNO=1"));
    store.addTest(QStringLiteral("GLU"), 5, {150, 0, 150, QStringLiteral("Blood")});

    // An unknown number returns nothing and leaves the GLU row staged under 5.
    EXPECT_FALSE(store.loadInvoice(99).has_value());
    EXPECT_EQ(store.stagedRowCount(), 1);  // nothing found: the staging stays

    const auto inv = store.loadInvoice(4);
    ASSERT_TRUE(inv.has_value());
    EXPECT_EQ(inv->token, 7);
    EXPECT_EQ(inv->specimen, QStringLiteral("Urine"));
    EXPECT_EQ(inv->doctorName, QStringLiteral("DR ONE"));
    // Loading replaces staging: the five CBC rows under 4 are all that remain.
    EXPECT_EQ(store.stagedRowCount(4), 5);
    EXPECT_EQ(store.stagedRowCount(), 5);
    // The stored result and amounts come across, with net 500 - 20 = 480.
    EXPECT_EQ(count(QStringLiteral("TempLabTest"),
                    QStringLiteral("Result='9.1' AND Disc=20 AND NetRate=480")),
              1);
}

TEST_P(InvoiceStoreTest, CancelTokenRefusesInvoicesWithResults) {
    addPatient(db(), 1, QStringLiteral("JOHN"));
    addInvoice(db(), 1, 1, 1, kDay, {{QStringLiteral("GLU"), 150, 0}});
    addInvoice(db(), 2, 1, 1, kDay, {{QStringLiteral("GLU"), 150, 0}});
    // Result=1 marks invoice 2 as having results, which hasResult below confirms.
    db().exec(QStringLiteral("UPDATE Lab SET Result=1 WHERE InvNo=2"));
    EXPECT_TRUE(store.cancelToken(1));
    // An invoice with results keeps its token; only invoice 1 ends up cancelled.
    EXPECT_FALSE(store.cancelToken(2));
    EXPECT_EQ(count(QStringLiteral("Lab"), QStringLiteral("CNCL=1")), 1);
    EXPECT_TRUE(store.hasResult(2));
}

TEST_P(InvoiceStoreTest, DayTotalsCountParameterRowsOfTheDayOnly) {
    addPatient(db(), 1, QStringLiteral("JOHN"));
    addInvoice(db(), 1, 1, 1, kDay, {{QStringLiteral("CBC"), 500, 100}});
    addInvoice(db(), 2, 1, 1, kDay, {{QStringLiteral("GLU"), 150, 0}});
    addInvoice(db(), 3, 1, 1, kDay.addDays(-1), {{QStringLiteral("GLU"), 150, 0}});
    db().exec(QStringLiteral("UPDATE Lab SET EDT=1 WHERE InvNo=2"));
    // Invoice 1 (CBC, net 400) is cancelled and invoice 2 (GLU, 150) finalised; invoice 3 falls on
    // the day before and is left out.
    db().exec(QStringLiteral("UPDATE Lab SET CNCL=1 WHERE InvNo=1"));
    // An older program's rows may spell a code in another case; it is still the same test.
    db().exec(QStringLiteral("UPDATE LabTest SET Code='glu' WHERE Invno=2"));
    const DayTotals t = store.dayTotals(kDay);
    // Both of the day's invoices count, the cancelled one included, and received is 400 + 150 =
    // 550.
    EXPECT_EQ(t.invoices, 2);
    EXPECT_EQ(t.testsEntered, 6);
    EXPECT_EQ(t.testsEntered,
              count(QStringLiteral("QTestInvGroup"), QStringLiteral("Dat=?"), {kDay}));
    // The finalised count is invoice 2's one line, even with its code in lower case; pending is
    // the five CBC lines.
    EXPECT_EQ(t.finalized, 1);
    EXPECT_EQ(t.pending, 5);
    EXPECT_EQ(t.received, QStringLiteral("550"));
    EXPECT_EQ(t.balance, QStringLiteral("0"));

    // Sums that end in a half (older rows kept fractions) round away from zero, both signs.
    db().exec(QStringLiteral("UPDATE Lab SET Rec=Rec+0.25, Bal=-0.75 WHERE Dat=?"), {kDay});
    const DayTotals halves = store.dayTotals(kDay);
    // Received is 550 + 2 × 0.25 = 550.5, shown as 551. Balance is 2 × -0.75 = -1.5, shown as -2.
    EXPECT_EQ(halves.received, QStringLiteral("551"));
    EXPECT_EQ(halves.balance, QStringLiteral("-2"));

    // dayListSql takes the day as its one bound value. Column 1 holds the invoice number, newest
    // first, and the earlier day's invoice 3 is absent.
    QSqlQuery list = db().query(store.dayListSql(), {kDay});
    QList<long long> numbers;
    while (list.next()) numbers << list.value(1).toLongLong();
    EXPECT_EQ(numbers, (QList<long long>{2, 1}));
}

// Invoices and tokens written by other means (an older program, an import, a restore) are
// stepped over, and a number whose invoice was deleted is not given again.
TEST_P(InvoiceStoreTest, NumbersFollowEveryStoredInvoiceAndAreNeverGivenTwice) {
    addPatient(db(), 9, QStringLiteral("OTHER"));
    // Invoice 7 with token 4 is the highest stored, so the next are 8 and 5.
    addInvoice(db(), 7, 9, 1, kDay, {{QStringLiteral("GLU"), 150, 0}}, 4);
    auto saveOne = [&](const QDate& day) {
        const long long proposed = store.nextInvoiceNumber();
        store.clearStaging(proposed);
        store.addTest(QStringLiteral("GLU"), proposed, {150, 0, 150, {}});
        InvoiceInput in = visit();
        in.dat = day;
        // Read before saving, so the check below proves save used the same token.
        const long long token = store.nextToken(day);
        const SaveResult r = store.save(in, false, proposed);
        EXPECT_EQ(r.invNo, proposed);
        EXPECT_EQ(r.token, token);
        return std::pair{r.invNo, r.token};
    };
    EXPECT_EQ(saveOne(kDay), (std::pair<long long, long long>{8, 5}));
    // The laboratory's clean-up removed the last invoice; its number and token stay given.
    db().exec(QStringLiteral("DELETE FROM Lab WHERE InvNo=8"));
    // 8 and 5 stay used after the row is gone, so the next are 9 and 6.
    EXPECT_EQ(saveOne(kDay), (std::pair<long long, long long>{9, 6}));
    // Rows written past the counters meanwhile.
    addInvoice(db(), 20, 9, 1, kDay, {{QStringLiteral("GLU"), 150, 0}}, 11);
    // Invoice 20 with token 11 lifts the next pair to 21 and 12.
    EXPECT_EQ(saveOne(kDay), (std::pair<long long, long long>{21, 12}));
    // A new day starts tokens again at 1 while invoice numbers go on.
    EXPECT_EQ(saveOne(kDay.addDays(1)), (std::pair<long long, long long>{22, 1}));
    // Invoices 7, 9, 20, 21 and 22.
    EXPECT_EQ(count(QStringLiteral("Lab")), 5);
}

// An older database whose Patient table could not get its key (two patients under one number)
// still saves: nothing to conflict on there, so the table's lock keeps savers apart.
TEST_P(InvoiceStoreTest, APatientTableWithoutItsKeyStillSavesUnderAFreeNumber) {
    if (GetParam() == Dialect::Kind::Sqlite) {
        db().exec(QStringLiteral("PRAGMA legacy_alter_table=ON"));
        // CREATE TABLE AS SELECT copies columns and rows but no key, so the rebuilt Patient has no
        // primary key.
        db().exec(QStringLiteral("CREATE TABLE PatientLoose AS SELECT * FROM Patient"));
        db().exec(QStringLiteral("DROP TABLE Patient"));
        db().exec(QStringLiteral("ALTER TABLE PatientLoose RENAME TO Patient"));
        db().exec(QStringLiteral("PRAGMA legacy_alter_table=OFF"));
    } else {
        // Looks up the name of Patient's primary-key constraint in the current schema, matched as
        // 'patient' since PostgreSQL folds unquoted names to lower case; DROP CONSTRAINT needs the
        // name.
        const QString key =
            db().scalar(QStringLiteral("SELECT con.conname FROM pg_constraint con JOIN pg_class c "
                                       "ON c.oid = con.conrelid JOIN pg_namespace n ON n.oid = "
                                       "c.relnamespace WHERE n.nspname = current_schema() AND "
                                       "c.relname = 'patient' AND con.contype = 'p'"))
                .toString();
        ASSERT_FALSE(key.isEmpty());
        db().exec(QStringLiteral("ALTER TABLE Patient DROP CONSTRAINT %1 CASCADE").arg(key));
    }
    addPatient(db(), 9, QStringLiteral("OTHER"));
    // Two rows under PID 9, possible only without the key.
    addPatient(db(), 9, QStringLiteral("TWIN"));
    const long long proposed = store.nextInvoiceNumber();
    store.clearStaging(proposed);
    store.addTest(QStringLiteral("GLU"), proposed, {150, 0, 150, {}});
    InvoiceInput in = visit(9);
    in.newPatient = true;
    const SaveResult r = store.save(in, false, proposed);
    EXPECT_EQ(r.refused, SaveRefusal::None);
    // Proposed 9 is taken, so the new patient goes to 10 and both rows under 9 stay.
    EXPECT_EQ(r.pid, 10);
    EXPECT_EQ(count(QStringLiteral("Patient"), QStringLiteral("PID=10 AND Name='JOHN'")), 1);
    EXPECT_EQ(count(QStringLiteral("Patient"), QStringLiteral("PID=9")), 2);
    EXPECT_EQ(count(QStringLiteral("Lab"), QStringLiteral("InvNo=? AND PID=10"), {r.invNo}), 1);
}

// A database whose invoices were numbered before the counters existed gets them from its data.
TEST_P(InvoiceStoreTest, TheUpgradeAddsTheCountersFromTheStoredInvoices) {
    addPatient(db(), 9, QStringLiteral("OTHER"));
    addInvoice(db(), 41, 9, 1, kDay, {{QStringLiteral("GLU"), 150, 0}}, 3);
    for (const char* table : {"InvoiceLines", "TokenCounter", "InvoiceCounter"})
        db().exec(QStringLiteral("DROP TABLE %1").arg(QLatin1String(table)));
    // The upgrade must create the counters again, seeded from the highest stored invoice, 41.
    SchemaUpgrade::run(db());
    EXPECT_EQ(
        db().scalar(QStringLiteral("SELECT LastInvNo FROM InvoiceCounter WHERE Id=1")).toLongLong(),
        41);
    store.addTest(QStringLiteral("CBC"), 42, {500, 0, 500, {}});
    const SaveResult r = store.save(visit(), false, 42);
    EXPECT_EQ(r.invNo, 42);
    // Invoice 41 held token 3, so this save gets 42 and 4.
    EXPECT_EQ(r.token, 4);
    EXPECT_TRUE(sameTotals(store.dayTotals(kDay), totalsFromLines(db(), kDay)));
}

// The totals a save keeps and those counted from the lines agree through corrections that add
// and drop tests, finalisation, cancellation and invoices written by other means.
TEST_P(InvoiceStoreTest, DayTotalsEqualTheirLinesThroughEveryChange) {
    // Compares the totals the store keeps with those counted from the lines, naming the step where
    // they part.
    auto check = [&](const char* step) {
        const DayTotals kept = store.dayTotals(kDay);
        const DayTotals counted = totalsFromLines(db(), kDay);
        EXPECT_TRUE(sameTotals(kept, counted))
            << step << ": " << kept.testsEntered << "/" << kept.finalized << " lines, "
            << counted.testsEntered << "/" << counted.finalized << " counted";
    };
    store.addTest(QStringLiteral("CBC"), 1, {500, 0, 500, {}});
    ASSERT_EQ(store.save(visit(), false, 1).refused, SaveRefusal::None);
    store.clearStaging(2);
    store.addTest(QStringLiteral("GLU"), 2, {150, 0, 150, {}});
    ASSERT_EQ(store.save(visit(), false, 2).refused, SaveRefusal::None);
    check("saved");
    // Five CBC lines and one GLU line.
    EXPECT_EQ(store.dayTotals(kDay).testsEntered, 6);

    ASSERT_TRUE(store.loadInvoice(1));
    store.addTest(QStringLiteral("GLU"), 1, {150, 0, 150, {}});
    InvoiceInput correction = visit();
    // today matches the invoice's own date, so the correction may change its tests.
    correction.today = kDay;
    // With true, the save writes over the loaded invoice 1 rather than adding one; the day ends
    // with three invoices.
    ASSERT_EQ(store.save(correction, true, 1).refused, SaveRefusal::None);
    check("test added");
    ASSERT_TRUE(store.loadInvoice(1));
    store.removeTest(QStringLiteral("CBC"));
    ASSERT_EQ(store.save(correction, true, 1).refused, SaveRefusal::None);
    check("test removed");
    // Invoice 1 now holds only GLU: one line each for invoices 1 and 2.
    EXPECT_EQ(store.dayTotals(kDay).testsEntered, 2);

    db().exec(QStringLiteral("UPDATE Lab SET EDT=1 WHERE InvNo=2"));
    ASSERT_TRUE(store.cancelToken(1));
    addPatient(db(), 9, QStringLiteral("OTHER"));
    addInvoice(db(), 3, 9, 1, kDay, {{QStringLiteral("CBC"), 500, 0}});
    check("finalised, cancelled, written by other means");
    // Only invoice 2's GLU line is finalised, and the cancelled invoice still counts among the
    // three.
    EXPECT_EQ(store.dayTotals(kDay).finalized, 1);
    EXPECT_EQ(store.dayTotals(kDay).invoices, 3);
}

// Each heading line is its own settings row: with the address row missing, the contacts must
// not move up into the address line.
TEST_P(InvoiceStoreTest, LabHeadingKeepsEachLineInItsPlaceWhenARowIsMissing) {
    // Heading lines come from Info rows by NBR: 1 the name, 3 the address, 4 the contacts.
    db().exec(QStringLiteral("UPDATE Info SET Valu1=? WHERE NBR=?"),
              {QStringLiteral("CITY LAB"), 1});
    db().exec(QStringLiteral("UPDATE Info SET Valu1=? WHERE NBR=?"),
              {QStringLiteral("Main Road"), 3});
    db().exec(QStringLiteral("UPDATE Info SET Valu1=? WHERE NBR=?"),
              {QStringLiteral("555-0100"), 4});
    EXPECT_EQ(store.labHeading(),
              (QStringList{QStringLiteral("CITY LAB"), QStringLiteral("Main Road"),
                           QStringLiteral("555-0100")}));
    db().exec(QStringLiteral("DELETE FROM Info WHERE NBR=3"));
    // With row 3 gone, the middle line is an empty string, keeping the contacts third.
    EXPECT_EQ(store.labHeading(),
              (QStringList{QStringLiteral("CITY LAB"), QString(), QStringLiteral("555-0100")}));
}

// The screen shows the draft's totals; the Lab row must get the same figures, a running sum
// kept whole after each test with halves to even (2.5 + 2.5 is 4, not 5).
TEST_P(InvoiceStoreTest, DraftTotalsAreTheStoredInvoiceTotals) {
    // Two tests at 2.5 each, so the running sum meets a half twice.
    addSimpleTest(db(), QStringLiteral("HA"), QStringLiteral("HALF A"), 2.5);
    addSimpleTest(db(), QStringLiteral("HB"), QStringLiteral("HALF B"), 2.5);
    ReceptionDraft draft(store);
    // On an empty database the draft proposes invoice 1 and token 1.
    draft.startNew(kDay);
    EXPECT_EQ(draft.invNo(), 1);
    EXPECT_EQ(draft.token(), 1);
    draft.stage(QStringLiteral("HA"), {2.5, 1, 1.5, QStringLiteral("Blood")});
    draft.stage(QStringLiteral("HB"), {2.5, 1, 1.5, QStringLiteral("Blood")});
    ASSERT_EQ(draft.tests().size(), 2);
    // 2.5 rounds to 2, then 2 + 2.5 = 4.5 rounds to 4; the two discounts of 1 sum to 2.
    EXPECT_EQ(draft.totals().total, 4);
    EXPECT_EQ(draft.totals().disc, 2);

    const SaveResult r = draft.save(visit());
    ASSERT_EQ(r.refused, SaveRefusal::None);
    QSqlQuery lab = db().query(QStringLiteral("SELECT BillT, Disc, Rec FROM Lab WHERE InvNo=1"));
    ASSERT_TRUE(lab.next());
    EXPECT_EQ(lab.value(0).toDouble(), draft.totals().total);
    EXPECT_EQ(lab.value(1).toDouble(), draft.totals().disc);
    // The draft's net() is what the Lab row records as received.
    EXPECT_EQ(lab.value(2).toDouble(), draft.totals().net());
}

TEST_P(InvoiceStoreTest, ACorrectionRewritesTheStoredAmountsOfATest) {
    store.addTest(QStringLiteral("CBC"), 1, {500, 0, 500, QStringLiteral("Blood")});
    ASSERT_EQ(store.save(visit(), false, 1).refused, SaveRefusal::None);
    ASSERT_TRUE(store.loadInvoice(1));
    // Discount 50 on the loaded CBC; the correction must carry 500, 50 and 450 into both the rate
    // row and Lab.
    ASSERT_TRUE(store.applyDiscount(QStringLiteral("CBC"), 50));
    ASSERT_EQ(store.save(visit(), true, 1).refused, SaveRefusal::None);
    // Still one rate row: the correction replaced it rather than adding a second.
    EXPECT_EQ(count(QStringLiteral("LabTestRate"), QStringLiteral("Invno=1")), 1);
    EXPECT_EQ(count(QStringLiteral("LabTestRate"),
                    QStringLiteral("Invno=1 AND Rate=500 AND Disc=50 AND NetRate=450")),
              1);
    EXPECT_EQ(count(QStringLiteral("Lab"),
                    QStringLiteral("InvNo=1 AND BillT=500 AND Disc=50 AND Rec=450")),
              1);
}

TEST_P(InvoiceStoreTest, SaveRefusesAMissingEntryWritesNothingAndFillsTheDefaults) {
    struct Case {
        void (*blank)(InvoiceInput&);
        bool stage;
        SaveRefusal refused;
    };
    // Each case blanks one required entry. The last stages nothing, to reach the refusal for an
    // invoice with no tests.
    const Case cases[] = {
        {[](InvoiceInput& v) { v.pid = 0; }, true, SaveRefusal::PatientId},
        {[](InvoiceInput& v) { v.name = QStringLiteral("  "); }, true, SaveRefusal::Name},
        {[](InvoiceInput& v) { v.age.clear(); }, true, SaveRefusal::Age},
        {[](InvoiceInput& v) { v.did = 0; }, true, SaveRefusal::Doctor},
        {[](InvoiceInput&) {}, false, SaveRefusal::Tests},
    };
    for (const Case& c : cases) {
        // Each case starts from empty staging, so the no-tests case really has none.
        store.clearStaging(1);
        if (c.stage)
            store.addTest(QStringLiteral("GLU"), 1, {150, 0, 150, QStringLiteral("Blood")});
        InvoiceInput v = visit();
        c.blank(v);
        EXPECT_EQ(store.save(v, false, 1).refused, c.refused);
        // Every refusal has a message to show.
        EXPECT_FALSE(InvoiceStore::refusalMessage(c.refused).first.isEmpty());
        for (const char* table : {"Lab", "LabTest", "Patient"})
            EXPECT_EQ(count(QString::fromLatin1(table)), 0) << table;
    }

    store.addTest(QStringLiteral("GLU"), 1, {150, 0, 150, QStringLiteral("Blood")});
    InvoiceInput v = visit();
    // A blank contact and address are not refused but filled with defaults, stored here as 000 and
    // Local.
    v.contact = QStringLiteral(" ");
    v.address.clear();
    const SaveResult r = store.save(v, false, 1);
    ASSERT_EQ(r.refused, SaveRefusal::None);
    // The result carries the visit as saved, with the default in place.
    EXPECT_EQ(r.visit.contact, QStringLiteral("000"));
    EXPECT_EQ(count(QStringLiteral("Patient"), QStringLiteral("Contact='000' AND Address='Local'")),
              1);
}

TEST_P(InvoiceStoreTest, AnEarlierDaysInvoiceKeepsItsTests) {
    addPatient(db(), 1, QStringLiteral("JOHN"));
    // Invoice 1, dated the day before, holds CBC and GLU.
    addInvoice(db(), 1, 1, 1, kDay.addDays(-1),
               {{QStringLiteral("CBC"), 500, 0}, {QStringLiteral("GLU"), 150, 0}});
    ReceptionDraft draft(store);
    draft.startNew(kDay);
    // Opening an earlier day's invoice on kDay makes a correction with its tests locked, so the
    // draft refuses to remove one.
    ASSERT_TRUE(draft.open(1, kDay));
    EXPECT_TRUE(draft.correcting());
    EXPECT_TRUE(draft.testsLocked());
    EXPECT_FALSE(draft.remove(QStringLiteral("GLU")));
    EXPECT_EQ(draft.tests().size(), 2);

    // Staging changed behind the draft's back: the store itself refuses the save.
    store.removeTest(QStringLiteral("GLU"));
    InvoiceInput v = visit();
    v.today = kDay;
    v.dat = kDay.addDays(-1);
    // With today later than the invoice's date, a save that drops a test is refused and GLU stays
    // stored.
    EXPECT_EQ(store.save(v, true, 1).refused, SaveRefusal::EarlierDayTests);
    EXPECT_EQ(count(QStringLiteral("LabTest"), QStringLiteral("Invno=1 AND Code='GLU'")), 1);

    // The same correction on the invoice's own day goes through.
    v.today = kDay.addDays(-1);
    EXPECT_EQ(store.save(v, true, 1).refused, SaveRefusal::None);
    EXPECT_EQ(count(QStringLiteral("LabTest"), QStringLiteral("Invno=1 AND Code='GLU'")), 0);
}

TEST_P(InvoiceStoreTest, ClearingDropsOnlyOrphanedResultRows) {
    addPatient(db(), 1, QStringLiteral("JOHN"));
    // Invoice 3 has a Lab row and one line; the line under 4 has no Lab row.
    addInvoice(db(), 3, 1, 1, kDay, {{QStringLiteral("GLU"), 150, 0}});
    db().exec(
        QStringLiteral("INSERT INTO LabTest (Invno, TSNO, Code, HSNO, DSNO, Result) "
                       "VALUES (4, 1, 'GLU', 1, 1, 'x')"));
    store.clearStaging(3);  // a number another workstation has just used
    store.clearStaging(4);
    EXPECT_EQ(count(QStringLiteral("LabTest"), QStringLiteral("Invno=3")), 1);
    // Only the line with no invoice is dropped; invoice 3's stays.
    EXPECT_EQ(count(QStringLiteral("LabTest"), QStringLiteral("Invno=4")), 0);
}

// Staging rows come and go all day; on PostgreSQL the workstation clears up after itself
// rather than leave every staging statement to walk the removed rows until the server's own
// vacuum comes round.
TEST_P(InvoiceStoreTest, AWorkstationThatRemovedManyStagingRowsVacuumsTheTable) {
    if (GetParam() != Dialect::Kind::Postgres) GTEST_SKIP() << "PostgreSQL keeps removed rows";
    // On PostgreSQL, reltuples reads below 0 until the table is first vacuumed or analysed, then
    // holds a row estimate.
    const auto vacuumedRows = [&] {
        return db()
            .scalar(QStringLiteral(
                "SELECT reltuples FROM pg_class WHERE oid = 'templabtest'::regclass"))
            .toDouble();
    };
    ASSERT_LT(vacuumedRows(), 0) << "the new table has been neither vacuumed nor analysed";
    int removed = 0;
    // Each round stages CBC's five rows and clears them, so the 80th round reaches 400 removed
    // rows.
    for (long long proposed = 1; removed < 400; ++proposed) {
        store.addTest(QStringLiteral("CBC"), proposed, {500, 0, 500, QStringLiteral("Blood")});
        store.clearStaging(proposed);
        removed += 5;
        if (removed < 400) {
            // No vacuum or analyse yet while fewer than 400 rows have been removed.
            ASSERT_LT(vacuumedRows(), 0) << "vacuumed after " << removed;
        }
    }
    // The clear that brought the count to 400 vacuumed or analysed the table.
    EXPECT_GE(vacuumedRows(), 0);
}

// Runs every fixture test once per backend testBackends() returns.
INSTANTIATE_TEST_SUITE_P(Backends, InvoiceStoreTest, ::testing::ValuesIn(testBackends()),
                         BackendParamName());

}  // namespace
