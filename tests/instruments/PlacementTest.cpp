#include <gtest/gtest.h>

#include <QSqlQuery>

#include "analyzers/AstmRecords.h"
#include "core/WorklistSignal.h"
#include "db/Database.h"
#include "instruments/ResultPlacement.h"
#include "lab/ResultStore.h"
#include "tests/fixtures/TestDatabase.h"
#include "tests/instruments/InstrumentsFixture.h"

using namespace analyzers;

namespace {

class PlacementTest : public ::testing::TestWithParam<Dialect::Kind> {
  protected:
    PlacementTest() : tdb(GetParam()) {
        addBloodCountLab(db());
        hema = addHemaOne(db());
    }
    Database& db() { return tdb.db(); }
    PlacedMessage place(const QByteArray& records) {
        return ResultPlacement(db(), hema)
            .place(records, parseAstm(records, hema.astmOptions()).results,
                   QDateTime::currentDateTime());
    }
    PlacedResult placeOne(const QString& sample, const QString& code, const QString& value,
                          const QString& unit = {}) {
        AnalyzerResult r;
        r.sampleId = sample;
        r.testCode = code;
        r.value = value;
        r.unit = unit;
        const PlacedMessage m =
            ResultPlacement(db(), hema)
                .place((sample + code + value + unit).toUtf8(), {r}, QDateTime::currentDateTime());
        return m.results.value(0);
    }
    long long count(const QString& sql) { return db().scalar(sql).toLongLong(); }

    TestDatabase tdb;
    Instrument hema;
};

TEST_P(PlacementTest, BloodCountLandsWithFlagsAndStraysAreQueuedWithTheirReason) {
    const long long before = WorklistSignal::read(db());
    const QByteArray records = bloodCountMessage(QStringLiteral("  0001001"), true);
    const PlacedMessage m = place(records);
    EXPECT_EQ(m.summary(), QStringLiteral("23 stored, 2 queued"));
    EXPECT_EQ(resultOf(db(), 1001, QStringLiteral("CBC"), 1), QStringLiteral("12.5"));
    EXPECT_EQ(flagOf(db(), 1001, QStringLiteral("CBC"), 1), QStringLiteral("H"));
    EXPECT_EQ(resultOf(db(), 1001, QStringLiteral("CBC"), 23), QStringLiteral("23.1"));
    EXPECT_GT(WorklistSignal::read(db()), before);
    QStringList reasons;
    for (const QueuedResult& q : AnalyzerReview(db()).queued()) reasons << q.reason;
    EXPECT_EQ(reasons, (QStringList{QStringLiteral("unmapped code RET%"),
                                    QStringLiteral("unknown sample 9999999: no invoice 9999999")}));
    // The raw bytes are kept with the message, and each stored line names its instrument.
    EXPECT_EQ(
        db().scalar(QStringLiteral("SELECT Bytes FROM AnMessage WHERE MsgID=?"), {m.messageId})
            .toByteArray(),
        records);
    EXPECT_EQ(
        AnalyzerReview(db()).sourceOf({1001, QStringLiteral("CBC"), 1, 1}, QStringLiteral("12.5")),
        QStringLiteral("HemaOne"));

    // The same message again: nothing changes, and it says so.
    const long long counter = WorklistSignal::read(db());
    const PlacedMessage again = place(records);
    EXPECT_EQ(again.repeatOf, m.messageId);
    EXPECT_EQ(again.summary(), QStringLiteral("0 stored, 0 queued"));
    ASSERT_EQ(again.results.size(), 25);
    EXPECT_TRUE(again.results.first().text.startsWith(QStringLiteral("unchanged: ")));
    EXPECT_EQ(WorklistSignal::read(db()), counter);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM AnQueue")), 2);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM AnValue")), 23);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM AnMessage")), 2);
}

TEST_P(PlacementTest, WhatCannotBePlacedIsQueuedInWords) {
    InstrumentStore(db()).importMap(
        hema.id,
        InstrumentStore::mapHeader() +
            QStringLiteral(",words\nWBC,CBC,1,1,1000,/nL,\nHGB,CBC,1,3,,g/dL,\nGLU,GLU,1,1,,,"
                           "POS=Positive;NEG=Negative\nNEU%,CBC,1,14,,,\n"));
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
    for (const Case& c : cases) {
        const PlacedResult r = placeOne(c.sample, c.code, c.value, c.unit);
        EXPECT_EQ(r.text, c.outcome) << c.sample.toStdString() << " " << c.code.toStdString();
    }
    EXPECT_EQ(resultOf(db(), 1001, QStringLiteral("CBC"), 1), QStringLiteral("7.2"));
    EXPECT_EQ(resultOf(db(), 1001, QStringLiteral("CBC"), 3), QStringLiteral("."));
    EXPECT_EQ(resultOf(db(), 1002, QStringLiteral("GLU"), 1), QStringLiteral("Positive"));
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM AnQueue WHERE State='queued'")), 6);
}

