#include "AccountsWindows.h"

#include "accounts/frmRep.h"
#include "ui/WindowRegistry.h"

void registerAccountsWindows(WindowRegistry& registry, Session& session) {
    // Opened many times a day: built once, loaded again when shown again.
    registry.registerKeptWindow(
        QStringLiteral("frmRep"), [&session] { return new frmRep(session); },
        [](QWidget* w) { static_cast<frmRep*>(w)->reopen(); });
}
