#include "DataWindows.h"

#include "admin/frmData.h"
#include "admin/frmDataSetting.h"
#include "ui/WindowRegistry.h"

void registerDataWindows(WindowRegistry& registry, Session& session) {
    registry.registerWindow(QStringLiteral("frmDataSetting"),
                            [&session] { return new frmDataSetting(session); });
    registry.registerWindow(QStringLiteral("frmData"), [&registry, &session] {
        auto* window = new frmData(session);
        window->openWindow = [&registry](const QString& name) { registry.show(name); };
        return window;
    });
}
