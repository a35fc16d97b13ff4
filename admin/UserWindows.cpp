/*
 * Registers factories under the names frmAdmin and frmPWChange; each builds a new window bound to
 * the given session, which must outlive every call.
 */
#include "UserWindows.h"

#include "admin/frmAdmin.h"
#include "admin/frmPWChange.h"
#include "core/Session.h"
#include "ui/WindowRegistry.h"

void registerUserWindows(WindowRegistry& registry, Session& session) {
    registry.registerWindow(QStringLiteral("frmAdmin"),
                            [&session] { return new frmAdmin(session); });
    registry.registerWindow(QStringLiteral("frmPWChange"),
                            [&session] { return new frmPWChange(session); });
}
