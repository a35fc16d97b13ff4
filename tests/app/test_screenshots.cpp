/*
 * Drives the real windows through login, the home screen, reception, backup and data editing, and
 * saves a picture of the main window at each step. The fixture's database is filled only as much
 * as each picture needs, for example a lab name, monthly invoices for the home-screen chart,
 * catalogue tests and doctors. Both tests stop at once if the picture folder is not set.
 */
#include <gtest/gtest.h>

#include <QDate>
#include <QDir>

#include "AppFixture.h"
#include "admin/DataWindows.h"
#include "app/frmStart.h"
#include "reception/ReceptionWindows.h"
#include "tests/fixtures/Builders.h"

// Pictures of the login window, the home screen and the data windows for the documentation, written to the folder
// CLINLAB_SCREENSHOT_DIR names. Its own program, run by hand; not part of the tests.
class Screenshots : public AppFixture {};

TEST_F(Screenshots, LoginAndHomeScreen) {
    const QString out = qEnvironmentVariable("CLINLAB_SCREENSHOT_DIR");
    ASSERT_FALSE(out.isEmpty()) << "set CLINLAB_SCREENSHOT_DIR to the folder for the pictures";
    QDir().mkpath(out);
    md_->resize(1366, 860);

    // The splash gets an empty callback, and 15 of its timer ticks are run by hand, so it is
    // photographed partway through loading without moving on to the login.
    frmStart splash([] {});
    for (int tick = 0; tick < 15; ++tick) splash.onTimer1Timer();
    splash.grab().save(QDir(out).filePath(QStringLiteral("splash.png")));

    // The database is opened here, before the login window is shown.
    db();
    frmLogin* w = showLogin();
    QCoreApplication::processEvents();
    md_->grab().save(QDir(out).filePath(QStringLiteral("login.png")));

    // An empty password for Admin puts the login window into first-administrator mode, which the
    // next picture shows.
    pressLogin(QStringLiteral("Admin"), QString());
    ASSERT_TRUE(w->isFirstAdministratorMode());
    QCoreApplication::processEvents();
    md_->grab().save(QDir(out).filePath(QStringLiteral("login-first-administrator.png")));

    // Info row 1 holds the lab name and row 3 its address, both of which appear on the home
    // screen.
    db().exec(QStringLiteral("update Info set Valu1='City Clinical Laboratory' where NBR=1"));
    db().exec(QStringLiteral("update Info set Valu1='12 Hospital Road, Springfield' where NBR=3"));
    // Month m (July to December) gets 5+3m invoices, 75 in all; Rec runs from 400 to 750 in steps
    // of 35, so the chart has bars of different heights.
    int inv = 1;
    for (int m = 0; m < 6; ++m)
        for (int v = 0; v < 5 + m * 3; ++v)
            db().exec(QStringLiteral("insert into Lab (InvNo, Dat, Rec) values (?,?,?)"),
                      {inv++, QDate(2026, 7 + m, 1 + v % 28), 400 + 35 * ((v * 7 + m) % 11)});
    // The same text is typed into both fields before the button is pressed, which completes the
    // first-administrator login.
    w->ui->Text3->setText(QStringLiteral("pw"));
    w->ui->Text4->setText(QStringLiteral("pw"));
    w->ui->Command1->click();
    ASSERT_NE(home(), nullptr) << rec_.last().text.toStdString();
    // One tick of the home screen's timer is run by hand so that its figures are filled in before
    // the picture.
    home()->onTimer1Timer();
    QCoreApplication::processEvents();
    md_->grab().save(QDir(out).filePath(QStringLiteral("home-screen.png")));

    // Common small screens: the whole main window at the screen's size, with the home screen
    // and with reception (a visit half entered).
    addCatalogueTest(db(), QStringLiteral("CBC"), QStringLiteral("COMPLETE BLOOD COUNT"), 500);
    addCatalogueTest(db(), QStringLiteral("FBS"), QStringLiteral("GLUCOSE FASTING"), 150);
    addDoctor(db(), 1, QStringLiteral("DR AHMED RAZA"));
    registerReceptionWindows(registry_, session_);
    // Each size is photographed twice: the home screen, then the reception window opened over it.
    for (const QSize size : {QSize(1366, 768), QSize(1024, 600)}) {
        md_->resize(size);
        md_->showHome();
        QCoreApplication::processEvents();
        md_->grab().save(QDir(out).filePath(
            QStringLiteral("home-%1x%2.png").arg(size.width()).arg(size.height())));
        md_->openWindow(QStringLiteral("frmRec"));
        QCoreApplication::processEvents();
        md_->grab().save(QDir(out).filePath(
            QStringLiteral("reception-%1x%2.png").arg(size.width()).arg(size.height())));
    }
    // The search panel over reception.
    addDoctor(db(), 2, QStringLiteral("DR SARA KHAN"));
    // Both lookups are checked, so a missing reception window or button skips the click instead of
    // failing.
    if (QWidget* reception = registry_.find(QStringLiteral("frmRec")))
        if (auto* search = reception->findChild<QPushButton*>(QStringLiteral("Command7")))
            search->click();
    QCoreApplication::processEvents();
    md_->grab().save(QDir(out).filePath(QStringLiteral("reception-search.png")));
}

TEST_F(Screenshots, BackupAndDataEditing) {
    const QString out = qEnvironmentVariable("CLINLAB_SCREENSHOT_DIR");
    ASSERT_FALSE(out.isEmpty()) << "set CLINLAB_SCREENSHOT_DIR to the folder for the pictures";
    QDir().mkpath(out);
    md_->resize(1366, 860);
    registerDataWindows(registry_, session_);
    // Info row 4's Valu2 holds a backup folder, which the backup window shows.
    db().exec(QStringLiteral("update Info set Valu2=? where NBR=4"),
              {QStringLiteral("/srv/lab-backups/")});
    ASSERT_NE(loginWith(allRights()), nullptr);

    md_->menuAction(QStringLiteral("Backup Database"))->trigger();
    QCoreApplication::processEvents();
    md_->grab().save(QDir(out).filePath(QStringLiteral("backup.png")));

    md_->menuAction(QStringLiteral("Emptify Database"))->trigger();
    QWidget* data = registry_.find(QStringLiteral("frmData"));
    ASSERT_NE(data, nullptr);
    auto* password = data->findChild<QLineEdit*>(QStringLiteral("Text3"));
    password->setText(session_.maintenancePassword);
    // The return key is simulated on the password field; the correct maintenance password opens
    // the editing frame.
    emit password->returnPressed();
    // If Frame1 is not visible, the last recorded message is printed to explain why.
    ASSERT_TRUE(data->findChild<QWidget*>(QStringLiteral("Frame1"))->isVisible())
        << rec_.last().text.toStdString();
    QCoreApplication::processEvents();
    md_->grab().save(QDir(out).filePath(QStringLiteral("data-editing.png")));
}
