#pragma once

#include <QByteArrayView>
#include <QList>
#include <QStringList>

namespace analyzers {

enum class Protocol { Astm, Hl7 };

/// The messages of a capture, ready for parseAstm or parseOru, with what was dropped and why.
/// `error` is set when the file itself could not be used.
struct Capture {
    QList<QByteArray> messages;
    QStringList notes;
    QString error;
};

/// Largest capture file read; a day of a busy instrument is far below it.
constexpr qint64 maxCaptureBytes = qint64(64) << 20;

/// Splits a capture into messages: framed as on the line (LIS1-A frames, MLLP blocks) or as plain
/// records separated by CR, LF or CRLF, a new message starting at each H (ASTM) or MSH (HL7).
Capture readCapture(QByteArrayView bytes, Protocol protocol);
/// The same from a file, refused in words when it is missing, unreadable or too large.
Capture readCaptureFile(const QString& path, Protocol protocol);

}  // namespace analyzers
