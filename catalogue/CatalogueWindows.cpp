/*
 * Registers a factory for each of the two catalogue windows under its name; every factory captures
 * the session by reference, so the session must outlive them.
 */
#include "CatalogueWindows.h"

#include "catalogue/frmMrkt.h"
#include "catalogue/frmTestEntry.h"
#include "core/Session.h"
#include "ui/WindowRegistry.h"

void registerCatalogueWindows(WindowRegistry& registry, Session& session) {
    registry.registerWindow(QStringLiteral("frmTestEntry"),
                            [&session] { return new frmTestEntry(session); });
    registry.registerWindow(QStringLiteral("frmMrkt"), [&session] { return new frmMrkt(session); });
}
