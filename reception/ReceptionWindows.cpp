#include "ReceptionWindows.h"

#include "reception/frmRec.h"
#include "ui/WindowRegistry.h"

void registerReceptionWindows(WindowRegistry& registry, Session& session) {
    registry.registerWindow(QStringLiteral("frmRec"), [&session] { return new frmRec(session); });
}
