#pragma once

#include <QDateTime>
#include <QString>
#include <functional>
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

/// The refusal of a file that opens but does not hold our database with a user.
inline const QString kNotOurs =
    QStringLiteral("This file is not a backup of this program's database.");

/// "LabData_Backup_" + tag + "(dd_MMM_yyyy)" + hour + "_" + minute + ".bak", English month
/// names, hour and minute without leading zeros.
QString fileName(const QString& versionTag, const QDateTime& when);
/// The backup folder (with or without its closing separator) joined with fileName().
QString filePath(const QString& folder, const QString& versionTag, const QDateTime& when);

/// Gives space back without keeping other workstations out for more than a moment: a passive
/// checkpoint (and an incremental vacuum where the file allows it) on SQLite, a plain VACUUM of
/// our tables on PostgreSQL.
void shrink(Database& db);

struct WriteOptions {
    /// Names this workstation's unfinished copies in a folder that workstations share, so that
    /// a backup clears away only its own leftovers.
    QString workstation;
    /// For tests: called with the finished copy under its temporary name, before it is checked.
    std::function<void(const QString& part)> afterCopy;
};

struct WriteOutcome {
    /// Files of earlier backups of this workstation that never finished, removed first.
    int leftoversRemoved = 0;
};

/// What a backup says about the leftovers it removed: "" when there were none.
QString leftoversNote(const WriteOutcome& outcome);

/// Writes a consistent copy of the database to `path` while others keep saving (SQLite
/// `VACUUM INTO`, PostgreSQL `pg_dump` in its custom format), then verifies it. The copy is
/// written, readable by the owner alone from its first byte, under a temporary name and only
/// takes `path` once verified, so a failure never leaves a file that looks like a good backup.
/// Throws BackupError.
WriteOutcome write(Database& db, const QString& path, const WriteOptions& options = {});

/// Checks that `path` is a complete backup of our kind: an SQLite file that opens, passes
/// `PRAGMA integrity_check` and holds our tables; or a pg_dump archive whose table of contents
/// lists our tables and whose data reads to the end. Throws BackupError.
void verify(Dialect::Kind kind, const QString& path);

/// The steps of a restore, in order. Until Switched the database is untouched.
enum class RestoreStep {
    Verified,  // the file reads to the end
    Loaded,    // its content is in a place of its own (a file, a schema) beside the database
    Checked,   // that content has our tables and columns and a user
    SetAside,  // the current content is kept (inside the switch's transaction on PostgreSQL)
    Switched,  // the restored content is the database
};

struct RestoreOptions {
    QDateTime now = QDateTime::currentDateTime();
    /// For tests: called after each step. A BackupError thrown here counts as that step
    /// failing; a test may also end the process here, as a power cut would.
    std::function<void(RestoreStep)> atStep;
    /// How long the switch waits for another workstation's transaction before giving up.
    int lockTimeoutSeconds = 20;
};

struct RestoreOutcome {
    /// Where the database as it was before the restore is kept: a file next to an SQLite
    /// database, a schema of the PostgreSQL database.
    QString keptAs;
};

/// Replaces the content of the open database by the backup at `path`, on the same connection,
/// so windows and other workstations carry on with the restored data. All or nothing whatever
/// happens to the workstation: the backup is loaded beside the database, checked, and put in
/// place in one transaction; the previous content is kept, and brought back when the restored
/// database does not open cleanly. Throws BackupError (the database then is as it was).
RestoreOutcome restore(Database& db, const QString& path, const RestoreOptions& options = {});

/// PostgreSQL: the schema an earlier program's unfinished restore set aside, found when the
/// database holds no user while such a schema does; empty when there is none.
QString unfinishedRestore(Database& db);
/// Puts the set-aside schema back as the database, replacing the current content, in one
/// transaction. Throws BackupError.
void putBackAside(Database& db, const QString& aside);

}  // namespace Backup
