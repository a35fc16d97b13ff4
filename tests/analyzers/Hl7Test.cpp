/*
 * Checks the HL7 side of the analyzer link. parseOru turns an ORU^R01 message into an Hl7Message
 * holding its results, notes for skipped input, and a refusal reason when the message cannot be
 * used. buildAck answers any parsed message, refused ones included, with an MSH and an MSA segment
 * built from that message and a given time. MllpReader cuts wrapped messages out of a byte stream
 * that can arrive in pieces of any size.
 */
#include <gtest/gtest.h>

#include "analyzers/Hl7.h"

using namespace analyzers;

namespace {

// An ORU^R01 2.5.1 with every optional segment an interface may add, odd patient fields, a Z
// segment, and the specimen after its results as the 2.5 message structure places it.
const QByteArray full =
    "MSH|^~\\&|XN|LAB1|LIS|CLINLAB|20261213101500||ORU^R01^ORU_R01|MSG0001|P|2.5.1|||||"
    "|UNICODE UTF-8\r"
    "PID|1||12^^^^MR||D\xc3\xb6"
    "e^^&&^|||ZZ|||not an address~~\r"
    "PV1|1|O\r"
    "ORC|RE|P100|F200\r"
    "OBR|1|P100|F200^LAB|CBC^Blood count\r"
    "OBX|1|NM|WBC^Leukocytes^L||7.2|10*9/L|4.0-10.0|N|||F|||20261213101000\r"
    "OBX|2|SN|PLT^Platelets^L||^182|10*9/L||L~PANIC|||F\r"
    "NTE|1||Clumps \\T\\ giant forms\r"
    "OBX|3|SN|CRP^CRP^L||<^0.5|mg/L|||||F\r"
    "OBX|4|ST|MORPH^Morphology^L||Aniso 1\\F\\2||||||F\r"
    "OBX|5|TX|REM^Remark^L||First line~Second \\E\\ line||||||P\r"
    "ZXT|vendor data\r"
    "SPM|1|SP300^LAB||BLD\r";

}  // namespace

TEST(Hl7, ReadsAnOruWithEveryOptionalSegmentAndAcknowledgesIt) {
    const Hl7Message m = parseOru(full);
    // The refusal text is printed as the failure message, so a wrongly refused message shows its
    // reason.
    ASSERT_TRUE(m.refusal.isEmpty()) << m.refusal.toStdString();
    EXPECT_EQ(m.controlId, "MSG0001");
    EXPECT_EQ(m.version, "2.5.1");
    // Only the five OBX segments become results; PID, PV1, ORC, OBR, NTE, ZXT and SPM do not add
    // rows.
    ASSERT_EQ(m.results.size(), 5);
    struct Row {
        const char *code, *type, *value, *unit, *flags, *status;
    } rows[] = {{"WBC", "NM", "7.2", "10*9/L", "N", "F"},
                {"PLT", "SN", "182", "10*9/L", "L,PANIC", "F"},
                {"CRP", "SN", "<0.5", "mg/L", "", "F"},
                {"MORPH", "ST", "Aniso 1|2", "", "", "F"},
                {"REM", "TX", "First line\nSecond \\ line", "", "", "P"}};
    for (int i = 0; i < 5; ++i) {
        const AnalyzerResult& r = m.results[i];
        // With default options every result takes the first component of OBR-3, the same as the
        // OBR3 component 1 case in the next test.
        EXPECT_EQ(r.sampleId, "F200") << i;
        EXPECT_EQ(r.testCode, rows[i].code) << i;
        EXPECT_EQ(r.valueType, rows[i].type) << i;
        EXPECT_EQ(r.value, rows[i].value) << i;
        EXPECT_EQ(r.unit, rows[i].unit) << i;
        EXPECT_EQ(r.flags, rows[i].flags) << i;
        EXPECT_EQ(r.status, rows[i].status) << i;
    }
    // OBX-14 fills the time only where the segment carries it; here only the first OBX has one.
    EXPECT_EQ(m.results[0].time, "20261213101000");
    EXPECT_EQ(m.results[1].comment, "Clumps & giant forms");
    // Counting MSH as segment 1, ZXT is the 12th. PID, PV1, ORC and SPM are known segments and
    // leave no note.
    EXPECT_EQ(m.notes, QStringList{"Segment 12 \"ZXT\" skipped"});

    // A fixed time makes the acknowledgement's time and control id predictable.
    const QDateTime now(QDate(2026, 12, 13), QTime(10, 15, 30, 5));
    // The two segments each end in CR, so splitting on CR leaves an empty third element; hence the
    // size of 3.
    const QList<QByteArray> ack = buildAck(m, now).split('\r');
    ASSERT_EQ(ack.size(), 3);
    // The sender's application and facility (MSH-3/4) change places with the receiver's (MSH-5/6).
    // MSH-7 carries the time to the second, while the control id carries it to the millisecond,
    // ending in 005. Processing id and version are echoed back. Fields after the version in the
    // incoming MSH are not copied.
    EXPECT_EQ(ack[0],
              "MSH|^~\\&|LIS|CLINLAB|XN|LAB1|20261213101530||ACK^R01^ACK|20261213101530005|"
              "P|2.5.1");
    // AA accepts the message and quotes its own control id from MSH-10.
    EXPECT_EQ(ack[1], "MSA|AA|MSG0001");
}

