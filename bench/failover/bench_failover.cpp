// The program's side of the failover rehearsal (scripts/failover-rehearsal.sh): invoice savers
// that go through reception's InvoiceStore and log every acknowledged save, the check of what
// the promoted standby holds against those logs, and the mistaken bulk delete that a
// point-in-time recovery must undo.
//
//   bench_failover --prepare CONNECTION
//   bench_failover --saver CONNECTION INDEX SECONDS        (log lines on stdout)
//   bench_failover --check CONNECTION LOGDIR KILLED-AT-MS [--asynchronous]
//   bench_failover --bulk-delete CONNECTION
//   bench_failover --archive CONNECTION                     (the backup window's archive lines)
//
// CONNECTION is "host=H1,H2 port=P1,P2 user=U dbname=D": the savers follow the writable server.
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QSet>
#include <QSqlQuery>
#include <QTextStream>
#include <QThread>
#include <cstdio>

#include "admin/DataMaintenance.h"
#include "bench/datagen/DataGenerator.h"
#include "db/Database.h"
#include "db/Schema.h"
#include "db/ServerArchive.h"
#include "reception/InvoiceStore.h"

namespace {

// The number of tests every saver stages per invoice; the half-written check also expects this
// many rate and specimen rows per invoice.
constexpr int kCodesPerInvoice = 3;

// Returns catalogue codes that also appear in TDes, ordered by SNO, so the saver and the check see
// the same list and derive the same sets from it.
QStringList catalogueCodes(Database& db) {
    QStringList codes;
    QSqlQuery q = db.query(QStringLiteral(
        "SELECT CODE FROM TMain WHERE CODE IN (SELECT CODE FROM TDes) ORDER BY SNO"));
    while (q.next()) codes << q.value(0).toString();
    return codes;
}

/// The tests saver `index` stages on every invoice; no two savers stage the same set.
QStringList codesOf(const QStringList& all, int index) {
    // Takes three consecutive codes starting at index*3, wrapping around the list; with 20 codes,
    // saver 7 takes positions 21, 22 and 23, which are codes 1, 2 and 3.
    QStringList mine;
    for (int k = 0; k < kCodesPerInvoice; ++k)
        mine << all[(index * kCodesPerInvoice + k) % all.size()];
    // Sorted so it compares equal to the sorted code lists the check reads back.
    mine.sort();
    return mine;
}

// This name becomes the invoice's Operator; the check matches it per saver and finds every saver's
// rows with LIKE '[ FAILOVER %'.
QString workstationOf(int index) {
    return QStringLiteral("[ FAILOVER %1 ]").arg(index);
}

// Flushed after every line so that a saver killed mid-run still leaves whole lines in its log.
void emitLine(const QString& line) {
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

qint64 nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

// Builds the schema and a small data set on the primary, then runs ANALYZE so the planner has
// statistics before the savers start.
int prepare(const QString& connection) {
    auto db = Database::open(ConnectionSpec::postgres(connection));
    Schema::ensureExtensions(*db);
    Schema::create(*db);
    DataGenerator::Options options;
    options.tests = 20;
    options.patients = 200;
    options.doctors = 5;
    options.invoices = 200;
    DataGenerator(*db, options).run();
    db->exec(QStringLiteral("ANALYZE"));
    return 0;
}

/// Saves invoices for `seconds`: "SAVED invno pid started-ms acknowledged-ms name" for every
/// acknowledged save, "REFUSED ms message" for every refusal.
int saver(const QString& connection, int index, int seconds) {
    const ConnectionSpec spec = ConnectionSpec::postgres(connection);
    std::unique_ptr<Database> db;
    QElapsedTimer clock;
    // The clock starts before connecting, so connection retries use up part of the saver's run
    // time.
    clock.start();
    // Retries the connection every 200 ms; after 30 s it logs one REFUSED line and exits with 1.
    while (!db) {
        try {
            db = Database::open(spec);
        } catch (const DbError& e) {
            if (clock.elapsed() > 30000) {
                emitLine(
                    QStringLiteral("REFUSED %1 %2").arg(nowMs()).arg(e.message().simplified()));
                return 1;
            }
            QThread::msleep(200);
        }
    }
    const QStringList codes = codesOf(catalogueCodes(*db), index);
    InvoiceStore store(*db, workstationOf(index));
    const QDate today = QDate::currentDate();
    for (int i = 0; clock.elapsed() < seconds * 1000LL; ++i) {
        const QString name = QStringLiteral("FAILOVER %1 %2").arg(index).arg(i);
        // Taken before numbering, so the check can tell whether a save began after the primary was
        // killed.
        const qint64 started = nowMs();
        try {
            const long long proposed = store.nextInvoiceNumber();
            // Clears staging under the proposed number before the tests are staged under it.
            store.clearStaging(proposed);
            for (const QString& code : codes)
                store.addTest(code, proposed, {100, 10, 90, QStringLiteral("Blood")});
            InvoiceInput in;
            // Each invoice creates a new patient with a fresh id, so a repeated PID in Patient
            // means an id was given twice.
            in.pid = store.nextPatientId();
            in.newPatient = true;
            in.name = name;
            in.age = QStringLiteral("30");
            in.gender = QStringLiteral("Female");
            in.did = 1;
            in.dat = today;
            in.delDat = QDateTime(today, QTime(18, 0));
            const SaveResult r = store.save(in, false, proposed);
            // A refusal is turned into a DbError so that it is logged and paused on exactly like a
            // database failure.
            if (r.refused != SaveRefusal::None)
                throw DbError(InvoiceStore::refusalMessage(r.refused).first);
            // The name comes last because it contains spaces; the check joins every word from the
            // sixth onward to rebuild it.
            emitLine(QStringLiteral("SAVED %1 %2 %3 %4 %5")
                         .arg(r.invNo)
                         .arg(r.pid)
                         .arg(started)
                         .arg(nowMs())
                         .arg(name));
        } catch (const DbError& e) {
            // simplified() keeps a multi-line message on one log line; the 200 ms pause spaces out
            // retries while no server accepts writes.
            emitLine(QStringLiteral("REFUSED %1 %2").arg(nowMs()).arg(e.message().simplified()));
            QThread::msleep(200);
        }
    }
    return 0;
}

// One SAVED log line, plus the index of the saver that wrote it, taken from the log's file name.
struct Saved {
    long long invNo;
    long long pid;
    qint64 started;
    qint64 acknowledged;
    QString name;
    int saver;
};

int check(const QString& connection, const QString& logDir, qint64 killedAt, bool asynchronous) {
    QList<Saved> saves;
    QMap<QString, int> refusals;
    const QStringList logs = QDir(logDir).entryList({QStringLiteral("saver-*.log")}, QDir::Files);
    for (const QString& file : logs) {
        // The index comes from the file name: "saver-3.log" gives "3.log" after the dash, then "3"
        // before the dot.
        const int index = file.section(QLatin1Char('-'), 1).section(QLatin1Char('.'), 0, 0).toInt();
        QFile f(QDir(logDir).filePath(file));
        if (!f.open(QIODevice::ReadOnly)) continue;
        QTextStream in(&f);
        while (!in.atEnd()) {
            const QStringList w = in.readLine().split(QLatin1Char(' '));
            // At least six words are required: tag, invoice, patient, two times and a name of one
            // or more words.
            if (w.value(0) == QLatin1String("SAVED") && w.size() >= 6)
                saves << Saved{w[1].toLongLong(),
                               w[2].toLongLong(),
                               w[3].toLongLong(),
                               w[4].toLongLong(),
                               w.mid(5).join(QLatin1Char(' ')),
                               index};
            else if (w.value(0) == QLatin1String("REFUSED"))
                ++refusals
                    [w.mid(2).join(QLatin1Char(' ')).section(QLatin1Char('('), 0, 0).trimmed()];
        }
    }

    auto db = Database::open(ConnectionSpec::postgres(connection));
    const QStringList allCodes = catalogueCodes(*db);
    int before = 0, after = 0, lostBefore = 0, lostAfter = 0, inconsistent = 0;
    qint64 firstAfter = 0;
    QMap<long long, int> acknowledgedNumbers;
    for (const Saved& s : saves) {
        // A save counts as before the death only if it was acknowledged strictly before the kill
        // time.
        const bool old = s.acknowledged < killedAt;
        (old ? before : after)++;
        // A save begun after the primary died can only have been made on the promoted standby.
        if (s.started > killedAt && (firstAfter == 0 || s.acknowledged < firstAfter))
            firstAfter = s.acknowledged;
        // Counts every acknowledgement per invoice number; a count above one means that number was
        // handed out twice.
        ++acknowledgedNumbers[s.invNo];
        QSqlQuery lab = db->query(QStringLiteral("SELECT Lab.PID, Patient.Name, Lab.Operator "
                                                 "FROM Lab LEFT JOIN Patient ON Patient.PID = "
                                                 "Lab.PID WHERE Lab.InvNo=?"),
                                  {s.invNo});
        // A missing row, or one whose patient name differs, means the acknowledged invoice is
        // gone; that includes its number having been reused by another save.
        if (!lab.next() || lab.value(1).toString() != s.name) {
            ++(old ? lostBefore : lostAfter);
            continue;
        }
        // The stored patient and operator must match what the saver logged.
        bool ok =
            lab.value(0).toLongLong() == s.pid && lab.value(2).toString() == workstationOf(s.saver);
        // Releases the first query before the per-table queries run.
        lab.finish();
        const QStringList expected = codesOf(allCodes, s.saver);
        // Each of the three tables must hold exactly the saver's distinct codes for this invoice.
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
        if (!ok) ++inconsistent;
    }
    int numbersTwice = 0;
    for (int n : acknowledgedNumbers) numbersTwice += n > 1 ? 1 : 0;

    // Whatever the savers were told, no stored invoice may be half written or share a token.
    const long long halfWritten =
        db->scalar(QStringLiteral("SELECT count(*) FROM Lab WHERE Operator LIKE '[ FAILOVER %' "
                                  "AND (NOT EXISTS (SELECT 1 FROM LabTest t WHERE "
                                  "t.Invno=Lab.InvNo) OR (SELECT count(*) FROM LabTestRate r "
                                  "WHERE r.Invno=Lab.InvNo) <> ? OR (SELECT count(*) FROM "
                                  "TestSpecimen s WHERE s.InvNo=Lab.InvNo) <> ?)"),
                   {kCodesPerInvoice, kCodesPerInvoice})
            .toLongLong();
    // Failover invoices stored minus acknowledged ones still found; for example 500 stored, 495
    // acknowledged and 2 of those lost gives 500 − 493 = 7.
    const long long storedUnacknowledged =
        db->scalar(QStringLiteral("SELECT count(*) FROM Lab WHERE Operator LIKE '[ FAILOVER %'"))
            .toLongLong() -
        (before + after - lostBefore - lostAfter);
    // Counts (Dat, Token) pairs held by more than one invoice across the whole Lab table, not only
    // the savers' rows.
    const long long sharedTokens =
        db->scalar(QStringLiteral("SELECT count(*) FROM (SELECT Dat, Token FROM Lab GROUP BY "
                                  "Dat, Token HAVING count(*)>1) d"))
            .toLongLong();
    const long long sharedPatients =
        db->scalar(QStringLiteral("SELECT count(*) FROM (SELECT PID FROM Patient GROUP BY PID "
                                  "HAVING count(*)>1) d"))
            .toLongLong();

    int refused = 0;
    for (int n : refusals) refused += n;
    // The number of savers is the number of log files found.
    std::printf("%s standby, %lld savers\n", asynchronous ? "Asynchronous" : "Synchronous",
                static_cast<long long>(logs.size()));
    std::printf("saves acknowledged:      %d before the primary's death, %d after\n", before,
                after);
    // Printed only when some save began after the kill; killed at 1000 ms with the first such
    // acknowledgement at 4500 ms, it prints 3.50 s.
    if (firstAfter > 0)
        std::printf("first save on the new primary: %.2f s after the primary's death\n",
                    (firstAfter - killedAt) / 1000.0);
    else
        std::printf("first save on the new primary: none\n");
    std::printf("acknowledged saves lost: %d of those before the death, %d after\n", lostBefore,
                lostAfter);
    std::printf(
        "stored, not acknowledged: %lld (in flight at the death; the saver was told it "
        "may or may not be kept)\n",
        storedUnacknowledged);
    std::printf("refusals:                %d\n", refused);
    for (auto it = refusals.cbegin(); it != refusals.cend(); ++it)
        std::printf("  %5d  %s\n", it.value(), qPrintable(it.key()));
    std::printf("half written:            %d acknowledged, %lld stored\n", inconsistent,
                halfWritten);
    std::printf("numbers given twice:     %d invoice numbers, %lld tokens, %lld patients\n",
                numbersTwice, sharedTokens, sharedPatients);
    // Requires acknowledged saves on both sides of the kill, so a run where saving never resumed
    // fails.
    const bool whole = inconsistent == 0 && halfWritten == 0 && sharedTokens == 0 &&
                       sharedPatients == 0 && after > 0 && before > 0;
    // An asynchronous standby may lack the last saves (and give their numbers again); what it
    // holds must still be whole.
    if (asynchronous) return whole ? 0 : 1;
    // A synchronous standby must also have lost nothing and handed out no invoice number twice.
    return whole && lostBefore == 0 && lostAfter == 0 && numbersTwice == 0 ? 0 : 1;
}

int bulkDelete(const QString& connection) {
    auto db = Database::open(ConnectionSpec::postgres(connection));
    // Only results and reports are selected, so that is the whole delete.
    DataMaintenance::Choice choice;
    choice.resultsAndReports = true;
    // Exits with 0 only when the delete reports that it deleted records.
    const DataMaintenance::DeleteOutcome outcome = DataMaintenance(*db).deleteRecords(choice);
    return outcome.deleted ? 0 : 1;
}

int archive(const QString& connection) {
    auto db = Database::open(ConnectionSpec::postgres(connection));
    // Prints each archive line for the current time, prefixed with WARNING where the line is
    // flagged.
    for (const ServerArchive::Line& l :
         ServerArchive::read(*db).lines(QDateTime::currentDateTime()))
        std::printf("%s%s\n", l.warning ? "WARNING " : "", qPrintable(l.text));
    return 0;
}

}  // namespace

// Dispatches on the first argument and the exact argument count; a database error exits with 2,
// and anything unmatched prints usage and exits with 2.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    const QString mode = a.value(1);
    try {
        if (mode == QLatin1String("--prepare") && a.size() == 3) return prepare(a[2]);
        if (mode == QLatin1String("--saver") && a.size() == 5)
            return saver(a[2], a[3].toInt(), a[4].toInt());
        // With five arguments a.value(5) is empty, so the check runs as synchronous; a sixth
        // argument other than --asynchronous does the same.
        if (mode == QLatin1String("--check") && (a.size() == 5 || a.size() == 6))
            return check(a[2], a[3], a[4].toLongLong(),
                         a.value(5) == QLatin1String("--asynchronous"));
        if (mode == QLatin1String("--bulk-delete") && a.size() == 3) return bulkDelete(a[2]);
        if (mode == QLatin1String("--archive") && a.size() == 3) return archive(a[2]);
    } catch (const DbError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 2;
    }
    std::fprintf(stderr,
                 "usage: bench_failover --prepare|--saver|--check|--bulk-delete|--archive ...\n");
    return 2;
}
