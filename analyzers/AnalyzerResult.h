#pragma once

#include <QString>
#include <QtGlobal>

namespace analyzers {

/// Largest message (and largest single frame) a receiver keeps in memory. A blood count is a few
/// kilobytes; anything near this size is a fault on the line, refused in words.
constexpr qsizetype maxMessageBytes = 1 << 20;

/// One result as an instrument sent it, before any code map: texts exactly as received (escapes
/// decoded), so the layer that stores results decides what a number or a flag means.
struct AnalyzerResult {
    QString sampleId;
    QString testCode;
    QString value;
    QString valueType;  // HL7 OBX-2 (NM, SN, ST, TX); empty for ASTM
    QString unit;
    QString flags;
    QString status;
    QString time;  // as sent: YYYYMMDDHHMMSS or shorter
    QString comment;
};

}  // namespace analyzers
