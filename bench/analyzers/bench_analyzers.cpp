// 1,000 messages of 25 results each, sent over loopback with the LIS1-A handshake as fast as
// the receiver acknowledges, onto a copy of the large database (CLINLAB_BENCH_DB, by default
// /work/benchdata/lab300k.db). Prints messages per second, the longest wait for an
// acknowledgement and the machine's load, which matters on a shared machine.
//
//   build/bench/analyzers/bench_analyzers [messages]

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "analyzers/Lis1Receiver.h"
#include "db/Database.h"
#include "db/Schema.h"
#include "db/SchemaUpgrade.h"
#include "instruments/InstrumentStore.h"
#include "instruments/Receiver.h"

using namespace analyzers;

namespace {

// Gives the number of results in each message. It also sets how many parameters the test has and
// how many map lines are loaded.
constexpr int kResults = 25;

// Returns "?" where /proc/loadavg cannot be opened.
QString loadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("?");
    return QString::fromLatin1(f.readAll().trimmed());
}

/// A test of 25 parameters and `count` invoices ordering it, numbered after the last one.
long long prepare(Database& db, int count) {
    Transaction tx = db.transaction(true);
    // Deletes and reinserts the test's heading and parameters, so a repeated run on the same copy
    // starts from the same definition. The TMain row is inserted only once, with SNO and MSNO set
    // one past the current maximum.
    db.exec(QStringLiteral("DELETE FROM TDes WHERE CODE='BNCH25'"));
    db.exec(QStringLiteral("DELETE FROM THeading WHERE CODE='BNCH25'"));
    if (!db.scalar(QStringLiteral("SELECT 1 FROM TMain WHERE CODE='BNCH25'")).isValid())
        db.exec(
            QStringLiteral("INSERT INTO TMain (SNO, CODE, NAME, Price, POP, MSNO) SELECT "
                           "coalesce(max(SNO), 0) + 1, 'BNCH25', 'Bench count', 100, 'A', "
                           "coalesce(max(SNO), 0) + 1 FROM TMain"));
    db.exec(
        QStringLiteral("INSERT INTO THeading (CODE, HSNO, HEADING, HPNo) VALUES "
                       "('BNCH25', 1, 'Count', 1)"));
    // Adds parameters DSNO 1 to 25, each with RESULT '.'.
    for (int d = 1; d <= kResults; ++d)
        db.exec(QStringLiteral("INSERT INTO TDes (CODE, HSNO, DSNO, DES, UNIT, RESULT, DPNO) "
                               "VALUES ('BNCH25', 1, ?, ?, 'u', '.', ?)"),
                {d, QStringLiteral("P%1").arg(d), d});
    // New invoices are numbered from one past the highest InvNo, and that first number is returned
    // to main.
    const long long first =
        db.scalar(QStringLiteral("SELECT max(InvNo) FROM Lab")).toLongLong() + 1;
    // Every invoice uses the lowest patient id and the lowest doctor id.
    const QVariant pid = db.scalar(QStringLiteral("SELECT min(PID) FROM Patient"));
    const QVariant did = db.scalar(QStringLiteral("SELECT min(DID) FROM Doctor"));
    for (long long inv = first; inv < first + count; ++inv) {
        db.exec(QStringLiteral("INSERT INTO Lab (InvNo, PID, Did, Dat, DelDat, BillT, Disc, Rec, "
                               "Bal, Operator, EDT, Result, Token, CNCL, EdtLock, Note) VALUES "
                               "(?, ?, ?, ?, ?, 100, 0, 100, 0, 'bench', 0, 0, 1, 0, 0, '')"),
                {inv, pid, did, QDate::currentDate(), QDateTime::currentDateTime()});
        // Copies the test's 25 parameters into LabTest, one row per parameter, for each invoice.
        db.exec(QStringLiteral("INSERT INTO LabTest (Invno, TSNO, Code, HSNO, DSNO, Result) SELECT "
                               "?, 1, CODE, HSNO, DSNO, RESULT FROM TDes WHERE CODE='BNCH25'"),
                {inv});
    }
    tx.commit();
    return first;
}

