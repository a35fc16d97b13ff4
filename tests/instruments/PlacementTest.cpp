/*
 * Tests how ResultPlacement handles results that the HemaOne instrument sends. Each result is
 * stored on an invoice line, queued with a reason in words, held as waiting, or turned into a
 * judged QC run. Every test runs once per database backend on a fresh database seeded with the
 * blood count lab and HemaOne. A test places raw ASTM records or single results, then checks the
 * outcome through resultOf/flagOf, AnalyzerReview, Qc::Store and row counts in AnMessage, AnValue,
 * AnQueue, QcRun and QcValue. Sending a message a second time must change nothing and point back
 * to the first message through repeatOf. The last test checks InstrumentStore's map import, which
 * refuses a bad file whole, and its export round trip.
 */
#include <gtest/gtest.h>

#include <QSqlQuery>
#include <tuple>

#include "analyzers/AstmRecords.h"
#include "core/WorklistSignal.h"
#include "db/Database.h"
#include "instruments/ResultPlacement.h"
#include "lab/ResultStore.h"
#include "qc/QcStore.h"
#include "tests/fixtures/TestDatabase.h"
#include "tests/instruments/InstrumentsFixture.h"

using namespace analyzers;

namespace {

// Parameterised by backend dialect, so each instantiation builds its own TestDatabase of that kind
// and seeds it in the constructor.
class PlacementTest : public ::testing::TestWithParam<Dialect::Kind> {
  protected:
    // The lab catalogue and invoices go in first, then HemaOne and its map; place and placeOne
    // rely on the stored instrument held in hema.
    PlacementTest() : tdb(GetParam()) {
        addBloodCountLab(db());
        hema = addHemaOne(db());
    }
    Database& db() { return tdb.db(); }
    // Parses the records with the instrument's own ASTM options and passes both the raw bytes and
    // the parsed results, so the message row keeps exactly these bytes.
    PlacedMessage place(const QByteArray& records) {
        return ResultPlacement(db(), hema)
            .place(records, parseAstm(records, hema.astmOptions()).results,
                   QDateTime::currentDateTime());
    }
    // Places one hand-made result as a message of its own and returns its outcome, or a default
    // PlacedResult if the message yields none.
    PlacedResult placeOne(const QString& sample, const QString& code, const QString& value,
                          const QString& unit = {}) {
        AnalyzerResult r;
        r.sampleId = sample;
        r.testCode = code;
        r.value = value;
        r.unit = unit;
        // The message bytes are the fields joined together, so two calls with identical fields
        // send identical bytes, while any differing field gives a different message.
        const PlacedMessage m =
            ResultPlacement(db(), hema)
                .place((sample + code + value + unit).toUtf8(), {r}, QDateTime::currentDateTime());
        return m.results.value(0);
    }
    // Runs a scalar SQL query such as a count(*) and reads it as a long long.
    long long count(const QString& sql) { return db().scalar(sql).toLongLong(); }

