// A list of servers in "Data Server:" reaches the one that accepts writes and follows a standby
// that is promoted; the archive's state as the backup window words it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "db/DataSource.h"
#include "db/Database.h"
#include "db/ServerArchive.h"

namespace {

/// tests/fixtures/pg_pair.sh with `args`; its exit code and what it said.
std::pair<int, QString> pair(const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("bash"),
            QStringList{QStringLiteral(CLINLAB_SOURCE_DIR "/tests/fixtures/pg_pair.sh")} + args);
    p.waitForFinished(120000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromLocal8Bit(p.readAll()).trimmed()};
}

/// Stops the pair's servers whatever the test's outcome.
struct PairGuard {
    QString dir;
    ~PairGuard() { pair({QStringLiteral("stop"), dir}); }
};

}  // namespace

TEST(ServerList, EachHostKeepsItsOwnPort) {
    struct Case {
        const char* server;
        const char* host;
        int port;
        const char* hostPorts;
    };
    const Case cases[] = {
        {"lab1,lab2:5433", "lab1,lab2", 5432, "5432,5433"},
        {"10.0.0.5:5433, 10.0.0.6:5434", "10.0.0.5,10.0.0.6", 5433, "5433,5434"},
        {"lab1:5433,", "lab1", 5433, ""},  // a stray comma names one server
    };
    for (const Case& c : cases) {
        const ConnectionSpec spec = DataSource::fromServerName(
            QString::fromLatin1(c.server), QStringLiteral("LABPC"), QStringLiteral("/data"), false);
        EXPECT_EQ(spec.kind, Dialect::Kind::Postgres) << c.server;
        EXPECT_EQ(spec.host, QString::fromLatin1(c.host)) << c.server;
        EXPECT_EQ(spec.port, c.port) << c.server;
        EXPECT_EQ(spec.hostPorts, QString::fromLatin1(c.hostPorts)) << c.server;
    }
    const ConnectionSpec two = DataSource::fromServerName(
        QStringLiteral("lab1,lab2:5433"), QStringLiteral("LABPC"), QStringLiteral("/data"), false);
    EXPECT_EQ(two.describe(), QStringLiteral("PostgreSQL database vuro on whichever of lab1:5432, "
                                             "lab2:5433 accepts writes"));
    EXPECT_EQ(ConnectionSpec::postgres(QStringLiteral("host=a,b port=1,2")).portText(),
              QStringLiteral("1,2"));
}

TEST(ServerList, ArchiveLinesWarnOfOldMissingOrFailingCopies) {
    const QDateTime now(QDate(2026, 12, 10), QTime(11, 0));
    const QDateTime hourAgo = now.addSecs(-3600);
    const QDateTime twoDaysAgo = now.addDays(-2);
    struct Case {
        const char* what;
        ServerArchive archive;
        QList<bool> warnings;
        const char* mustSay;
    };
    auto make = [](bool on, QDateTime archived, QDateTime failed, QDateTime base, bool visible) {
        ServerArchive a;
        a.archiving = on;
        a.lastSegment = QStringLiteral("000000010000000000000007");
        a.lastArchived = archived;
        a.lastFailedSegment = QStringLiteral("000000010000000000000008");
        a.lastFailed = failed;
        a.lastBaseBackup = base;
        a.baseBackupVisible = visible;
        return a;
    };
    const Case cases[] = {
        {"off", make(false, {}, {}, {}, true), {false}, "Continuous archiving is off"},
        {"fresh", make(true, hourAgo, {}, hourAgo, true), {false, false}, "10-Dec-2026"},
        {"old segment",
         make(true, twoDaysAgo, {}, hourAgo, true),
         {true, false},
         "more than a day ago"},
        {"old backup",
         make(true, hourAgo, {}, twoDaysAgo, true),
         {false, true},
         "more than a day ago"},
        {"nothing yet", make(true, {}, {}, {}, true), {true, true}, "none"},
        {"failing",
         make(true, twoDaysAgo, hourAgo, hourAgo, true),
         {true, true, false},
         "Archiving fails since"},
        {"failed before", make(true, hourAgo, twoDaysAgo, hourAgo, true), {false, false}, ""},
        {"role cannot see", make(true, hourAgo, {}, {}, false), {false, false}, "pg_monitor"},
    };
    for (const Case& c : cases) {
        const QList<ServerArchive::Line> lines = c.archive.lines(now);
        QList<bool> warnings;
        QString text;
        for (const ServerArchive::Line& l : lines) {
            warnings << l.warning;
            text += l.text + QLatin1Char('\n');
        }
        EXPECT_EQ(warnings, c.warnings) << c.what << ": " << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromLatin1(c.mustSay))) << c.what;
    }
}

