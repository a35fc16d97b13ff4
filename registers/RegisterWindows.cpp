#include "RegisterWindows.h"

#include "registers/frmDoc.h"
#include "registers/frmPatient.h"
#include "ui/WindowRegistry.h"

void registerRegisterWindows(WindowRegistry& registry, Session& session) {
    registry.registerWindow(QStringLiteral("frmPatient"), [&registry, &session] {
        auto* w = new frmPatient(session);
        w->addCumulativeButton(registry);
        return w;
    });
    registry.registerWindow(QStringLiteral("frmDoc"), [&session] { return new frmDoc(session); });
}
