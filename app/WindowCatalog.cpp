#include "WindowCatalog.h"

#include "app/shared/Session.h"
#include "app/shared/WindowRegistry.h"

void registerAllWindows(WindowRegistry& registry, Session& session) {
    (void)registry;
    (void)session;
}
