#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QStringList>

#include "analyzers/AnalyzerResult.h"

namespace analyzers {

/// One message cut out of an MLLP stream. A message over `maxMessageBytes` is refused: `bytes`
/// then holds only its start (enough for the MSH an AE answer echoes) and `refusal` says why.
struct MllpMessage {
    QByteArray bytes;
    QString refusal;
};

/// Cuts HL7 messages framed as VT message FS CR out of bytes as they arrive, in any pieces.
class MllpReader {
  public:
    static constexpr char VT = 0x0B, FS = 0x1C, CR = 0x0D;

    struct Step {
        QList<MllpMessage> messages;
        QStringList notes;
    };
    Step feed(QByteArrayView bytes);
    /// Bytes held for the message in progress; never above `maxMessageBytes`.
    qsizetype bufferedBytes() const { return buffer_.size(); }

    static QByteArray wrap(QByteArrayView message);

  private:
    void finish(Step& step);

    bool inMessage_ = false, afterFs_ = false, tooLong_ = false;
    QByteArray buffer_;
};

/// Where one instrument puts the sample number and the test code in ORU^R01 (components count
/// from 1).
struct Hl7Options {
    enum class SampleField { OBR3, OBR2, SPM2 };  // filler, placer order number, specimen ID
    SampleField sampleField = SampleField::OBR3;
    int sampleComponent = 1;
    int codeComponent = 1;  // OBX-3: identifier^text^coding system
};

/// An ORU^R01 as read: its header, its results, what was noted on the way and, when it cannot be
/// used, why (answered with AE).
struct Hl7Message {
    QString controlId, version, messageType, processingId;
    // MSH-3 to MSH-6 as sent, echoed crosswise in the ACK.
    QString sendingApp, sendingFacility, receivingApp, receivingFacility;
    QChar fieldSeparator = u'|';
    QString encoding = QStringLiteral("^~\\&");
    QList<AnalyzerResult> results;
    QStringList notes;
    QString refusal;
};

/// Reads an ORU^R01 of version 2.3 to 2.5 (segments separated by CR, LF or CRLF).
Hl7Message parseOru(QByteArrayView bytes, const Hl7Options& options = {});

/// The ACK for `m` (without MLLP framing): MSA|AA|control id, or MSA|AE|control id|reason.
QByteArray buildAck(const Hl7Message& m, const QDateTime& now);

}  // namespace analyzers
