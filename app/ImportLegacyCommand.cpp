/*
 * Runs the legacy import from the command line on the named server's database, or the
 * workstation's. A progress callback prints each stage as it begins, and the report is printed at
 * the end. A thrown runtime error becomes a message and exit code 1 through reportFailures.
 */
#include "ImportLegacyCommand.h"

#include <QTextStream>

#include "CommandFailures.h"
#include "LoginLogic.h"
#include "WorkstationFiles.h"
#include "core/Session.h"
#include "db/DataSource.h"
#include "legacy/import/LegacyImport.h"

int runImportLegacyCommand(Session& session, const QString& exportPath, const QString& server,
                           QTextStream& out, QTextStream& err) {
    return reportFailures(err, QStringLiteral("Nothing was imported: "), [&] {
        const ConnectionSpec spec = LoginLogic::workstationConnection(session, server);
        auto db = DataSource::openAndPrepare(spec);
        LegacyImport::Options options;
        QString lastStage;
        options.progress = [&](int percent, const QString& stage) {
            // A repeated call for the same stage prints nothing, so each stage shows once, with
            // the percent of its first call.
            if (stage == lastStage) return;
            lastStage = stage;
            out << percent << "% " << stage << "...\n";
            out.flush();
        };
        const LegacyImport::Report report = LegacyImport::run(*db, exportPath, options);
        out << '\n' << report.text();
        if (!report.reportFile.isEmpty())
            out << "\nThis report is saved as " << report.reportFile << ".\n";
        out.flush();
        // Totals that disagree give exit code 1 even though nothing was thrown.
        return report.totalsAgree() ? 0 : 1;
    });
}