    TestDatabase tdb;
    Instrument hema;
};

// The message for sample "  0001001" with strays carries 25 results: 23 land on invoice 1001,
// whose padded, zero-led number still finds the invoice, and two cannot be placed.
TEST_P(PlacementTest, BloodCountLandsWithFlagsAndStraysAreQueuedWithTheirReason) {
    // The worklist counter is read first so the test can show that storing results raises it.
    const long long before = WorklistSignal::read(db());
    const QByteArray records = bloodCountMessage(QStringLiteral("  0001001"), true);
    const PlacedMessage m = place(records);
    // 23 stored plus 2 queued accounts for all 25 results, the same 25 that the repeat reports
    // below.
    EXPECT_EQ(m.summary(), QStringLiteral("23 stored, 2 queued"));
    EXPECT_EQ(resultOf(db(), 1001, QStringLiteral("CBC"), 1), QStringLiteral("12.5"));
    EXPECT_EQ(flagOf(db(), 1001, QStringLiteral("CBC"), 1), QStringLiteral("H"));
    EXPECT_EQ(resultOf(db(), 1001, QStringLiteral("CBC"), 23), QStringLiteral("23.1"));
    EXPECT_GT(WorklistSignal::read(db()), before);
    QStringList reasons;
    // Reasons are compared in the order AnalyzerReview lists them: the unmapped code first, then
    // the unknown sample.
    for (const QueuedResult& q : AnalyzerReview(db()).queued()) reasons << q.reason;
    EXPECT_EQ(reasons, (QStringList{QStringLiteral("unmapped code RET%"),
                                    QStringLiteral("unknown sample 9999999: no invoice 9999999")}));
    // The raw bytes are kept with the message, and each stored line names its instrument.
    EXPECT_EQ(
        db().scalar(QStringLiteral("SELECT Bytes FROM AnMessage WHERE MsgID=?"), {m.messageId})
            .toByteArray(),
        records);
    // The key is invoice, test code, hsno, dsno; sourceOf names the instrument that wrote the
    // value 12.5 on that line.
    EXPECT_EQ(
        AnalyzerReview(db()).sourceOf({1001, QStringLiteral("CBC"), 1, 1}, QStringLiteral("12.5")),
        QStringLiteral("HemaOne"));

    // The same message again: nothing changes, and it says so.
    const long long counter = WorklistSignal::read(db());
    // Identical bytes a second time are recognised as a repeat of the first message.
    const PlacedMessage again = place(records);
    EXPECT_EQ(again.repeatOf, m.messageId);
    EXPECT_EQ(again.summary(), QStringLiteral("0 stored, 0 queued"));
    // The repeat still reports every one of the 25 results, each with text starting "unchanged: ",
    // yet counts none as stored or queued.
    ASSERT_EQ(again.results.size(), 25);
    EXPECT_TRUE(again.results.first().text.startsWith(QStringLiteral("unchanged: ")));
    // No change means no reload signal: the counter stays where it was.
    EXPECT_EQ(WorklistSignal::read(db()), counter);
    // Queue and value rows stay at 2 and 23, but AnMessage now holds 2 rows, because the repeat is
    // recorded as a message of its own.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM AnQueue")), 2);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM AnValue")), 23);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM AnMessage")), 2);
}

// Replaces the map with one that has a words column, then places eight single results one after
// another on the same database, so the checks after the loop see all of them.
TEST_P(PlacementTest, WhatCannotBePlacedIsQueuedInWords) {
    // WBC has factor 1000 and unit /nL, HGB expects g/dL, GLU translates POS and NEG into words,
    // and NEU% goes to CBC 1/14. Worked example: WBC 0.0072 /nL × 1000 gives 7.2.
    InstrumentStore(db()).importMap(
        hema.id,
        InstrumentStore::mapHeader() +
            QStringLiteral(",words\nWBC,CBC,1,1,1000,/nL,\nHGB,CBC,1,3,,g/dL,\nGLU,GLU,1,1,,,"
                           "POS=Positive;NEG=Negative\nNEU%,CBC,1,14,,,\n"));
    // Each case holds the fields of one result and the outcome text expected from placing it.
    struct Case {
        QString sample, code, value, unit, outcome, stored;
    } cases[] = {
        {QStringLiteral("1001"), QStringLiteral("WBC"), QStringLiteral("0.0072"),
         QStringLiteral("/nL"), QStringLiteral("stored"), QStringLiteral("7.2")},
        {QStringLiteral("1001"),
         QStringLiteral("WBC"),
         QStringLiteral("high"),
         {},
         QStringLiteral("queued: value \"high\" of WBC is not a number"),
         {}},
        {QStringLiteral("1001"),
         QStringLiteral("HGB"),
         QStringLiteral("13.1"),
         QStringLiteral("mmol/L"),
         QStringLiteral("queued: unit mmol/L of HGB where the map expects g/dL"),
         {}},
        {QStringLiteral("00 1002"),
         QStringLiteral("GLU"),
         QStringLiteral("pos"),
         {},
         QStringLiteral("stored"),
         QStringLiteral("Positive")},
        {QStringLiteral("1002"),
         QStringLiteral("NEU%"),
         QStringLiteral("60"),
         {},
         QStringLiteral("queued: test CBC is not ordered on invoice 1002"),
         {}},
        {QStringLiteral("1003"),
         QStringLiteral("NEU%"),
         QStringLiteral("60"),
         {},
         QStringLiteral("queued: invoice 1003 is cancelled"),
         {}},
        {QStringLiteral("A-17"),
         QStringLiteral("NEU%"),
         QStringLiteral("60"),
         {},
         QStringLiteral("queued: unknown sample A-17"),
         {}},
        {QStringLiteral(""),
         QStringLiteral("NEU%"),
         QStringLiteral("60"),
         {},
         QStringLiteral("queued: no sample number"),
         {}},
    };
    // Runs the cases in order; a failing case prints its sample and code.
    for (const Case& c : cases) {
        const PlacedResult r = placeOne(c.sample, c.code, c.value, c.unit);
        EXPECT_EQ(r.text, c.outcome) << c.sample.toStdString() << " " << c.code.toStdString();
    }
    // Only the first WBC case was stored; the HGB line keeps its default "." because its unit did
    // not match, and "00 1002" found invoice 1002 with "pos" read as Positive.
    EXPECT_EQ(resultOf(db(), 1001, QStringLiteral("CBC"), 1), QStringLiteral("7.2"));
    EXPECT_EQ(resultOf(db(), 1001, QStringLiteral("CBC"), 3), QStringLiteral("."));
    EXPECT_EQ(resultOf(db(), 1002, QStringLiteral("GLU"), 1), QStringLiteral("Positive"));
    // Eight cases minus the two stored leaves six queued.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM AnQueue WHERE State='queued'")), 6);
}

// Sets up two glucose control lots, places a message that mixes control and patient samples, then
// checks the single QC run that results.
TEST_P(PlacementTest, ControlSampleBecomesAJudgedRunAndNoPatientLineChanges) {
    // Two levels of glucose control; the second lot's name looks like invoice 1002, which has
    // glucose ordered: a lot's name always wins.
    for (const auto& [name, level, mean, sd] :
         {std::tuple{QStringLiteral("GLU-N"), 1, 100.0, 5.0},
          std::tuple{QStringLiteral("1002"), 2, 300.0, 15.0}}) {
        // Both lots point at GLU parameter 1/1; level 1 has mean 100 and SD 5, level 2 mean 300
        // and SD 15.
        Qc::ControlLot l;
        l.name = name;
        l.level = level;
        l.code = QStringLiteral("GLU");
        l.hsno = 1;
        l.dsno = 1;
        l.mean = mean;
        l.sd = sd;
        // saveLot returns an empty string when the lot is saved.
        ASSERT_EQ(Qc::Store(db()).saveLot(l), QString());
    }
    // The patient's glucose is read now so the test can later prove the control value did not
    // overwrite it.
    const QString patientGlu = resultOf(db(), 1002, QStringLiteral("GLU"), 1);
    // Patient 1's order names " glu-n " with GLU, WBC and RET%; patient 2's order names 1002 with
    // GLU 350. The results carry the instrument time 2026-12-13 10:10:00.
    const QByteArray records =
        "H|\\^&|||HemaOne^2.1^SN42|||||||P|LIS2-A2|20261213101500\r"
        "P|1\r"
        "O|1| glu-n ||^^^GLU|Q\r"
        "R|1|^^^GLU|103|mg/dl||||F||||20261213101000\r"
        "R|2|^^^WBC|7.0|10^3/uL||||F||||20261213101000\r"
        "R|3|^^^RET%|1.1|%||||F||||20261213101000\r"
        "P|2\r"
        "O|1|1002||^^^GLU|Q\r"
        "R|1|^^^GLU|350|mg/dl||||F||||20261213101000\r"
        "L|1|N\r";
    const PlacedMessage m = place(records);
    // The two stored results are the two QC values. The two queued ones are the WBC of the control
    // sample, which has no CBC lot, and the unmapped RET%.
    EXPECT_EQ(m.summary(), QStringLiteral("2 stored, 2 queued"));
    QStringList texts;
    for (const PlacedResult& r : m.results) texts << r.text;
    // Level 1: (103−100)/5 = 0.6 SD breaks no rule. Level 2: (350−300)/15 ≈ 3.3 SD breaks 1-2s and
    // 1-3s. Both levels share one run, so level 1's line also reads "run rejected". " glu-n "
    // still found lot GLU-N.
    EXPECT_EQ(texts,
              (QStringList{QStringLiteral("qc: GLU-N level 1, rules none, run rejected"),
                           QStringLiteral("queued: control sample glu-n has no lot for CBC "
                                          "1/1"),
                           QStringLiteral("queued: unmapped code RET%"),
                           QStringLiteral("qc: 1002 level 2, rules 1-2s;1-3s, run rejected")}));

    // One run of both levels at the instrument's time, judged and stored as a typed one.
    const QList<Qc::ControlLot> lots = Qc::Store(db()).lots();
    ASSERT_EQ(lots.size(), 2);
    // Looks for runs of either lot over the whole of 2026.
    const QList<Qc::ControlRun> runs =
        Qc::Store(db()).runsOf({lots.at(0).lotId, lots.at(1).lotId},
                               QDateTime(QDate(2026, 1, 1), {}), QDateTime(QDate(2027, 1, 1), {}));
    // Both levels were judged as one run, timed at the instrument's result time of 10:10.
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs.first().runTime, QDateTime(QDate(2026, 12, 13), QTime(10, 10)));
    EXPECT_EQ(runs.first().instrument, QStringLiteral("HemaOne"));
    // holds() is expected to be true for this run.
    EXPECT_TRUE(runs.first().holds());
    ASSERT_EQ(runs.first().values.size(), 2);
    // values.at(1) is the level 2 value, the one the two rules were recorded on.
    EXPECT_DOUBLE_EQ(runs.first().values.at(1).value, 350);
    EXPECT_EQ(Westgard::names(runs.first().values.at(1).rules), QStringLiteral("1-2s;1-3s"));

