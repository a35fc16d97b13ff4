/*
 * Reads and writes the control-results CSV. importText parses the text with CatalogueCsv and
 * checks the header and every row before touching the database. Then, inside one transaction, it
 * matches each row to a stored lot or adds a new one, groups the rows into runs and hands each run
 * to Qc::Store::addRun in file order. Any refusal returns an ImportReport whose error names the
 * line, with the transaction left uncommitted. lotReport and reportText go the other way: they
 * read a lot's levels and values between two dates and write one CSV line per value, and
 * writeWhole saves the bytes through QSaveFile.
 */
#include "QcCsv.h"

#include <QFile>
#include <QHash>
#include <QSaveFile>
#include <cmath>

#include "db/Database.h"
#include "db/DbError.h"
#include "ranges/CatalogueCsv.h"

namespace QcCsv {

namespace {

// Import parsing and report writing share this format, so an exported run time reads back
// unchanged.
const char* const kTimeFormat = "yyyy-MM-dd HH:mm";

// Gives up to 12 significant digits, enough to hide binary noise: 0.1 + 0.2 prints as 0.3 rather
// than in its full 17-digit form.
QString number(double v) {
    return QString::number(v, 'g', 12);
}

// Surrounding spaces are ignored, and the result must be finite, so any infinity or NaN the
// conversion accepts is refused like a non-number.
bool readNumber(const QString& text, double& out) {
    bool ok = false;
    out = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(out);
}

// Takes whole numbers only, so a text with a decimal point such as "2.0" fails.
bool readWhole(const QString& text, long long& out) {
    bool ok = false;
    out = text.trimmed().toLongLong(&ok);
    return ok;
}

// One parsed record. line is its 1-based line in the file and appears in every refusal. mean and
// sd stay empty unless the file has the target columns, and then readRow makes them both set or
// both empty.
struct Row {
    int line = 0;
    QString lot;
    int level = 0;
    QString code;
    long long hsno = 0;
    long long dsno = 0;
    QDateTime runTime;
    double value = 0;
    std::optional<double> mean;
    std::optional<double> sd;
};

/// Reads one record; the problem in words when it cannot.
QString readRow(const QStringList& f, bool withTargets, Row& row) {
    // Fields are read by position, so f must hold at least 7 fields, or 9 with targets; importText
    // ensures this by matching each record's width to the header first.
    row.lot = f.at(0).trimmed();
    if (row.lot.isEmpty()) return QStringLiteral("the lot is empty");
    long long level = 0;
    if (!readWhole(f.at(1), level) || level < 1)
        return QStringLiteral("the level \"%1\" is not a whole number of 1 or more").arg(f.at(1));
    row.level = static_cast<int>(level);
    row.code = f.at(2).trimmed();
    if (row.code.isEmpty()) return QStringLiteral("the parameter code is empty");
    if (!readWhole(f.at(3), row.hsno))
        return QStringLiteral("hsno \"%1\" is not a whole number").arg(f.at(3));
    if (!readWhole(f.at(4), row.dsno))
        return QStringLiteral("dsno \"%1\" is not a whole number").arg(f.at(4));
    // Seconds are not part of the format, so a time such as "08:30:15" does not parse and the row
    // is refused.
    row.runTime = QDateTime::fromString(f.at(5).trimmed(), QLatin1String(kTimeFormat));
    if (!row.runTime.isValid())
        return QStringLiteral("the run time \"%1\" is not written as YYYY-MM-DD HH:MM")
            .arg(f.at(5));
    if (!readNumber(f.at(6), row.value))
        return QStringLiteral("the value \"%1\" is not a number").arg(f.at(6));
    if (withTargets) {
        const QString mean = f.at(7).trimmed();
        const QString sd = f.at(8).trimmed();
        double m = 0;
        double s = 0;
        if (!mean.isEmpty()) {
            if (!readNumber(mean, m))
                return QStringLiteral("the target mean \"%1\" is not a number").arg(mean);
            row.mean = m;
        }
        if (!sd.isEmpty()) {
            // An SD of 0 or below is refused, because z-scores divide by it.
            if (!readNumber(sd, s) || !(s > 0))
                return QStringLiteral("the target SD \"%1\" is not a number above 0").arg(sd);
            row.sd = s;
        }
        if (row.mean.has_value() != row.sd.has_value())
            return QStringLiteral("give both target_mean and target_sd, or neither");
    }
    return {};
}

// The code is compared without case and the two numbers exactly. A match gives an empty string;
// otherwise the result is a sentence naming both parameters.
QString sameParameter(const Qc::ControlLot& lot, const Row& row) {
    if (lot.code.compare(row.code, Qt::CaseInsensitive) == 0 && lot.hsno == row.hsno &&
        lot.dsno == row.dsno)
        return {};
    return QStringLiteral("the lot %1 level %2 is of parameter %3 %4/%5, not %6 %7/%8")
        .arg(lot.name)
        .arg(lot.level)
        .arg(lot.code)
        .arg(lot.hsno)
        .arg(lot.dsno)
        .arg(row.code)
        .arg(row.hsno)
        .arg(row.dsno);
}

// The why text carries no final period because this adds one, which is why store messages are
// passed in with theirs chopped off.
ImportReport refused(int line, const QString& why) {
    ImportReport r;
    r.error = QStringLiteral("Line %1: %2.").arg(line).arg(why);
    return r;
}

}  // namespace

QString importHeader() {
    return QStringLiteral("lot,level,parameter_code,hsno,dsno,run_time,value");
}

QString importHeaderWithTargets() {
    return importHeader() + QStringLiteral(",target_mean,target_sd");
}

QString reportHeader() {
    return QStringLiteral("lot,level,run_time,value,z,rules");
}

ImportReport importText(Database& db, const QString& text, const QString& user) {
    QList<QStringList> records;
    QString parseError;
    if (!CatalogueCsv::parse(text, records, &parseError)) {
        ImportReport r;
        r.error = parseError;
        return r;
    }
    const QString header =
        records.isEmpty() ? QString() : records.constFirst().join(QLatin1Char(',')).trimmed();
    const bool withTargets = header == importHeaderWithTargets();
    if (!withTargets && header != importHeader())
        return refused(1, QStringLiteral("the header must be %1 (with ,target_mean,target_sd "
                                         "added to name new lots)")
                              .arg(importHeader()));
    // This is either 7 or 9, taken from the header, and every non-blank record must match it.
    const qsizetype width = records.constFirst().size();

    QList<Row> rows;
    for (qsizetype i = 1; i < records.size(); ++i) {
        const QStringList& f = records.at(i);
        const int line = static_cast<int>(i + 1);
        if (f.join(QString()).trimmed().isEmpty()) continue;  // a blank line
        if (f.size() != width)
            return refused(
                line, QStringLiteral("%1 fields where the header has %2").arg(f.size()).arg(width));
        Row row;
        row.line = line;
        const QString problem = readRow(f, withTargets, row);
        if (!problem.isEmpty()) return refused(line, problem);
        rows << row;
    }
    // A file with only the header, or only blank lines after it, is refused rather than reported
    // as zero runs.
    if (rows.isEmpty()) return refused(2, QStringLiteral("the file holds no control value"));

    Qc::Store store(db);
    ImportReport report;
    // Everything from here on is written inside this transaction. Each early return leaves it
    // uncommitted, and commit happens only after the last run is stored.
    Transaction tx = db.transaction(true);
    // Lots by name and level, as stored or as added from this file.
    QHash<QString, Qc::ControlLot> lots;
    // Lot names match without case, so "Lot A" level 2 and "LOT a" level 2 give the same key.
    const auto lotKey = [](const QString& name, int level) {
        return name.toLower() + QLatin1Char('\x1f') + QString::number(level);
    };
    for (const Qc::ControlLot& l : store.lots()) lots.insert(lotKey(l.name, l.level), l);
    for (const Row& row : rows) {
        const QString key = lotKey(row.lot, row.level);
        if (lots.contains(key)) {
            const Qc::ControlLot& l = lots.value(key);
            const QString problem = sameParameter(l, row);
            if (!problem.isEmpty()) return refused(row.line, problem);
            // A row's target must equal the stored one exactly. When the stored lot has no target,
            // a target given on the row is not applied.
            if (row.mean && l.hasTarget() && (*row.mean != *l.mean || *row.sd != *l.sd))
                return refused(row.line, QStringLiteral("the lot %1 level %2 already has the "
                                                        "target %3 ± %4")
                                             .arg(l.name)
                                             .arg(l.level)
                                             .arg(number(*l.mean), number(*l.sd)));
            continue;
        }
        // Only a file with the target columns can create a lot, and even then the row may leave
        // both target fields empty.
        if (!withTargets)
            return refused(row.line, QStringLiteral("there is no lot %1 level %2; add the "
                                                    "target_mean and target_sd columns to "
                                                    "name it")
                                         .arg(row.lot)
                                         .arg(row.level));
        Qc::ControlLot l;
        l.name = row.lot;
        l.level = row.level;
        l.code = row.code;
        l.hsno = row.hsno;
        l.dsno = row.dsno;
        l.mean = row.mean;
        l.sd = row.sd;
        QString problem;
        try {
            // On success saveLot sets l.lotId, which the runs stored below need.
            problem = store.saveLot(l);
        } catch (const DbError& e) {
            problem = e.message();  // a name longer than its column
        }
        // The store's message ends with a period; chopped(1) drops it because refused adds its
        // own.
        if (!problem.isEmpty()) return refused(row.line, problem.chopped(1));
        // Later rows of the same lot and level now take the branch above and are checked against
        // this new lot.
        lots.insert(key, l);
        ++report.lotsAdded;
    }

    // Rows of one parameter at one time are one run, in the order the file first names them.
    struct Run {
        int line = 0;
        QDateTime time;
        QList<const Row*> rows;
    };
    QList<Run> runs;
    QHash<QString, qsizetype> runOf;
    // The key is the parameter and the ISO run time, so rows of one parameter at one time join one
    // run whatever their lot names.
    for (const Row& row : rows) {
        const QString key = QStringLiteral("%1\x1f%2\x1f%3\x1f%4")
                                .arg(row.code.toLower())
                                .arg(row.hsno)
                                .arg(row.dsno)
                                .arg(row.runTime.toString(Qt::ISODate));
        if (!runOf.contains(key)) {
            runOf.insert(key, runs.size());
            runs.append({row.line, row.runTime, {}});
        }
        // runOf holds indexes rather than pointers, because appending to runs can move its
        // elements.
        Run& run = runs[runOf.value(key)];
        for (const Row* other : run.rows)
            if (other->level == row.level)
                return refused(row.line, QStringLiteral("level %1 of this run is already on "
                                                        "line %2")
                                             .arg(row.level)
                                             .arg(other->line));
        // These pointers into rows stay valid because rows is not changed after parsing.
        run.rows << &row;
    }
    for (const Run& run : runs) {
        Qc::RunInput input;
        input.runTime = run.time;
        input.user = user;
        for (const Row* row : run.rows)
            input.values.append({lots.value(lotKey(row->lot, row->level)).lotId, row->value});
        Qc::ControlRun stored;
        // Runs are stored in the order the file first names them, so each run is judged against
        // the values stored by earlier runs of this same file.
        const QString problem = store.addRun(input, &stored);
        if (!problem.isEmpty()) return refused(run.line, problem.chopped(1));
        ++report.runs;
        report.values += static_cast<int>(stored.values.size());
        if (stored.rejected) {
            Westgard::Rules rules = 0;
            // The rules listed for a rejected run are those of all its levels together.
            for (const Qc::ControlValue& v : stored.values) rules |= v.rules;
            report.rejected << QStringLiteral("%1  %2: %3")
                                   .arg(run.time.toString(QStringLiteral("dd-MMM-yyyy hh:mm")),
                                        run.rows.constFirst()->lot, Westgard::names(rules));
        }
    }
    tx.commit();
    return report;
}

ImportReport importFile(Database& db, const QString& path, const QString& user) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ImportReport r;
        r.error = QStringLiteral("The file %1 cannot be read: %2").arg(path, file.errorString());
        return r;
    }
    // The whole file is decoded as UTF-8 before parsing.
    return importText(db, QString::fromUtf8(file.readAll()), user);
}

