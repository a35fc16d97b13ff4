#include "RegisterWindows.h"

#include "registers/frmDoc.h"
#include "registers/frmPatient.h"
#include "ui/WindowRegistry.h"

void registerRegisterWindows(WindowRegistry& registry, Session& session) {
    // Opened many times a day (F8, F7): built once, refreshed when shown again.
    const auto reopen = [](QWidget* w) { static_cast<RegisterWindow*>(w)->reopen(); };
    registry.registerKeptWindow(
        QStringLiteral("frmPatient"),
        [&registry, &session] {
            auto* w = new frmPatient(session);
            w->addCumulativeButton(registry);
            return w;
        },
        reopen);
    registry.registerKeptWindow(
        QStringLiteral("frmDoc"), [&session] { return new frmDoc(session); }, reopen);
}
