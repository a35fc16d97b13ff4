// Soak under faults: eight workstations save invoices and two register patients against one
// PostgreSQL database for a given time, and the server is restarted once half way. Each worker
// is a process of its own and logs every acknowledged save and every refusal; afterwards every
// acknowledged save is looked up. Two invoice workers share each workstation name, so their
// staging must stay apart. Prints saves per second, refusals by message, and rows lost or
// inconsistent. Started by run_soak.sh, which makes the throw-away server.
//
//   bench_soak CONNECTION SECONDS RESTART-COMMAND
//   bench_soak --invoices|--patients CONNECTION INDEX SECONDS   (a worker)
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <cstdio>

#include "bench/datagen/DataGenerator.h"
#include "db/Database.h"
#include "db/Schema.h"
#include "reception/InvoiceStore.h"
#include "registers/PatientRegister.h"
#include "tests/reception/TotalsFromLines.h"

namespace {

// The invoice workers are numbered 0 to 7 and share a workstation name by pairs; the patient
// workers are numbered apart from them.
constexpr int kInvoiceWorkers = 8;
constexpr int kPatientWorkers = 2;
// The checks assume three codes: the IN list of the parameter count has exactly three
// placeholders.
constexpr int kCodesPerInvoice = 3;
// prepare drops and rebuilds this schema on every run, and every connection of the soak points to
// it.
const QString kSchema = QStringLiteral("soak");

ConnectionSpec spec(const QString& connection) {
    ConnectionSpec s = ConnectionSpec::postgres(connection);
    s.schema = kSchema;
    return s;
}

// Only codes that also appear in TDes, in SNO order; the order matters because codesOf picks codes
// by position, and the checker rebuilds this list to know what each worker staged.
QStringList catalogueCodes(Database& db) {
    QStringList codes;
    QSqlQuery q = db.query(QStringLiteral(
        "SELECT CODE FROM TMain WHERE CODE IN (SELECT CODE FROM TDes) ORDER BY SNO"));
    while (q.next()) codes << q.value(0).toString();
    return codes;
}

/// The tests worker `index` stages on every invoice; no two workers stage the same set.
QStringList codesOf(const QStringList& all, int index) {
    QStringList mine;
    for (int k = 0; k < kCodesPerInvoice; ++k)
        mine << all[(index * kCodesPerInvoice + k) % all.size()];
    mine.sort();
    return mine;
}

// Workers 0 and 1 get name 0, workers 2 and 3 name 1, and so on, giving four names for the eight
// invoice workers.
QString workstationOf(int index) {
    return QStringLiteral("[ SOAK %1 ]").arg(index / 2);
}

// Each line is flushed at once so that what a worker wrote before it stopped is in its log file
// when the parent reads it.
void emitLine(const QString& line) {
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

// Opening is retried every 200 ms; after 30 seconds of failures the worker logs a REFUSED line at
// time 0 and exits 1 without saving anything.
int runWorker(bool invoices, const QString& connection, int index, int seconds) {
    std::unique_ptr<Database> db;
    QElapsedTimer clock;
    clock.start();
    while (!db) {
        try {
            db = Database::open(spec(connection));
        } catch (const DbError& e) {
            if (clock.elapsed() > 30000) {
                emitLine(QStringLiteral("REFUSED 0 ") + e.message().simplified());
                return 1;
            }
            QThread::msleep(200);
        }
    }
    // Only invoice workers read the catalogue, and they do it once, before the loop.
    const QStringList codes = invoices ? codesOf(catalogueCodes(*db), index) : QStringList();
    InvoiceStore store(*db, workstationOf(index));
    PatientRegister patients(*db);
    const QDate today = QDate::currentDate();
    // The clock started before the connection attempts, so time spent connecting is counted in the
    // run's seconds; i makes each name unique within its worker.
    for (int i = 0; clock.elapsed() < seconds * 1000LL; ++i) {
        const QString name = QStringLiteral("%1 %2 %3")
                                 .arg(invoices ? QStringLiteral("SOAK") : QStringLiteral("REG"))
                                 .arg(index)
                                 .arg(i);
        try {
            if (invoices) {
                const long long proposed = store.nextInvoiceNumber();
                // The staging of the proposed number is cleared before the tests are added, so
                // nothing staged by an earlier, refused attempt is carried into this save.
                store.clearStaging(proposed);
                for (const QString& code : codes)
                    store.addTest(code, proposed, {100, 10, 90, QStringLiteral("Blood")});
                InvoiceInput in;
                in.pid = store.nextPatientId();
                in.newPatient = true;
                in.name = name;
                in.age = QStringLiteral("30");
                in.gender = QStringLiteral("Female");
                in.did = 1;
                in.dat = today;
                in.delDat = QDateTime(today, QTime(18, 0));
                const SaveResult r = store.save(in, false, proposed);
                // A refusal is turned into a DbError so it goes through the same REFUSED line as a
                // database failure.
                if (r.refused != SaveRefusal::None)
                    throw DbError(InvoiceStore::refusalMessage(r.refused).first);
                // The name has spaces, so the parser takes the invoice and patient numbers from
                // fields 1 and 2 and joins everything after them back into the name.
                emitLine(QStringLiteral("SAVED %1 %2 %3").arg(r.invNo).arg(r.pid).arg(name));
            } else {
                PatientRegister::Patient p;
                p.pid = patients.nextNumber();
                p.name = name;
                p.age = QStringLiteral("40");
                p.gender = QStringLiteral("Male");
                const PatientRegister::SaveResult r = patients.save(p, true);
                emitLine(QStringLiteral("PATIENT %1 %2").arg(r.pid).arg(name));
            }
        } catch (const DbError& e) {
            // Seconds since the worker started, with one decimal, then the message folded onto one
            // line; the parser reads the message from the third word on.
            emitLine(QStringLiteral("REFUSED %1 %2")
                         .arg(clock.elapsed() / 1000.0, 0, 'f', 1)
                         .arg(e.message().simplified()));
            // The pause after each failure keeps a worker from spinning while the server is down
            // for its restart.
            QThread::msleep(200);
        }
    }
    return 0;
}

// The connection is opened with no schema set, since the schema may not exist yet; search_path is
// then set by hand so that the extensions, tables and generated rows land in it, and ANALYZE gives
// the planner statistics on the new data.
void prepare(const QString& connection) {
    ConnectionSpec s = spec(connection);
    s.schema.clear();
    auto db = Database::open(s);
    db->exec(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(kSchema));
    db->exec(QStringLiteral("CREATE SCHEMA %1").arg(kSchema));
    db->exec(QStringLiteral("SET search_path TO %1, public").arg(kSchema));
    Schema::ensureExtensions(*db);
    Schema::create(*db);
    DataGenerator::Options options;
    options.tests = 30;
    options.patients = 1000;
    options.doctors = 10;
    options.invoices = 2000;
    DataGenerator(*db, options).run();
    db->exec(QStringLiteral("ANALYZE"));
}

// One acknowledged save read back from a log; invNo is 0 for a registered patient, and worker is
// the index whose codes and workstation name the checks expect.
struct Saved {
    long long invNo;
    long long pid;
    QString name;
    int worker;
};

int runSoak(const QString& connection, int seconds, const QString& restartCommand) {
    prepare(connection);
    auto db = Database::open(spec(connection));
    // Read after prepare and before any worker starts, so the checks on stored invoices can count
    // from this number on.
    const long long firstInvoice =
        db->scalar(QStringLiteral("SELECT coalesce(max(InvNo), 0) + 1 FROM Lab")).toLongLong();
    const QStringList allCodes = catalogueCodes(*db);

    QTemporaryDir logs;
    QList<QProcess*> workers;
    // Starts this same program in worker mode; its output goes to a file named inv-N.log or
    // pat-N.log, and its error output is passed through to the parent's.
    auto startWorker = [&](bool invoices, int index) {
        auto* p = new QProcess;
        p->setStandardOutputFile(
            logs.filePath(QStringLiteral("%1-%2.log").arg(invoices ? "inv" : "pat").arg(index)));
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QCoreApplication::applicationFilePath(),
                 {invoices ? QStringLiteral("--invoices") : QStringLiteral("--patients"),
                  connection, QString::number(index), QString::number(seconds)});
        workers << p;
    };
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < kInvoiceWorkers; ++i) startWorker(true, i);
    for (int i = 0; i < kPatientWorkers; ++i) startWorker(false, i);

