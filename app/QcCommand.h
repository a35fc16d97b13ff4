#pragma once

#include <QString>

class QTextStream;
class Session;

/// `clinlab --qc-import FILE.csv` and `clinlab --qc-report LOT --from DATE --to DATE --out
/// FILE.pdf|FILE.csv`, without a window, on the database `server` names (as the login's "Data
/// Server:" box does) or, when empty, the one this workstation's files name. Returns the exit
/// code (0 done, 1 not); what went wrong is printed in words and nothing is half written.
int runQcImport(Session& session, const QString& server, const QString& file, QTextStream& out,
                QTextStream& err);
int runQcReport(Session& session, const QString& server, const QString& lot, const QString& from,
                const QString& to, const QString& file, QTextStream& out, QTextStream& err);
