/*
 * Runs the analyzer command line against a temporary SQLite database, both in process and as the
 * built program. The first test adds an instrument, loads its code map and reads a framed capture,
 * checking exit codes and the exact text on the output and error streams. The second starts the
 * program listening on a free TCP port. It then sends a blood count in LIS1-A frames, waiting for
 * the receiver's acknowledgements, and reads the program's timestamped log.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "analyzers/Lis1Receiver.h"
#include "db/DataSource.h"
#include "db/Database.h"
#include "instruments/AnalyzerCommand.h"
#include "tests/fixtures/Builders.h"
#include "tests/instruments/InstrumentsFixture.h"

namespace {

// Exit code and everything the command wrote to its output and error streams.
struct CommandRun {
    int code = 0;
    QString out, err;
};

// Puts a program name in front, as the first entry of a real argument list, and gathers both
// streams into the returned strings.
CommandRun run(const QStringList& args) {
    CommandRun r;
    QTextStream out(&r.out), err(&r.err);
    r.code = runAnalyzerCommand(QStringList{QStringLiteral("clinlab-analyzer")} + args, out, err);
    return r;
}

// The file closes when f goes out of scope, so the bytes are on disk before the next run reads
// them; a failed open records a fatal failure and returns from this helper.
void write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

TEST(AnalyzerCommand, AddsAnInstrumentLoadsItsMapAndReadsACapture) {
    QTemporaryDir dir;
    const QString server = QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("lab.db"));
    {
        ConnectionSpec spec;
        spec.sqlitePath = dir.filePath(QStringLiteral("lab.db"));
        auto db = DataSource::openAndPrepare(spec);
        addBloodCountLab(*db);
    }
    // Sample field O-3 and code component 4 tell the reader where to look: in O|1|1001 the third
    // field is 1001, and in ^^^WBC the fourth component is WBC.
    CommandRun r =
        run({QStringLiteral("--server"), server, QStringLiteral("--add-instrument"),
             QStringLiteral("HemaOne"), QStringLiteral("--protocol"), QStringLiteral("astm"),
             QStringLiteral("--tcp-port"), QStringLiteral("5100"), QStringLiteral("--sample-field"),
             QStringLiteral("O-3"), QStringLiteral("--code-component"), QStringLiteral("4")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // Adding the same name a second time exits with 1 and gives the reason on the error stream.
    r = run({QStringLiteral("--server"), server, QStringLiteral("--add-instrument"),
             QStringLiteral("HemaOne"), QStringLiteral("--protocol"), QStringLiteral("astm"),
             QStringLiteral("--tcp-port"), QStringLiteral("5101")});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err,
              QStringLiteral("Nothing was added: An instrument named HemaOne exists already.\n"));

    const QString map = dir.filePath(QStringLiteral("map.csv"));
    // This header has no factor column, so nothing is loaded.
    write(map, "analyzer_code,test_code,hsno,dsno,unit\nWBC,CBC,1,1,\n");
    r = run({QStringLiteral("--server"), server, QStringLiteral("--instrument"),
             QStringLiteral("HemaOne"), QStringLiteral("--import-map"), map});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.startsWith(
        QStringLiteral("Nothing was loaded: The map's header lacks the column factor")))
        << r.err.toStdString();
    write(map, "analyzer_code,test_code,hsno,dsno,factor,unit\nWBC,CBC,1,1,,\nHGB,CBC,1,3,,\n");
    r = run({QStringLiteral("--server"), server, QStringLiteral("--instrument"),
             QStringLiteral("HemaOne"), QStringLiteral("--import-map"), map});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("2 codes loaded for HemaOne.\n"));

    // A capture as the line carried it, framed.
    const QByteArray records =
        "H|\\^&\rO|1|1001||^^^CBC\rR|1|^^^WBC|8.1\rR|2|^^^HGB|13.2\r"
        "R|3|^^^PLT|250\rL|1|N\r";
    QByteArray framed;
    for (const QByteArray& piece : lis1Frames(records)) framed += piece;
    const QString capture = dir.filePath(QStringLiteral("capture.bin"));
    write(capture, framed);
    const QStringList args{QStringLiteral("--server"),     server,
                           QStringLiteral("--instrument"), QStringLiteral("HemaOne"),
                           QStringLiteral("--file"),       capture};
    r = run(args);
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out,
              QStringLiteral("stored\nstored\nqueued: unmapped code PLT\n2 stored, 1 queued\n"));
    // The same capture sent again is recognised as message 1 and stores nothing.
    r = run(args);
    EXPECT_TRUE(
        r.out.startsWith(QStringLiteral("message received before (message 1): nothing changed\n")))
        << r.out.toStdString();
    EXPECT_TRUE(r.out.endsWith(QStringLiteral("\n0 stored, 0 queued\n")));

    r = run({QStringLiteral("--server"), server, QStringLiteral("--instrument"),
             QStringLiteral("Nope"), QStringLiteral("--file"), capture});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, QStringLiteral("There is no instrument named Nope.\n"));
}

// The program itself, as a service runs it: it listens on the port given, logs the connection
// and the message with the time, and keeps running until stopped.
TEST(AnalyzerCommand, ListensAndLogsWithTheTime) {
    QTemporaryDir dir;
    const QString server = QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("lab.db"));
    {
        ConnectionSpec spec;
        spec.sqlitePath = dir.filePath(QStringLiteral("lab.db"));
        auto db = DataSource::openAndPrepare(spec);
        addBloodCountLab(*db);
        addHemaOne(*db);
    }
    // Listening on port 0 lets the system pick a free port; the probe closes at the end of the
    // block so the program can bind that port.
    quint16 port = 0;
    {
        QTcpServer probe;  // a port free at this moment
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    // CLINLAB_ANALYZER_PATH is a build-time macro naming the program; the --port given here is the
    // one the log reports listening on, not the 5100 stored with the instrument.
    p.start(QStringLiteral(CLINLAB_ANALYZER_PATH),
            {QStringLiteral("--server"), server, QStringLiteral("--instrument"),
             QStringLiteral("HemaOne"), QStringLiteral("--port"), QString::number(port),
             QStringLiteral("--listen")});
    ASSERT_TRUE(p.waitForStarted(10000));
    QString log;
    // Reads standard output into log for up to 20 seconds, 200 ms at a time, until the words
    // appear; log is never cleared, so later waits also see earlier lines.
    const auto waitFor = [&](const QString& words) {
        QElapsedTimer t;
        t.start();
        while (!log.contains(words) && t.elapsed() < 20000) {
            p.waitForReadyRead(200);
            log += QString::fromUtf8(p.readAllStandardOutput());
        }
        return log.contains(words);
    };
    ASSERT_TRUE(waitFor(QStringLiteral("listening on TCP port %1").arg(port))) << log.toStdString();
    QTcpSocket s;
    s.connectToHost(QStringLiteral("127.0.0.1"), port);
    ASSERT_TRUE(s.waitForConnected(5000));
    const QList<QByteArray> frames = lis1Frames(bloodCountMessage(QStringLiteral("1001")));
    // The receiver answers ENQ and each frame with ACK (0x06) before the next piece goes; EOT, the
    // last piece, gets no answer.
    for (int i = 0; i < frames.size(); ++i) {
        s.write(frames[i]);
        s.waitForBytesWritten(5000);
        if (i + 1 < frames.size()) {
            ASSERT_TRUE(s.waitForReadyRead(5000));
            ASSERT_EQ(s.read(1), QByteArray(1, 0x06));
        }
    }
    // All 23 codes of the message are in addHemaOne's map, so every count is stored and none is
    // queued.
    EXPECT_TRUE(waitFor(QStringLiteral("23 stored, 0 queued"))) << log.toStdString();
    // Multiline mode lets ^ match at the start of any log line; that line must begin with a date
    // and time to the millisecond, followed by the instrument name.
    const QRegularExpression timed(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d{3} HemaOne: connection "
                       "from 127\\.0\\.0\\.1"),
        QRegularExpression::MultilineOption);
    EXPECT_TRUE(timed.match(log).hasMatch()) << log.toStdString();
    // The program is still running after the whole message, and only then is it stopped.
    EXPECT_EQ(p.state(), QProcess::Running);
    p.terminate();
    p.waitForFinished(5000);
}

}  // namespace
