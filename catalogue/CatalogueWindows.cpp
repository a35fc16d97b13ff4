#include "CatalogueWindows.h"

#include "core/Session.h"
#include "ui/WindowRegistry.h"
#include "catalogue/frmMrkt.h"
#include "catalogue/frmTestEntry.h"

void registerCatalogueWindows(WindowRegistry& registry, Session& session) {
    registry.registerWindow(QStringLiteral("frmTestEntry"),
                            [&session] { return new frmTestEntry(session); });
    registry.registerWindow(QStringLiteral("frmMrkt"), [&session] { return new frmMrkt(session); });
}