LotReport lotReport(Database& db, const QString& lot, const QDate& from, const QDate& to,
                    QString* error) {
    LotReport r;
    r.from = from;
    r.to = to;
    // The report comes back with its dates set but no levels, so the caller can tell failure by
    // error or by the empty levels.
    if (!from.isValid() || !to.isValid() || to < from) {
        if (error) *error = QStringLiteral("The dates must be valid, and --to not before --from.");
        return r;
    }
    Qc::Store store(db);
    // The lookup uses the trimmed name.
    const QList<Qc::ControlLot> levels = store.lotsNamed(lot.trimmed());
    if (levels.isEmpty()) {
        if (error) *error = QStringLiteral("There is no control lot named %1.").arg(lot);
        return r;
    }
    r.levels = levels;
    // values gets one list per level, in the same order as levels. The end bound is the last
    // millisecond of `to`, so the whole last day is included.
    for (const Qc::ControlLot& l : levels)
        r.values << store.values(l.lotId, from.startOfDay(),
                                 to.addDays(1).startOfDay().addMSecs(-1));
    return r;
}

QString reportText(const LotReport& report) {
    QString out = reportHeader() + QLatin1Char('\n');
    // Levels come in turn, each with its values oldest first. A missing z prints as an empty
    // field, and CatalogueCsv::line does the quoting.
    for (qsizetype i = 0; i < report.levels.size(); ++i)
        for (const Qc::ControlValue& v : report.values.value(i))
            out +=
                CatalogueCsv::line(
                    {report.levels.at(i).name, QString::number(report.levels.at(i).level),
                     v.runTime.toString(QLatin1String(kTimeFormat)), number(v.value),
                     v.z ? QString::number(*v.z, 'f', 2) : QString(), Westgard::names(v.rules)}) +
                QLatin1Char('\n');
    return out;
}

// QSaveFile writes to a temporary file and replaces the target only on commit, so a failed write
// leaves any existing file as it was.
bool writeWhole(const QString& path, const QByteArray& bytes, QString* error) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = QStringLiteral("%1 cannot be written: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

}  // namespace QcCsv