    // No patient's line took a control value; the bytes are kept.
    EXPECT_EQ(resultOf(db(), 1002, QStringLiteral("GLU"), 1), patientGlu);
    // No AnValue row means no patient line received any of the message's values.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM AnValue")), 0);
    EXPECT_EQ(
        db().scalar(QStringLiteral("SELECT Bytes FROM AnMessage WHERE MsgID=?"), {m.messageId})
            .toByteArray(),
        records);
    QStringList reasons;
    for (const QueuedResult& q : AnalyzerReview(db()).queued()) reasons << q.reason;
    reasons.sort();
    // Sorted, because the comparison concerns the set of reasons, not their order.
    EXPECT_EQ(reasons, (QStringList{QStringLiteral("control sample glu-n has no lot for CBC 1/1"),
                                    QStringLiteral("unmapped code RET%")}));

    // Sent again: nothing changes.
    EXPECT_EQ(place(records).repeatOf, m.messageId);
    // The repeat adds no run, no QC value and no queue row.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM QcRun")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM QcValue")), 2);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM AnQueue")), 2);

    // Without the instrument's time the run takes the time the message was received.
    const QDateTime received(QDate(2026, 12, 14), QTime(8, 30));
    // A lone GLU-N result with no instrument time; placement is given the received time of
    // 2026-12-14 08:30 explicitly.
    AnalyzerResult r;
    r.sampleId = QStringLiteral("GLU-N");
    r.testCode = QStringLiteral("GLU");
    r.value = QStringLiteral("104");
    const PlacedMessage later = ResultPlacement(db(), hema).place("later", {r}, received);
    // (104−100)/5 = 0.8 SD breaks no rule, and with no other level failing the text carries no
    // "run rejected".
    EXPECT_EQ(later.results.value(0).text, QStringLiteral("qc: GLU-N level 1, rules none"));
    // The newest run time is the received time, later than the 10:10 run before.
    EXPECT_EQ(db().scalar(QStringLiteral("SELECT max(RunTime) FROM QcRun")).toDateTime(), received);
}

