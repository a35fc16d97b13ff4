/*
 * Drives the administrator window through login, the user list and one user's rights, and then the
 * password-change window, saving a PNG at each stage. The pictures show the fixture's
 * administrator plus two users saved here, one of them with rights in three sections. It is
 * instantiated on SQLite only and stops at once without the output folder variable.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QTest>

#include "UserWindowTest.h"
#include "admin/UserRegister.h"
#include "admin/frmAdmin.h"
#include "admin/frmPWChange.h"
#include "ui_frmAdmin.h"
#include "ui_frmPWChange.h"

// Pictures of the administrator and password windows for the documentation, written to the
// folder CLINLAB_SCREENSHOT_DIR names. Its own program, run by hand; not part of the tests.
using UserScreenshots = UserWindowTest;

TEST_P(UserScreenshots, AdministratorAndPasswordWindows) {
    const QString out = qEnvironmentVariable("CLINLAB_SCREENSHOT_DIR");
    ASSERT_FALSE(out.isEmpty()) << "set CLINLAB_SCREENSHOT_DIR to the folder for the pictures";
    // mkpath also makes missing parent folders and succeeds when the folder already exists.
    QDir().mkpath(out);
    UserRegister users(db());
    // Only the first user's id is kept, because the rights below are saved for that user alone.
    const int nurse = users
                          .save({0, QStringLiteral("Mary Nurse"), QStringLiteral("4 Elm Street"),
                                 QStringLiteral("555 0142"), QStringLiteral("m")})
                          .id;
    users.save({0, QStringLiteral("John Technician"), {}, {}, QStringLiteral("j")});
    SectionRights r;
    r[SectReception] = {true, true, true, false, true};
    r[SectLaboratory] = {true, true, true, false, false};
    r[SectPatient] = {true, true, false, false, true};
    users.saveRights(nurse, r);

    frmAdmin w(session_);
    w.resize(1000, 660);
    w.show();
    // Waits until the window is really on screen, so grab() draws its contents.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.grab().save(QDir(out).filePath(QStringLiteral("admin-login.png")));

    adminLogin(w, QStringLiteral("Quvel"));
    // Lets the window handle the submitted login before the picture. The same call before each
    // later grab lets that change show.
    QCoreApplication::processEvents();
    w.grab().save(QDir(out).filePath(QStringLiteral("admin-default-password.png")));

    w.ui->SST->setCurrentWidget(w.ui->tabUsers);
    // Emits the table's double-click signal directly for row 2, column 1, as a real double-click
    // would.
    w.ui->GRD->cellDoubleClicked(2, 1);
    QCoreApplication::processEvents();
    w.grab().save(QDir(out).filePath(QStringLiteral("admin-users.png")));

    chooseUser(w, nurse);
    QCoreApplication::processEvents();
    w.grab().save(QDir(out).filePath(QStringLiteral("admin-rights.png")));

    frmPWChange pw(session_);
    pw.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pw));
    // Enters the fixture administrator's password first and confirms it with Enter. The new
    // password then goes into both boxes.
    pw.ui->Text1->setText(QStringLiteral("chief"));
    QTest::keyClick(pw.ui->Text1, Qt::Key_Return);
    pw.ui->Text3->setText(QStringLiteral("new pass"));
    pw.ui->Text4->setText(QStringLiteral("new pass"));
    QCoreApplication::processEvents();
    pw.grab().save(QDir(out).filePath(QStringLiteral("password-change.png")));
}

// Only SQLite: the pictures need one database, not one per back end.
INSTANTIATE_TEST_SUITE_P(Sqlite, UserScreenshots, ::testing::Values(Dialect::Kind::Sqlite),
                         BackendParamName());
