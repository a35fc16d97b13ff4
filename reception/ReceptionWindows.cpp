#include "ReceptionWindows.h"

#include "ui/WindowRegistry.h"
#include "reception/frmRec.h"

void registerReceptionWindows(WindowRegistry& registry, Session& session) {
    registry.registerWindow(QStringLiteral("frmRec"), [&session] { return new frmRec(session); });
}
