#include "AccountsWindows.h"

#include "accounts/frmRep.h"
#include "ui/WindowRegistry.h"

void registerAccountsWindows(WindowRegistry& registry, Session& session) {
    registry.registerWindow(QStringLiteral("frmRep"), [&session] { return new frmRep(session); });
}
