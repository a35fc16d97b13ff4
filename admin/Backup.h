#pragma once

#include <QDateTime>
#include <QString>
#include <stdexcept>

#include "db/Database.h"

/// A backup or restore step that failed, with the reason in words fit for the user.
class BackupError : public std::runtime_error {
  public:
    explicit BackupError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const { return message_; }

  private:
    QString message_;
};

/// Backups of the shared database taken from a workstation while others keep working, their
/// verification, and bringing one back. No widgets.
namespace Backup {

/// "LabData_Backup_" + tag + "(dd_MMM_yyyy)" + hour + "_" + minute + ".bak", English month
/// names, hour and minute without leading zeros.
QString fileName(const QString& versionTag, const QDateTime& when);
/// The backup folder (with or without its closing separator) joined with fileName().
QString filePath(const QString& folder, const QString& versionTag, const QDateTime& when);

/// Gives space back without keeping other workstations out for more than a moment: a passive
/// checkpoint (and an incremental vacuum where the file allows it) on SQLite, a plain VACUUM of
/// our tables on PostgreSQL.
void shrink(Database& db);

/// Writes a consistent copy of the database to `path` while others keep saving (SQLite
/// `VACUUM INTO`, PostgreSQL `pg_dump` in its custom format), then verifies it. The copy is
/// written under a temporary name and only takes `path` once verified, so a failure never
/// leaves a file that looks like a good backup. Throws BackupError.
void write(Database& db, const QString& path);

/// Checks that `path` is a complete backup of our kind: an SQLite file that opens, passes
/// `PRAGMA integrity_check` and holds our tables; or a pg_dump archive whose table of contents
/// lists our tables and whose data reads to the end. Throws BackupError.
void verify(Dialect::Kind kind, const QString& path);

struct RestoreOutcome {
    /// Where the database as it was before the restore is kept: a file next to an SQLite
    /// database, a schema of the PostgreSQL database.
    QString keptAs;
};

/// Replaces the content of the open database by the backup at `path`, on the same connection,
/// so windows and other workstations carry on with the restored data. The backup is verified
/// first; the current content is set aside and is brought back when the restored database
/// does not open cleanly. Throws BackupError (the database then is as it was).
RestoreOutcome restore(Database& db, const QString& path, const QDateTime& now);

}  // namespace Backup
