#include "RegisterWindows.h"

#include "ui/WindowRegistry.h"
#include "registers/frmDoc.h"
#include "registers/frmPatient.h"

void registerRegisterWindows(WindowRegistry& registry, Session& session) {
    registry.registerWindow(QStringLiteral("frmPatient"),
                            [&session] { return new frmPatient(session); });
    registry.registerWindow(QStringLiteral("frmDoc"), [&session] { return new frmDoc(session); });
}
