/*
 * Feeds the LIS1-A receiver, the MLLP reader, the ASTM and HL7 parsers and the capture reader with
 * random noise and with messages of 10 MB. The checks are that none of them stops, that the bytes
 * they buffer stay near maxMessageBytes, that oversized input is refused with a note, and that a
 * proper message sent afterwards still gets through.
 */
#include <gtest/gtest.h>

#include <QRandomGenerator>

#include "analyzers/AstmRecords.h"
#include "analyzers/CaptureFile.h"
#include "analyzers/Hl7.h"
#include "analyzers/Lis1Receiver.h"

using namespace analyzers;

namespace {

// 10 × 2^20 = 10,485,760 bytes.
constexpr qsizetype tenMegabytes = qsizetype(10) << 20;

// A fixed seed makes the noise the same on every run.
QByteArray randomBytes(qsizetype n, quint32 seed) {
    QRandomGenerator g(seed);
    QByteArray b(n, Qt::Uninitialized);
    for (char& c : b) c = char(g.bounded(256));
    return b;
}

// A complete transfer: ENQ, one final frame holding a whole message, then EOT.
const QByteArray goodAstm = QByteArray(1, Lis1Receiver::ENQ) +
                            Lis1Receiver::frame(1, "H|\\^&\rO|1|S1\rR|1|^^^K|4.1\rL|1\r", true) +
                            QByteArray(1, Lis1Receiver::EOT);
const QByteArray goodHl7 = "MSH|^~\\&|A||||||ORU^R01|C9|P|2.4\rOBR|1||S1\rOBX|1|NM|K||4.1\r";

}  // namespace

TEST(BadInput, RandomBytesNeverStopTheReceivers) {
    for (quint32 seed : {1u, 2u, 3u}) {
        // One MB of noise, split into pieces of 1 to 4000 bytes drawn from a generator with the
        // same seed.
        const QByteArray noise = randomBytes(1 << 20, seed);
        QRandomGenerator pieces(seed);
        Lis1Receiver lis1;
        MllpReader mllp;
        qsizetype most = 0;
        for (qsizetype i = 0; i < noise.size();) {
            const qsizetype n = qMin<qsizetype>(1 + pieces.bounded(4000), noise.size() - i);
            const QByteArrayView piece = QByteArrayView(noise).sliced(i, n);
            for (const Lis1Message& m : lis1.feed(piece, 0).messages) parseAstm(m.text);
            for (const MllpMessage& m : mllp.feed(piece).messages)
                buildAck(parseOru(m.bytes), QDateTime::currentDateTime());
            // Tracks the largest buffer either reader held after any piece.
            most = qMax(most, qMax(lis1.bufferedBytes(), mllp.bufferedBytes()));
            i += n;
        }
        EXPECT_LE(most, maxMessageBytes + 8) << "seed " << seed;
        // The parsers take the noise whole, and a proper message after it still gets through.
        parseAstm(noise);
        EXPECT_FALSE(parseOru(noise).refusal.isEmpty());
        readCapture(noise, Protocol::Astm);
        readCapture(noise, Protocol::Hl7);

        // Calling checkTimeout with a time at least timeoutMs drops whatever the noise left
        // half-received, so the ENQ that follows starts a clean transfer.
        lis1.checkTimeout(Lis1Receiver::timeoutMs);  // a sender that went quiet mid-frame
        const Lis1Step s = lis1.feed(goodAstm, Lis1Receiver::timeoutMs);
        ASSERT_EQ(s.messages.size(), 1) << "seed " << seed;
        EXPECT_EQ(parseAstm(s.messages[0].text).results.value(0).value, "4.1");

        mllp.feed(QByteArray("\x1c\r"));  // whatever the noise opened is closed
        const MllpReader::Step h = mllp.feed(MllpReader::wrap(goodHl7));
        ASSERT_EQ(h.messages.size(), 1) << "seed " << seed;
        EXPECT_EQ(parseOru(h.messages[0].bytes).results.value(0).value, "4.1");
    }
}