TEST(Hl7, SampleNumberWhereTheInstrumentPutsIt) {
    using F = Hl7Options::SampleField;
    // The three option values are the field holding the sample number, its component, and the
    // OBX-3 component used as the test code.
    struct Case {
        F field;
        int component;
        const char* sample;
    } cases[] = {
        {F::OBR3, 1, "F200"}, {F::OBR3, 2, "LAB"}, {F::OBR2, 1, "P100"}, {F::SPM2, 1, "SP300"}};
    for (const Case& c : cases) {
        const Hl7Message m = parseOru(full, {c.field, c.component, 1});
        ASSERT_EQ(m.results.size(), 5);
        for (const AnalyzerResult& r : m.results) EXPECT_EQ(r.sampleId, c.sample);
    }
    // The code in another component of OBX-3.
    EXPECT_EQ(parseOru(full, {F::OBR3, 1, 2}).results[0].testCode, "Leukocytes");
}

TEST(Hl7, ReadsAMinimalMessageWithoutOptionalSegments) {
    // Version 2.3, LF between segments, two orders, no PID and no SPM.
    const QByteArray minimal =
        "MSH|^~\\&|CHEM||||||ORU^R01|7|P|2.3\n"
        "OBR|1||S1\nOBX|1|NM|GLU||5.4|mmol/L\n"
        "OBR|2||S2\nOBX|1|NM|GLU||6.1|mmol/L\n";
    // LF works as a segment separator as well as CR, and version 2.3 is accepted.
    const Hl7Message m = parseOru(minimal);
    ASSERT_TRUE(m.refusal.isEmpty()) << m.refusal.toStdString();
    ASSERT_EQ(m.results.size(), 2);
    // Each OBR opens a new order, and the OBX after it takes that order's sample number.
    EXPECT_EQ(m.results[0].sampleId, "S1");
    EXPECT_EQ(m.results[1].sampleId, "S2");
    EXPECT_EQ(m.results[1].value, "6.1");
    // No segment here is unknown, so there is nothing to note.
    EXPECT_TRUE(m.notes.isEmpty());
    // An instrument set to send SPM-2 that sends none: the results stay, without a sample number.
    const Hl7Message spm = parseOru(minimal, {Hl7Options::SampleField::SPM2, 1, 1});
    ASSERT_EQ(spm.results.size(), 2);
    EXPECT_TRUE(spm.results[0].sampleId.isEmpty());
    // Two notes are expected, matching the two orders (and two results) that lack an SPM.
    EXPECT_EQ(spm.notes.size(), 2);
}

