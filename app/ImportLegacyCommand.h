#pragma once

#include <QString>

class QTextStream;
class Session;

/// `clinlab --import-legacy FOLDER_OR_FILE [--server NAME]`: moves the older program's data
/// from its SQL Server export into a new, empty database (the one `server` names, else this
/// workstation's), without a window. Prints the stages and the report; returns the exit code
/// (0 imported, 1 refused with the reason on `err`).
int runImportLegacyCommand(Session& session, const QString& exportPath, const QString& server,
                           QTextStream& out, QTextStream& err);
