/*
 * Both captures are references, so the session and registry must outlive every frmAd the factory
 * makes.
 */
#include "DayViewWindows.h"

#include "dayview/frmAd.h"
#include "ui/WindowRegistry.h"

void registerDayViewWindows(WindowRegistry& registry, Session& session) {
    registry.registerWindow(QStringLiteral("frmAd"),
                            [&registry, &session] { return new frmAd(session, &registry); });
}
