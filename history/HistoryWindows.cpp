/*
 * Registers the cumulative report window under "frmCumulative" and opens it for a patient by
 * invoking its showPatient slot by name through Qt's meta-object system.
 */
#include "HistoryWindows.h"

#include <QMetaObject>

#include "history/frmCumulative.h"
#include "ui/WindowRegistry.h"

void registerHistoryWindows(WindowRegistry& registry, Session& session) {
    registry.registerWindow(QStringLiteral("frmCumulative"),
                            [&session] { return new frmCumulative(session); });
}

void openCumulativeReport(WindowRegistry& registry, long long pid) {
    QWidget* w = registry.show(QStringLiteral("frmCumulative"));
    if (w) QMetaObject::invokeMethod(w, "showPatient", Q_ARG(long long, pid));
}
