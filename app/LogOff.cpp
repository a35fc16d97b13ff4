#include <QAction>
#include <QMenu>

#include "IdleLock.h"
#include "core/Session.h"
#include "frmMD.h"
#include "ui/WindowRegistry.h"

void frmMD::addUserSwitch() {
    // At the end of the menu, so every entry before it keeps its place.
    addEntry(mnuFile_, QStringLiteral("Log Off"), {}, [this] { logOff(); });
    idleLock_ = new IdleLock(session_, *this);
}

bool frmMD::logOff() {
    if (!windowsAgreeToClose()) return false;
    if (idleLock_) idleLock_->release();
    // Windows read the user, his rights and the connection when they are made: none is kept.
    registry_.discardAll();
    session_.reportContext.reset();  // its previews show the last user's patients
    loggedIn_ = false;
    session_.currentUserId = 0;
    session_.currentUserName.clear();
    session_.currentUserPassword.clear();
    session_.rights = {};
    session_.idleLockMinutes = 0;
    disableUntilLogin();
    showLogin();
    return true;
}
