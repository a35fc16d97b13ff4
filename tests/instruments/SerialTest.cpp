/*
 * Runs the LIS1 blood count through a Receiver on the serial transport, with a pseudo-terminal
 * pair in place of a cable. The receiver opens the slave end by its name at 9600 baud, 7 data bits
 * and even parity. The test writes the frames on the master end and reads the one-byte answers
 * back from it. The test is skipped where no pseudo-terminal can be opened, and uses SQLite only.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include "analyzers/Lis1Receiver.h"
#include "db/Database.h"
#include "instruments/Receiver.h"
#include "tests/fixtures/TestDatabase.h"
#include "tests/instruments/InstrumentsFixture.h"

using namespace analyzers;

namespace {

// A pseudo-terminal stands in for the cable: the receiver opens its serial end with the
// instrument's line settings, the test writes the instrument's side.
TEST(SerialReceiver, BloodCountOverASerialLineLands) {
    // master is the instrument's end; name receives the slave's device path for the receiver.
    int master = -1, slave = -1;
    char name[256] = {};
    // A container without /dev/pts has no pseudo-terminal to stand in for the cable.
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0)
        GTEST_SKIP() << "no pseudo-terminal can be opened here";
    // Raw mode on the master keeps the line discipline from echoing or translating bytes, and
    // non-blocking reads let pump poll without stalling the event loop.
    termios raw{};
    tcgetattr(master, &raw);
    cfmakeraw(&raw);
    tcsetattr(master, TCSANOW, &raw);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);

    TestDatabase tdb(Dialect::Kind::Sqlite);
    addBloodCountLab(tdb.db());
    Instrument hema = addHemaOne(tdb.db());
    hema.transport = QStringLiteral("serial");
    // The receiver opens the slave end by the path openpty returned.
    hema.serialPort = QString::fromLatin1(name);
    hema.baud = 9600;
    hema.parity = QStringLiteral("even");
    hema.dataBits = 7;
    QStringList log;
    QList<PlacedMessage> placed;
    Receiver receiver(tdb.db(), hema, [&](const QString& line) { log << line; });
    receiver.onPlaced([&](const PlacedMessage& m) { placed << m; });
    ASSERT_EQ(receiver.start(), QString());
    // The receiver's log names the line settings it opened with.
    EXPECT_TRUE(log.join(QLatin1Char('\n'))
                    .contains(QStringLiteral("at 9600 baud, 7 data bits, parity even")));

    QByteArray answers;
    // Processes events and polls the master for up to ms milliseconds; it returns true as soon as
    // any answer bytes arrive, appending them to answers.
    const auto pump = [&](int ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            char buf[64];
            const ssize_t n = read(master, buf, sizeof buf);
            if (n > 0) {
                answers += QByteArray(buf, int(n));
                return true;
            }
            QThread::msleep(1);
        }
        return false;
    };
    const QList<QByteArray> frames = lis1Frames(bloodCountMessage(QStringLiteral("1001")));
    for (int i = 0; i < frames.size(); ++i) {
        // The whole frame must be accepted by one write.
        ASSERT_EQ(write(master, frames[i].constData(), size_t(frames[i].size())), frames[i].size());
        // Every frame but the closing EOT must be answered within 5 s before the next is written.
        if (i + 1 < frames.size()) {
            ASSERT_TRUE(pump(5000)) << "no answer to piece " << i;
        }
    }
    QElapsedTimer t;
    t.start();
    // Placement happens after the EOT, so events keep being processed for up to 5 s until it is
    // reported.
    while (placed.isEmpty() && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // One ACK per frame except the EOT.
    EXPECT_EQ(answers, QByteArray(frames.size() - 1, Lis1Receiver::ACK));
    ASSERT_EQ(placed.size(), 1);
    EXPECT_EQ(placed[0].summary(), QStringLiteral("23 stored, 0 queued"));
    EXPECT_EQ(resultOf(tdb.db(), 1001, QStringLiteral("CBC"), 1), QStringLiteral("12.5"));
    // Both ends of the pair are closed by hand.
    close(master);
    close(slave);
}

}  // namespace
