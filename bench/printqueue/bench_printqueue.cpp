// The print queue on a copy of the generated 300,000-invoice database (CLINLAB_BENCH_DB, default
// /work/benchdata/lab300k.db): the queue read with 500 cards due and when empty, then
// clinlab-print --queue writing the 500 cards, alone and as two runs at once. Run by hand:
//   QT_QPA_PLATFORM=offscreen build/bench/printqueue/bench_printqueue
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>

#include "audit/AuditTrail.h"
#include "core/Session.h"
#include "db/Database.h"
#include "db/Schema.h"
#include "db/SchemaUpgrade.h"
#include "printqueue/AuditCardHistory.h"
#include "printqueue/PrintQueueStore.h"

namespace {

// The count of newest invoices made due; also the size of the amended round and the divisor for
// cards per second.
constexpr int kDue = 500;

// The first three fields of /proc/loadavg (one, five and fifteen minutes), or "?" where the file
// cannot be opened.
QString loadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("?");
    return QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2);
}

// Runs the action runs times and returns the middle of the sorted times in milliseconds; with 21
// runs that is the 11th fastest, and with an even count the upper of the two middle ones.
double medianMs(const std::function<void()>& action, int runs) {
    QList<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        action();
        times << t.nsecsElapsed() / 1e6;
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Makes the last kDue finalised invoices the cards due: the queue began just below them.
void beginQueueBelowTheLastCards(Database& db) {
    // With top 300000, InvNo 299501 to 300000 are made finalised and not cancelled, and the NBR=31
    // row is rewritten with Valu1 "299500" and the audit history's current mark.
    const long long top = db.scalar(QStringLiteral("SELECT max(InvNo) FROM Lab")).toLongLong();
    // Deleting first keeps a single NBR=31 row however often the setup runs.
    db.exec(QStringLiteral("DELETE FROM Info WHERE NBR=31"));
    db.exec(QStringLiteral("UPDATE Lab SET EDT=1, CNCL=0 WHERE InvNo>?"), {top - kDue});
    db.exec(QStringLiteral("INSERT INTO Info (NBR, SNO, Valu1, Valu2) VALUES (31, 31, ?, ?)"),
            {QString::number(top - kDue), AuditCardHistory(db).mark().toString()});
}

struct Run {
    double seconds = 0;
    QString output;
};

// Starts the clinlab-print executable whose path CLINLAB_PRINT holds, with its own CLINLAB_HOME,
// and returns wall seconds, process start and database open included, with its trimmed standard
// output.
Run runQueue(const QString& dbPath, const QString& folder, const QString& home) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("CLINLAB_HOME"), home);
    p.setProcessEnvironment(env);
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral(CLINLAB_PRINT),
            {QStringLiteral("--db"), dbPath, QStringLiteral("--queue"), QStringLiteral("--out"),
             folder});
    // -1 waits without a timeout, so a hung child holds the benchmark.
    p.waitForFinished(-1);
    return {t.nsecsElapsed() / 1e9, QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed()};
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTextStream out(stdout);
    QTemporaryDir dir;
    Session session(Paths::under(dir.path()), QStringLiteral("[ BENCH ]"));
    // A private copy, brought to the current schema (the history, the calls, their indexes).
    const QString dbPath = dir.filePath(QStringLiteral("VUro.db"));
    const QString source =
        qEnvironmentVariable("CLINLAB_BENCH_DB", QStringLiteral("/work/benchdata/lab300k.db"));
    if (!QFile::copy(source, dbPath)) qFatal("cannot copy %s", qPrintable(source));
    ConnectionSpec spec;
    spec.sqlitePath = dbPath;
    session.setDatabase(Database::open(spec));
    Database& db = session.db();
    SchemaUpgrade::run(db);
    // The indexes are made on the copy after the upgrade, so the queue read is timed with them in
    // place.
    for (const QString& index : Schema::indexStatements()) db.exec(index);
    out << "invoices: " << db.scalar(QStringLiteral("SELECT count(*) FROM Lab")).toLongLong()
        << ", load before: " << loadAverage() << Qt::endl;

    AuditCardHistory history(db);
    PrintQueueStore store(db, history);
    beginQueueBelowTheLastCards(db);
    // The due count is read once here; the timed calls below discard their result.
    const int due = static_cast<int>(store.due().size());
    out << "queue read, " << due << " cards due: median " << medianMs([&] { store.due(); }, 21)
        << " ms of 21" << Qt::endl;

    const QString folder = dir.filePath(QStringLiteral("cards"));
    Run alone = runQueue(dbPath, folder, dir.path());
    // Takes the second ", "-separated field of the output and its first word: an output "500
    // cards, 520 pages" gives 520.
    const int pages = alone.output.section(QStringLiteral(", "), 1, 1).section(' ', 0, 0).toInt();
    out << "clinlab-print --queue alone: " << alone.output << Qt::endl
        << "  wall " << alone.seconds << " s (process start and database open included), "
        << pages / alone.seconds << " pages/s, " << due / alone.seconds << " cards/s, load "
        << loadAverage() << Qt::endl;
    out << "queue read, empty after the run: median " << medianMs([&] { store.due(); }, 21) << " ms"
        << Qt::endl;

    // The same 500 cards amended (a note changed on each), then two runs at once into one folder.
    {
        // Each of the same kDue invoice numbers gets a note in one transaction, committed before
        // the queue is read again and the two runs start.
        const long long top = db.scalar(QStringLiteral("SELECT max(InvNo) FROM Lab")).toLongLong();
        Transaction tx = db.transaction(true);
        AuditTrail trail(db);
        for (long long n = top - kDue + 1; n <= top; ++n)
            trail.noteStored(n, QStringLiteral("..."), QStringLiteral("amended"),
                             QStringLiteral("BENCH"), QStringLiteral("[ BENCH ]"));
        tx.commit();
    }
    out << "amended: " << store.due().size() << " cards due again" << Qt::endl;
    const QString shared = dir.filePath(QStringLiteral("shared"));
    QElapsedTimer both;
    both.start();
    // Both processes start before either is waited on, so they overlap on one database file and
    // one output folder.
    QProcess runs[2];
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("CLINLAB_HOME"), dir.path());
    for (QProcess& p : runs) {
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(CLINLAB_PRINT),
                {QStringLiteral("--db"), dbPath, QStringLiteral("--queue"), QStringLiteral("--out"),
                 shared});
    }
    int written = 0;
    for (QProcess& p : runs) {
        p.waitForFinished(-1);
        // Each run's first word of output is taken as its count of cards written, and the two
        // counts are summed.
        written += QString::fromLocal8Bit(p.readAllStandardOutput()).section(' ', 0, 0).toInt();
    }
    // After the lone round and the concurrent round, an invoice with more than two 'printed' audit
    // rows is what the output reports as a card printed more than once in a round.
    const long long twice =
        db.scalar(QStringLiteral("SELECT count(*) FROM (SELECT InvNo FROM AuditTrail "
                                 "WHERE Kind='printed' GROUP BY InvNo "
                                 "HAVING count(*) > 2) AS t"))
            .toLongLong();
    // The file count includes hidden files in the shared folder.
    out << "two runs at once: " << written << " cards written in " << both.nsecsElapsed() / 1e9
        << " s, " << QDir(shared).entryList(QDir::Files | QDir::Hidden).size()
        << " files, cards printed more than once per round: " << twice << ", load " << loadAverage()
        << Qt::endl;
    return 0;
}
