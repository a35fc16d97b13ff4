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
    try {
        const ConnectionSpec spec = LoginLogic::workstationConnection(session);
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
