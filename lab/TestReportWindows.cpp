#include "TestReportWindows.h"

#include "lab/frmTestRep.h"
#include "ui/WindowRegistry.h"

void registerTestReportWindows(WindowRegistry& registry, Session& session) {
    registry.registerWindow(QStringLiteral("frmTestRep"), [&registry, &session] {
        auto* w = new frmTestRep(session);
        w->addCumulativeButton(registry);
        return w;
    });
}
