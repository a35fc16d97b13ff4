#include "TestReportWindows.h"

#include "lab/frmTestRep.h"
#include "ui/WindowRegistry.h"

void registerTestReportWindows(WindowRegistry& registry, Session& session) {
    registry.registerWindow(QStringLiteral("frmTestRep"),
                            [&session] { return new frmTestRep(session); });
}