// Covers values held as waiting because the line or invoice cannot take them, and how
// AnalyzerReview accepts or discards them.
TEST_P(PlacementTest, TypedOrReleasedResultIsNeverOverwrittenAndAcceptingRecordsWho) {
    ResultOrigin typed;
    typed.user = QStringLiteral("ravi");
    const ParameterKey wbc{1001, QStringLiteral("CBC"), 1, 1};
    // saveResult takes the value the caller last saw (the default ".") and the new value; the
    // origin marks 5.0 as typed by a user.
    ASSERT_EQ(ResultStore(db()).saveResult(wbc, QStringLiteral("."), QStringLiteral("5.0"), nullptr,
                                           typed),
              ResultStore::Outcome::Saved);
    // The instrument's 12.5 does not replace the typed 5.0; it waits, and the text names what the
    // line holds.
    EXPECT_EQ(placeOne(QStringLiteral("1001"), QStringLiteral("WBC"), QStringLiteral("12.5")).text,
              QStringLiteral("waiting: the line holds 5.0, typed"));
    EXPECT_EQ(resultOf(db(), 1001, QStringLiteral("CBC"), 1), QStringLiteral("5.0"));
    // sourceOf is empty because no instrument wrote the value 5.0 on that line.
    EXPECT_TRUE(AnalyzerReview(db()).sourceOf(wbc, QStringLiteral("5.0")).isEmpty());

    // A released invoice keeps even an empty line as it was.
    ASSERT_EQ(ResultStore(db()).finalise(1002, {}), ResultStore::Outcome::Saved);
    // finalise with an empty note released invoice 1002, so even its default "." line is not
    // written.
    EXPECT_EQ(placeOne(QStringLiteral("1002"), QStringLiteral("GLU"), QStringLiteral("5.4")).text,
              QStringLiteral("waiting: invoice 1002 is released"));
    EXPECT_EQ(resultOf(db(), 1002, QStringLiteral("GLU"), 1), QStringLiteral("."));

    AnalyzerReview review(db());
    // Invoice 1001 has exactly one instrument value, the waiting WBC.
    QList<InstrumentValue> waiting = review.values(1001);
    ASSERT_EQ(waiting.size(), 1);
    EXPECT_EQ(waiting.first().state, QStringLiteral("waiting"));
    ResultOrigin maria;
    maria.user = QStringLiteral("maria");
    // Accepting returns an empty string on success and writes the held 12.5 with its flag H onto
    // the line, over the typed value.
    EXPECT_EQ(review.accept(waiting.first().id, maria), QString());
    EXPECT_EQ(resultOf(db(), 1001, QStringLiteral("CBC"), 1), QStringLiteral("12.5"));
    EXPECT_EQ(flagOf(db(), 1001, QStringLiteral("CBC"), 1), QStringLiteral("H"));
    waiting = review.values(1001);
    // The value row records the new state and the user who accepted it.
    EXPECT_EQ(waiting.first().state, QStringLiteral("accepted"));
    EXPECT_EQ(waiting.first().doneBy, QStringLiteral("maria"));
    EXPECT_EQ(review.sourceOf(wbc, QStringLiteral("12.5")), QStringLiteral("HemaOne"));
    // A second accept of the same value returns a refusal text instead of writing again.
    EXPECT_FALSE(review.accept(waiting.first().id, maria).isEmpty());  // not twice

    // Discarding leaves the released line alone.
    const long long glu = review.values(1002).first().id;
    // Discarding marks the value discarded and leaves the line's "." untouched.
    EXPECT_EQ(review.discardValue(glu, QStringLiteral("maria")), QString());
    EXPECT_EQ(review.values(1002).first().state, QStringLiteral("discarded"));
    EXPECT_EQ(resultOf(db(), 1002, QStringLiteral("GLU"), 1), QStringLiteral("."));
}

