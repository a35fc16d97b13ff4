#pragma once

#include <QDateTime>
#include <QString>

class QTextStream;
class Session;

/// `clinlab --restore FILE`: brings a backup back into the database this workstation's files
/// name (server box and log-in type, as the login reads them), without a window. Prints what was
/// done, or why nothing was; returns the exit code (0 restored, 1 not).
int runRestoreCommand(Session& session, const QString& file, QTextStream& out, QTextStream& err,
                      const QDateTime& now = QDateTime::currentDateTime());

/// `clinlab --backup [FOLDER]`: the backup window's verified backup, into FOLDER or else the
/// backup folder the lab chose, under the same file name; for a nightly job. Returns the exit
/// code (0 written and verified, 1 not).
int runBackupCommand(Session& session, const QString& folder, QTextStream& out, QTextStream& err,
                     const QDateTime& now = QDateTime::currentDateTime());
