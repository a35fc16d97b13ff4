/*
 * Tests the Receiver end to end over real sockets. A Sender plays an instrument on its own thread,
 * writing LIS1 frames or MLLP-wrapped HL7 and gathering the receiver's answers. Meanwhile the test
 * thread pumps Qt events through runUntil so the receiver's sockets make progress. The receiver
 * reports log lines and each placed message through callbacks, which the fixture collects in log
 * and placed for the tests to wait on. Covered cases: a NAKed damaged frame, a repeated message,
 * noise, a dropped line, an oversized frame, HL7 AA/AE acknowledgements, and the tcp-client
 * transport with reconnection.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <functional>
#include <thread>

#include "analyzers/Hl7.h"
#include "analyzers/Lis1Receiver.h"
#include "core/WorklistSignal.h"
#include "db/Database.h"
#include "instruments/InstrumentStore.h"
#include "instruments/Receiver.h"
#include "tests/fixtures/TestDatabase.h"
#include "tests/instruments/InstrumentsFixture.h"

using namespace analyzers;

namespace {

/// One piece an instrument writes, and whether it waits for the receiver's one-byte answer.
struct Piece {
    // Written in one go before any answer is awaited.
    QByteArray bytes;
    // Set to false for pieces the receiver does not answer, such as the closing EOT or noise.
    bool awaitsAnswer = true;
};

/// Plays an instrument on its own thread with blocking sockets, so the receiver's event loop
/// on the test's thread stays free. Gathers the answers it got.
class Sender {
  public:
    // The thread starts at once and captures port, pieces and the flags by value. If no connection
    // is made within 5 s it returns without setting done_, so a wait on done() runs to its time
    // limit.
    Sender(quint16 port, QList<Piece> pieces, bool closeEarly = false, bool mllp = false)
        : thread_([=, this] {
              QTcpSocket s;
              s.connectToHost(QStringLiteral("127.0.0.1"), port);
              if (!s.waitForConnected(5000)) return;
              for (const Piece& p : pieces) {
                  s.write(p.bytes);
                  // Waits until every byte has left, so the answer read below belongs to this
                  // piece.
                  while (s.bytesToWrite() > 0 && s.waitForBytesWritten(10000)) {
                  }
                  if (!p.awaitsAnswer) continue;
                  QByteArray got;
                  // For LIS1 any received bytes end the wait. For MLLP, reading continues until
                  // the block's closing FS CR. Each wait gives up after 10 s.
                  while ((got.isEmpty() || (mllp && !got.endsWith("\x1c\r"))) &&
                         s.waitForReadyRead(10000))
                      got += s.readAll();
                  answers_ += got;
              }
              // abort drops the line at once, as when an instrument's cable is pulled mid-message.
              if (closeEarly)
                  s.abort();
              else
                  s.disconnectFromHost();
              done_ = true;
          }) {}
    // Joining here means leaving a Sender's scope blocks until the instrument side has finished.
    ~Sender() { thread_.join(); }
    bool done() const { return done_; }
    QByteArray answers() const { return answers_; }

  private:
    QByteArray answers_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// Processes events in slices of up to 20 ms with a 2 ms sleep until the predicate holds or ms
// passes (20 s by default), and returns the final predicate.
bool runUntil(const std::function<bool()>& done, int ms = 20000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return done();
}

// Turns a message into LIS1 frames in which every frame but the last (the EOT) expects an answer.
QList<Piece> lis1Pieces(const QByteArray& records) {
    QList<Piece> out;
    const QList<QByteArray> frames = lis1Frames(records);
    for (int i = 0; i < frames.size(); ++i) out.append({frames[i], i + 1 < frames.size()});
    return out;
}

// Each test gets a database for its backend with HemaOne on a listening Receiver whose log and
// placements are collected.
class ReceiverTest : public ::testing::TestWithParam<Dialect::Kind> {
  protected:
    ReceiverTest() : tdb(GetParam()) {
        addBloodCountLab(db());
        analyzers::Instrument hema = addHemaOne(db());
        // Port 0 lets the system choose; receiver->port() reports the real one.
        hema.port = 0;  // any free port
        receiver =
            std::make_unique<Receiver>(db(), hema, [this](const QString& line) { log << line; });
        receiver->onPlaced([this](const PlacedMessage& m) { placed << m; });
        // start returns an empty string when the receiver is listening.
        EXPECT_EQ(receiver->start(), QString());
    }
    Database& db() { return tdb.db(); }
    long long count(const QString& sql) { return db().scalar(sql).toLongLong(); }
    // True if any collected log line contains the words.
    bool logHas(const QString& words) {
        for (const QString& line : log)
            if (line.contains(words)) return true;
        return false;
    }

    TestDatabase tdb;
    std::unique_ptr<Receiver> receiver;
    QStringList log;
    QList<PlacedMessage> placed;
};

TEST_P(ReceiverTest, BloodCountOverTheLineLandsAndASecondSendingChangesNothing) {
    const long long before = WorklistSignal::read(db());
    QList<Piece> pieces = lis1Pieces(bloodCountMessage(QStringLiteral("0001001"), true));
    // The third frame arrives damaged once: NAKed, then sent again and ACKed.
    QByteArray damaged = pieces[3].bytes;
    // The character three from the end of a LIS1 frame is the last checksum digit; flipping it
    // between '0' and '1' makes the checksum fail.
    damaged[damaged.size() - 3] = damaged[damaged.size() - 3] == '0' ? '1' : '0';
    // The damaged copy goes in before the good frame at index 3, so the receiver first NAKs and
    // then ACKs the same frame.
    pieces.insert(3, {damaged, true});
    {
        Sender sender(receiver->port(), pieces);
        ASSERT_TRUE(runUntil([&] { return sender.done() && placed.size() == 1; }));
        // One answer per piece except the final EOT; the damaged piece at index 3 draws the NAK.
        QByteArray expected(pieces.size() - 1, Lis1Receiver::ACK);
        expected[3] = Lis1Receiver::NAK;
        EXPECT_EQ(sender.answers(), expected);
    }
    EXPECT_EQ(placed[0].summary(), QStringLiteral("23 stored, 2 queued"));
    const QStringList codes = bloodCountCodes();
    for (int n = 0; n < codes.size(); ++n)
        EXPECT_EQ(resultOf(db(), 1001, QStringLiteral("CBC"), n + 1),
                  n == 0 ? QStringLiteral("12.5") : QStringLiteral("%1.1").arg(n + 1));
    EXPECT_EQ(flagOf(db(), 1001, QStringLiteral("CBC"), 1), QStringLiteral("H"));
    EXPECT_EQ(
        count(QStringLiteral("SELECT count(*) FROM AnQueue WHERE Reason='unmapped code RET%'")), 1);
    EXPECT_EQ(count(QStringLiteral(
                  "SELECT count(*) FROM AnQueue WHERE Reason LIKE 'unknown sample 9999999%'")),
              1);
    EXPECT_GT(WorklistSignal::read(db()), before);
    EXPECT_TRUE(logHas(QStringLiteral("connection from 127.0.0.1")));
    // The damaged frame is reported in the log with the word checksum.
    EXPECT_TRUE(logHas(QStringLiteral("checksum")));

    const long long counter = WorklistSignal::read(db());
    {
        // The same message, undamaged, over a fresh connection.
        Sender again(receiver->port(),
                     lis1Pieces(bloodCountMessage(QStringLiteral("0001001"), true)));
        ASSERT_TRUE(runUntil([&] { return again.done() && placed.size() == 2; }));
    }
    EXPECT_EQ(placed[1].repeatOf, placed[0].messageId);
    EXPECT_TRUE(
        logHas(QStringLiteral("repeats message %1: nothing changed").arg(placed[0].messageId)));
    EXPECT_EQ(WorklistSignal::read(db()), counter);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM AnQueue")), 2);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM AnValue")), 23);
}

TEST_P(ReceiverTest, BadInputIsRefusedInWordsAndTheReceiverKeepsRunning) {
    // Noise.
    QByteArray noise(4096, '\0');
    // 4096 random bytes; every ENQ is replaced so the noise can never open a LIS1 session.
    for (char& c : noise) c = static_cast<char>(QRandomGenerator::global()->bounded(256));
    noise.replace(Lis1Receiver::ENQ, 'x');
    {
        Sender sender(receiver->port(), {{noise, false}});
        ASSERT_TRUE(runUntil([&] {
            return sender.done() && logHas(QStringLiteral("bytes outside a frame ignored"));
        }));
    }
    // Half a message, then the line drops: the complete records are kept.
    QList<Piece> half = lis1Pieces(bloodCountMessage(QStringLiteral("1001")));
    // Nine pieces: ENQ, the H, P and O frames and five R frames, with no terminator or EOT;
    // closeEarly then aborts the line.
    half = half.mid(0, 9);  // ENQ, H, P, O and five results
    {
        Sender sender(receiver->port(), half, true);
        ASSERT_TRUE(runUntil([&] { return sender.done() && placed.size() == 1; }));
    }
    // The five complete result records are placed even though the message was cut short.
    EXPECT_EQ(placed[0].summary(), QStringLiteral("5 stored, 0 queued"));
    EXPECT_TRUE(logHas(QStringLiteral("cut short")));
    // A frame of 10 MB is refused.
    QByteArray huge = "R|1|^^^WBC|" + QByteArray(10 << 20, '7') + "\r";
    {
        // ENQ is answered with ACK (0x06), the 10 MiB frame with NAK (0x15), and the EOT with
        // nothing.
        Sender sender(receiver->port(), {{QByteArray(1, Lis1Receiver::ENQ), true},
                                         {Lis1Receiver::frame(1, huge, true), true},
                                         {QByteArray(1, Lis1Receiver::EOT), false}});
        // A longer limit, since 10,485,760 bytes must cross the socket.
        ASSERT_TRUE(runUntil([&] { return sender.done(); }, 60000));
        EXPECT_EQ(sender.answers(), QByteArray("\x06\x15"));
    }
    // The refusal may be logged after the sender finishes, so it is waited for separately.
    EXPECT_TRUE(runUntil([&] { return logHas(QStringLiteral("Frame refused: longer than")); }));
    // And the next instrument is served as usual.
    {
        Sender sender(receiver->port(), lis1Pieces(bloodCountMessage(QStringLiteral("1001"))));
        ASSERT_TRUE(runUntil([&] { return sender.done() && placed.size() == 2; }));
    }
    // The full message carries 23 results, as the tcp-client test shows; the five already stored
    // by the cut-short message count no more, leaving 18.
    EXPECT_EQ(placed[1].summary(), QStringLiteral("18 stored, 0 queued"));
    EXPECT_EQ(resultOf(db(), 1001, QStringLiteral("CBC"), 23), QStringLiteral("23.1"));
}

TEST_P(ReceiverTest, Hl7ResultsAreAcknowledgedAndAnUnusableMessageGetsAe) {
    analyzers::Instrument chem;
    chem.name = QStringLiteral("ChemOne");
    chem.protocol = Protocol::Hl7;
    // Port 5200 is what the store records; the receiver is given port 0 below.
    chem.port = 5200;
    InstrumentStore store(db());
    ASSERT_EQ(store.add(chem), QString());
    // The map sends GLU to GLU parameter 1/1 and expects mg/dL.
    ASSERT_EQ(store.importMap(
                  chem.id, InstrumentStore::mapHeader() + QStringLiteral("\nGLU,GLU,1,1,,mg/dL\n")),
              QString());
    chem.port = 0;
    Receiver hl7(db(), chem, [this](const QString& line) { log << line; });
    hl7.onPlaced([this](const PlacedMessage& m) { placed << m; });
    ASSERT_EQ(hl7.start(), QString());
    const QByteArray oru =
        "MSH|^~\\&|CHEM|LAB|LIS|LAB|20261213103000||ORU^R01|MSG0001|P|2.4\r"
        "PID|1||77||Doe^Jane||19800101|F\r"
        "OBR|1||1002|GLU^Glucose\r"
        "OBX|1|NM|GLU^Glucose||98|mg/dL|70-110|N|||F\r";
    // Same message but version 2.1 and control id MSG0002, so the reply can be matched to it.
    const QByteArray wrong =
        QByteArray(oru).replace("|2.4\r", "|2.1\r").replace("MSG0001", "MSG0002");
    // mllp is true, so the Sender reads each answer through to the MLLP block end.
    Sender sender(hl7.port(), {{MllpReader::wrap(oru), true}, {MllpReader::wrap(wrong), true}},
                  false, true);
    ASSERT_TRUE(runUntil([&] { return sender.done() && placed.size() == 2; }));
    // The good message is acknowledged AA with its own control id, the version-2.1 one AE.
    EXPECT_TRUE(sender.answers().contains("MSA|AA|MSG0001"));
    EXPECT_TRUE(sender.answers().contains("MSA|AE|MSG0002|"));
    EXPECT_EQ(resultOf(db(), 1002, QStringLiteral("GLU"), 1), QStringLiteral("98"));
    // The refused message is still kept in AnMessage, with an outcome beginning "refused:".
    EXPECT_EQ(
        count(QStringLiteral("SELECT count(*) FROM AnMessage WHERE Outcome LIKE 'refused:%'")), 1);
}

// An instrument that is itself the TCP server: the receiver connects to it, and again after
// the instrument drops the line.
TEST_P(ReceiverTest, ConnectsToAnInstrumentThatIsTheServer) {
    // Here the test is the server and the Receiver, with transport tcp-client, connects to it.
    QTcpServer instrument;
    ASSERT_TRUE(instrument.listen(QHostAddress::LocalHost, 0));
    analyzers::Instrument hema = *InstrumentStore(db()).byName(QStringLiteral("HemaOne"));
    hema.transport = QStringLiteral("tcp-client");
    hema.host = QStringLiteral("127.0.0.1");
    hema.port = instrument.serverPort();
    Receiver client(db(), hema, [this](const QString& line) { log << line; });
    client.onPlaced([this](const PlacedMessage& m) { placed << m; });
    ASSERT_EQ(client.start(), QString());
    // Two rounds: after the first, the test aborts the line, so the second round needs the
    // receiver to connect again by itself.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(runUntil([&] { return instrument.hasPendingConnections(); }, 10000));
        QTcpSocket* line = instrument.nextPendingConnection();
        QByteArray answers;
        const QList<QByteArray> frames = lis1Frames(
            bloodCountMessage(round == 0 ? QStringLiteral("1001") : QStringLiteral("1003")));
        // After each frame but the last (the EOT), waits until answers holds one byte per frame
        // sent so far.
        for (int i = 0; i < frames.size(); ++i) {
            line->write(frames[i]);
            if (i + 1 == frames.size()) break;
            ASSERT_TRUE(runUntil([&] {
                answers += line->readAll();
                return answers.size() == i + 1;
            }));
        }
        ASSERT_TRUE(runUntil([&] { return placed.size() == round + 1; }));
        // Dropping the line from the instrument's side is what makes the receiver reconnect for
        // the next round.
        line->abort();
        delete line;
    }
    EXPECT_EQ(placed[0].summary(), QStringLiteral("23 stored, 0 queued"));
    // 1003 is cancelled, so all 23 results are queued.
    EXPECT_EQ(placed[1].summary(), QStringLiteral("0 stored, 23 queued"));  // 1003 is cancelled
}

INSTANTIATE_TEST_SUITE_P(Backends, ReceiverTest, ::testing::ValuesIn(testBackends()),
                         BackendParamName());

}  // namespace
