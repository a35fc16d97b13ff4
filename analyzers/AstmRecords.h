#pragma once

#include <QByteArrayView>
#include <QList>
#include <QStringList>

#include "analyzers/AnalyzerResult.h"

namespace analyzers {

/// Where one instrument puts the sample number and the test code in its LIS2-A2 records
/// (components count from 1).
struct AstmOptions {
    enum class SampleField { O3, O4 };  // specimen ID, or instrument specimen ID
    SampleField sampleField = SampleField::O3;
    int sampleComponent = 1;
    int codeComponent = 4;  // R-3 ^^^code: the manufacturer's local code
};

/// The results of one LIS2-A2 message, with what was skipped and why.
struct AstmMessage {
    QString sender;  // H-5, first component
    QList<AnalyzerResult> results;
    QStringList queries;  // sample numbers asked for by Q records
    QStringList notes;
    bool terminated = false;  // an L record closed the message
};

/// Reads the records of one message (separated by CR, LF or CRLF). Delimiters come from the H
/// record; a record of a kind it does not know, and any patient field, never makes it fail.
AstmMessage parseAstm(QByteArrayView text, const AstmOptions& options = {});

}  // namespace analyzers
