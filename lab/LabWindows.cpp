#include "LabWindows.h"

#include "lab/frmLabMain.h"
#include "ui/WindowRegistry.h"

void registerLabWindows(WindowRegistry& registry, Session& session) {
    registry.registerWindow(QStringLiteral("frmLabMain"),
                            [&registry, &session] { return new frmLabMain(session, &registry); });
}
