#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

class Database;

/// What a PostgreSQL server says of its continuous archive: when it last archived a WAL segment
/// and when its last base backup ended, so the backup window can warn before a lost disk costs a
/// day.
struct ServerArchive {
    /// archive_mode is on.
    bool archiving = false;
    /// The last segment archived and when; invalid when none was archived since the start.
    QString lastSegment;
    QDateTime lastArchived;
    /// The last segment the archive command failed on, and when.
    QString lastFailedSegment;
    QDateTime lastFailed;
    /// The end of the newest base backup the server still lists; invalid when none.
    QDateTime lastBaseBackup;
    /// The role may list the server's WAL folder (superuser or pg_monitor), where a base backup
    /// leaves its history file.
    bool baseBackupVisible = false;

    /// Reads it on a PostgreSQL connection; throws DbError.
    static ServerArchive read(Database& db);

    struct Line {
        QString text;
        bool warning = false;
    };
    /// What the backup window shows at `now`: a line is a warning when it tells of a copy older
    /// than a day, of none, or of the archive failing.
    QList<Line> lines(const QDateTime& now) const;
};
