/*
 * Parameterised gtest fixture for quality-control tests. SetUp builds a fresh database for each
 * test with GLU and UREA and two control lots, and keeps their IDs in low_ and high_ for run() to
 * store control values against. lot() and run() check with non-fatal EXPECTs that the store
 * returns an empty error string, so a failed save still returns a value.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "db/Helpers.h"
#include "qc/QcStore.h"
#include "tests/fixtures/Builders.h"
#include "tests/fixtures/TestDatabase.h"

/// Readable failures of text comparisons.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

/// A catalogue with glucose (GLU 1/1) and a two-level control lot "GLU-A" for it: level 1
/// targets 100 ± 5, level 2 200 ± 10.
class QcFixture : public ::testing::TestWithParam<Dialect::Kind> {
  protected:
    void SetUp() override {
        tdb_ = std::make_unique<TestDatabase>(GetParam());
        addSimpleTest(db(), QStringLiteral("GLU"), QStringLiteral("Glucose"), 100);
        addSimpleTest(db(), QStringLiteral("UREA"), QStringLiteral("Urea"), 100);
        low_ = lot(QStringLiteral("GLU-A"), 1, 100, 5);
        high_ = lot(QStringLiteral("GLU-A"), 2, 200, 10);
    }
    Database& db() { return tdb_->db(); }
    Qc::Store store() { return Qc::Store(db()); }
    long long lot(const QString& name, int level, std::optional<double> mean,
                  std::optional<double> sd, const QString& code = QStringLiteral("GLU")) {
        Qc::ControlLot l;
        l.name = name;
        l.level = level;
        l.code = code;
        // Every lot is tied to detail 1/1 of its test, with a fixed lot number and expiry.
        l.hsno = 1;
        l.dsno = 1;
        l.lotNumber = QStringLiteral("48213");
        l.expiry = QDate(2027, 6, 30);
        l.mean = mean;
        l.sd = sd;
        EXPECT_EQ(store().saveLot(l), QString());
        // Returns the lotId left in l after saveLot.
        return l.lotId;
    }
    /// Stores a run of the two levels (a level given as NaN is left out).
    Qc::ControlRun run(const QDateTime& at, double low, double high) {
        Qc::RunInput in;
        in.runTime = at;
        in.instrument = QStringLiteral("AU480");
        in.user = QStringLiteral("TECH");
        // Each value is paired with the lot of its level, so run(t, 102, NAN) stores level 1 only.
        if (!std::isnan(low)) in.values.append({low_, low});
        if (!std::isnan(high)) in.values.append({high_, high});
        Qc::ControlRun stored;
        EXPECT_EQ(store().addRun(in, &stored), QString());
        return stored;
    }
    long long count(const char* table) {
        // The condition 1=1 counts every row of the table.
        return CountRecords(db(), QLatin1String(table), QStringLiteral("1=1"));
    }

    std::unique_ptr<TestDatabase> tdb_;
    long long low_ = 0;
    long long high_ = 0;
};
