/*
 * Tests the pure Westgard functions and the baseline target computation. evaluate takes, for each
 * control level, its earlier z-scores and the new run's z-score, which is empty when that level
 * was not measured. It returns the rule bits broken by each level's new value. rejects tells
 * whether any bit other than the 1-2s warning is set. names and parse convert between rule bits
 * and a semicolon list in a fixed order. Qc::meanAndSd computes a target from baseline values.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "qc/QcStore.h"
#include "qc/Westgard.h"

using namespace Westgard;

namespace {

// Short name for the 1-2s warning bit, which appears in most expected results.
constexpr Rules W = Warning12s;

}  // namespace

// Each case: the earlier z-scores of two levels, the new run, and the rules each level's value
// breaks.
TEST(Westgard, ControlSeriesGiveTheirKnownRules) {
    // The limits are strict, so exactly 2 SD is inside. For example, 4-1s needs the last three
    // earlier values and the new one all beyond +1 SD, and it sets no warning. For 10-x, the first
    // earlier value of −0.5 leaves nine earlier values and the new one, ten in all, on the
    // positive side.
    const struct {
        const char* what;
        QList<QList<double>> earlier;
        QList<std::optional<double>> run;
        QList<Rules> expected;
    } cases[] = {
        {"clean series", {{0.5, -0.3, 0.8, -1.2, 0.1}, {-0.4, 0.9}}, {0.4, -0.6}, {0, 0}},
        {"1-2s alone", {{0.5, -0.3}, {0.2}}, {2.4, 0.3}, {W, 0}},
        {"exactly 2 SD is inside", {{0.5}, {0.2}}, {2.0, -2.0}, {0, 0}},
        {"1-3s", {{0.5}, {}}, {-3.2, 0.1}, {W | Reject13s, 0}},
        {"2-2s across runs of a level", {{0.1, 2.3}, {0.4, 0.2}}, {2.5, 0.0}, {W | Reject22s, 0}},
        {"2-2s needs one side", {{2.3}, {}}, {-2.5, 0.1}, {W, 0}},
        {"2-2s across the levels of a run",
         {{0.1}, {-0.2}},
         {2.2, 2.6},
         {W | Reject22s, W | Reject22s}},
        {"R-4s within a run", {{0.1}, {0.3}}, {2.3, -2.4}, {W | RejectR4s, W | RejectR4s}},
        {"R-4s is not judged across runs", {{2.5}, {0.1}}, {-2.5, 0.1}, {W, 0}},
        {"4-1s on a level", {{0.2, 1.2, 1.5, 1.1}, {0.1}}, {1.3, 0.2}, {Reject41s, 0}},
        {"4-1s broken by a value within 1 SD", {{1.2, 0.5, 1.5, 1.1}, {}}, {1.3, 0.2}, {0, 0}},
        {"10-x on a level",
         {{-0.5, 0.2, 0.5, 0.1, 0.7, 0.3, 0.2, 0.9, 0.4, 0.6}, {}},
         {0.3, 0.2},
         {Reject10x, 0}},
        {"nine on one side are not 10-x",
         {{-0.5, 0.2, 0.5, 0.1, 0.7, 0.3, 0.2, 0.9, -0.4}, {}},
         {0.3, 0.2},
         {0, 0}},
        {"a level not measured takes part in nothing", {{2.4}, {0.1}}, {std::nullopt, 2.5}, {0, W}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(evaluate(c.earlier, c.run), c.expected) << c.what;
    }
}

TEST(Westgard, OnlyTheWarningRejectsNothingAndNamesReadBack) {
    EXPECT_FALSE(rejects(0));
    EXPECT_FALSE(rejects(W));
    for (Rules r : {Reject13s, Reject22s, RejectR4s, Reject41s, Reject10x})
        EXPECT_TRUE(rejects(r | W)) << names(r).toStdString();
    // Every bit together prints in the fixed order, and parse reads that text back to the same
    // bits.
    const Rules all = W | Reject13s | Reject22s | RejectR4s | Reject41s | Reject10x;
    EXPECT_EQ(names(all), QStringLiteral("1-2s;1-3s;2-2s;R-4s;4-1s;10-x"));
    EXPECT_EQ(names(Reject13s | RejectR4s), QStringLiteral("1-3s;R-4s"));
    EXPECT_EQ(parse(names(all)), all);
    EXPECT_EQ(names(0), QString());
}

TEST(Westgard, TargetFromABaselineDividesByNMinusOne) {
    QList<double> values;
    // For 1 to 20 the mean is 10.5 and the squared deviations sum to 665. Divided by 19 that gives
    // 35, whereas dividing by 20 would give 33.25.
    for (int i = 1; i <= 20; ++i) values << i;
    const auto target = Qc::meanAndSd(values);
    ASSERT_TRUE(target);
    EXPECT_DOUBLE_EQ(target->first, 10.5);
    EXPECT_NEAR(target->second, std::sqrt(35.0), 1e-12);  // N would give sqrt(33.25)
    // A single value gives no target.
    EXPECT_FALSE(Qc::meanAndSd({4.0}));
}
