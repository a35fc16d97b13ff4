#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "db/DbError.h"
#include "qc/Westgard.h"

class Database;
struct SectionRights;

namespace Qc {

/// Runs a lot's target is computed from when none was entered.
inline constexpr int kBaselineRuns = 20;

/// One level of a control material for one test parameter, with its target.
struct ControlLot {
    long long lotId = 0;
    /// The lot's name as the lab calls it; the levels of one name share a parameter.
    QString name;
    int level = 1;
    QString code;
    long long hsno = 0;
    long long dsno = 0;
    QString lotNumber;
    QDate expiry;
    std::optional<double> mean;
    std::optional<double> sd;
    /// Mean and SD were computed from the first accepted runs rather than entered.
    bool computed = false;
    bool hasTarget() const { return mean && sd && *sd > 0; }
};

/// One control value of a run with its z-score (none before the lot has a target) and rules.
struct ControlValue {
    long long runId = 0;
    long long lotId = 0;
    int level = 0;
    QDateTime runTime;
    double value = 0;
    std::optional<double> z;
    Westgard::Rules rules = 0;
};

/// The control values of one time on one instrument for one parameter, all levels together.
struct ControlRun {
    long long runId = 0;
    QDateTime runTime;
    QString instrument;
    QString code;
    long long hsno = 0;
    long long dsno = 0;
    bool rejected = false;
    QString acceptedBy;
    QDateTime acceptedAt;
    QString acceptNote;
    QList<ControlValue> values;
    /// Rejected and not yet accepted: it holds the parameter's later patient results.
    bool holds() const { return rejected && acceptedAt.isNull(); }
};

/// What a new run brings: a value per lot (one lot per level, all of one parameter).
struct RunInput {
    QDateTime runTime;
    QString instrument;
    QString user;
    QList<QPair<long long, double>> values;  // lot, value
};

/// A patient's result line that a rejected run holds back, and the run that holds it.
struct HeldLine {
    QString code;
    long long hsno = 0;
    long long dsno = 0;
    QString parameter;  // the parameter's name in the catalogue
    long long runId = 0;
    QDateTime runTime;
    QString rules;
};

/// A test parameter of the catalogue a lot can control.
struct Parameter {
    QString code;
    long long hsno = 0;
    long long dsno = 0;
    QString des;
};

/// A control value an instrument sent under a sample number that names a lot.
struct ReceivedValue {
    QString sample;
    QString code;
    long long hsno = 0;
    long long dsno = 0;
    double value = 0;
    QDateTime time;
};

/// What became of a received control value: its lot, level and rules once stored, else why not.
struct ReceivedOutcome {
    /// Empty when stored.
    QString reason;
    QString lotName;
    int level = 0;
    Westgard::Rules rules = 0;
    bool runRejected = false;
};

/// Whether `sample` is one of `lotNames` (trimmed, case-blind).
bool namesLot(const QStringList& lotNames, const QString& sample);

/// Finalising refused because of held lines; the message says which and why.
class HoldError : public DbError {
  public:
    using DbError::DbError;
};

/// Sample standard deviation (N-1 divisor) and mean; nullopt for fewer than two values.
std::optional<std::pair<double, double>> meanAndSd(const QList<double>& values);

/// Control lots, runs and their Westgard evaluation, acceptance of rejected runs, and the hold
/// they put on patients' results. Every write is one transaction; a refusal (returned in words)
/// leaves the database as it was.
class Store {
  public:
    explicit Store(Database& db) : db_(db) {}

    /// Stores a new lot (`lotId` 0, which receives its number) or changes one.
    QString saveLot(ControlLot& lot);
    QList<ControlLot> lots();
    std::optional<ControlLot> lot(long long lotId);
    /// The catalogue's parameters, by code.
    QList<Parameter> parameters();
    /// The levels of the lot named `name`, by level.
    QList<ControlLot> lotsNamed(const QString& name);
    /// Every lot name, once.
    QStringList lotNames();

    /// Stores what an instrument sent for control samples: the values of one parameter at one
    /// time form one run (all levels together), judged as a typed run. A value whose parameter
    /// has no lot of its sample's name, or several levels to choose from, is not stored.
    /// Joins the caller's transaction.
    QList<ReceivedOutcome> addReceived(const QList<ReceivedValue>& values,
                                       const QString& instrument);

    /// Stores a run and evaluates its values against the earlier runs of each lot; `stored`
    /// receives it as stored. Joins the caller's transaction when one is open.
    QString addRun(const RunInput& input, ControlRun* stored = nullptr);
    /// The z-scores and rules the run's values would get now, without storing anything (lots
    /// that no longer exist are left out).
    QList<ControlValue> preview(const RunInput& input);
    std::optional<ControlRun> run(long long runId);
    /// The runs holding one of `lotIds` between two times, oldest first, with their values.
    QList<ControlRun> runsOf(const QList<long long>& lotIds, const QDateTime& from,
                             const QDateTime& to);
    /// A lot's values between two times, oldest first.
    QList<ControlValue> values(long long lotId, const QDateTime& from, const QDateTime& to);

    /// Accepts a rejected run with the user's comment (kept); needs the laboratory's Edit right.
    QString acceptRun(long long runId, const QString& user, const SectionRights& rights,
                      const QString& comment);

    /// Notes when a patient's result was measured (stored), inside the caller's transaction.
    void noteMeasured(long long invNo, const QString& code, long long hsno, long long dsno);
    /// The result lines of an invoice whose release a rejected, unaccepted run holds.
    QList<HeldLine> heldLines(long long invNo);
    /// Throws HoldError naming the held lines when there are any.
    void refuseHeld(long long invNo);

  private:
    /// Computes a lot's target from its first accepted runs once there are enough.
    void settleTarget(ControlLot& lot);
    /// Each value's z-score and rules against its lot's latest earlier values.
    QList<ControlValue> judge(const QList<ControlLot>& lots, const RunInput& input);
    Database& db_;
};

}  // namespace Qc
