/*
 * Tests the reference-range code. The Ranges functions read typed ages into days, age them to the
 * visit date, flag a value against a row's limits, and read numeric results. RangeStore stores
 * rows per parameter and picks the most specific row that fits a patient. It then evaluates a
 * result against that row, or freezes the row and flag onto the LabTest line. The RangeChoice
 * fixture builds a test HB with two parameters and gives the first six rows of differing sex and
 * age bounds. Its visit helper registers one patient and invoice per case and returns the result
 * line to judge.
 */
#include <gtest/gtest.h>

#include "db/Database.h"
#include "ranges/RangeStore.h"
#include "ranges/ReferenceRanges.h"
#include "tests/fixtures/Builders.h"
#include "tests/fixtures/TestDatabase.h"

using Ranges::RangeRow;
using Ranges::Sex;

// A bare number is years. The expected days fit a year of 365.25 days and a month of a twelfth of
// that, truncated: 25 years is 9131.25, giving 9131, and 6 months is 182.6, giving 182. Empty
// text, words, trailing words, "min" and negative numbers give no age.
TEST(AgeText, ReadsIntoDaysWithABareNumberInYears) {
    const struct {
        const char* text;
        std::optional<int> days;
    } cases[] = {
        {"25", 9131},
        {"25 Y", 9131},
        {"25years", 9131},
        {"6 months", 182},
        {"6 M", 182},
        {"10 d", 10},
        {"10 Days", 10},
        {"2 W", 14},
        {"1y 6m", 547},
        {"1 yr 2 wk", 379},
        {"0.5", 182},
        {"", std::nullopt},
        {"adult", std::nullopt},
        {"25 Y old", std::nullopt},
        {"6 min", std::nullopt},
        {"-3", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Ranges::ageInDays(QString::fromLatin1(c.text)), c.days) << c.text;
}

TEST(AgeText, GrowsFromTheRegistrationToTheVisit) {
    const QDate registered(2025, 1, 1);
    // An age of 10 days typed at registration, plus the 20 days until the visit, gives 30.
    EXPECT_EQ(Ranges::ageOnVisit(QStringLiteral("10 d"), registered, QDate(2025, 1, 21)), 30);
    // A visit dated before the registration keeps the age as typed.
    EXPECT_EQ(Ranges::ageOnVisit(QStringLiteral("10 d"), registered, QDate(2024, 12, 1)), 10);
    // An unreadable age stays unreadable on any visit.
    EXPECT_EQ(Ranges::ageOnVisit(QStringLiteral("new-born"), registered, registered), std::nullopt);
}

TEST(Flags, AValueOnALimitIsInsideIt) {
    RangeRow row;
    row.low = 3.5;
    row.high = 5.1;
    row.criticalLow = 2.5;
    row.criticalHigh = 6.5;
    row.plausibleLow = 1;
    row.plausibleHigh = 12;
    const struct {
        double value;
        const char* flag;
        bool implausible;
    } cases[] = {{3.5, "", false},   {5.1, "", false},    {3.49, "L", false}, {5.11, "H", false},
                 {2.5, "L", false},  {6.5, "H", false},   {2.4, "LL", false}, {7.9, "HH", false},
                 {1.0, "LL", false}, {12.0, "HH", false}, {0.9, "LL", true},  {79, "HH", true}};
    for (const auto& c : cases) {
        EXPECT_EQ(Ranges::flagFor(c.value, row), QLatin1String(c.flag)) << c.value;
        EXPECT_EQ(Ranges::implausible(c.value, row), c.implausible) << c.value;
    }
    RangeRow below200;  // one-sided: "< 200"
    below200.high = 200;
    // With only a high limit there is no low flag, even for a negative value.
    EXPECT_EQ(Ranges::flagFor(-5, below200), QString());
    EXPECT_EQ(Ranges::flagFor(201, below200), QStringLiteral("H"));
    EXPECT_EQ(below200.printedText(), QStringLiteral("< 200"));
    // Results with a sign or a comma decimal are not numeric, and surrounding spaces are ignored.
    EXPECT_FALSE(Ranges::numericResult(QStringLiteral("<0.1")));
    EXPECT_FALSE(Ranges::numericResult(QStringLiteral("5,9")));
    EXPECT_EQ(Ranges::numericResult(QStringLiteral(" 5.9 ")), 5.9);
}

// ---------------------------------------------------------------------------------------------

class RangeChoice : public ::testing::TestWithParam<Dialect::Kind> {
  protected:
    void SetUp() override {
        tdb_ = std::make_unique<TestDatabase>(GetParam());
        // HB has Haemoglobin as parameter 1/1 and Ferritin as 1/2. Only Haemoglobin gets range
        // rows.
        addCatalogueTest(db(), QStringLiteral("HB"), QStringLiteral("Haemoglobin"), 100,
                         QStringLiteral("A"),
                         {{QStringLiteral("Blood"),
                           {{QStringLiteral("Haemoglobin"),
                             QStringLiteral("g/dL"),
                             {},
                             QStringLiteral("free text")},
                            {QStringLiteral("Ferritin"), QStringLiteral("ng/mL"), {}, {}}}}});
        addDoctor(db(), 0, QStringLiteral("Self"));
        // Rows of every specificity; the newborn and child rows carry no sex.
        add(Sex::Any, {}, {}, 'y', 11.0, 16.0, QStringLiteral("anyone"));
        add(Sex::Male, {}, {}, 'y', 13.5, 17.5, QStringLiteral("male"));
        add(Sex::Female, {}, {}, 'y', 12.0, 15.5, QStringLiteral("female"));
        add(Sex::Any, 0, 1, 'm', 13.5, 21.5, QStringLiteral("newborn"));
        add(Sex::Any, 6, 24, 'm', 10.5, 13.5, QStringLiteral("infant"));
        add(Sex::Male, 0, 1, 'm', 14.0, 22.0, QStringLiteral("newborn boy"));
    }
    Database& db() { return tdb_->db(); }
    void add(Sex sex, std::optional<double> from, std::optional<double> to, char unit, double low,
             double high, const QString& text) {
        RangeRow r;
        r.code = QStringLiteral("HB");
        r.hsno = 1;
        r.dsno = 1;
        r.sex = sex;
        r.ageFrom = from;
        r.ageTo = to;
        r.ageUnit = QLatin1Char(unit);
        r.low = low;
        r.high = high;
        r.rangeText = text;
        // ASSERT inside a void helper ends only this helper, not the calling test.
        ASSERT_EQ(RangeStore(db()).save(r), QString());
    }
    ResultLine visit(long long inv, const QString& gender, const QString& age,
                     const QDate& registered = QDate(2025, 3, 1)) {
        // The patient's PID equals the invoice number. Gender and age are written directly so that
        // any text can be tested, including unreadable ages.
        addPatient(db(), inv, QStringLiteral("P%1").arg(inv), {}, {}, registered);
        db().exec(QStringLiteral("UPDATE Patient SET Gender=?, Age=? WHERE PID=?"),
                  {gender, age, inv});
        addInvoice(db(), inv, inv, 0, QDate(2025, 3, 1), {{QStringLiteral("HB")}});
        return {inv, QStringLiteral("HB"), 1, 1};
    }

    std::unique_ptr<TestDatabase> tdb_;
};

TEST_P(RangeChoice, TheMostSpecificRowThatFitsThePatientWins) {
    const struct {
        const char* gender;
        const char* age;
        const char* range;  // nullptr: no row fits
        const char* result;
        const char* flag;
    } cases[] = {
        {"Male", "40 Y", "male", "17.5", ""},  // equal to the high limit: not H
        {"Male", "40", "male", "17.6", "H"},          {"Female", "35", "female", "11.9", "L"},
        {"Female", "35 y", "female", "12", ""},  // equal to the low limit: not L
        {"Female", "6 months", "infant", "14", "H"},  {"Female", "10 d", "newborn", "20", ""},
        {"Male", "10 d", "newborn boy", "13.9", "L"}, {"", "30", "anyone", "16.1", "H"},
        {"Male", "grown up", "male", "12", "L"},      {"Female", "2 W", "newborn", "positive", ""},
    };
    long long inv = 1;
    for (const auto& c : cases) {
        const ResultLine line = visit(inv++, QLatin1String(c.gender), QLatin1String(c.age));
        const Evaluation e = RangeStore(db()).evaluate(line, QLatin1String(c.result));
        ASSERT_TRUE(e.row) << c.gender << ' ' << c.age;
        EXPECT_EQ(e.row->printedText(), QLatin1String(c.range)) << c.gender << ' ' << c.age;
        EXPECT_EQ(e.flag, QLatin1String(c.flag)) << c.gender << ' ' << c.age;
    }
    // A parameter without rows: no range, no flag, the free text prints as before.
    const ResultLine ferritin{1, QStringLiteral("HB"), 1, 2};
    const Evaluation none = RangeStore(db()).evaluate(ferritin, QStringLiteral("900"));
    EXPECT_FALSE(none.row);
    EXPECT_TRUE(none.flag.isEmpty());
}

TEST_P(RangeChoice, AgeCountsOnTheInvoiceDateAndUnreadableAgesAreSaid) {
    // Typed as 20 days on 1 February; on the invoice of 1 March the child is 48 days old.
    const ResultLine line =
        visit(1, QStringLiteral("Male"), QStringLiteral("20 d"), QDate(2025, 2, 1));
    RangeStore store(db());
    EXPECT_EQ(store.patientOf(1).ageDays, 48);
    EXPECT_EQ(store.evaluate(line, QStringLiteral("14")).row->printedText(),
              QStringLiteral("male"));
    visit(2, QStringLiteral("Male"), QStringLiteral("about two"));
    // An age that cannot be read is reported by ageUnreadable rather than taken as no age.
    EXPECT_TRUE(store.patientOf(2).ageUnreadable());
    EXPECT_FALSE(store.patientOf(1).ageUnreadable());
}

TEST_P(RangeChoice, FreezingWritesTheRangeAndFlagOntoTheLine) {
    const ResultLine line = visit(1, QStringLiteral("Female"), QStringLiteral("30"));
    RangeStore store(db());
    // 9.1 is below the female row's 12.0, so the line gets L and the row's printed text.
    store.freeze(line, QStringLiteral("9.1"));
    const QVariantList key{1, QStringLiteral("HB")};
    EXPECT_EQ(db().scalar(QStringLiteral("SELECT Flag FROM LabTest WHERE Invno=? AND Code=? AND "
                                         "DSNO=1"),
                          key)
                  .toString(),
              QStringLiteral("L"));
    EXPECT_EQ(db().scalar(QStringLiteral("SELECT RangeUsed FROM LabTest WHERE Invno=? AND "
                                         "Code=? AND DSNO=1"),
                          key)
                  .toString(),
              QStringLiteral("female"));
    // No row fits the second parameter: it keeps neither, so its card prints TDes.Range.
    store.freeze({1, QStringLiteral("HB"), 1, 2}, QStringLiteral("5"));
    EXPECT_TRUE(db().scalar(QStringLiteral("SELECT RangeUsed FROM LabTest WHERE Invno=? AND "
                                           "Code=? AND DSNO=2"),
                            key)
                    .isNull());
}

TEST_P(RangeChoice, OverlapsAndInvertedLimitsAreRefusedWithNothingWritten) {
    RangeStore store(db());
    const int before = store.rows(QStringLiteral("HB"), 1, 1).size();
    RangeRow r;
    r.code = QStringLiteral("HB");
    r.hsno = 1;
    r.dsno = 1;
    r.sex = Sex::Any;
    r.ageFrom = 12;
    r.ageTo = 30;
    r.ageUnit = QLatin1Char('m');
    r.low = 11;
    r.high = 14;
    // Ages 12 to 30 months for anyone overlap the infant row's 6 to 24 months, and the message
    // describes that row.
    EXPECT_EQ(store.save(r),
              QStringLiteral("This range overlaps the range for anyone, age 6 to 24 months "
                             "(infant)."));
    r.sex = Sex::Male;  // the same ages for boys only: a more specific row, allowed
    // The same ages for boys only are more specific than the infant row, so they are allowed.
    EXPECT_EQ(store.save(r), QString());
    // Zeroing rid makes the next save a new row; a row saved with its rid counts as an edit.
    r.rid = 0;
    r.sex = Sex::Female;
    r.low = 15;
    EXPECT_EQ(store.save(r), QStringLiteral("The low normal limit is above the high one."));
    r.low = 11;
    r.criticalLow = 8;
    r.criticalHigh = 7;
    EXPECT_EQ(store.save(r), QStringLiteral("The low critical limit is above the high one."));
    // Of all the saves in this test, only the boys' row was stored.
    EXPECT_EQ(store.rows(QStringLiteral("HB"), 1, 1).size(), before + 1);
    // Editing a row does not collide with itself.
    RangeRow male = store.rows(QStringLiteral("HB"), 1, 1).at(1);
    male.high = 18;
    // Saving an existing row with its own rid is not checked for overlap against itself.
    EXPECT_EQ(store.save(male), QString());
    EXPECT_TRUE(store.remove(male.rid));
    // Removing a row that is already gone returns false.
    EXPECT_FALSE(store.remove(male.rid));
}

INSTANTIATE_TEST_SUITE_P(Backends, RangeChoice, ::testing::ValuesIn(testBackends()),
                         BackendParamName());
