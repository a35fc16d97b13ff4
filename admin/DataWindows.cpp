/*
 * Registers factories that build the backup and data-editing windows when asked, and turns the
 * outcome of a typed query into a matching message box. Both factories capture the registry and
 * session by reference, so those must outlive every window they make.
 */
#include "DataWindows.h"

#include "admin/frmData.h"
#include "admin/frmDataSetting.h"
#include "ui/Messages.h"
#include "ui/WindowRegistry.h"

void registerDataWindows(WindowRegistry& registry, Session& session) {
    registry.registerWindow(QStringLiteral("frmDataSetting"),
                            [&session] { return new frmDataSetting(session); });
    registry.registerWindow(QStringLiteral("frmData"), [&registry, &session] {
        auto* window = new frmData(session);
        // Lets a data-editing window open any other registered window by name through this same
        // registry.
        window->openWindow = [&registry](const QString& name) { registry.show(name); };
        return window;
    });
}

void runQueryBox(QWidget* parent, Database& db, const QString& typed) {
    const DataMaintenance::Reply reply = DataMaintenance(db).runTyped(typed);
    switch (reply.kind) {
        case DataMaintenance::Reply::Kind::Nothing:
            return;
        case DataMaintenance::Reply::Kind::Changed:
            Messages::information(parent, reply.text, reply.title);
            return;
        case DataMaintenance::Reply::Kind::Refused:
            Messages::critical(parent, reply.text, reply.title);
            return;
        case DataMaintenance::Reply::Kind::Failed:
            Messages::plain(parent, reply.text, reply.title);
            return;
    }
}
