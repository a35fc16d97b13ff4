#include "RegisterWindows.h"

#include "registers/frmDoc.h"
#include "registers/frmPatient.h"
#include "ui/WindowRegistry.h"

void registerRegisterWindows(WindowRegistry& registry, Session& session) {
    registry.registerWindow(QStringLiteral("frmPatient"),
                            [&session] { return new frmPatient(session); });
    registry.registerWindow(QStringLiteral("frmDoc"), [&session] { return new frmDoc(session); });
}
