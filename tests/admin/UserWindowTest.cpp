/*
 * Sets up each administrator-window test: a fresh database for the parameter's back end, a session
 * with its own connection and home folder, and a first administrator logged in with its stored
 * password and rights. The destructor lets go of the session's connection before the test database
 * is dropped.
 */
#include "UserWindowTest.h"

#include <QTest>

#include "admin/Users.h"
#include "admin/frmAdmin.h"
#include "core/UserRights.h"
#include "ui_frmAdmin.h"

UserWindowTest::UserWindowTest()
    : tdb_(GetParam()), session_(Paths::under(home_.path()), QStringLiteral("[ TEST ]")) {
    session_.setDatabase(tdb_.openAnother());
    adminId_ = Users::createAdministrator(db(), QStringLiteral("Chief"), QStringLiteral("chief"));
    session_.currentUserId = adminId_;
    session_.currentUserName = QStringLiteral("Chief");
    // The session holds the value stored in usr, which for a new administrator is a hash, not the
    // typed "chief".
    session_.currentUserPassword = storedPassword(adminId_);
    UserRights(db(), adminId_, session_.rights);
}

UserWindowTest::~UserWindowTest() {
    // The session's connection goes before the test database drops its schema.
    session_.takeDatabase().reset();
}

int UserWindowTest::count(const QString& sql, const QVariantList& values) {
    return db().scalar(sql, values).toInt();
}

QString UserWindowTest::storedPassword(int id) {
    return db().scalar(QStringLiteral("select PW from usr where USRID=?"), {id}).toString();
}

void UserWindowTest::adminLogin(frmAdmin& w, const QString& password) {
    w.ui->Text1->setText(password);
    QTest::keyClick(w.ui->Text1, Qt::Key_Return);
}

void UserWindowTest::chooseUser(frmAdmin& w, int id) {
    w.ui->SST->setCurrentWidget(w.ui->tabRights);
    // Matches the number followed by a space, so id 1 picks "1 ..." and not "12 ...". With no
    // match the selection stays as it was; with several matches the last one wins.
    for (int i = 0; i < w.ui->Combo1->count(); ++i)
        if (w.ui->Combo1->itemText(i).startsWith(QString::number(id) + QLatin1Char(' ')))
            w.ui->Combo1->setCurrentIndex(i);
}
