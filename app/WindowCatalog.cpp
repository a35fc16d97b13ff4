/*
 * Fills the window registry with every area's windows at start-up, by calling each area's register
 * function with the same registry and session. The calls run in a fixed order. That order matters
 * where one area adds to another's window: the instrument windows extend the laboratory's, so they
 * must be registered after it.
 */
#include "WindowCatalog.h"

#include "accounts/AccountsWindows.h"
#include "admin/AdminWindows.h"
#include "admin/DataWindows.h"
#include "admin/UserWindows.h"
#include "catalogue/CatalogueWindows.h"
#include "core/Session.h"
#include "dayview/DayViewWindows.h"
#include "history/HistoryWindows.h"
#include "instruments/windows/InstrumentWindows.h"
#include "lab/LabWindows.h"
#include "lab/TestReportWindows.h"
#include "legacy/LegacyWindows.h"
#include "printqueue/PrintQueueWindows.h"
#include "qc_windows/QcWindows.h"
#include "reception/ReceptionWindows.h"
#include "registers/RegisterWindows.h"
#include "ui/WindowRegistry.h"

void registerAllWindows(WindowRegistry& registry, Session& session) {
    registerAccountsWindows(registry, session);
    registerAdminWindows(registry, session);
    registerCatalogueWindows(registry, session);
    registerDataWindows(registry, session);
    registerDayViewWindows(registry, session);
    registerHistoryWindows(registry, session);
    registerLabWindows(registry, session);
    registerInstrumentWindows(registry, session);  // after the laboratory: it adds to its window
    registerLegacyWindows(registry, session);
    registerQcWindows(registry, session);
    registerPrintQueueWindows(registry, session);
    registerReceptionWindows(registry, session);
    registerRegisterWindows(registry, session);
    registerTestReportWindows(registry, session);
    registerUserWindows(registry, session);
}
