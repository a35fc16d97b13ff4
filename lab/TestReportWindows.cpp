#include "TestReportWindows.h"

#include "lab/frmTestRep.h"
#include "ui/WindowRegistry.h"

void registerTestReportWindows(WindowRegistry& registry, Session& session) {
    // Opened for every report printed: built once, loaded again when shown again.
    registry.registerKeptWindow(
        QStringLiteral("frmTestRep"),
        [&registry, &session] {
            auto* w = new frmTestRep(session);
            w->addCumulativeButton(registry);
            return w;
        },
        [](QWidget* w) { static_cast<frmTestRep*>(w)->reopen(); });
}