TEST(BadInput, TenMegabyteMessagesAreRefusedInWordsWithBoundedMemory) {
    // 64 KiB per block, so 160 blocks make 10 MB.
    constexpr qsizetype chunk = 64 << 10;
    // One LIS1-A frame of 10 MB: NAKed, never held whole.
    {
        Lis1Receiver r;
        QByteArray reply;
        QStringList notes;
        qsizetype most = 0;
        // ENQ, STX and frame number 1, then the start of a record whose end never arrives in time.
        reply += r.feed(QByteArray(1, Lis1Receiver::ENQ) +
                            "\x02"
                            "1R|1|^^^K|",
                        0)
                     .reply;
        const QByteArray block(chunk, '7');
        for (qsizetype sent = 0; sent < tenMegabytes; sent += chunk) {
            reply += r.feed(block, 0).reply;
            most = qMax(most, r.bufferedBytes());
        }
        const Lis1Step end = r.feed(QByteArray("\x03"
                                               "00\r\n\x04"),
                                    0);
        EXPECT_LE(most, maxMessageBytes + 8);
        // The single ACK answers the ENQ, and the NAK refuses the frame that grew too long.
        // Nothing is answered for each block.
        EXPECT_EQ(reply + end.reply, QByteArray("\x06\x15"));
        EXPECT_TRUE(end.messages.isEmpty());
        EXPECT_TRUE(end.notes.join(' ').contains("Frame refused: longer than"))
            << end.notes.join(' ').toStdString();
    }
    // 10 MB in proper frames: each frame ACKed, the message refused at EOT.
    {
        Lis1Receiver r;
        r.feed(QByteArray(1, Lis1Receiver::ENQ), 0);
        const QByteArray text = "C|1|I|" + QByteArray(chunk, 'x') + "\r";
        qsizetype most = 0;
        QByteArray reply;
        // Frames of 64 KiB while fn × chunk stays under 10 MB, which gives 159 frames. Each is
        // under the limit, but together they are far over it.
        for (int fn = 1; qsizetype(fn) * chunk < tenMegabytes; ++fn) {
            reply += r.feed(Lis1Receiver::frame(fn, text, true), 0).reply;
            most = qMax(most, r.bufferedBytes());
        }
        EXPECT_EQ(reply, QByteArray(reply.size(), Lis1Receiver::ACK));
        const Lis1Step end = r.feed(QByteArray(1, Lis1Receiver::EOT), 0);
        EXPECT_LE(most, maxMessageBytes + 8);
        EXPECT_TRUE(end.messages.isEmpty());
        EXPECT_TRUE(end.notes.join(' ').contains("Message refused: longer than"));
    }
    // An HL7 message of 10 MB: refused, and answered AE with its own control ID.
    {
        MllpReader r;
        qsizetype most = 0;
        QList<MllpMessage> got;
        // Opens a block with a valid message whose last field then runs on for 10 MB.
        got += r.feed(QByteArray("\x0b") + goodHl7 + "OBX|2|TX|REM||").messages;
        const QByteArray block(chunk, 'y');
        for (qsizetype sent = 0; sent < tenMegabytes; sent += chunk) {
            got += r.feed(block).messages;
            most = qMax(most, r.bufferedBytes());
        }
        got += r.feed(QByteArray("\r\x1c\r")).messages;
        // Unlike the LIS1-A receiver, the MLLP reader stays within maxMessageBytes itself.
        EXPECT_LE(most, maxMessageBytes);
        ASSERT_EQ(got.size(), 1);
        EXPECT_TRUE(got[0].refusal.contains("longer than"));
        Hl7Message m = parseOru(got[0].bytes);
        // The refusal is copied into the parsed message so the reply is AE with the message's own
        // control ID, C9.
        m.refusal = got[0].refusal;
        EXPECT_TRUE(
            buildAck(m, QDateTime::currentDateTime()).contains("\rMSA|AE|C9|Message refused"));
    }
    // The same in a plain capture file.
    const Capture c =
        readCapture("H|\\^&\rC|1|I|" + QByteArray(tenMegabytes, 'z') + "\rL|1\r", Protocol::Astm);
    EXPECT_TRUE(c.messages.isEmpty());
    EXPECT_TRUE(c.notes.join(' ').contains("Message refused: longer than"));
}
