/*
 * Checks Lis1Receiver against the framed line protocol it speaks. ENQ opens a transfer, and each
 * frame carries STX, a frame number, text, ETX or ETB, two hex checksum digits, and CR LF. The
 * receiver answers ACK or NAK, and EOT ends the transfer. feed keeps state between calls and takes
 * the current time in milliseconds, while checkTimeout ends a transfer whose sender has gone
 * silent. Each step returns reply bytes, finished messages and notes, and idle reports whether a
 * transfer is still open.
 */
#include <gtest/gtest.h>

#include "analyzers/AnalyzerResult.h"
#include "analyzers/Lis1Receiver.h"

using namespace analyzers;

namespace {

// Control bytes of the line protocol as the receiver reads and answers them.
constexpr char ENQ = 0x05, ACK = 0x06, NAK = 0x15, EOT = 0x04;

// Feeds `bytes` in pieces of `chunk` bytes and gathers every step.
Lis1Step feedAll(Lis1Receiver& r, const QByteArray& bytes, qsizetype chunk = 0, qint64 now = 0) {
    Lis1Step all;
    // A chunk of zero or less means one piece holding everything; qMax keeps the step at least 1
    // so the loop always advances.
    if (chunk <= 0) chunk = qMax<qsizetype>(1, bytes.size());
    for (qsizetype i = 0; i < bytes.size(); i += chunk) {
        // The last piece is shorter: 30 bytes in chunks of 7 are fed as 7, 7, 7, 7 and 2. Every
        // piece is fed with the same time.
        Lis1Step s = r.feed(QByteArrayView(bytes).sliced(i, qMin(chunk, bytes.size() - i)), now);
        all.reply += s.reply;
        all.messages += s.messages;
        all.notes += s.notes;
    }
    return all;
}

}  // namespace

TEST(Lis1Receiver, ChecksumsAndFramesMatchHandComputedValues) {
    // Sums worked out by hand from the byte values (FN through ETX/ETB, modulo 256).
    struct Case {
        QByteArray body;
        QByteArray sum;
    } cases[] = {{"1H|\\^&\r\x03", "E5"}, {"2L|1|N\r\x03", "05"}, {"7R|1|^^^WBC|7.2\x17", "D2"}};
    for (const Case& c : cases) EXPECT_EQ(Lis1Receiver::checksum(c.body), c.sum) << c.body.data();
    // frame adds STX, the frame number digit, ETX when last is true (ETB otherwise), the checksum
    // and CR LF.
    EXPECT_EQ(Lis1Receiver::frame(1, "H|\\^&\r", true), QByteArray("\x02"
                                                                   "1H|\\^&\r\x03"
                                                                   "E5\r\n"));
    // Frame numbers are written modulo 8, so 15 becomes the digit 7, the same digit as in the
    // third checksum case.
    EXPECT_EQ(Lis1Receiver::frame(15, "R|1|^^^WBC|7.2", false), QByteArray("\x02"
                                                                           "7R|1|^^^WBC|7.2\x17"
                                                                           "D2\r\n"));
}

TEST(Lis1Receiver, JoinsFramesWhateverTheReadsAndWrapsFrameNumbers) {
    // Ten records: frame numbers run 1..7, 0, 1, 2, 3 (the split record takes two).
    QByteArray line = QByteArray(1, ENQ);
    QByteArray expected;
    int fn = 1;
    for (int i = 0; i < 10; ++i) {
        const QByteArray record =
            QByteArray("R|%1|^^^T%1|1.0\r").replace("%1", QByteArray::number(i));
        expected += record;
        // Record 4 is split after its first 6 bytes: an ETB frame holds "R|4|^^" and an ETX frame
        // holds the rest. That makes 11 frames numbered 1 to 11, written as 1..7, 0, 1, 2, 3.
        if (i == 4) {
            line += Lis1Receiver::frame(fn++, record.left(6), false);
            line += Lis1Receiver::frame(fn++, record.mid(6), true);
        } else {
            line += Lis1Receiver::frame(fn++, record, true);
        }
    }
    line += EOT;
    for (qsizetype chunk : {qsizetype(1), qsizetype(7), qsizetype(0)}) {
        Lis1Receiver r;
        const Lis1Step s = feedAll(r, line, chunk);
        // There are 12 ACKs: one for ENQ and one for each of the 11 frames. EOT gets no reply.
        EXPECT_EQ(s.reply, QByteArray(12, ACK)) << "chunk " << chunk;
        ASSERT_EQ(s.messages.size(), 1) << "chunk " << chunk;
        // The split record is rejoined, and all ten records form one message in order.
        EXPECT_EQ(s.messages[0].text, expected);
        EXPECT_TRUE(s.messages[0].complete);
        EXPECT_TRUE(s.notes.isEmpty()) << s.notes.join('\n').toStdString();
        // After EOT the receiver has no open transfer.
        EXPECT_TRUE(r.idle());
    }
}

