#include "ReceptionWindows.h"

#include "reception/frmRec.h"
#include "ui/WindowRegistry.h"

void registerReceptionWindows(WindowRegistry& registry, Session& session) {
    // Opened for every visit: built once, loaded again when shown again.
    registry.registerKeptWindow(
        QStringLiteral("frmRec"), [&session] { return new frmRec(session); },
        [](QWidget* w) { static_cast<frmRec*>(w)->reopen(); });
}
