/*
 * Tests BuildReportQueries: the title texts it derives from AccountsCriteria, how entryNumber
 * reads an entry's leading number, and the list, general, accounts and summary queries it builds.
 * The query tests run on every backend from testBackends against a small fixture of invoices.
 * column runs one built query and takes one column as text, and month builds a whole-month date
 * range. The last test renders the rptAcc and rptAccSM layouts over the built queries. It compares
 * their Function footers with sums taken straight from the tables.
 */
#include <gtest/gtest.h>

#include <QSqlQuery>
#include <QStringList>

#include "accounts/AccountsQueries.h"
#include "db/Helpers.h"
#include "reports/ShowReport.h"
#include "reports/engine/Layouts.h"
#include "reports/engine/RecordSet.h"
#include "reports/engine/Renderer.h"
#include "tests/fixtures/Builders.h"
#include "tests/fixtures/TestDatabase.h"

namespace {

// Runs the query with its bound values and collects column `col` of each row as text, in the order
// the query returns.
QStringList column(Database& db, const BoundSql& q, int col) {
    QStringList out;
    QSqlQuery r = OpenRecordset(db, q.sql, q.values);
    while (r.next()) out << r.value(col).toString();
    return out;
}

// The range is the month's first day up to the day before the next month's first. Example:
// month(2026, 2) gives 1 to 28 February, and month(2026, 3) gives 1 to 31 March.
AccountsCriteria month(int y, int m) {
    AccountsCriteria c;
    c.from = QDate(y, m, 1);
    c.to = c.from.addMonths(1).addDays(-1);
    return c;
}

// With dates, the period reads "from : dd-MMM-yyyy    To:dd-MMM-yyyy". Without a date or other
// filter it reads "All Records". A doctor filter alone takes the period title. A patient filter
// leaves PeriodText empty, while patient and test each fill their own title.
TEST(AccountsTitles, FollowTheCriteria) {
    AccountsCriteria c = month(2026, 3);
    c.to = QDate(2026, 3, 12);
    EXPECT_EQ(BuildReportQueries(c, Dialect::Kind::Sqlite).PeriodText,
              "from : 01-Mar-2026    To:12-Mar-2026");

    AccountsCriteria none;
    none.byDate = false;
    EXPECT_EQ(BuildReportQueries(none, Dialect::Kind::Sqlite).PeriodText, "All Records");

    AccountsCriteria doctor = none;
    doctor.byDoctor = true;
    doctor.doctorEntry = QStringLiteral("12345      Dr. Khan");
    EXPECT_EQ(BuildReportQueries(doctor, Dialect::Kind::Sqlite).PeriodText,
              "Doctor : 12345      Dr. Khan");

    AccountsCriteria patientOnly = none;
    patientOnly.byPatient = true;
    patientOnly.patientEntry = QStringLiteral("7      Ali");
    patientOnly.byTest = true;
    patientOnly.testEntry = QStringLiteral("3      CBC");
    const AccountsQueries q = BuildReportQueries(patientOnly, Dialect::Kind::Sqlite);
    EXPECT_EQ(q.PeriodText, "");
    EXPECT_EQ(q.PatientText, "Patient Name : 7      Ali");
    EXPECT_EQ(q.TestText, "Test : 3      CBC");
}

// The whole run of leading digits counts, not just its first four, and leading spaces are skipped.
// An entry without a number, or an empty one, gives -1.
TEST(AccountsTitles, EntryNumberIsTheWholeLeadingNumber) {
    const struct {
        const char* entry;
        long long number;
    } cases[] = {{"12345      Name", 12345}, {"7      Name", 7}, {"  42      Name", 42},
                 {"1234567", 1234567},       {"      Name", -1}, {"", -1}};
    for (const auto& c : cases)
        EXPECT_EQ(entryNumber(QString::fromLatin1(c.entry)), c.number) << c.entry;
}

class AccountsQueriesTest : public ::testing::TestWithParam<Dialect::Kind> {
  protected:
    // Each test gets a fresh database of the backend kind it is run for.
    AccountsQueriesTest() : tdb_(GetParam()) {}
    Database& db() { return tdb_.db(); }

