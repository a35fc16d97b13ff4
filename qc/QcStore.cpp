/*
 * Keeps the quality-control records: control lots, the runs measured on them, and each run's
 * values with their z-scores and broken Westgard rules. addRun is the central path. Under a lock
 * on QcRun it checks that a run's levels are distinct levels of one parameter, settles any lot
 * target whose baseline is complete, judges each value against up to nine earlier z-scores of its
 * lot, stores the run and its values, then settles targets again. A target is either typed or
 * computed by settleTarget from the first kBaselineRuns values of runs not held back.
 * noteMeasured, heldLines and refuseHeld use the stored runs to hold a sample's results while a
 * rejected run of the same parameter is not yet accepted.
 */
#include "QcStore.h"

#include <QSqlQuery>
#include <QStringList>
#include <algorithm>
#include <cmath>

#include "core/Session.h"
#include "db/Database.h"
#include "db/Helpers.h"

namespace Qc {

namespace {

// An empty optional binds as a NULL of double type rather than as an untyped invalid value.
QVariant bound(const std::optional<double>& v) {
    return v ? QVariant(*v) : QVariant(QMetaType(QMetaType::Double));
}

// A NULL column stays empty instead of becoming 0.
std::optional<double> optionalDouble(const QVariant& v) {
    if (v.isNull()) return std::nullopt;
    return v.toDouble();
}

// The column order here fixes the indexes readLot uses. The trailing space lets a WHERE or ORDER
// BY be appended.
const char* const kLotColumns =
    "SELECT LotID, Name, Level, Code, HSNO, DSNO, LotNo, Expiry, TargetMean, TargetSD, Computed "
    "FROM QcLot ";

ControlLot readLot(const QSqlQuery& q) {
    ControlLot l;
    l.lotId = q.value(0).toLongLong();
    l.name = q.value(1).toString();
    l.level = q.value(2).toInt();
    l.code = q.value(3).toString();
    l.hsno = q.value(4).toLongLong();
    l.dsno = q.value(5).toLongLong();
    l.lotNumber = q.value(6).toString();
    l.expiry = q.value(7).toDate();
    l.mean = optionalDouble(q.value(8));
    l.sd = optionalDouble(q.value(9));
    l.computed = q.value(10).toInt() != 0;
    return l;
}

// This is the time form used in messages shown to users, unlike the CSV format.
QString shownTime(const QDateTime& t) {
    return t.toString(QStringLiteral("dd-MMM-yyyy hh:mm"));
}

}  // namespace

// Computes the sample mean and the SD with n-1 in the divisor, so fewer than two values give no
// result. Example: 98, 100 and 102 give mean 100, squares 4+0+4 = 8, and SD sqrt(8/2) = 2.
std::optional<std::pair<double, double>> meanAndSd(const QList<double>& values) {
    if (values.size() < 2) return std::nullopt;
    double sum = 0;
    for (double v : values) sum += v;
    const double mean = sum / static_cast<double>(values.size());
    double squares = 0;
    for (double v : values) squares += (v - mean) * (v - mean);
    return std::make_pair(mean, std::sqrt(squares / static_cast<double>(values.size() - 1)));
}

// Validates the lot, then inserts or updates it. The trimmed texts, and for a new lot its id, are
// written back into lot. An empty string means saved; otherwise the result is the message to show,
// with nothing written.
QString Store::saveLot(ControlLot& lot) {
    lot.name = lot.name.trimmed();
    lot.code = lot.code.trimmed();
    lot.lotNumber = lot.lotNumber.trimmed();
    if (lot.name.isEmpty()) return QStringLiteral("Type the lot's name.");
    if (lot.level < 1) return QStringLiteral("The level must be 1 or more.");
    if (lot.mean.has_value() != lot.sd.has_value())
        return QStringLiteral(
                   "Type both the target mean and the SD, or neither (then they are "
                   "computed from the first %1 runs).")
            .arg(kBaselineRuns);
    // On top of the both-or-neither check above, a target SD must be positive, because z-scores
    // divide by it.
    if (lot.sd && !(*lot.sd > 0)) return QStringLiteral("The target SD must be above 0.");
    RequireTextFits(QStringLiteral("QcLot"), {{QStringLiteral("Name"), lot.name},
                                              {QStringLiteral("LotNo"), lot.lotNumber},
                                              {QStringLiteral("Code"), lot.code}});
    Transaction tx = db_.transaction(true);
    // The table lock keeps the name and level checks below true until commit, so two saves cannot
    // both add the same level.
    LockTable(db_, QStringLiteral("QcLot"));
    if (!db_.scalar(QStringLiteral("SELECT 1 FROM TDes WHERE CODE=? AND HSNO=? AND DSNO=?"),
                    {lot.code, lot.hsno, lot.dsno})
             .isValid())
        return QStringLiteral("The parameter %1 %2/%3 is not in the catalogue.")
            .arg(lot.code)
            .arg(lot.hsno)
            .arg(lot.dsno);
    // All levels of one lot name must share one parameter. A new lot has LotID 0 here, so the
    // LotID<>? condition excludes no stored row.
    if (db_.scalar(QStringLiteral("SELECT 1 FROM QcLot WHERE Name=? AND LotID<>? AND (Code<>? OR "
                                  "HSNO<>? OR DSNO<>?)"),
                   {lot.name, lot.lotId, lot.code, lot.hsno, lot.dsno})
            .isValid())
        return QStringLiteral("The lot %1 belongs to another parameter.").arg(lot.name);
    // Name and level together identify a lot, and the import and lotsNamed rely on that.
    if (db_.scalar(QStringLiteral("SELECT 1 FROM QcLot WHERE Name=? AND Level=? AND LotID<>?"),
                   {lot.name, lot.level, lot.lotId})
            .isValid())
        return QStringLiteral("The lot %1 already has a level %2.").arg(lot.name).arg(lot.level);
    // This order matches both the INSERT and the UPDATE column lists. The id is appended last, as
    // the INSERT's final column and as the UPDATE's WHERE value.
    const QVariantList values{lot.name,      lot.level,           lot.code,   lot.hsno,
                              lot.dsno,      lot.lotNumber,       lot.expiry, bound(lot.mean),
                              bound(lot.sd), lot.computed ? 1 : 0};
    if (lot.lotId == 0) {
        const long long id = NextNumber(db_, QStringLiteral("QcLot"), QStringLiteral("LotID"));
        db_.exec(QStringLiteral("INSERT INTO QcLot (Name, Level, Code, HSNO, DSNO, LotNo, Expiry, "
                                "TargetMean, TargetSD, Computed, LotID) VALUES "
                                "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                 values + QVariantList{id});
        // The new id goes back to the caller, so the CSV import can store runs for a lot it has
        // just added.
        lot.lotId = id;
    } else if (db_.exec(QStringLiteral("UPDATE QcLot SET Name=?, Level=?, Code=?, HSNO=?, DSNO=?, "
                                       "LotNo=?, Expiry=?, TargetMean=?, TargetSD=?, Computed=? "
                                       "WHERE LotID=?"),
                        values + QVariantList{lot.lotId}) == 0) {
        // Zero updated rows means no row has this id; returning before commit writes nothing.
        return QStringLiteral("This lot was deleted meanwhile.");
    }
    // A lot still without a target may already have its runs.
    settleTarget(lot);
    tx.commit();
    return {};
}

// Lots come ordered by name, then by level.
QList<ControlLot> Store::lots() {
    QSqlQuery q = db_.query(QLatin1String(kLotColumns) + QStringLiteral("ORDER BY Name, Level"));
    QList<ControlLot> out;
    while (q.next()) out << readLot(q);
    return out;
}

std::optional<ControlLot> Store::lot(long long lotId) {
    QSqlQuery q = db_.query(QLatin1String(kLotColumns) + QStringLiteral("WHERE LotID=?"), {lotId});
    if (!q.next()) return std::nullopt;
    return readLot(q);
}

QList<Parameter> Store::parameters() {
    QSqlQuery q = db_.query(
        QStringLiteral("SELECT CODE, HSNO, DSNO, DES FROM TDes ORDER BY CODE, HSNO, DSNO"));
    QList<Parameter> out;
    while (q.next())
        out << Parameter{q.value(0).toString(), q.value(1).toLongLong(), q.value(2).toLongLong(),
                         q.value(3).toString()};
    return out;
}

// Gives the levels of one lot, lowest first; an unknown name gives an empty list.
QList<ControlLot> Store::lotsNamed(const QString& name) {
    QSqlQuery q = db_.query(
        QLatin1String(kLotColumns) + QStringLiteral("WHERE Name=? ORDER BY Level"), {name});
    QList<ControlLot> out;
    while (q.next()) out << readLot(q);
    return out;
}

// Names are trimmed here so namesLot can compare them with a trimmed sample number.
QStringList Store::lotNames() {
    QSqlQuery q = db_.query(QStringLiteral("SELECT DISTINCT Name FROM QcLot"));
    QStringList out;
    while (q.next()) out << q.value(0).toString().trimmed();
    return out;
}

// True when the trimmed sample equals any lot name, ignoring case. An empty sample never names a
// lot.
bool namesLot(const QStringList& lotNames, const QString& sample) {
    const QString s = sample.trimmed();
    if (s.isEmpty()) return false;
    for (const QString& name : lotNames)
        if (name.compare(s, Qt::CaseInsensitive) == 0) return true;
    return false;
}

// Turns values received from an instrument into runs. Each value must match exactly one lot level
// by sample name and parameter, values of one parameter at one time form a group, and each group
// goes through addRun. The result holds one outcome per input value, in input order, with a reason
// when that value was not stored.
QList<ReceivedOutcome> Store::addReceived(const QList<ReceivedValue>& values,
                                          const QString& instrument) {
    QList<ReceivedOutcome> out(values.size());
    // The lots are read once, because the loop below searches them for every value.
    const QList<ControlLot> all = lots();
    struct Group {
        RunInput input;
        QList<qsizetype> members;
    };
    QList<Group> groups;
    for (qsizetype i = 0; i < values.size(); ++i) {
        const ReceivedValue& v = values.at(i);
        const QString sample = v.sample.trimmed();
        QList<ControlLot> levels;
        for (const ControlLot& l : all)
            if (l.name.compare(sample, Qt::CaseInsensitive) == 0 &&
                l.code.compare(v.code, Qt::CaseInsensitive) == 0 && l.hsno == v.hsno &&
                l.dsno == v.dsno)
                levels << l;
        ReceivedOutcome& o = out[i];
        if (levels.isEmpty()) {
            o.reason = QStringLiteral("control sample %1 has no lot for %2 %3/%4")
                           .arg(sample, v.code)
                           .arg(v.hsno)
                           .arg(v.dsno);
            continue;
        }
        // A sample name that has several levels for the same parameter cannot be placed, because
        // only the name identifies the lot here.
        if (levels.size() > 1) {
            QStringList numbers;
            for (const ControlLot& l : levels) numbers << QString::number(l.level);
            o.reason = QStringLiteral(
                           "control lot %1 has levels %2 of %3: the sample number "
                           "does not say which")
                           .arg(levels.first().name, numbers.join(QStringLiteral(", ")), v.code);
            continue;
        }
        const ControlLot& lot = levels.first();
        o.lotName = lot.name;
        o.level = lot.level;
        Group* group = nullptr;
        // A group is identified by its time and by the parameter of its first value's lot. That
        // lot came from all, so find_if always finds it.
        for (Group& g : groups) {
            if (g.input.runTime != v.time) continue;
            const auto l = std::find_if(all.begin(), all.end(), [&](const ControlLot& c) {
                return c.lotId == g.input.values.first().first;
            });
            if (l->code.compare(v.code, Qt::CaseInsensitive) == 0 && l->hsno == v.hsno &&
                l->dsno == v.dsno)
                group = &g;
        }
        if (!group) {
            groups.append({RunInput{v.time, instrument, QString(), {}}, {}});
            group = &groups.last();
        }
        bool twice = false;
        // A second value for the same lot in one group is refused here, and the run still reaches
        // addRun with the first value.
        for (const auto& [lotId, value] : group->input.values) twice = twice || lotId == lot.lotId;
        if (twice) {
            o.reason = QStringLiteral("control lot %1 level %2 came twice for one run")
                           .arg(lot.name)
                           .arg(lot.level);
            continue;
        }
        // values and members grow together, so the position of i in members is the position of its
        // value in input.values.
        group->input.values.append({lot.lotId, v.value});
        group->members << i;
    }
    for (const Group& g : groups) {
        ControlRun run;
        // Each group is its own addRun call with its own transaction, so one refused group does
        // not stop the others.
        const QString why = addRun(g.input, &run);
        for (const qsizetype i : g.members) {
            ReceivedOutcome& o = out[i];
            // When a run is refused, every value in it gets the same reason.
            if (!why.isEmpty()) {
                o.reason = why;
                continue;
            }
            o.runRejected = run.rejected;
            const long long lotId = g.input.values.at(g.members.indexOf(i)).first;
            // Each value gets the rules judged for its own lot.
            for (const ControlValue& v : run.values)
                if (v.lotId == lotId) o.rules = v.rules;
        }
    }
    return out;
}

// Gives a lot without a target one computed from its earliest values, once there are kBaselineRuns
// of them. A lot that already has a target, typed or computed, is left alone.
void Store::settleTarget(ControlLot& lot) {
    if (lot.hasTarget()) return;
    // Runs still held back by a rule do not set the target.
    QSqlQuery q = db_.query(
        QStringLiteral("SELECT v.Value FROM QcValue v JOIN QcRun r ON r.RunID=v.RunID WHERE "
                       "v.LotID=? AND (r.Rejected=0 OR r.AcceptedAt IS NOT NULL) "
                       "ORDER BY v.RunTime, v.RunID LIMIT %1")
            .arg(kBaselineRuns),
        {lot.lotId});
    QList<double> baseline;
    while (q.next()) baseline << q.value(0).toDouble();
    // Until the baseline is full the lot has no target, and its new values are stored without a
    // z-score.
    if (baseline.size() < kBaselineRuns) return;
    const auto target = meanAndSd(baseline);
    // A baseline of identical values has SD 0 and sets no target, since z-scores would divide by
    // zero.
    if (!target || !(target->second > 0)) return;
    lot.mean = target->first;
    lot.sd = target->second;
    lot.computed = true;
    db_.exec(QStringLiteral("UPDATE QcLot SET TargetMean=?, TargetSD=?, Computed=1 WHERE LotID=?"),
             {*lot.mean, *lot.sd, lot.lotId});
    // The baseline's own values get their place on the chart; no rule is judged on them.
    db_.exec(QStringLiteral("UPDATE QcValue SET Z=(Value-?)/? WHERE LotID=? AND Z IS NULL"),
             {*lot.mean, *lot.sd, lot.lotId});
}

// Judges one run, where lots[i] must be the lot of input.values[i]. For each lot it loads up to
// nine earlier z-scores, at or before the run's time and oldest first, and computes the new
// value's z-score against the lot's target. Westgard::evaluate then gives the rules per level from
// these aligned lists.
QList<ControlValue> Store::judge(const QList<ControlLot>& lots, const RunInput& input) {
    QList<QList<double>> earlier;
    QList<std::optional<double>> zs;
    for (qsizetype i = 0; i < lots.size(); ++i) {
        const ControlLot& l = lots.at(i);
        QList<double> history;
        QSqlQuery q = db_.query(QStringLiteral("SELECT Z FROM QcValue WHERE LotID=? AND Z IS NOT "
                                               "NULL AND RunTime<=? ORDER BY RunTime DESC, RunID "
                                               "DESC LIMIT 9"),
                                {l.lotId, input.runTime});
        while (q.next()) history.prepend(q.value(0).toDouble());
        earlier << history;
        const double value = input.values.at(i).second;
        // Example: target 100 ± 2 and value 106 give z = (106-100)/2 = 3. A lot without a target
        // gives no z-score.
        zs << (l.hasTarget() ? std::optional<double>((value - *l.mean) / *l.sd) : std::nullopt);
    }
    const QList<Westgard::Rules> rules = Westgard::evaluate(earlier, zs);
    QList<ControlValue> out;
    for (qsizetype i = 0; i < lots.size(); ++i) {
        ControlValue v;
        v.lotId = lots.at(i).lotId;
        v.level = lots.at(i).level;
        v.runTime = input.runTime;
        v.value = input.values.at(i).second;
        v.z = zs.at(i);
        v.rules = rules.at(i);
        out << v;
    }
    return out;
}

// Judges a run without storing it. A value whose lot no longer exists is dropped together with its
// lot, so lots and values stay aligned for judge.
QList<ControlValue> Store::preview(const RunInput& input) {
    QList<ControlLot> lots;
    RunInput known = input;
    known.values.clear();
    for (const auto& [lotId, value] : input.values)
        if (const auto l = lot(lotId)) {
            lots << *l;
            known.values.append({lotId, value});
        }
    return judge(lots, known);
}

// Checks, judges and stores one run. On success it returns an empty string and fills stored when
// one is given; otherwise it returns a message and writes nothing.
QString Store::addRun(const RunInput& input, ControlRun* stored) {
    if (!input.runTime.isValid()) return QStringLiteral("The run's time is missing.");
    if (input.values.isEmpty()) return QStringLiteral("The run holds no control value.");
    for (const auto& [lotId, value] : input.values)
        if (!std::isfinite(value)) return QStringLiteral("A control value is not a number.");
    RequireTextFits(QStringLiteral("QcRun"), {{QStringLiteral("Instrument"), input.instrument},
                                              {QStringLiteral("EnteredBy"), input.user}});
    Transaction tx = db_.transaction(true);
    // Runs are numbered and judged one after the other.
    LockTable(db_, QStringLiteral("QcRun"));
    QList<ControlLot> lots;
    for (const auto& [lotId, value] : input.values) {
        const auto l = lot(lotId);
        if (!l) return QStringLiteral("A control lot of this run no longer exists.");
        // Each lot is compared with all the earlier ones, so the run holds one parameter and each
        // level at most once.
        for (const ControlLot& other : lots) {
            if (other.code.compare(l->code, Qt::CaseInsensitive) != 0 || other.hsno != l->hsno ||
                other.dsno != l->dsno)
                return QStringLiteral(
                           "The levels of one run must be of one parameter; %1 and %2 "
                           "are not.")
                    .arg(other.name, l->name);
            if (other.level == l->level)
                return QStringLiteral("The run holds level %1 twice.").arg(l->level);
        }
        lots << *l;
    }
    // The run is recorded under the first lot's parameter, which the checks above make common to
    // all its lots.
    const ControlLot& first = lots.constFirst();
    // Never NULL, so a repeated run without an instrument is found like any other.
    const QString instrument = QStringLiteral("") + input.instrument.trimmed();
    // A run of the same parameter, time and instrument is refused as already stored, so importing
    // the same file twice fails instead of doubling its runs.
    if (db_.scalar(QStringLiteral("SELECT 1 FROM QcRun WHERE Code=? AND HSNO=? AND DSNO=? AND "
                                  "RunTime=? AND Instrument=?"),
                   {first.code, first.hsno, first.dsno, input.runTime, instrument})
            .isValid())
        return QStringLiteral("A run of %1 at %2 is already stored.")
            .arg(first.name, shownTime(input.runTime));

    // Targets are settled before judging, so a lot whose baseline earlier runs completed has its
    // target when this run is judged.
    for (ControlLot& l : lots) settleTarget(l);
    const QList<ControlValue> judged = judge(lots, input);
    bool rejected = false;
    // One value that breaks a rejection rule marks the whole run rejected.
    for (const ControlValue& v : judged) rejected = rejected || Westgard::rejects(v.rules);

    ControlRun run;
    run.runId = NextNumber(db_, QStringLiteral("QcRun"), QStringLiteral("RunID"));
    run.runTime = input.runTime;
    run.instrument = instrument;
    run.code = first.code;
    run.hsno = first.hsno;
    run.dsno = first.dsno;
    run.rejected = rejected;
    db_.exec(QStringLiteral("INSERT INTO QcRun (RunID, RunTime, Instrument, Code, HSNO, DSNO, "
                            "Rejected, EnteredBy) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
             {run.runId, run.runTime, run.instrument, run.code, run.hsno, run.dsno,
              rejected ? 1 : 0, input.user});
    // Rules are stored as their names text and read back through Westgard::parse.
    for (ControlValue v : judged) {
        v.runId = run.runId;
        db_.exec(QStringLiteral("INSERT INTO QcValue (RunID, LotID, RunTime, Value, Z, Rules) "
                                "VALUES (?, ?, ?, ?, ?, ?)"),
                 {v.runId, v.lotId, v.runTime, v.value, bound(v.z), Westgard::names(v.rules)});
        run.values << v;
    }
    // The run that completes a lot's baseline gives it its target at once.
    for (ControlLot& l : lots) settleTarget(l);
    tx.commit();
    // stored is filled only after commit.
    if (stored) *stored = run;
    return {};
}

namespace {

ControlValue readValue(const QSqlQuery& q) {
    ControlValue v;
    v.runId = q.value(0).toLongLong();
    v.lotId = q.value(1).toLongLong();
    v.level = q.value(2).toInt();
    v.runTime = q.value(3).toDateTime();
    v.value = q.value(4).toDouble();
    v.z = optionalDouble(q.value(5));
    v.rules = Westgard::parse(q.value(6).toString());
    return v;
}

const char* const kValueColumns =
    "SELECT v.RunID, v.LotID, l.Level, v.RunTime, v.Value, v.Z, v.Rules FROM QcValue v "
    "JOIN QcLot l ON l.LotID=v.LotID ";

}  // namespace

// Loads a run with its values, ordered by level; an unknown id gives an empty optional.
std::optional<ControlRun> Store::run(long long runId) {
    QSqlQuery q = db_.query(QStringLiteral("SELECT RunID, RunTime, Instrument, Code, HSNO, DSNO, "
                                           "Rejected, AcceptedBy, AcceptedAt, AcceptNote FROM "
                                           "QcRun WHERE RunID=?"),
                            {runId});
    if (!q.next()) return std::nullopt;
    ControlRun r;
    r.runId = q.value(0).toLongLong();
    r.runTime = q.value(1).toDateTime();
    r.instrument = q.value(2).toString();
    r.code = q.value(3).toString();
    r.hsno = q.value(4).toLongLong();
    r.dsno = q.value(5).toLongLong();
    r.rejected = q.value(6).toInt() != 0;
    r.acceptedBy = q.value(7).toString();
    r.acceptedAt = q.value(8).toDateTime();
    r.acceptNote = q.value(9).toString();
    QSqlQuery values = db_.query(
        QLatin1String(kValueColumns) + QStringLiteral("WHERE v.RunID=? ORDER BY l.Level"), {runId});
    while (values.next()) r.values << readValue(values);
    return r;
}

// Collects the distinct runs that have a value of any of the lots between from and to inclusive.
// It then loads each run and sorts them by time, with ties broken by run id.
QList<ControlRun> Store::runsOf(const QList<long long>& lotIds, const QDateTime& from,
                                const QDateTime& to) {
    QList<long long> ids;
    for (long long lotId : lotIds) {
        QSqlQuery q = db_.query(QStringLiteral("SELECT RunID FROM QcValue WHERE LotID=? AND "
                                               "RunTime>=? AND RunTime<=?"),
                                {lotId, from, to});
        while (q.next())
            if (!ids.contains(q.value(0).toLongLong())) ids << q.value(0).toLongLong();
    }
    QList<ControlRun> out;
    for (long long id : ids)
        if (auto r = run(id)) out << *r;
    std::sort(out.begin(), out.end(), [](const ControlRun& a, const ControlRun& b) {
        return a.runTime != b.runTime ? a.runTime < b.runTime : a.runId < b.runId;
    });
    return out;
}

// Both bounds are inclusive. Values come oldest first, with ties broken by run id.
QList<ControlValue> Store::values(long long lotId, const QDateTime& from, const QDateTime& to) {
    QSqlQuery q = db_.query(
        QLatin1String(kValueColumns) + QStringLiteral("WHERE v.LotID=? AND v.RunTime>=? AND "
                                                      "v.RunTime<=? ORDER BY v.RunTime, v.RunID"),
        {lotId, from, to});
    QList<ControlValue> out;
    while (q.next()) out << readValue(q);
    return out;
}

// Records who accepted a rejected run, when, and why. An accepted run no longer holds results, and
// its values count toward a lot's baseline.
QString Store::acceptRun(long long runId, const QString& user, const SectionRights& rights,
                         const QString& comment) {
    if (!rights[SectLaboratory].Edit)
        return QStringLiteral("Accepting a rejected run needs the laboratory's Edit right.");
    const QString note = comment.trimmed();
    if (note.isEmpty()) return QStringLiteral("Write why the run is accepted.");
    RequireTextFits(QStringLiteral("QcRun"),
                    {{QStringLiteral("AcceptNote"), note}, {QStringLiteral("AcceptedBy"), user}});
    Transaction tx = db_.transaction(true);
    // The WHERE clause does the state check inside the update, so only a rejected, not yet
    // accepted run changes. On zero rows the run is read again to say why.
    if (db_.exec(QStringLiteral("UPDATE QcRun SET AcceptedBy=?, AcceptedAt=?, AcceptNote=? WHERE "
                                "RunID=? AND Rejected=1 AND AcceptedAt IS NULL"),
                 {user, QDateTime::currentDateTime(), note, runId}) == 0) {
        const auto r = run(runId);
        if (!r) return QStringLiteral("This run no longer exists.");
        if (!r->rejected) return QStringLiteral("This run broke no rejection rule.");
        return QStringLiteral("This run was accepted meanwhile by %1.").arg(r->acceptedBy);
    }
    tx.commit();
    return {};
}

// Records when a sample's parameter was measured. Deleting first keeps one row per sample and
// parameter, holding the latest time.
void Store::noteMeasured(long long invNo, const QString& code, long long hsno, long long dsno) {
    // Only parameters that have control lots are timed, so a lab without them writes nothing.
    db_.exec(QStringLiteral("DELETE FROM QcMeasured WHERE Invno=? AND Code=? AND HSNO=? AND "
                            "DSNO=?"),
             {invNo, code, hsno, dsno});
    db_.exec(QStringLiteral("INSERT INTO QcMeasured (Invno, Code, HSNO, DSNO, MeasuredAt) SELECT "
                            "?, ?, ?, ?, ? WHERE EXISTS (SELECT 1 FROM QcLot WHERE Code=? AND "
                            "HSNO=? AND DSNO=?)"),
             {invNo, code, hsno, dsno, QDateTime::currentDateTime(), code, hsno, dsno});
}

// Lists each rejected, unaccepted run of a parameter the sample measured, taken at or before the
// time it was measured; a run after the measurement does not hold it. The left join keeps lines
// whose parameter has no catalogue description.
QList<HeldLine> Store::heldLines(long long invNo) {
    QSqlQuery q = db_.query(
        QStringLiteral("SELECT m.Code, m.HSNO, m.DSNO, d.DES, r.RunID, r.RunTime FROM "
                       "QcMeasured m JOIN QcRun r ON r.Code=m.Code AND r.HSNO=m.HSNO AND "
                       "r.DSNO=m.DSNO LEFT JOIN TDes d ON d.CODE=m.Code AND d.HSNO=m.HSNO AND "
                       "d.DSNO=m.DSNO WHERE m.Invno=? AND r.Rejected=1 AND r.AcceptedAt IS NULL "
                       "AND r.RunTime<=m.MeasuredAt ORDER BY m.Code, m.HSNO, m.DSNO, r.RunTime"),
        {invNo});
    QList<HeldLine> out;
    while (q.next()) {
        HeldLine h;
        h.code = q.value(0).toString();
        h.hsno = q.value(1).toLongLong();
        h.dsno = q.value(2).toLongLong();
        h.parameter = q.value(3).toString();
        h.runId = q.value(4).toLongLong();
        h.runTime = q.value(5).toDateTime();
        out << h;
    }
    // A run's rules are the union of the rule names stored on all its values.
    for (HeldLine& h : out) {
        Westgard::Rules rules = 0;
        QSqlQuery r =
            db_.query(QStringLiteral("SELECT Rules FROM QcValue WHERE RunID=?"), {h.runId});
        while (r.next()) rules |= Westgard::parse(r.value(0).toString());
        h.rules = Westgard::names(rules);
    }
    return out;
}

// Throws HoldError listing the held parameters when heldLines finds any, and returns normally
// otherwise.
void Store::refuseHeld(long long invNo) {
    const QList<HeldLine> held = heldLines(invNo);
    if (held.isEmpty()) return;
    QStringList lines;
    for (const HeldLine& h : held)
        lines << QStringLiteral("%1 (%2): control run of %3 broke %4")
                     .arg(h.parameter.isEmpty() ? h.code : h.parameter, h.code,
                          shownTime(h.runTime), h.rules);
    // Two held runs of one parameter at the same minute on different instruments give the same
    // line, which is shown once.
    lines.removeDuplicates();
    throw HoldError(QStringLiteral("quality control holds these results:\n%1\nA user with the "
                                   "laboratory's Edit right must accept the run with a comment "
                                   "in \"Quality Control\" first.")
                        .arg(lines.join(QLatin1Char('\n'))));
}

}  // namespace Qc
