/*
 * Reads the PostgreSQL server's continuous-archiving state and turns it into lines for the backup
 * window. read() takes one row of pg_stat_archiver, together with the archive_mode setting and
 * whether the role may call pg_ls_waldir(). Only when archiving is on and that call is allowed
 * does it run a second query: the newest modification time of a ".backup" file in the WAL folder.
 * lines() then builds the text from these fields and the given `now`, marking each line as a
 * warning or not. read() runs no query that changes the server.
 */
#include "ServerArchive.h"

#include <QSqlQuery>

#include "Database.h"

namespace {

// Seconds in a day, compared against QDateTime::secsTo.
constexpr qint64 kDay = 24 * 60 * 60;

// Local time as day, abbreviated month, four-digit year, then hours and minutes.
QString shown(const QDateTime& t) {
    return t.toLocalTime().toString(QStringLiteral("dd-MMM-yyyy hh:mm"));
}

// An invalid time counts as old, and so does anything more than 86400 seconds before `now`;
// exactly one day old is not old.
bool olderThanADay(const QDateTime& t, const QDateTime& now) {
    return !t.isValid() || t.secsTo(now) > kDay;
}

}  // namespace

ServerArchive ServerArchive::read(Database& db) {
    ServerArchive a;
    QSqlQuery q = db.query(QStringLiteral(
        "SELECT current_setting('archive_mode') <> 'off', last_archived_wal, last_archived_time, "
        "last_failed_wal, last_failed_time, has_function_privilege('pg_ls_waldir()', 'EXECUTE') "
        "FROM pg_stat_archiver"));
    // With no row, every field keeps its default: archiving is false, so lines() reports archiving
    // as off.
    if (!q.next()) return a;
    a.archiving = q.value(0).toBool();
    a.lastSegment = q.value(1).toString();
    a.lastArchived = q.value(2).toDateTime();
    a.lastFailedSegment = q.value(3).toString();
    a.lastFailed = q.value(4).toDateTime();
    a.baseBackupVisible = q.value(5).toBool();
    // Releases this result before the connection runs the WAL-folder query.
    q.finish();
    // A base backup leaves a history file in the WAL folder; the newest stays until the next.
    if (a.archiving && a.baseBackupVisible)
        a.lastBaseBackup = db.scalar(QStringLiteral("SELECT max(modification) FROM pg_ls_waldir() "
                                                    "WHERE name LIKE '%.backup'"))
                               .toDateTime();
    return a;
}

QList<ServerArchive::Line> ServerArchive::lines(const QDateTime& now) const {
    // When archiving is off this is the only line, and it is not marked as a warning.
    if (!archiving)
        return {{QStringLiteral("Continuous archiving is off: if the server's disk fails, every "
                                "save since the last backup is lost."),
                 false}};
    QList<Line> out;
    if (!lastArchived.isValid())
        out.append({QStringLiteral("Last archived WAL segment: none yet."), true});
    else
        out.append(
            {QStringLiteral("Last archived WAL segment: %1 (%2)%3")
                 .arg(shown(lastArchived), lastSegment,
                      olderThanADay(lastArchived, now) ? QStringLiteral(", more than a day ago.")
                                                       : QString()),
             olderThanADay(lastArchived, now)});
    // A failure is reported only when it is newer than the last success, or when nothing has been
    // archived yet; a later successful archive hides it.
    if (lastFailed.isValid() && (!lastArchived.isValid() || lastFailed > lastArchived))
        out.append({QStringLiteral("Archiving fails since %1 (segment %2): check the archive "
                                   "folder and the server's log.")
                        .arg(shown(lastFailed), lastFailedSegment),
                    true});
    // Without permission to list the WAL folder, the backup time is unknown rather than missing,
    // so this line is not a warning.
    if (!baseBackupVisible)
        out.append({QStringLiteral("Last base backup: not shown to this database role (grant it "
                                   "pg_monitor)."),
                    false});
    else if (!lastBaseBackup.isValid())
        out.append({QStringLiteral("Last base backup: none found; take one now."), true});
    else
        out.append({QStringLiteral("Last base backup: %1%2")
                        .arg(shown(lastBaseBackup), olderThanADay(lastBaseBackup, now)
                                                        ? QStringLiteral(", more than a day ago.")
                                                        : QString()),
                    olderThanADay(lastBaseBackup, now)});
    return out;
}
