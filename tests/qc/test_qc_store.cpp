/*
 * Tests QcStore directly. It judges and stores control runs, sets a lot's target from its first
 * runs, and refuses faulty lots and runs. It also holds patient results measured after a rejected
 * run until that run is accepted, and a test checks that the schema upgrade creates the QC tables.
 * The fixture's run helper stores one run of the two GLU-A levels, low_ and high_, at a given
 * time, and returns it with z-scores and rule bits per value. store() reads lots, runs and values
 * back. Every test runs on each backend listed by testBackends.
 */
#include <cmath>
#include <limits>

#include "QcFixture.h"
#include "core/Session.h"
#include "db/SchemaUpgrade.h"
#include "lab/ResultStore.h"

namespace {

const double kNone = std::numeric_limits<double>::quiet_NaN();
// Runs in these tests are placed whole hours after this start time, so each has its own time.
const QDateTime kStart(QDate(2026, 3, 2), QTime(8, 0));

}  // namespace

TEST_P(QcFixture, RulesAreStoredPerValueAndARejectionRuleRejectsTheRun) {
    // Level 1 is judged against 100 ± 5 and level 2 against 200 ± 10. So 101 and 196 give z 0.2
    // and −0.4, and nothing fires.
    const Qc::ControlRun clean = run(kStart, 101, 196);
    EXPECT_FALSE(clean.rejected);
    // Level 1 beyond 3 SD; level 2 beyond 2 SD alone: a warning only.
    const Qc::ControlRun bad = run(kStart.addSecs(3600), 116, 223);
    // A rejected run that nobody has accepted holds results, as holds() shows below.
    EXPECT_TRUE(bad.rejected);
    const auto read = store().run(bad.runId);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->holds());
    ASSERT_EQ(read->values.size(), 2);
    // Both levels beyond +2 SD in one run: 2-2s on each.
    EXPECT_EQ(Westgard::names(read->values[0].rules), QStringLiteral("1-2s;1-3s;2-2s"));
    EXPECT_NEAR(*read->values[0].z, 3.2, 1e-9);
    EXPECT_EQ(Westgard::names(read->values[1].rules), QStringLiteral("1-2s;2-2s"));
    EXPECT_EQ(read->instrument, QStringLiteral("AU480"));
    EXPECT_EQ(read->runTime, bad.runTime);

    // Across runs of a level: the next run's level 2 at +2.5 SD follows +2.3 SD.
    const Qc::ControlRun next = run(kStart.addSecs(7200), 100, 225);
    EXPECT_EQ(Westgard::names(next.values[1].rules), QStringLiteral("1-2s;2-2s"));
    EXPECT_EQ(next.values[0].rules, 0u);
    // R-4s within a run.
    const Qc::ControlRun spread = run(kStart.addSecs(3 * 3600), 111, 177);
    EXPECT_EQ(Westgard::names(spread.values[0].rules), QStringLiteral("1-2s;R-4s"));
    EXPECT_EQ(Westgard::names(spread.values[1].rules), QStringLiteral("1-2s;R-4s"));
    // A warning alone (level 2 at +2.3 SD after -2.3 SD) rejects nothing and holds nothing.
    const Qc::ControlRun warned = run(kStart.addSecs(4 * 3600), 100, 223);
    EXPECT_EQ(Westgard::names(warned.values[1].rules), QStringLiteral("1-2s"));
    EXPECT_FALSE(warned.rejected);
    EXPECT_FALSE(store().run(warned.runId)->holds());
    // Each of the five runs stored one level 1 value within the day.
    EXPECT_EQ(store().values(low_, kStart, kStart.addDays(1)).size(), 5);
}

TEST_P(QcFixture, ALotWithoutTargetTakesItFromItsFirstTwentyRuns) {
    // A lot saved without mean and SD has nothing to judge values against.
    const long long lotId = lot(QStringLiteral("GLU-B"), 1, std::nullopt, std::nullopt);
    auto add = [&](int i, double value) {
        Qc::RunInput in;
        in.runTime = kStart.addSecs(i * 3600);
        in.values.append({lotId, value});
        Qc::ControlRun stored;
        EXPECT_EQ(store().addRun(in, &stored), QString());
        return stored;
    };
    for (int i = 1; i <= 19; ++i) {
        // Far out, but there is nothing to judge it by yet.
        EXPECT_FALSE(add(i, i == 5 ? 500 : i).rejected);
    }
    EXPECT_FALSE(store().lot(lotId)->hasTarget());
    // The twentieth run sets the target: the mean and sample SD of all twenty values, including
    // the 500, and the lot is marked computed.
    add(20, 20);
    const auto settled = store().lot(lotId);
    QList<double> baseline;
    for (int i = 1; i <= 20; ++i) baseline << (i == 5 ? 500 : i);
    const auto expected = Qc::meanAndSd(baseline);
    ASSERT_TRUE(settled->hasTarget());
    EXPECT_TRUE(settled->computed);
    EXPECT_NEAR(*settled->mean, expected->first, 1e-9);
    EXPECT_NEAR(*settled->sd, expected->second, 1e-9);
    // The baseline's values are placed on the chart without rules.
    const auto values = store().values(lotId, kStart, kStart.addDays(2));
    ASSERT_EQ(values.size(), 20);
    // Once the target exists, the baseline values get z-scores, but the 500 (the fifth value)
    // still carries no rules.
    EXPECT_TRUE(values.first().z.has_value());
    EXPECT_EQ(values[4].rules, 0u);
    // 3.5 SD above the new mean goes beyond 3 SD, so 1-3s rejects the run.
    const Qc::ControlRun judged = add(21, *settled->mean + 3.5 * *settled->sd);
    EXPECT_TRUE(judged.rejected);
    EXPECT_TRUE(judged.values[0].rules & Westgard::Reject13s);
}

