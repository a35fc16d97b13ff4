/*
 * Registers the options and printer windows under their names, with factories that build each one
 * on the session, and installs the computer's printing system.
 */
#include "AdminWindows.h"

#include "admin/CupsPrinters.h"
#include "admin/frmOptions.h"
#include "admin/frmPrinter.h"
#include "core/Session.h"
#include "ui/WindowRegistry.h"

void registerAdminWindows(WindowRegistry& registry, Session& session) {
    // A static outlives this call, which matters because useComputer is handed its address.
    static CupsPrinterSystem computer;
    PrinterSystem::useComputer(&computer);
    registry.registerWindow(QStringLiteral("frmOptions"),
                            [&session] { return new frmOptions(session); });
    registry.registerWindow(QStringLiteral("frmPrinter"),
                            [&session] { return new frmPrinter(session); });
}