QByteArray message(long long invNo) {
    // CR-separated records: header, patient, one order naming the invoice and BNCH25, 25 results
    // coded C1 to C25 with values d*1.5, and a terminator.
    QByteArray m = "H|\\^&|||Bench^1|||||||P|LIS2-A2|20261213120000\rP|1\r";
    m += "O|1|" + QByteArray::number(invNo) + "||^^^BNCH25|R\r";
    for (int d = 1; d <= kResults; ++d)
        m += "R|" + QByteArray::number(d) + "|^^^C" + QByteArray::number(d) + "|" +
             QByteArray::number(d * 1.5) + "|u||N||F\r";
    m += "L|1|N\r";
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // A count below 1, or text that atoi cannot read, becomes 1, so waits is never empty.
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 1000;
    QTemporaryDir dir;
    const QString source =
        qEnvironmentVariable("CLINLAB_BENCH_DB", QStringLiteral("/work/benchdata/lab300k.db"));
    ConnectionSpec spec;
    spec.sqlitePath = dir.filePath(QStringLiteral("VUro.db"));
    if (!QFile::copy(source, spec.sqlitePath)) qFatal("cannot copy %s", qPrintable(source));
    auto db = Database::open(spec);
    SchemaUpgrade::Options upgrade;
    upgrade.skipWhenCurrent = true;
    SchemaUpgrade::run(*db, upgrade);
    const long long first = prepare(*db, count);

    Instrument bench;
    bench.name = QStringLiteral("Bench");
    // Port 5999 is used only while the instrument is stored. Port 0 is given to the receiver, and
    // the port it reports after start is the one the sender connects to.
    bench.port = 5999;
    InstrumentStore store(*db);
    if (!store.add(bench).isEmpty()) qFatal("cannot add the instrument");
    QString csv = InstrumentStore::mapHeader() + QLatin1Char('\n');
    // Maps each code C1 to C25 to BNCH25, heading 1, parameter of the same number, matching the
    // codes in message.
    for (int d = 1; d <= kResults; ++d) csv += QStringLiteral("C%1,BNCH25,1,%1,,\n").arg(d);
    if (!store.importMap(bench.id, csv).isEmpty()) qFatal("cannot load the map");
    bench.port = 0;
    Receiver receiver(*db, bench, nullptr);
    long long stored = 0;
    // Atomic because the sender thread polls it while the main thread's callback increments it.
    // stored is read only after join.
    std::atomic<long long> placedMessages{0};
    receiver.onPlaced([&](const PlacedMessage& m) {
        stored += m.stored;
        ++placedMessages;
    });
    if (!receiver.start().isEmpty()) qFatal("cannot listen");
    const quint16 port = receiver.port();

    const QString loadBefore = loadAverage();
    std::atomic<bool> done{false};
    std::vector<qint64> waits;
    qint64 elapsedMs = 0;
    // The sender runs on its own thread so that the main thread can keep processing events for the
    // receiver.
    std::thread sender([&] {
        QTcpSocket s;
        s.connectToHost(QStringLiteral("127.0.0.1"), port);
        if (!s.waitForConnected(5000)) qFatal("cannot connect");
        // An instrument writes EOT and the next ENQ back to back; gathering small writes would
        // hold the ENQ until the receiver's TCP acknowledges the EOT, which it delays.
        s.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        QElapsedTimer total, wait;
        total.start();
        // Times each write until the reply byte arrives and fails on anything other than ACK;
        // waits are kept in microseconds. The EOT is sent with answer false and waits for nothing.
        const auto send = [&](const QByteArray& bytes, bool answer) {
            wait.start();
            s.write(bytes);
            s.waitForBytesWritten(10000);
            if (!answer) return;
            while (s.bytesAvailable() == 0 && s.waitForReadyRead(30000)) {
            }
            if (s.read(1) != QByteArray(1, Lis1Receiver::ACK)) qFatal("no ACK");
            waits.push_back(wait.nsecsElapsed() / 1000);
        };
        for (int i = 0; i < count; ++i) {
            // Splitting on CR leaves a trailing empty element, which the loop skips. Frame numbers
            // restart at 1 for each message.
            const QList<QByteArray> records = message(first + i).split('\r');
            send(QByteArray(1, Lis1Receiver::ENQ), true);
            int fn = 1;
            for (const QByteArray& r : records)
                if (!r.isEmpty()) send(Lis1Receiver::frame(fn++, r + '\r', true), true);
            send(QByteArray(1, Lis1Receiver::EOT), false);
        }
        // The last message's placement answers no ENQ: wait until it is placed too.
        while (placedMessages < count) QThread::msleep(1);
        elapsedMs = total.elapsed();
        s.disconnectFromHost();
        done = true;
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    sender.join();

    // Each message records one wait for the ENQ and 29 for its records (H, P, O, 25 R, L), so
    // 1,000 messages give 30,000 waits.
    const qint64 longest = *std::max_element(waits.begin(), waits.end());
    std::vector<qint64> sorted = waits;
    std::sort(sorted.begin(), sorted.end());
    std::printf("messages: %d of %d results (%lld results stored)\n", count, kResults, stored);
    std::printf("messages per second: %.1f (%.2f s in all)\n", count * 1000.0 / elapsedMs,
                elapsedMs / 1000.0);
    // Takes the median at index size/2 and the 99th percentile at size*99/100. For 30,000 waits
    // those are indexes 15,000 and 29,700.
    std::printf("acknowledgements: %zu, median %.2f ms, 99th %.2f ms, longest %.2f ms\n",
                waits.size(), sorted[sorted.size() / 2] / 1000.0,
                sorted[sorted.size() * 99 / 100] / 1000.0, longest / 1000.0);
    std::printf("load average before: %s, after: %s; %d cores\n", qPrintable(loadBefore),
                qPrintable(loadAverage()), QThread::idealThreadCount());
    // Exits with 0 only when every message stored all 25 of its results.
    return stored == qint64(count) * kResults ? 0 : 1;
}
