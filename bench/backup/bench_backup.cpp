// Backup of a large SQLite database while a second workstation keeps saving invoices: how long
// the backup takes and the longest a save takes while it runs (against the longest before it).
//
//   bench_backup SOURCE.db [runs]
//
// SOURCE is copied to a temporary folder first and never written. The saving workstation is
// this program started with --saver; it writes one line "start end" (ms since the epoch) per
// save until a stop file appears.
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlQuery>
#include <QTextStream>
#include <QThread>
#include <algorithm>
#include <cstdio>

#include "admin/Backup.h"
#include "db/Database.h"
#include "reception/InvoiceStore.h"

namespace {

// Measures a backup of a large database while saves run against it. main copies the source into a
// fresh work folder. For each run it starts this same program with --saver as a second process on
// the copy, lets it save for 3 s, times Backup::shrink followed by Backup::write, waits 2 s and
// creates the stop file. The saver's log of start and end times is then split into saves
// overlapping the backup and saves that ended before it. The longest of each group is printed per
// run, with medians of all runs at the end.
qint64 nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

int runSaver(const QString& dbPath, const QString& stopFile, const QString& logFile) {
    ConnectionSpec spec;
    spec.sqlitePath = dbPath;
    QFile log(logFile);
    // Truncating the log means each run reads only its own saves.
    if (!log.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 1;
    try {
        auto db = Database::open(spec);
        InvoiceStore store(*db, QStringLiteral("[ BENCH SAVER ]"));
        QStringList codes;
        // Picks up to five codes that have parameters, in SNO order; every invoice gets all of
        // them.
        QSqlQuery q = db->query(QStringLiteral(
            "SELECT CODE FROM TMain WHERE CODE IN (SELECT CODE FROM TDes) ORDER BY SNO LIMIT 5"));
        while (q.next()) codes << q.value(0).toString();
        const QDate today = QDate::currentDate();
        for (int i = 0; !QFile::exists(stopFile); ++i) {
            // The start time is taken before the number is proposed, so each logged duration
            // covers numbering, staging, adding the tests and the save.
            const qint64 start = nowMs();
            const long long proposed = store.nextInvoiceNumber();
            store.clearStaging(proposed);
            for (const QString& code : codes)
                store.addTest(code, proposed, {100, 10, 90, QStringLiteral("Blood")});
            InvoiceInput in;
            in.pid = 1 + i % 1000;
            in.newPatient = false;
            in.did = 1;
            in.dat = today;
            in.delDat = QDateTime(today, QTime(18, 0));
            store.save(in, false, proposed);
            // The log is flushed per line so the parent can read every finished save.
            log.write(QByteArray::number(start) + ' ' + QByteArray::number(nowMs()) + '\n');
            log.flush();
            // A reception desk saves every few seconds; this one a few times a second.
            QThread::msleep(200);
        }
    } catch (const DbError& e) {
        // The parent forwards this process's standard error to its own.
        std::fprintf(stderr, "saver: %s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}

struct Save {
    qint64 start;
    qint64 end;
};

QList<Save> readSaves(const QString& logFile) {
    QList<Save> saves;
    QFile f(logFile);
    if (!f.open(QIODevice::ReadOnly)) return saves;
    while (!f.atEnd()) {
        // Lines that do not split into exactly two fields are skipped, and a missing log gives an
        // empty list.
        const QList<QByteArray> parts = f.readLine().trimmed().split(' ');
        if (parts.size() == 2) saves.append({parts[0].toLongLong(), parts[1].toLongLong()});
    }
    return saves;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args[1] == QLatin1String("--saver"))
        return runSaver(args[2], args[3], args[4]);
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: bench_backup SOURCE.db [runs]\n");
        return 2;
    }
    // A runs argument that is not a number gives 0 runs, and the medians then print 0.
    const int runs = args.size() > 2 ? args[2].toInt() : 3;
    const QString work = QDir::tempPath() + QStringLiteral("/clinlab-bench-backup");
    QDir(work).removeRecursively();
    QDir().mkpath(work);
    const QString dbPath = work + QStringLiteral("/lab.db");
    if (!QFile::copy(args[1], dbPath)) {
        std::fprintf(stderr, "cannot copy %s\n", qPrintable(args[1]));
        return 1;
    }
    ConnectionSpec spec;
    spec.sqlitePath = dbPath;
    auto db = Database::open(spec);
    std::printf("database %.0f MB, %lld invoices\n", QFileInfo(dbPath).size() / 1e6,
                db->scalar(QStringLiteral("select count(*) from Lab")).toLongLong());

    QList<double> durations, waits, waitsBefore;
    for (int run = 0; run < runs; ++run) {
        const QString stop = work + QStringLiteral("/stop");
        const QString log = work + QStringLiteral("/saves.log");
        // The previous run's stop file must be gone, or the new saver would exit before its first
        // save.
        QFile::remove(stop);
        QProcess saver;
        saver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        saver.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--saver"), dbPath, stop, log});
        saver.waitForStarted();
        // The 3 s of saves before the backup supply the "longest before" baseline.
        QThread::sleep(3);

        const QString target = work + QStringLiteral("/backup.bak");
        QFile::remove(target);
        const qint64 begin = nowMs();
        QElapsedTimer timer;
        timer.start();
        Backup::shrink(*db);
        Backup::write(*db, target);
        const double seconds = timer.elapsed() / 1000.0;
        const qint64 end = nowMs();
        QThread::sleep(2);
        QFile(stop).open(QIODevice::WriteOnly);
        saver.waitForFinished(120000);

        double longest = 0, longestBefore = 0;
        int during = 0;
        for (const Save& s : readSaves(log)) {
            const double ms = static_cast<double>(s.end - s.start);
            // A save counts as during the backup when the two intervals overlap: with a backup
            // from 1000 to 5000 ms, a save from 990 to 1010 counts. Saves that start in the 2 s
            // tail after the backup fall into neither group.
            if (s.end >= begin && s.start <= end) {
                longest = std::max(longest, ms);
                ++during;
            } else if (s.end < begin) {
                longestBefore = std::max(longestBefore, ms);
            }
        }
        durations << seconds;
        waits << longest;
        waitsBefore << longestBefore;
        std::printf(
            "run %d: backup (shrink, copy, verify) %.1f s, %.0f MB; %d saves during it, "
            "longest %.0f ms (longest before it %.0f ms)\n",
            run + 1, seconds, QFileInfo(target).size() / 1e6, during, longest, longestBefore);
        std::fflush(stdout);
    }
    // The median sorts a copy and takes the upper middle for even counts (index 2 of 4); an empty
    // list gives 0.
    auto median = [](QList<double> v) {
        std::sort(v.begin(), v.end());
        return v.isEmpty() ? 0.0 : v.at(v.size() / 2);
    };
    std::printf("median: backup %.1f s, longest save during backup %.0f ms, before %.0f ms\n",
                median(durations), median(waits), median(waitsBefore));
    // The connection is closed before the folder holding the database is removed.
    db.reset();
    QDir(work).removeRecursively();
    return 0;
}