TEST_P(PlacementTest, QueuedResultIsAssignedToAnEmptyLineOrDiscarded) {
    // Samples 77 and 78 match no invoice, so both results are queued.
    placeOne(QStringLiteral("77"), QStringLiteral("HGB"), QStringLiteral("13.9"));
    placeOne(QStringLiteral("78"), QStringLiteral("HGB"), QStringLiteral("1.0"));
    AnalyzerReview review(db());
    const QList<QueuedResult> q = review.queued();
    ASSERT_EQ(q.size(), 2);
    ResultOrigin who;
    who.user = QStringLiteral("maria");
    // A typed line is not the place for it.
    ResultStore(db()).saveResult({1001, QStringLiteral("CBC"), 1, 2}, QStringLiteral("."),
                                 QStringLiteral("4.4"), nullptr, who);
    // Assigning onto a line that already holds a typed value is refused in words, and nothing is
    // written.
    EXPECT_EQ(review.assign(q[0].id, {1001, QStringLiteral("CBC"), 1, 2}, who),
              QStringLiteral("The line holds 4.4 already; nothing was written."));
    // Line CBC 1/3 still holds its default ".", so the assignment writes 13.9 there and credits
    // HemaOne as its source.
    EXPECT_EQ(review.assign(q[0].id, {1001, QStringLiteral("CBC"), 1, 3}, who), QString());
    EXPECT_EQ(resultOf(db(), 1001, QStringLiteral("CBC"), 3), QStringLiteral("13.9"));
    EXPECT_EQ(review.sourceOf({1001, QStringLiteral("CBC"), 1, 3}, QStringLiteral("13.9")),
              QStringLiteral("HemaOne"));
    // After one assigned and one discarded, nothing is left in the queue.
    EXPECT_EQ(review.discardQueued(q[1].id, QStringLiteral("maria")), QString());
    EXPECT_TRUE(review.queued().isEmpty());
    // The assigned queue row records who did it.
    EXPECT_EQ(
        db().scalar(QStringLiteral("SELECT DoneBy FROM AnQueue WHERE QID=?"), {q[0].id}).toString(),
        QStringLiteral("maria"));
}