    // Half the run is spent before the restart: for 120 seconds, 60 seconds pass, then the command
    // runs through the shell, blocking until it ends, and its duration and exit code are kept for
    // the report.
    QThread::msleep(static_cast<unsigned long>(seconds) * 500);
    const double restartAt = clock.elapsed() / 1000.0;
    QElapsedTimer restartClock;
    restartClock.start();
    const int restartCode =
        QProcess::execute(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), restartCommand});
    const double restartSeconds = restartClock.elapsed() / 1000.0;
    for (QProcess* p : workers) {
        // Each worker gets its run length plus two minutes to finish before the parent moves on
        // and deletes it.
        p->waitForFinished(seconds * 1000 + 120000);
        delete p;
    }
    const double elapsed = clock.elapsed() / 1000.0;

    // What the workers were told was saved, and what they were refused.
    QList<Saved> invoices;
    QList<Saved> registered;
    QMap<QString, int> refusals;
    int emptyRefusals = 0;
    for (bool inv : {true, false}) {
        for (int i = 0; i < (inv ? kInvoiceWorkers : kPatientWorkers); ++i) {
            QFile f(logs.filePath(QStringLiteral("%1-%2.log").arg(inv ? "inv" : "pat").arg(i)));
            // A log that cannot be opened is skipped, so that worker's saves and refusals are not
            // counted.
            if (!f.open(QIODevice::ReadOnly)) continue;
            QTextStream in(&f);
            while (!in.atEnd()) {
                const QString line = in.readLine();
                const QStringList w = line.split(QLatin1Char(' '));
                // SAVED needs at least four words and PATIENT three, so a line cut off before its
                // name is ignored.
                if (w.value(0) == QLatin1String("SAVED") && w.size() >= 4)
                    invoices << Saved{w[1].toLongLong(), w[2].toLongLong(),
                                      w.mid(3).join(QLatin1Char(' ')), i};
                else if (w.value(0) == QLatin1String("PATIENT") && w.size() >= 3)
                    registered << Saved{0, w[1].toLongLong(), w.mid(2).join(QLatin1Char(' ')), i};
                else if (w.value(0) == QLatin1String("REFUSED")) {
                    const QString message = w.mid(2).join(QLatin1Char(' '));
                    // An empty message is counted apart, since it makes the run fail.
                    if (message.trimmed().isEmpty()) ++emptyRefusals;
                    // Grouped by the message without the details in brackets.
                    ++refusals[message.section(QLatin1Char('('), 0, 0).trimmed()];
                }
            }
        }
    }

    // Every acknowledged invoice, whole and with its own worker's tests.
    int lost = 0, inconsistent = 0;
    for (const Saved& s : invoices) {
        QSqlQuery lab = db->query(QStringLiteral("SELECT Lab.PID, Patient.Name, Lab.Operator "
                                                 "FROM Lab LEFT JOIN Patient ON Patient.PID = "
                                                 "Lab.PID WHERE Lab.InvNo=?"),
                                  {s.invNo});
        // An acknowledged invoice with no Lab row counts as lost and gets no further checks.
        if (!lab.next()) {
            ++lost;
            continue;
        }
        // The stored patient, name and operator must be those the worker used.
        bool ok = lab.value(0).toLongLong() == s.pid && lab.value(1).toString() == s.name &&
                  lab.value(2).toString() == workstationOf(s.worker);
        // Finishing the query releases its result before the next queries on the same connection
        // run.
        lab.finish();
        const QStringList expected = codesOf(allCodes, s.worker);
        // Each of the three tables must hold exactly the codes this worker stages, no more and no
        // fewer.
        for (const char* table : {"LabTest", "LabTestRate", "TestSpecimen"}) {
            QStringList found;
            QSqlQuery q = db->query(QStringLiteral("SELECT DISTINCT Code FROM %1 WHERE InvNo=? "
                                                   "ORDER BY Code")
                                        .arg(QString::fromLatin1(table)),
                                    {s.invNo});
            while (q.next()) found << q.value(0).toString();
            found.sort();
            ok = ok && found == expected;
        }
        const long long rates =
            db->scalar(QStringLiteral("SELECT count(*) FROM LabTestRate WHERE Invno=?"), {s.invNo})
                .toLongLong();
        const long long params =
            db->scalar(QStringLiteral("SELECT count(*) FROM LabTest WHERE Invno=?"), {s.invNo})
                .toLongLong();
        const long long expectedParams =
            db->scalar(QStringLiteral("SELECT count(*) FROM QTestMain WHERE CODE IN (?, ?, ?)"),
                       {expected[0], expected[1], expected[2]})
                .toLongLong();
        // Three rate rows, one per code, and as many LabTest rows as the three codes have
        // parameters in QTestMain.
        ok = ok && rates == kCodesPerInvoice && params == expectedParams;
        if (!ok) ++inconsistent;
    }
    int patientsLost = 0;
    // A patient counts as lost unless exactly one row has both its number and its name.
    for (const Saved& s : registered)
        if (db->scalar(QStringLiteral("SELECT count(*) FROM Patient WHERE PID=? AND Name=?"),
                       {s.pid, s.name})
                .toLongLong() != 1)
            ++patientsLost;

    // Whatever the workers were told, no stored invoice may be half written or share a token.
    const long long stored =
        db->scalar(QStringLiteral("SELECT count(*) FROM Lab WHERE InvNo>=?"), {firstInvoice})
            .toLongLong();
    // Counted over every stored invoice from firstInvoice on, acknowledged or not: one with no
    // LabTest rows, or whose distinct LabTest codes or specimen rows do not match its count of
    // rate rows.
    const long long partial =
        db->scalar(QStringLiteral("SELECT count(*) FROM Lab WHERE InvNo>=? AND ("
                                  "NOT EXISTS (SELECT 1 FROM LabTest t WHERE t.Invno=Lab.InvNo) "
                                  "OR (SELECT count(DISTINCT Code) FROM LabTest t WHERE "
                                  "t.Invno=Lab.InvNo) <> (SELECT count(*) FROM LabTestRate r "
                                  "WHERE r.Invno=Lab.InvNo) "
                                  "OR (SELECT count(*) FROM TestSpecimen s WHERE "
                                  "s.InvNo=Lab.InvNo) <> (SELECT count(*) FROM LabTestRate r "
                                  "WHERE r.Invno=Lab.InvNo))"),
                   {firstInvoice})
            .toLongLong();
    // Counted over the whole table, not only from firstInvoice on.
    const long long orphans =
        db->scalar(QStringLiteral("SELECT count(*) FROM LabTest WHERE NOT EXISTS "
                                  "(SELECT 1 FROM Lab WHERE Lab.InvNo=LabTest.Invno)"))
            .toLongLong();
    // Two invoices from firstInvoice on with the same date and token are counted as one shared
    // token.
    const long long sharedTokens =
        db->scalar(QStringLiteral("SELECT count(*) FROM (SELECT Dat, Token FROM Lab WHERE "
                                  "InvNo>=? GROUP BY Dat, Token HAVING count(*)>1) d"),
                   {firstInvoice})
            .toLongLong();
    // The day totals the saves kept against those counted from every line of the day.
    const QDate today = QDate::currentDate();
    // Both totals are for today only: the ones the saves kept against those counted from every
    // line of the day.
    const DayTotals kept = InvoiceStore(*db, QStringLiteral("[ SOAK CHECK ]")).dayTotals(today);
    const DayTotals counted = totalsFromLines(*db, today);
    const long long countedLines = counted.testsEntered;
    // 1 when the two totals differ, 0 when they match, so it adds straight into the exit status.
    const long long totalsOff = !sameTotals(kept, counted);
    const long long sharedPatients =
        db->scalar(QStringLiteral("SELECT count(*) FROM (SELECT PID FROM Patient GROUP BY PID "
                                  "HAVING count(*)>1) d"))
            .toLongLong();

    int refused = 0;
    for (int n : refusals) refused += n;
    std::printf(
        "Soak: %d invoice workers (two per workstation name) and %d patient workers for "
        "%.0f s; server restart at %.0f s took %.1f s (exit %d)\n",
        kInvoiceWorkers, kPatientWorkers, elapsed, restartAt, restartSeconds, restartCode);
    std::printf("invoices acknowledged:  %lld (%.1f per second); stored since start %lld\n",
                static_cast<long long>(invoices.size()), invoices.size() / elapsed, stored);
    std::printf("patients acknowledged:  %lld (%.1f per second)\n",
                static_cast<long long>(registered.size()), registered.size() / elapsed);
    std::printf("refusals:               %d (%d without a message)\n", refused, emptyRefusals);
    for (auto it = refusals.cbegin(); it != refusals.cend(); ++it)
        std::printf("  %5d  %s\n", it.value(), qPrintable(it.key()));
    std::printf("acknowledged but lost:  %d invoices, %d patients\n", lost, patientsLost);
    std::printf(
        "inconsistent:           %d acknowledged invoices; %lld stored invoices half "
        "written; %lld orphan test rows\n",
        inconsistent, partial, orphans);
    std::printf("duplicates:             %lld shared tokens, %lld shared patient numbers\n",
                sharedTokens, sharedPatients);
    std::printf("day totals:             %lld lines kept, %lld counted from the lines (%s)\n",
                kept.testsEntered, countedLines, totalsOff ? "DIFFER" : "equal");
    // The run fails when any of the counts is above zero; refusals that carry a message, such as
    // those during the restart, do not fail it.
    return lost + patientsLost + inconsistent + partial + orphans + sharedTokens + sharedPatients +
                       emptyRefusals + totalsOff >
                   0
               ? 1
               : 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Five arguments with a worker flag run one worker; any other call must give exactly the three
    // arguments of the coordinator.
    if (args.size() == 5 &&
        (args[1] == QLatin1String("--invoices") || args[1] == QLatin1String("--patients")))
        return runWorker(args[1] == QLatin1String("--invoices"), args[2], args[3].toInt(),
                         args[4].toInt());
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: bench_soak CONNECTION SECONDS RESTART-COMMAND\n");
        return 2;
    }
    try {
        return runSoak(args[1], args[2].toInt(), args[3]);
    } catch (const DbError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 2;
    }
}