    // Two tests, doctors and patients 1234 and 12345 (only the first four digits alike), three
    // March invoices (one cancelled) on the month's first and last day and one in April.
    void smallFixture() {
        addSimpleTest(db(), "CBC", "Blood Count", 500, 3);
        addSimpleTest(db(), "LFT", "Liver Function", 900, 2);
        // Test numbers 12345 and 1234 share their first four digits, so a test filter that matched
        // by prefix would catch both.
        db().exec(QStringLiteral("UPDATE TMain SET SNO=12345 WHERE CODE='LFT'"));
        db().exec(QStringLiteral("UPDATE TMain SET SNO=1234 WHERE CODE='CBC'"));
        addDoctor(db(), 1234, "Dr. Short");
        addDoctor(db(), 12345, "Dr. Long");
        addPatient(db(), 1234, "Patient Short");
        addPatient(db(), 12345, "O'Brien Long");
        // Invoice 1 nets 500 - 50 = 450. Invoice 2 nets 500 + 900 - 100 = 1300. Invoice 3 (900) is
        // cancelled below, and invoice 4 falls in April.
        addInvoice(db(), 1, 1234, 1234, QDate(2026, 3, 1), {{"CBC", 500, 50}});
        addInvoice(db(), 2, 12345, 12345, QDate(2026, 3, 31), {{"CBC", 500, 0}, {"LFT", 900, 100}});
        addInvoice(db(), 3, 12345, 1234, QDate(2026, 3, 15), {{"LFT", 900, 0}});
        db().exec(QStringLiteral("UPDATE Lab SET CNCL=1 WHERE InvNo=3"));
        addInvoice(db(), 4, 1234, 1234, QDate(2026, 4, 1), {{"CBC", 500, 0}});
    }

