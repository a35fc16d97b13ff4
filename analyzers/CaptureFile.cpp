/*
 * Turns a saved capture into the messages parseAstm or parseOru expect, with notes on what was
 * dropped. readCapture picks a reader from the protocol and the bytes: ASTM holding any STX or ENQ
 * goes through a Lis1Receiver, HL7 holding any VT through an MllpReader, and anything else is
 * split as plain lines. The framed readers run the same receivers as a live link, with their
 * replies discarded and a clock that starts at 0. readCaptureFile checks that the file opens and
 * is not too large before reading all of it.
 */
#include "analyzers/CaptureFile.h"

#include <QFile>

#include "analyzers/AnalyzerResult.h"
#include "analyzers/Hl7.h"
#include "analyzers/Lis1Receiver.h"

namespace analyzers {

namespace {

void readLis1(QByteArrayView bytes, Capture& c) {
    Lis1Receiver r;
    auto take = [&](const Lis1Step& s) {
        for (const Lis1Message& m : s.messages) c.messages << m.text;
        c.notes += s.notes;
    };
    // A capture may start with the first frame, its ENQ cut off by whoever saved it.
    const qsizetype stx = bytes.indexOf(Lis1Receiver::STX);
    const qsizetype enq = bytes.indexOf(Lis1Receiver::ENQ);
    // A synthetic ENQ is fed first only when an STX comes before any ENQ; without it the receiver,
    // still idle, would count every frame byte as ignored.
    if (stx >= 0 && (enq < 0 || enq > stx)) take(r.feed(QByteArray(1, Lis1Receiver::ENQ), 0));
    take(r.feed(bytes, 0));
    if (!r.idle()) {
        c.notes << QStringLiteral("The capture ends before the last transfer's EOT");
        // Asking at timeoutMs after feeding at 0 meets the 15000 ms silence test exactly, so the
        // open transfer is closed and its complete records are kept.
        take(r.checkTimeout(Lis1Receiver::timeoutMs));
    }
}

void readMllp(QByteArrayView bytes, Capture& c) {
    MllpReader r;
    const MllpReader::Step s = r.feed(bytes);
    for (const MllpMessage& m : s.messages) {
        if (m.refusal.isEmpty())
            c.messages << m.bytes;
        else
            c.notes << m.refusal;
    }
    c.notes += s.notes;
    // Bytes still buffered belong to a message the reader never closed.
    if (r.bufferedBytes() > 0)
        c.notes << QStringLiteral("The capture ends inside a message; that message was dropped");
}

void readPlain(QByteArrayView bytes, Protocol protocol, Capture& c) {
    QByteArray message;
    bool tooLong = false, afterTerminator = false;
    auto close = [&] {
        if (tooLong)
            c.notes << QStringLiteral("Message refused: longer than %1 bytes").arg(maxMessageBytes);
        else if (!message.isEmpty())
            c.messages << message;
        message.clear();
        tooLong = false;
    };
    qsizetype start = 0;
    // Running to i == size treats the end of the data as one more line break, so a last line
    // without CR or LF is still read; CRLF yields an empty line that the trimmed test skips.
    for (qsizetype i = 0; i <= bytes.size(); ++i) {
        if (i < bytes.size() && bytes[i] != '\r' && bytes[i] != '\n') continue;
        const QByteArrayView line = bytes.sliced(start, i - start);
        start = i + 1;
        if (line.trimmed().isEmpty()) continue;
        // In ASTM an H record, or any record right after an L terminator, starts a new message; in
        // HL7 only an MSH does.
        const bool starts = protocol == Protocol::Astm
                                ? (line[0] == 'H' || line[0] == 'h' || afterTerminator)
                                : line.startsWith("MSH");
        if (starts) close();
        afterTerminator = protocol == Protocol::Astm && (line[0] == 'L' || line[0] == 'l');
        if (tooLong) continue;
        // The +1 counts the CR stored after each line. Once over the limit the message is emptied
        // and its later lines are skipped until the next start, where close reports the refusal.
        if (message.size() + line.size() + 1 > maxMessageBytes) {
            tooLong = true;
            message.clear();
            continue;
        }
        message += line;
        message += '\r';
    }
    close();
}

}  // namespace

Capture readCapture(QByteArrayView bytes, Protocol protocol) {
    Capture c;
    if (protocol == Protocol::Astm &&
        (bytes.contains(Lis1Receiver::STX) || bytes.contains(Lis1Receiver::ENQ)))
        readLis1(bytes, c);
    else if (protocol == Protocol::Hl7 && bytes.contains(MllpReader::VT))
        readMllp(bytes, c);
    else
        readPlain(bytes, protocol, c);
    return c;
}

Capture readCaptureFile(const QString& path, Protocol protocol) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Capture c;
        c.error = QStringLiteral("The capture file \"%1\" cannot be read: %2")
                      .arg(path, file.errorString());
        return c;
    }
    if (file.size() > maxCaptureBytes) {
        Capture c;
        c.error = QStringLiteral("The capture file \"%1\" is larger than %2 MB")
                      .arg(path)
                      .arg(maxCaptureBytes >> 20);
        return c;
    }
    return readCapture(file.readAll(), protocol);
}

}  // namespace analyzers
