/*
 * Supplies the default card history, an AuditCardHistory over the given database, and registers
 * the print queue window, which gets a fresh history from the session's database each time it is
 * created.
 */
#include "PrintQueueWindows.h"

#include "core/Session.h"
#include "printqueue/AuditCardHistory.h"
#include "printqueue/frmPrintQueue.h"
#include "ui/WindowRegistry.h"

CardHistorySource programCardHistory() {
    return [](Database& db) { return std::make_unique<AuditCardHistory>(db); };
}

void registerPrintQueueWindows(WindowRegistry& registry, Session& session,
                               CardHistorySource source) {
    registry.registerWindow(QStringLiteral("frmPrintQueue"), [&session, &registry, source] {
        return new frmPrintQueue(session, source(session.db()), &registry);
    });
}
