#include "LabWindows.h"

#include "lab/frmLabMain.h"
#include "ui/WindowRegistry.h"

void registerLabWindows(WindowRegistry& registry, Session& session) {
    // F3 many times a day: built once, loaded again when shown again.
    registry.registerKeptWindow(
        QStringLiteral("frmLabMain"),
        [&registry, &session] { return new frmLabMain(session, &registry); },
        [](QWidget* w) { static_cast<frmLabMain*>(w)->reopen(); });
}
