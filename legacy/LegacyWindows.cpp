/*
 * Registers a factory that builds the import window on the given session when asked for.
 */
#include "LegacyWindows.h"

#include "legacy/frmImportLegacy.h"
#include "ui/WindowRegistry.h"

void registerLegacyWindows(WindowRegistry& registry, Session& session) {
    registry.registerWindow(QStringLiteral("frmImportLegacy"),
                            [&session] { return new frmImportLegacy(session); });
}