TEST(Hl7, MessagesThatCannotBeUsedAreAnsweredWithTheReason) {
    // Each case pairs a message with a fragment of the refusal, and only that fragment is matched.
    struct Case {
        const char* what;
        QByteArray text;
        const char* reason;
    } cases[] = {
        {"version 2.6", "MSH|^~\\&|A||||||ORU^R01|C1|P|2.6\rOBR|1||S1\rOBX|1|NM|K||4\r",
         "version \"2.6\" is not handled"},
        {"version 2.2", "MSH|^~\\&|A||||||ORU^R01|C1|P|2.2\rOBR|1||S1\r", "version \"2.2\""},
        {"other message type", "MSH|^~\\&|A||||||ADT^A01|C1|P|2.4\rPID|1\r",
         "type \"ADT^A01\" is not handled"},
        {"results without OBR", "MSH|^~\\&|A||||||ORU^R01|C1|P|2.4\rPID|1\rOBX|1|NM|K||4\r",
         "before any OBR"},
        {"no OBR at all", "MSH|^~\\&|A||||||ORU^R01|C1|P|2.4\rPID|1\r", "no OBR segment"},
        {"no MSH", "PID|1\rOBR|1\r", "does not start with an MSH"},
        {"MSH without delimiters", "MSH|^\r", "does not start with an MSH"},
    };
    for (const Case& c : cases) {
        const Hl7Message m = parseOru(c.text);
        // The refusal holds the reason; for example, a 2.6 message is outside the handled 2.3 to
        // 2.5 range.
        EXPECT_TRUE(m.refusal.contains(c.reason)) << c.what << ": " << m.refusal.toStdString();
        // A refused message yields no results, even where it holds a readable OBX, as the 2.6 case
        // does.
        EXPECT_TRUE(m.results.isEmpty()) << c.what;
        const QByteArray ack = buildAck(m, QDateTime::currentDateTime());
        // A refusal is answered with AE. This includes the cases without a usable MSH, so buildAck
        // must work without any sender fields.
        EXPECT_TRUE(ack.contains("\rMSA|AE|")) << c.what << ": " << ack.data();
    }
    // The reason is escaped with the sender's own delimiters.
    const Hl7Message m = parseOru("MSH|^~\\&|A||||||ORU^R01|C^1|P|2.6\r");
    EXPECT_TRUE(buildAck(m, QDateTime::currentDateTime())
                    .endsWith("\rMSA|AE|C|HL7 version \"2.6\" is not handled (2.3 to 2.5 are)\r"));
}

TEST(Mllp, CutsMessagesOutOfAStreamInAnyPieces) {
    // Message a has two segments and b has one. The stream below puts noise before the first
    // message, CR LF between two messages, an unfinished "MSH|cut" cut off by a new VT, and an a
    // whose FS has no CR after it.
    const QByteArray a = "MSH|^~\\&|A\rOBR|1\r", b = "MSH|^~\\&|B\r";
    const QByteArray stream = "noise" + MllpReader::wrap(a) + "\r\n" + MllpReader::wrap(b) +
                              QByteArray(1, MllpReader::VT) + "MSH|cut" +
                              QByteArray(1, MllpReader::VT) + a +
                              MllpReader::FS;  // FS whose CR never comes, then a new VT
    // Reads of 1 byte, of 5 bytes and of the whole stream must give the same messages and notes.
    for (qsizetype chunk : {qsizetype(1), qsizetype(5), stream.size()}) {
        MllpReader reader;
        QList<QByteArray> got;
        QStringList notes;
        for (qsizetype i = 0; i < stream.size(); i += chunk) {
            // The reader keeps partial input between calls; each feed returns only what that piece
            // completed.
            const MllpReader::Step s = reader.feed(stream.mid(i, chunk));
            for (const MllpMessage& m : s.messages) {
                EXPECT_TRUE(m.refusal.isEmpty());
                got << m.bytes;
            }
            notes += s.notes;
        }
        // A final wrapped b arrives after the stream, so the a whose FS lacked its CR is also
        // followed by a new VT.
        got += [&] {
            QList<QByteArray> rest;
            for (const MllpMessage& m : reader.feed(MllpReader::wrap(b)).messages) rest << m.bytes;
            return rest;
        }();
        // "MSH|cut" is dropped; a, b, then a again and the last b are delivered in stream order.
        EXPECT_EQ(got, (QList<QByteArray>{a, b, a, b})) << "chunk " << chunk;
        // "cut short" reports the message broken off by a new VT; "outside a message ignored"
        // reports the bytes outside any VT...FS pair.
        EXPECT_TRUE(notes.join(' ').contains("cut short")) << "chunk " << chunk;
        EXPECT_TRUE(notes.join(' ').contains("outside a message ignored")) << "chunk " << chunk;
    }
}
