/*
 * Runs restore and backup from the command line on the database this workstation's files name.
 * Both actions open it through openWorkstationDatabase, which also fills the spec so messages can
 * name the database. Both wrap their work in reportFailures, so a thrown runtime error becomes a
 * message and exit code 1. The caller's now goes into the restore options and into the backup file
 * name.
 */
#include "RestoreCommand.h"

#include <QDir>
#include <QFileInfo>
#include <QTextStream>

#include "CommandFailures.h"
#include "LoginLogic.h"
#include "WorkstationFiles.h"
#include "admin/Backup.h"
#include "core/Session.h"
#include "db/DataSource.h"
#include "db/Settings.h"

namespace {

/// The database this workstation's files name, as the login would reach it; an empty database
/// is given the schema first.
std::unique_ptr<Database> openWorkstationDatabase(Session& session, ConnectionSpec& spec) {
    spec = LoginLogic::workstationConnection(session);
    return DataSource::openAndPrepare(spec);
}

}  // namespace

int runRestoreCommand(Session& session, const QString& file, QTextStream& out, QTextStream& err,
                      const QDateTime& now) {
    return reportFailures(err, QStringLiteral("Nothing was restored: "), [&] {
        ConnectionSpec spec;
        auto db = openWorkstationDatabase(session, spec);
        const QString path = QFileInfo(file).absoluteFilePath();
        Backup::RestoreOptions options;
        options.now = now;
        // The database as it was before the restore is kept under outcome.keptAs, which is printed
        // so the user can find it.
        const Backup::RestoreOutcome outcome = Backup::restore(*db, path, options);
        out << "Restored " << spec.describe() << " from " << path << ".\n"
            << "The database as it was is kept as " << outcome.keptAs << ".\n";
        out.flush();
        return 0;
    });
}

int runBackupCommand(Session& session, const QString& folder, QTextStream& out, QTextStream& err,
                     const QDateTime& now) {
    return reportFailures(err, QStringLiteral("No backup was written: "), [&] {
        ConnectionSpec spec;
        auto db = openWorkstationDatabase(session, spec);
        const QString target =
            folder.isEmpty()
                ? Settings(*db).text(Settings::Contacts, Settings::Field::Valu2).trimmed()
                : folder;
        // An empty or missing target refuses before anything is written; the folder is shown in
        // brackets only when there is one.
        if (target.isEmpty() || !QDir(target).exists()) {
            err << "No backup was written: Distination Folder does not exist."
                << (target.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(target)) << '\n';
            err.flush();
            return 1;
        }
        const QString path =
            QFileInfo(Backup::filePath(target, db->versionTag(), now)).absoluteFilePath();
        Backup::WriteOptions options;
        options.workstation = session.workstationName();
        const Backup::WriteOutcome written = Backup::write(*db, path, options);
        // The path is printed with the platform's separators, followed by leftoversNote's text for
        // this outcome.
        out << "Backup written and verified: " << QDir::toNativeSeparators(path)
            << Backup::leftoversNote(written) << '\n';
        out.flush();
        return 0;
    });
}
