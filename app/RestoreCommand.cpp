#include "RestoreCommand.h"

#include <QFileInfo>
#include <QTextStream>

#include "LoginLogic.h"
#include "WorkstationFiles.h"
#include "admin/Backup.h"
#include "core/Session.h"
#include "db/DataSource.h"

int runRestoreCommand(Session& session, const QString& file, QTextStream& out, QTextStream& err,
                      const QDateTime& now) {
    const WorkstationFiles files(session.paths());
    try {
        const QString server = files.exists(WorkstationFiles::kServer)
                                   ? files.line(WorkstationFiles::kServer, 1)
                                   : Paths::computerName();
        const QString logType =
            files.exists(WorkstationFiles::kLogType)
                ? LoginLogic::logTypeCaption(files.line(WorkstationFiles::kLogType, 1))
                : QStringLiteral("Server");
        const ConnectionSpec spec =
            LoginLogic::connectionSpec(session, files, server, LoginLogic::isServerLogin(logType));
        // An empty database is given the schema first, so that there is something to set aside.
        auto db = DataSource::openAndPrepare(spec);
        const QString path = QFileInfo(file).absoluteFilePath();
        const Backup::RestoreOutcome outcome = Backup::restore(*db, path, now);
        out << "Restored " << spec.describe() << " from " << path << ".\n"
            << "The database as it was is kept as " << outcome.keptAs << ".\n";
        out.flush();
        return 0;
    } catch (const BackupError& e) {
        err << "Nothing was restored: " << e.message() << '\n';
    } catch (const DbError& e) {
        err << "Nothing was restored: " << e.message() << '\n';
    } catch (const StartupError& e) {
        err << "Nothing was restored: " << e.description << '\n';
    }
    err.flush();
    return 1;
}