// A primary and its synchronous standby on two loopback ports (CLINLAB_TEST_PG_PAIR_PORTS,
// "55562,55563" unless set), archiving into a folder; made by scripts/standby.sh and
// scripts/archive.sh through tests/fixtures/pg_pair.sh.
TEST(ServerList, ReachesTheWritableServerAndFollowsAPromotedStandby) {
    const QStringList ports =
        qEnvironmentVariable("CLINLAB_TEST_PG_PAIR_PORTS", QStringLiteral("55562,55563"))
            .split(QLatin1Char(','));
    ASSERT_EQ(ports.size(), 2);
    const int primaryPort = ports[0].toInt();
    const int standbyPort = ports[1].toInt();
    // Beside the test program: the servers run as the postgres user when the test runs as root,
    // and a shared temporary folder may not let that user in.
    // The postgres user must reach the servers' folders: the clone may sit under a private home.
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    QFile::setPermissions(tmp.path(), QFile::permissions(tmp.path()) | QFile::ExeOther);
    const QString dir = tmp.filePath(QStringLiteral("pair"));
    const auto [started, said] =
        pair({QStringLiteral("start"), dir, ports[0], ports[1], QStringLiteral("--sync"),
              QStringLiteral("--archive"), tmp.filePath(QStringLiteral("archive"))});
    PairGuard guard{dir};
    if (started == 77) GTEST_SKIP() << said.toStdString();
    ASSERT_EQ(started, 0) << said.toStdString();

    // The standby is named first; the connection must still land on the primary.
    ConnectionSpec spec = DataSource::fromServerName(
        QStringLiteral("127.0.0.1:%1, 127.0.0.1:%2").arg(standbyPort).arg(primaryPort),
        QStringLiteral("LABPC"), tmp.path(), false, {QStringLiteral("postgres"), QString()});
    auto db = DataSource::openAndPrepare(spec);
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT inet_server_port()")).toInt(), primaryPort);
    db->exec(QStringLiteral("INSERT INTO Doctor (DID, DName) VALUES (1, 'BEFORE')"));

    // The standby's own base backup is the newest; a switched segment reaches the archive.
    db->scalar(QStringLiteral("SELECT pg_switch_wal()"));
    ServerArchive archive;
    for (int i = 0; i < 50 && !archive.lastArchived.isValid(); ++i) {
        archive = ServerArchive::read(*db);
        if (!archive.lastArchived.isValid()) QThread::msleep(100);
    }
    EXPECT_TRUE(archive.archiving);
    EXPECT_TRUE(archive.lastArchived.isValid());
    EXPECT_TRUE(archive.lastBaseBackup.isValid());
    for (const ServerArchive::Line& l : archive.lines(QDateTime::currentDateTime()))
        EXPECT_FALSE(l.warning) << l.text.toStdString();

    const auto [killed, killSaid] = pair({QStringLiteral("kill-primary"), dir});
    ASSERT_EQ(killed, 0) << killSaid.toStdString();
    const auto [promoted, promoteSaid] = pair({QStringLiteral("promote"), dir, ports[1]});
    ASSERT_EQ(promoted, 0) << promoteSaid.toStdString();

    // The same connection's next statement reconnects, to the promoted standby, which has the
    // synchronous save and takes new ones.
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT inet_server_port()")).toInt(), standbyPort);
    db->exec(QStringLiteral("INSERT INTO Doctor (DID, DName) VALUES (2, 'AFTER')"));
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT string_agg(DName, ',' ORDER BY DID) FROM Doctor"))
                  .toString(),
              QStringLiteral("BEFORE,AFTER"));
}