// Each bad map file must be refused with one sentence and leave the stored map as it was; the size
// taken first is the yardstick.
TEST_P(PlacementTest, MapFileIsRefusedWholeWithTheReason) {
    InstrumentStore store(db());
    const int before = store.map(hema.id).size();
    struct Case {
        QString csv, refusal;
    } cases[] = {
        {QStringLiteral("analyzer_code,test_code,hsno,dsno,unit\nWBC,CBC,1,1,\n"),
         QStringLiteral("The map's header lacks the column factor; it must read "
                        "analyzer_code,test_code,hsno,dsno,factor,unit.")},
        {InstrumentStore::mapHeader() + QStringLiteral("\nWBC,CBC,1,1,,\nRBC,CBC,1,99,,\n"),
         QStringLiteral("Line 3: the catalogue has no parameter CBC 1/99.")},
        {InstrumentStore::mapHeader() + QStringLiteral("\nWBC,CBC,1,1,-2,\n"),
         QStringLiteral("Line 2: the factor -2 is not a positive number.")},
        {InstrumentStore::mapHeader() + QStringLiteral("\nWBC,CBC,1,1,,\nwbc,CBC,1,2,,\n"),
         QStringLiteral("Line 3: the analyzer code wbc is mapped twice.")},
    };
    // Each refused import is checked to leave the map at its earlier size, so a file is refused
    // whole, never half loaded.
    for (const Case& c : cases) {
        EXPECT_EQ(store.importMap(hema.id, c.csv), c.refusal);
        EXPECT_EQ(store.map(hema.id).size(), before);
    }
    // What is exported reads back the same.
    const QString exported = store.exportMap(hema.id);
    // Re-importing the exported text must load as many rows as before and export to the same text
    // again.
    int loaded = 0;
    EXPECT_EQ(store.importMap(hema.id, exported, &loaded), QString());
    EXPECT_EQ(loaded, before);
    EXPECT_EQ(store.exportMap(hema.id), exported);
}

// One instantiation per backend that testBackends() lists, named by BackendParamName.
INSTANTIATE_TEST_SUITE_P(Backends, PlacementTest, ::testing::ValuesIn(testBackends()),
                         BackendParamName());

}  // namespace
