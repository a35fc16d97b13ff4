#pragma once

#include <QString>

class QTextStream;
class Session;

/// `clinlab --import-catalogue FILE` and `clinlab --export-catalogue FILE`, without a window.
/// The database is the one `server` names as the login's "Data Server:" box does, or, when
/// empty, the one this workstation's files name. Prints what was added and skipped, or why
/// nothing was done; returns the exit code (0 done, 1 not).
int runCatalogueImport(Session& session, const QString& server, const QString& file,
                       QTextStream& out, QTextStream& err);
int runCatalogueExport(Session& session, const QString& server, const QString& file,
                       QTextStream& out, QTextStream& err);
