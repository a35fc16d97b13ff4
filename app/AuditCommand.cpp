/*
 * Checks the history chain of the database that server names, or this workstation's, inside
 * reportFailures. It prints the first broken row and why, giving 1, or the number of rows checked,
 * giving 0.
 */
#include "AuditCommand.h"

#include <QTextStream>

#include "CommandFailures.h"
#include "LoginLogic.h"
#include "audit/AuditTrail.h"
#include "core/Session.h"
#include "db/DataSource.h"

int runCheckAudit(Session& session, const QString& server, QTextStream& out, QTextStream& err) {
    return reportFailures(err, QStringLiteral("The history could not be checked: "), [&] {
        auto db = DataSource::openAndPrepare(LoginLogic::workstationConnection(session, server));
        const AuditCheckResult r = checkAuditChain(*db);
        if (!r.intact) {
            out << "The history is broken at row " << r.brokenHNo << ": " << r.problem << ".\n";
            out.flush();
            return 1;
        }
        out << "The history holds: " << r.rowsChecked << " rows checked.\n";
        out.flush();
        return 0;
    });
}
