/*
 * Registers two window factories with the registry: a plain one for the analyzers window, and a
 * kept laboratory window that gets the instrument panel attached when it is created and is
 * reopened through frmLabMain::reopen. Both factories capture registry and session by reference,
 * so these must outlive the registry's use of them.
 */
#include "InstrumentWindows.h"

#include "instruments/windows/LabInstrumentPanel.h"
#include "instruments/windows/frmAnalyzers.h"
#include "lab/frmLabMain.h"
#include "ui/WindowRegistry.h"

void registerInstrumentWindows(WindowRegistry& registry, Session& session) {
    registry.registerWindow(QStringLiteral("frmAnalyzers"),
                            [&session] { return new frmAnalyzers(session); });
    // Registered again with the panel added: still kept, as the laboratory registers it.
    registry.registerKeptWindow(
        QStringLiteral("frmLabMain"),
        [&registry, &session] {
            auto* lab = new frmLabMain(session, &registry);
            // Attached after the window is constructed, because attach places the panel into
            // whatever layout the window has by then.
            LabInstrumentPanel::attach(session, *lab);
            return lab;
        },
        [](QWidget* w) { static_cast<frmLabMain*>(w)->reopen(); });
}