TEST_P(QcFixture, RefusalsSayWhyAndWriteNothing) {
    Qc::ControlLot unknown;
    unknown.name = QStringLiteral("X");
    unknown.code = QStringLiteral("NOPE");
    unknown.hsno = 1;
    unknown.dsno = 1;
    // Each refused saveLot returns a sentence and writes no row. The unknown parameter is checked
    // against the catalogue.
    EXPECT_EQ(store().saveLot(unknown),
              QStringLiteral("The parameter NOPE 1/1 is not in the catalogue."));
    Qc::ControlLot twice;
    twice.name = QStringLiteral("GLU-A");
    twice.level = 2;
    twice.code = QStringLiteral("GLU");
    twice.hsno = 1;
    twice.dsno = 1;
    // GLU-A already has levels 1 and 2 from the fixture.
    EXPECT_EQ(store().saveLot(twice), QStringLiteral("The lot GLU-A already has a level 2."));
    // A new level is still refused when its parameter differs from the lot's existing levels.
    twice.level = 3;
    twice.code = QStringLiteral("UREA");
    EXPECT_EQ(store().saveLot(twice),
              QStringLiteral("The lot GLU-A belongs to another parameter."));
    twice.code = QStringLiteral("GLU");
    // A mean without an SD is refused.
    twice.mean = 5;
    EXPECT_TRUE(store().saveLot(twice).startsWith(QStringLiteral("Type both")));
    // Only the fixture's two lots exist, so none of the refusals wrote a lot.
    EXPECT_EQ(count("QcLot"), 2);

    const long long urea = lot(QStringLiteral("UREA-A"), 1, 40, 2, QStringLiteral("UREA"));
    Qc::RunInput mixed;
    mixed.runTime = kStart;
    mixed.values = {{low_, 100}, {urea, 40}};
    // All levels in one run must belong to one parameter.
    EXPECT_TRUE(store().addRun(mixed).startsWith(QStringLiteral("The levels of one run")));
    Qc::RunInput same;
    same.runTime = kStart;
    same.values = {{low_, 100}, {low_, 101}};
    EXPECT_EQ(store().addRun(same), QStringLiteral("The run holds level 1 twice."));
    // Stores a run at kStart, so the next run of GLU-A at that time is a duplicate.
    run(kStart, 100, 200);
    Qc::RunInput again;
    again.runTime = kStart;
    again.instrument = QStringLiteral("AU480");
    again.values = {{low_, 100}};
    EXPECT_TRUE(store().addRun(again).startsWith(QStringLiteral("A run of GLU-A at")));
    // Only the one stored run and its two values remain after the three refused runs.
    EXPECT_EQ(count("QcRun"), 1);
    EXPECT_EQ(count("QcValue"), 2);
}

