#include "WindowCatalog.h"

#include "core/Session.h"
#include "ui/WindowRegistry.h"
#include "catalogue/CatalogueWindows.h"
#include "lab/TestReportWindows.h"
#include "reception/ReceptionWindows.h"
#include "registers/RegisterWindows.h"

void registerAllWindows(WindowRegistry& registry, Session& session) {
    registerCatalogueWindows(registry, session);
    registerReceptionWindows(registry, session);
    registerRegisterWindows(registry, session);
    registerTestReportWindows(registry, session);
}
