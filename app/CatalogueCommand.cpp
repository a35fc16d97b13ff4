/*
 * Runs catalogue import and export from the command line against the database openNamed opens.
 * Each command runs inside reportFailures with its own prefix. The lambda gives 0 when the work is
 * done and 1 when the catalogue code reports an error.
 */
#include "CatalogueCommand.h"

#include <QFileInfo>
#include <QTextStream>

#include "CommandFailures.h"
#include "LoginLogic.h"
#include "WorkstationFiles.h"
#include "core/Session.h"
#include "db/DataSource.h"
#include "ranges/CatalogueCsv.h"

namespace {

/// The database `server` names as the "Data Server:" box would, or this workstation's.
std::unique_ptr<Database> openNamed(Session& session, const QString& server) {
    return DataSource::openAndPrepare(LoginLogic::workstationConnection(session, server));
}

}  // namespace

int runCatalogueImport(Session& session, const QString& server, const QString& file,
                       QTextStream& out, QTextStream& err) {
    return reportFailures(err, QStringLiteral("Nothing was imported: "), [&] {
        auto db = openNamed(session, server);
        const CatalogueCsv::ImportReport report =
            CatalogueCsv::importFile(*db, QFileInfo(file).absoluteFilePath());
        // A failed import prints only its error; nothing is listed as added or skipped.
        if (!report.ok()) {
            err << report.error << '\n';
            err.flush();
            return 1;
        }
        // Each added and skipped line is listed before the totals.
        for (const QString& line : report.added) out << "Added " << line << '\n';
        for (const QString& line : report.skipped) out << "Skipped " << line << '\n';
        out << report.added.size() << " tests added, " << report.skipped.size() << " skipped.\n";
        out.flush();
        return 0;
    });
}

int runCatalogueExport(Session& session, const QString& server, const QString& file,
                       QTextStream& out, QTextStream& err) {
    return reportFailures(err, QStringLiteral("Nothing was exported: "), [&] {
        auto db = openNamed(session, server);
        QString error;
        // The absolute path is both what is written and what the success message shows.
        const QString path = QFileInfo(file).absoluteFilePath();
        // An export error is printed with the same prefix reportFailures is given.
        if (!CatalogueCsv::exportFile(*db, path, &error)) {
            err << "Nothing was exported: " << error << '\n';
            err.flush();
            return 1;
        }
        out << "The catalogue of " << db->spec().describe() << " was written to " << path << ".\n";
        out.flush();
        return 0;
    });
}
