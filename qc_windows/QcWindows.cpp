/*
 * Registers frmQC by name; each window made uses the captured session.
 */
#include "QcWindows.h"

#include "qc_windows/frmQC.h"
#include "ui/WindowRegistry.h"

void registerQcWindows(WindowRegistry& registry, Session& session) {
    registry.registerWindow(QStringLiteral("frmQC"), [&session] { return new frmQC(session); });
}
