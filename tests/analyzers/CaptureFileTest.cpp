/*
 * Checks readCapture and readCaptureFile, which split a saved capture into single ASTM or HL7
 * messages. The capture may hold plain records with any line ending or the framed bytes seen on
 * the line, and the readers report truncation and file errors as notes or as an error text.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "analyzers/AstmRecords.h"
#include "analyzers/CaptureFile.h"
#include "analyzers/Hl7.h"
#include "analyzers/Lis1Receiver.h"

using namespace analyzers;

namespace {

// Two complete ASTM messages, each a header, an order, a result and a terminator.
const QList<QByteArray> astmRecords = {"H|\\^&", "O|1|S1", "R|1|^^^K|4.1",  "L|1",
                                       "H|\\^&", "O|1|S2", "R|1|^^^NA|140", "L|1"};

// Puts the separator after every record, including the last.
QByteArray joined(const QList<QByteArray>& records, const QByteArray& separator) {
    QByteArray out;
    for (const QByteArray& r : records) out += r + separator;
    return out;
}

}  // namespace

TEST(CaptureFile, PlainRecordsWhateverTheLineEnds) {
    for (const char* separator : {"\r", "\n", "\r\n"}) {
        const Capture c = readCapture(joined(astmRecords, separator), Protocol::Astm);
        ASSERT_EQ(c.messages.size(), 2) << QByteArray(separator).toHex().data();
        // Messages come back with CR after each record, whatever separator the file used.
        EXPECT_EQ(c.messages[1], "H|\\^&\rO|1|S2\rR|1|^^^NA|140\rL|1\r");
        EXPECT_EQ(parseAstm(c.messages[0]).results.value(0).value, "4.1");
    }
    // A record after a terminator starts a new message even without its own header.
    EXPECT_EQ(readCapture("O|1|S1\nR|1|^^^K|4\nL|1\nO|1|S2\nL|1\n", Protocol::Astm).messages.size(),
              2);

    const QByteArray hl7 =
        "MSH|^~\\&|A||||||ORU^R01|1|P|2.4\r\nOBR|1||S1\r\n"
        "OBX|1|NM|K||4|\r\nMSH|^~\\&|A||||||ORU^R01|2|P|2.4\nOBR|1||S2\n";
    const Capture h = readCapture(hl7, Protocol::Hl7);
    ASSERT_EQ(h.messages.size(), 2);
    EXPECT_EQ(parseOru(h.messages[0]).results.value(0).sampleId, "S1");
    EXPECT_EQ(parseOru(h.messages[1]).controlId, "2");
}

TEST(CaptureFile, FramedAsOnTheLine) {
    // Two transfers; the first lost its ENQ when the capture was cut, the host's ACKs are in it,
    // and the second ends without EOT.
    QByteArray line;
    int fn = 1;
    for (int i = 0; i < 4; ++i)
        line += Lis1Receiver::frame(fn++, astmRecords[i] + "\r", true) + '\x06';
    line += QByteArray("\x04\x05");
    fn = 1;
    for (int i = 4; i < 7; ++i) line += Lis1Receiver::frame(fn++, astmRecords[i] + "\r", true);
    // The first transfer has no leading ENQ and the second has no EOT. Both messages are still
    // recovered, and a note reports the missing EOT.
    const Capture c = readCapture(line, Protocol::Astm);
    ASSERT_EQ(c.messages.size(), 2);
    EXPECT_EQ(parseAstm(c.messages[0]).results.value(0).sampleId, "S1");
    EXPECT_EQ(parseAstm(c.messages[1]).results.value(0).value, "140");
    EXPECT_TRUE(c.notes.join(' ').contains("before the last transfer's EOT"));

    const QByteArray m = "MSH|^~\\&|A||||||ORU^R01|1|P|2.4\rOBR|1||S1\rOBX|1|NM|K||4\r";
    const Capture h =
        readCapture(MllpReader::wrap(m) + "\n" + MllpReader::wrap(m) + "\x0bMSH", Protocol::Hl7);
    EXPECT_EQ(h.messages, (QList<QByteArray>{m, m}));
    EXPECT_TRUE(h.notes.join(' ').contains("ends inside a message"));
}

TEST(CaptureFile, FileErrorsAreWorded) {
    QTemporaryDir dir;
    // A path that does not exist gives an error text, not an exception or an empty success.
    const Capture missing = readCaptureFile(dir.filePath("none.txt"), Protocol::Astm);
    EXPECT_TRUE(missing.error.contains("cannot be read")) << missing.error.toStdString();
    QFile f(dir.filePath("run.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(joined(astmRecords, "\r\n"));
    f.close();
    const Capture c = readCaptureFile(f.fileName(), Protocol::Astm);
    EXPECT_TRUE(c.error.isEmpty());
    EXPECT_EQ(c.messages.size(), 2);
}