  private:
    TestDatabase tdb_;
};

// The list is ordered by invoice number (1, 2, 3), not by date (1st, 31st, 15th). Cancelled
// invoice 3 nets 0 in the list, yet the summary still shows its 900. The general and accounts
// queries give one row per test, so invoice 2 appears twice.
TEST_P(AccountsQueriesTest, MonthListsWholeDaysAndCancelledReceiveNothing) {
    smallFixture();
    const AccountsQueries q = BuildReportQueries(month(2026, 3), GetParam());
    EXPECT_EQ(column(db(), q.list, 0), (QStringList{"1", "2", "3"}));
    EXPECT_EQ(column(db(), q.list, 5), (QStringList{"450", "1300", "0"}));
    // The general report leaves the cancelled invoice out; the accounts reports keep it.
    EXPECT_EQ(column(db(), q.general, 0), (QStringList{"1", "2", "2"}));
    EXPECT_EQ(column(db(), q.accounts, 0), (QStringList{"1", "2", "2", "3"}));
    EXPECT_EQ(column(db(), q.summary, 4), (QStringList{"OK", "OK", "CANCELED"}));
    EXPECT_EQ(column(db(), q.summary, 7), (QStringList{"450", "1300", "900"}));

    // An invoice numbered among the month's but dated in another stays out; order is by number.
    db().exec(QStringLiteral("UPDATE Lab SET Dat=? WHERE InvNo=2"), {QDate(2026, 4, 2)});
    EXPECT_EQ(column(db(), BuildReportQueries(month(2026, 3), GetParam()).list, 0),
              (QStringList{"1", "3"}));
    EXPECT_EQ(column(db(), BuildReportQueries(month(2026, 4), GetParam()).list, 0),
              (QStringList{"2", "4"}));
    EXPECT_TRUE(column(db(), BuildReportQueries(month(2026, 5), GetParam()).list, 0).isEmpty());
    db().exec(QStringLiteral("UPDATE Lab SET Dat=? WHERE InvNo=2"), {QDate(2026, 3, 31)});

    // With from and to both 31 March, invoice 2 on that day is listed, so both ends of the range
    // are whole days.
    AccountsCriteria oneDay = month(2026, 3);
    oneDay.from = oneDay.to = QDate(2026, 3, 31);
    EXPECT_EQ(column(db(), BuildReportQueries(oneDay, GetParam()).list, 0), QStringList{"2"});

    // An empty cancel flag (an older program's row) is not cancelled, as the laboratory reads it.
    db().exec(QStringLiteral("UPDATE Lab SET CNCL=NULL WHERE InvNo=2"));
    // The same built queries run against the changed row; invoice 2 with a NULL flag gives what it
    // gave with 0.
    EXPECT_EQ(column(db(), q.list, 5), (QStringList{"450", "1300", "0"}));
    EXPECT_EQ(column(db(), q.general, 0), (QStringList{"1", "2", "2"}));
    EXPECT_EQ(column(db(), q.summary, 4), (QStringList{"OK", "OK", "CANCELED"}));
}

// Doctor 12345 gives only invoice 2, and patient 12345 gives invoices 2 and 3. None of the 1234
// rows come in.
TEST_P(AccountsQueriesTest, FiveDigitNumbersFilterTheirOwnRows) {
    smallFixture();
    AccountsCriteria c;
    c.byDate = false;
    c.byDoctor = true;
    c.doctorEntry = QStringLiteral("12345      Dr. Long");
    EXPECT_EQ(column(db(), BuildReportQueries(c, GetParam()).list, 0), QStringList{"2"});

    c.byDoctor = false;
    c.byPatient = true;
    c.patientEntry = QStringLiteral("12345      O'Brien Long");
    EXPECT_EQ(column(db(), BuildReportQueries(c, GetParam()).list, 0), (QStringList{"2", "3"}));

    c.byPatient = false;
    c.byTest = true;
    c.testEntry = QStringLiteral("12345      Liver Function");
    // Test 12345 is LFT. The general query lists it once, because cancelled invoice 3 is left out.
    // The accounts query lists invoices 2 and 3, and the summary shows 900 for each.
    const AccountsQueries q = BuildReportQueries(c, GetParam());
    EXPECT_EQ(column(db(), q.general, 4), QStringList{"Liver Function"});
    EXPECT_EQ(column(db(), q.accounts, 0), (QStringList{"2", "3"}));
    EXPECT_EQ(column(db(), q.summary, 5), (QStringList{"900", "900"}));
}

// The printed footers of both accounts layouts equal the money the database holds for a month.
TEST_P(AccountsQueriesTest, AccountFootersEqualTheMonthInSql) {
    addSimpleTest(db(), "CBC", "Blood Count", 500);
    addSimpleTest(db(), "LFT", "Liver Function", 900);
    addSimpleTest(db(), "TSH", "Thyroid", 1250);
    addDoctor(db(), 1, "Dr. A");
    addPatient(db(), 1, "Pat");
    const char* codes[] = {"CBC", "LFT", "TSH"};
    // A fixed seed of 7 makes every run build the same 90 invoices. next(n) takes the state's bits
    // above the lowest eight, modulo n, giving 0 to n-1.
    unsigned seed = 7;
    auto next = [&seed](unsigned n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    for (int inv = 1; inv <= 90; ++inv) {
        QList<OrderedTest> tests;
        // Each invoice gets 1 to 3 tests. Each rate lies between 100 and 2099, and each discount
        // is below a quarter of its rate.
        const unsigned count = 1 + next(3);
        for (unsigned k = 0; k < count; ++k) {
            const double rate = 100 + next(2000);
            tests << OrderedTest{QLatin1String(codes[(inv + k) % 3]), rate,
                                 static_cast<double>(next(static_cast<unsigned>(rate) / 4))};
        }
        // Dates run from 20 February plus inv/2 days. Invoices 18 and 19 are the first on 1 March,
        // 78 and 79 the last on 31 March, and invoice 80 falls on 1 April. The month therefore has
        // invoices just outside it on both sides.
        addInvoice(db(), inv, 1, 1, QDate(2026, 2, 20).addDays(inv / 2), tests);
        // About one invoice in seven is cancelled. sqlSum has no cancel filter, so the footers
        // must include cancelled money.
        if (next(7) == 0) db().exec(QStringLiteral("UPDATE Lab SET CNCL=1 WHERE InvNo=?"), {inv});
    }
    const AccountsCriteria c = month(2026, 3);
    const QVariantList range{c.from, c.to};
    // Sums one LabTestRate column over invoices dated in the range. BETWEEN includes both end
    // days. The result is compared as text with the footer's printed text.
    auto sqlSum = [&](const char* col) {
        return SumFirstColumn(db(),
                              QStringLiteral("SELECT sum(LabTestRate.%1) FROM LabTestRate INNER "
                                             "JOIN Lab ON Lab.InvNo=LabTestRate.Invno WHERE "
                                             "Lab.Dat BETWEEN ? AND ?")
                                  .arg(QLatin1String(col)),
                              range);
    };
    const AccountsQueries q = BuildReportQueries(c, GetParam());
    // Reads the whole query into memory, binds the detail, and renders every page. For each
    // control whose name starts with "Function" it keeps the text from the last page that shows
    // it.
    auto footers = [&](const char* layout, const BoundSql& sql) {
        report::Report r = report::loadLayout(QLatin1String(layout));
        const report::RecordSet data = report::RecordSet::fromQuery(db(), sql.sql, sql.values);
        BindDetailByPosition(r, data.columns());
        QMap<QString, QString> out;
        const report::RenderedReport pages = report::render(r, data);
        for (const report::Page& p : pages.pages)
            for (const report::Primitive& x : p.items)
                if (x.control.startsWith(QLatin1String("Function"))) out[x.control] = x.text;
        return out;
    };
    const auto acc = footers("rptAcc", q.accounts);
    EXPECT_EQ(acc.value("Function1"), sqlSum("NetRate"));
    const auto sm = footers("rptAccSM", q.summary);
    EXPECT_EQ(sm.value("Function1"), sqlSum("Rate"));
    EXPECT_EQ(sm.value("Function2"), sqlSum("Disc"));
    EXPECT_EQ(sm.value("Function3"), sqlSum("NetRate"));
    // A nonzero total keeps the equalities above from passing with both sides empty.
    EXPECT_NE(sqlSum("NetRate"), "0");
}

// Each TEST_P case runs once per backend from testBackends, with its name given by
// BackendParamName.
INSTANTIATE_TEST_SUITE_P(Backends, AccountsQueriesTest, ::testing::ValuesIn(testBackends()),
                         BackendParamName());

}  // namespace