TEST_P(PlacementTest, TypedOrReleasedResultIsNeverOverwrittenAndAcceptingRecordsWho) {
    ResultOrigin typed;
    typed.user = QStringLiteral("ravi");
    const ParameterKey wbc{1001, QStringLiteral("CBC"), 1, 1};
    ASSERT_EQ(ResultStore(db()).saveResult(wbc, QStringLiteral("."), QStringLiteral("5.0"), nullptr,
                                           typed),
              ResultStore::Outcome::Saved);
    EXPECT_EQ(placeOne(QStringLiteral("1001"), QStringLiteral("WBC"), QStringLiteral("12.5")).text,
              QStringLiteral("waiting: the line holds 5.0, typed"));
    EXPECT_EQ(resultOf(db(), 1001, QStringLiteral("CBC"), 1), QStringLiteral("5.0"));
    EXPECT_TRUE(AnalyzerReview(db()).sourceOf(wbc, QStringLiteral("5.0")).isEmpty());

    // A released invoice keeps even an empty line as it was.
    ASSERT_EQ(ResultStore(db()).finalise(1002, {}), ResultStore::Outcome::Saved);
    EXPECT_EQ(placeOne(QStringLiteral("1002"), QStringLiteral("GLU"), QStringLiteral("5.4")).text,
              QStringLiteral("waiting: invoice 1002 is released"));
    EXPECT_EQ(resultOf(db(), 1002, QStringLiteral("GLU"), 1), QStringLiteral("."));

    AnalyzerReview review(db());
    QList<InstrumentValue> waiting = review.values(1001);
    ASSERT_EQ(waiting.size(), 1);
    EXPECT_EQ(waiting.first().state, QStringLiteral("waiting"));
    ResultOrigin maria;
    maria.user = QStringLiteral("maria");
    EXPECT_EQ(review.accept(waiting.first().id, maria), QString());
    EXPECT_EQ(resultOf(db(), 1001, QStringLiteral("CBC"), 1), QStringLiteral("12.5"));
    EXPECT_EQ(flagOf(db(), 1001, QStringLiteral("CBC"), 1), QStringLiteral("H"));
    waiting = review.values(1001);
    EXPECT_EQ(waiting.first().state, QStringLiteral("accepted"));
    EXPECT_EQ(waiting.first().doneBy, QStringLiteral("maria"));
    EXPECT_EQ(review.sourceOf(wbc, QStringLiteral("12.5")), QStringLiteral("HemaOne"));
    EXPECT_FALSE(review.accept(waiting.first().id, maria).isEmpty());  // not twice

    // Discarding leaves the released line alone.
    const long long glu = review.values(1002).first().id;
    EXPECT_EQ(review.discardValue(glu, QStringLiteral("maria")), QString());
    EXPECT_EQ(review.values(1002).first().state, QStringLiteral("discarded"));
    EXPECT_EQ(resultOf(db(), 1002, QStringLiteral("GLU"), 1), QStringLiteral("."));
}

TEST_P(PlacementTest, QueuedResultIsAssignedToAnEmptyLineOrDiscarded) {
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
    EXPECT_EQ(review.assign(q[0].id, {1001, QStringLiteral("CBC"), 1, 2}, who),
              QStringLiteral("The line holds 4.4 already; nothing was written."));
    EXPECT_EQ(review.assign(q[0].id, {1001, QStringLiteral("CBC"), 1, 3}, who), QString());
    EXPECT_EQ(resultOf(db(), 1001, QStringLiteral("CBC"), 3), QStringLiteral("13.9"));
    EXPECT_EQ(review.sourceOf({1001, QStringLiteral("CBC"), 1, 3}, QStringLiteral("13.9")),
              QStringLiteral("HemaOne"));
    EXPECT_EQ(review.discardQueued(q[1].id, QStringLiteral("maria")), QString());
    EXPECT_TRUE(review.queued().isEmpty());
    EXPECT_EQ(
        db().scalar(QStringLiteral("SELECT DoneBy FROM AnQueue WHERE QID=?"), {q[0].id}).toString(),
        QStringLiteral("maria"));
}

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
    for (const Case& c : cases) {
        EXPECT_EQ(store.importMap(hema.id, c.csv), c.refusal);
        EXPECT_EQ(store.map(hema.id).size(), before);
    }
    // What is exported reads back the same.
    const QString exported = store.exportMap(hema.id);
    int loaded = 0;
    EXPECT_EQ(store.importMap(hema.id, exported, &loaded), QString());
    EXPECT_EQ(loaded, before);
    EXPECT_EQ(store.exportMap(hema.id), exported);
}

INSTANTIATE_TEST_SUITE_P(Backends, PlacementTest, ::testing::ValuesIn(testBackends()),
                         BackendParamName());

}  // namespace