TEST(Lis1Receiver, RefusesBadFramesAndAcceptsTheRetransmission) {
    Lis1Receiver r;
    // The ENQ reply arrives in the same step that received the ENQ.
    EXPECT_EQ(r.feed(QByteArray(1, ENQ), 0).reply, QByteArray(1, ACK));
    const QByteArray h = Lis1Receiver::frame(1, "H|\\^&\r", true);
    QByteArray corrupt = h;
    // Byte 4 lies inside the frame text, so the sent checksum no longer matches.
    corrupt[4] = 'X';  // one byte changed on the line
    struct Case {
        const char* what;
        QByteArray bytes;
        char reply;
    } cases[] = {
        {"bad checksum", corrupt, NAK},
        {"resent", h, ACK},
        {"resent after a lost ACK", h, ACK},
        {"frame 3 where 2 is due", Lis1Receiver::frame(3, "L|1|N\r", true), NAK},
        {"lower-case checksum digits",
         QByteArray("\x02"
                    "2P|1\r\x03"
                    "3f\r\n"),
         ACK},
        {"number that is not 0-7",
         QByteArray("\x02"
                    "9L|1\r\x03") +
             Lis1Receiver::checksum("9L|1\r\x03") + "\r\n",
         NAK},
        {"last frame", Lis1Receiver::frame(3, "L|1|N\r", true), ACK},
    };
    for (const Case& c : cases) {
        const Lis1Step s = r.feed(c.bytes, 0);
        EXPECT_EQ(s.reply, QByteArray(1, c.reply)) << c.what;
        // Every NAK comes with a note saying why.
        if (c.reply == NAK) {
            EXPECT_FALSE(s.notes.isEmpty()) << c.what;
        }
    }
    const Lis1Step end = r.feed(QByteArray(1, EOT), 0);
    ASSERT_EQ(end.messages.size(), 1);
    // Only the accepted frames are in the text, each once: H from frame 1, P from frame 2 and L
    // from frame 3.
    EXPECT_EQ(end.messages[0].text, "H|\\^&\rP|1\rL|1|N\r");
}

TEST(Lis1Receiver, AcceptsFramesLongerThanTheStandardAllows) {
    const QByteArray record = "R|1|^^^COMMENT|" + QByteArray(5000, 'x') + "\r";
    Lis1Receiver r;
    // 100-byte reads split the single 5000-plus byte frame across many feeds. One ACK goes to ENQ
    // and one to the frame.
    const Lis1Step s = feedAll(r, ENQ + Lis1Receiver::frame(1, record, true) + EOT, 100);
    EXPECT_EQ(s.reply, QByteArray(2, ACK));
    ASSERT_EQ(s.messages.size(), 1);
    EXPECT_EQ(s.messages[0].text, record);
}

TEST(Lis1Receiver, TimeoutKeepsTheCompleteRecordsOnly) {
    Lis1Receiver r;
    // H arrives in a complete ETX frame, while the R record starts in an ETB frame whose
    // continuation is cut after 5 bytes.
    QByteArray line = QByteArray(1, ENQ) + Lis1Receiver::frame(1, "H|\\^&\r", true) +
                      Lis1Receiver::frame(2, "R|1|^^^WBC", false);
    line += Lis1Receiver::frame(3, "|7.2\r", true).left(5);  // the sender stops inside a frame
    // All bytes arrive at time 1000, so the silence is measured from there.
    feedAll(r, line, 0, 1000);
    // One millisecond before the limit nothing is released, and the transfer stays open.
    EXPECT_TRUE(r.checkTimeout(1000 + Lis1Receiver::timeoutMs - 1).messages.isEmpty());
    EXPECT_FALSE(r.idle());
    // At exactly the limit the timeout fires.
    const Lis1Step s = r.checkTimeout(1000 + Lis1Receiver::timeoutMs);
    ASSERT_EQ(s.messages.size(), 1);
    // The unfinished R record is dropped, and the message is marked incomplete.
    EXPECT_EQ(s.messages[0].text, "H|\\^&\r");
    EXPECT_FALSE(s.messages[0].complete);
    EXPECT_TRUE(s.notes.join(' ').contains("silent for 15 s")) << s.notes.join(' ').toStdString();
    EXPECT_TRUE(r.idle());
    // The next transfer starts clean, even when it only arrives after the silence.
    const Lis1Step next = r.feed(ENQ + Lis1Receiver::frame(1, "L|1\r", true) + EOT,
                                 1000 + 3 * Lis1Receiver::timeoutMs);
    EXPECT_EQ(next.reply, QByteArray(2, ACK));
    ASSERT_EQ(next.messages.size(), 1);
    EXPECT_EQ(next.messages[0].text, "L|1\r");
}