TEST_P(QcFixture, ARejectedRunHoldsLaterResultsUntilAcceptedWithAComment) {
    // Sets up a patient with two invoices: invoice 1 orders GLU and UREA, invoice 2 orders GLU.
    addDoctor(db(), 0, QStringLiteral("Self"));
    addPatient(db(), 1, QStringLiteral("ANNA"));
    const QDate today = QDate::currentDate();
    addInvoice(db(), 1, 1, 0, today, {{QStringLiteral("GLU")}, {QStringLiteral("UREA")}});
    addInvoice(db(), 2, 1, 0, today, {{QStringLiteral("GLU")}});
    ResultStore results(db());
    // Saves a result the way the result form would, passing the line's current Result as read
    // together with the new value.
    const auto save = [&](long long invNo, const char* code, const char* value) {
        const QVariant read =
            LookupValue(db(), QStringLiteral("LabTest"), QStringLiteral("Result"),
                        QStringLiteral("Invno=? AND Code=?"), {invNo, QLatin1String(code)});
        return results.saveResult({invNo, QLatin1String(code), 1, 1}, read, QLatin1String(value));
    };
    // Invoice 2's result was measured an hour before the run, invoice 1's after it.
    ASSERT_EQ(save(2, "GLU", "5.4"), ResultStore::Outcome::Saved);
    const QDateTime now = QDateTime::currentDateTime();
    // Saving GLU records a measured time in QcMeasured. Moving invoice 2's time an hour back puts
    // it before the rejected run, which is placed a minute ago.
    db().exec(QStringLiteral("UPDATE QcMeasured SET MeasuredAt=? WHERE Invno=2"),
              {now.addSecs(-3600)});
    // 118 is +3.6 SD at level 1, so 1-3s rejects the run.
    const Qc::ControlRun bad = run(now.addSecs(-60), 118, 201);
    ASSERT_TRUE(bad.rejected);
    ASSERT_EQ(save(1, "GLU", "6.1"), ResultStore::Outcome::Saved);
    ASSERT_EQ(save(1, "UREA", "30"), ResultStore::Outcome::Saved);
    // Only invoice 1's GLU line is held, because it was measured after the rejected run. UREA has
    // no control lots.
    const auto held = store().heldLines(1);
    ASSERT_EQ(held.size(), 1);
    EXPECT_EQ(held[0].code, QStringLiteral("GLU"));
    EXPECT_EQ(held[0].runId, bad.runId);
    EXPECT_EQ(held[0].rules, QStringLiteral("1-2s;1-3s"));
    EXPECT_TRUE(store().heldLines(2).isEmpty());
    // Invoice 2 was measured before the run, so it finalises normally.
    EXPECT_EQ(results.finalise(2, {}), ResultStore::Outcome::Saved);
    // Finalising an invoice with a held line throws a HoldError that names the broken rules,
    // rather than returning an outcome.
    try {
        results.finalise(1, QStringLiteral("note"));
        ADD_FAILURE() << "finalised a held invoice";
    } catch (const Qc::HoldError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("broke 1-2s;1-3s"))) << e.what();
    }
    // The refused finalise leaves the invoice's Lab.EDT at 0.
    EXPECT_EQ(
        LookupValue(db(), QStringLiteral("Lab"), QStringLiteral("EDT"), QStringLiteral("InvNo=1"))
            .toInt(),
        0);

    // Default-constructed rights lack the laboratory's Edit right.
    SectionRights rights;
    EXPECT_EQ(store().acceptRun(bad.runId, QStringLiteral("TECH"), rights, QStringLiteral("ok")),
              QStringLiteral("Accepting a rejected run needs the laboratory's Edit right."));
    rights[SectLaboratory].Edit = true;
    // A comment of only spaces counts as empty, and the hold stays in place.
    EXPECT_EQ(store().acceptRun(bad.runId, QStringLiteral("HEAD"), rights, QStringLiteral("  ")),
              QStringLiteral("Write why the run is accepted."));
    EXPECT_FALSE(store().heldLines(1).isEmpty());
    EXPECT_EQ(
        store().acceptRun(bad.runId, QStringLiteral("HEAD"), rights,
                          QStringLiteral("Reagent lot changed; recalibrated, rerun in range")),
        QString());
    // Acceptance records the user and the note and ends the hold, so invoice 1 can then be
    // finalised.
    const auto accepted = store().run(bad.runId);
    EXPECT_EQ(accepted->acceptedBy, QStringLiteral("HEAD"));
    EXPECT_EQ(accepted->acceptNote,
              QStringLiteral("Reagent lot changed; recalibrated, rerun in range"));
    EXPECT_FALSE(accepted->holds());
    EXPECT_TRUE(store().heldLines(1).isEmpty());
    EXPECT_EQ(results.finalise(1, QStringLiteral("note")), ResultStore::Outcome::Saved);
    // A second acceptance is refused and names who accepted the run earlier.
    EXPECT_TRUE(store()
                    .acceptRun(bad.runId, QStringLiteral("HEAD"), rights, QStringLiteral("x"))
                    .startsWith(QStringLiteral("This run was accepted meanwhile by HEAD")));
    // A parameter without control lots is never timed.
    EXPECT_EQ(CountRecords(db(), QStringLiteral("QcMeasured"), QStringLiteral("Code='UREA'")), 0);
}

TEST_P(QcFixture, TheUpgradeGivesAnOlderDatabaseTheTables) {
    // Dropping the four QC tables makes the schema look out of date, and run() recreates them.
    for (const char* table : {"QcValue", "QcRun", "QcLot", "QcMeasured"})
        db().exec(QStringLiteral("DROP TABLE %1").arg(QLatin1String(table)));
    EXPECT_FALSE(SchemaUpgrade::isCurrent(db()));
    SchemaUpgrade::run(db());
    EXPECT_TRUE(SchemaUpgrade::isCurrent(db()));
    // The fixture's lots went with the dropped tables, so they are created again before a run can
    // be judged.
    low_ = lot(QStringLiteral("GLU-A"), 1, 100, 5);
    high_ = lot(QStringLiteral("GLU-A"), 2, 200, 10);
    EXPECT_TRUE(run(kStart, 118, 200).rejected);
}

INSTANTIATE_TEST_SUITE_P(Backends, QcFixture, ::testing::ValuesIn(testBackends()),
                         BackendParamName());
