#pragma once

#include <QString>

class QTextStream;
class Session;

/// `clinlab --check-audit [--server NAME]`: walks the whole history chain a batch at a time and
/// prints the first broken row (exit 1), or how many rows hold (exit 0).
int runCheckAudit(Session& session, const QString& server, QTextStream& out, QTextStream& err);
