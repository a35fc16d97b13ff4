/*
 * Drives the user administration window and the password change window through their widgets, the
 * way a person would use them, and checks the results in the database, the credentials file and
 * the session. Each test gets a fresh session and database from UserWindowTest, with one
 * administrator whose id is adminId_. Helpers from that fixture log in, choose a user, count rows
 * and read stored hashes, while messages_ records every message box and can answer the next
 * question. Both suites run once for each backend returned by testBackends().
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QMdiArea>
#include <QTest>

#include "UserWindowTest.h"
#include "admin/AdminCredentials.h"
#include "admin/Passwords.h"
#include "admin/UserRegister.h"
#include "admin/UserWindows.h"
#include "admin/frmAdmin.h"
#include "admin/frmPWChange.h"
#include "core/UserRights.h"
#include "ui/FlexGrid.h"
#include "ui/WindowRegistry.h"
#include "ui_frmAdmin.h"
#include "ui_frmPWChange.h"

namespace {

// Every cell of the user grid, headings included.
QStringList gridTexts(FlexGrid* grid) {
    // Walks the grid row by row, so index 0 onward holds the heading row first, then one row per
    // user in grid order.
    QStringList texts;
    for (int r = 0; r < grid->rows(); ++r)
        for (int c = 0; c < grid->cols(); ++c) texts << grid->textMatrix(r, c);
    return texts;
}

}  // namespace

using AdminWindow = UserWindowTest;

// The credentials file must not exist yet, because creating it is part of what the first opening
// of the window is expected to do.
TEST_P(AdminWindow, FirstOpeningWritesTheDefaultsAndAskedToChangeThemEmptyBecomesThePassword) {
    const QString file = AdminCredentials::filePath(session_.paths().lbqtFolder());
    ASSERT_FALSE(QFile::exists(file));
    {
        // The inner scope destroys this window before the second one opens, so the second sees
        // only what was written to the file.
        frmAdmin w(session_);
        ASSERT_TRUE(QFile::exists(file));
        EXPECT_FALSE(w.ui->SST->isVisibleTo(&w));

        // The login comparison is case sensitive: this differs from the default password only in
        // its first letter and is refused.
        adminLogin(w, QStringLiteral("quvel"));
        EXPECT_EQ(messages_.last().text, QStringLiteral("Password Invalid. Can not login"));
        EXPECT_EQ(messages_.last().title, QStringLiteral("Login"));
        EXPECT_FALSE(w.ui->SST->isVisibleTo(&w));

        // Logging in with the default password opens the administrator tab and shows the
        // default-password notice, prompting a change.
        adminLogin(w, QStringLiteral("Quvel"));
        EXPECT_TRUE(w.ui->SST->isVisibleTo(&w));
        EXPECT_EQ(w.ui->SST->currentWidget(), w.ui->tabAdministrator);
        EXPECT_TRUE(w.ui->lblDefaultPassword->isVisibleTo(&w));

        // Validations write nothing.
        const QByteArray before = [&] {
            QFile f(file);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        // A name of spaces alone counts as empty and is refused.
        w.ui->Text7->setText(QStringLiteral("  "));
        w.ui->Command6->click();
        EXPECT_EQ(messages_.last().text, QStringLiteral("Enter Administrator Name Please"));
        w.ui->Text7->setText(QStringLiteral("Boss"));
        w.ui->Text8->setText(QStringLiteral("a"));
        w.ui->Text9->setText(QStringLiteral("b"));
        w.ui->Command6->click();
        EXPECT_EQ(messages_.last().text,
                  QStringLiteral("Confirm password does not match. Retry it please"));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), before);

        // With both password boxes empty they match, and saving stores an empty password in place
        // of the default.
        w.ui->Text8->clear();
        w.ui->Text9->clear();
        w.ui->Command6->click();
        EXPECT_EQ(messages_.last().text, QStringLiteral("Login Changed"));
        EXPECT_FALSE(w.ui->lblDefaultPassword->isVisibleTo(&w));
    }
    // A new window reads the file again. The old default is now refused, the empty password logs
    // in, and the window opens on the users tab with no notice.
    frmAdmin again(session_);
    adminLogin(again, QStringLiteral("Quvel"));
    EXPECT_FALSE(again.ui->SST->isVisibleTo(&again));
    adminLogin(again, QString());
    EXPECT_TRUE(again.ui->SST->isVisibleTo(&again));
    EXPECT_EQ(again.ui->SST->currentWidget(), again.ui->tabUsers);
    EXPECT_FALSE(again.ui->lblDefaultPassword->isVisibleTo(&again));
}

TEST_P(AdminWindow, UsersAreSavedWithDefaultsAndNoPasswordEverReachesTheScreen) {
    frmAdmin w(session_);
    adminLogin(w, QStringLiteral("Quvel"));
    w.ui->SST->setCurrentWidget(w.ui->tabUsers);
    // The id box offers the next free number: with only the administrator saved, that is adminId_
    // + 1.
    EXPECT_EQ(w.ui->Text2->text(), QString::number(adminId_ + 1));

    w.ui->Command3->click();
    EXPECT_EQ(messages_.last().text, QStringLiteral("Enter User Name Please"));
    // The refused save leaves only the administrator's row in usr.
    EXPECT_EQ(count(QStringLiteral("select count(*) from usr")), 1);

    w.ui->Text3->setText(QStringLiteral("Nurse O'Neil"));
    w.ui->Text6->setText(QStringLiteral("secret"));
    // Cleared so the empty check below proves that a successful save shows no message at all.
    messages_.clear();
    w.ui->Command3->click();
    EXPECT_TRUE(messages_.records().isEmpty());
    // The nurse got the id that was offered, adminId_ + 1, because no other user was saved in
    // between.
    const int nurse = adminId_ + 1;
    // Address and phone were left empty, so the saved row holds the window's fillers instead.
    EXPECT_EQ(
        db().scalar(QStringLiteral("select Address from usr where USRID=?"), {nurse}).toString(),
        QStringLiteral("ABC"));
    EXPECT_EQ(db().scalar(QStringLiteral("select PHNO from usr where USRID=?"), {nurse}).toString(),
              QStringLiteral("00"));
    // A new user gets one rights row per section, nine in all, each with every right off.
    EXPECT_EQ(count(QStringLiteral("select count(*) from UsrRight where UsrID=? and "
                                   "Viw+Sav+Edt+Dlt+Rpt=0"),
                    {nurse}),
              9);
    // Kept so the edit below can show that the stored hash is unchanged, not just that it still
    // matches.
    const QString hash = storedPassword(nurse);
    EXPECT_TRUE(Passwords::matches(hash, QStringLiteral("secret")));
    EXPECT_TRUE(w.ui->Text6->text().isEmpty()) << "the typed password does not linger";

    // The grid has number, name, address and phone; neither the password nor its hash.
    EXPECT_EQ(w.ui->GRD->cols(), 5);
    const QStringList cells = gridTexts(w.ui->GRD);
    EXPECT_TRUE(cells.contains(QStringLiteral("Nurse O'Neil")));
    for (const QString& cell : cells) {
        EXPECT_FALSE(cell.contains(QStringLiteral("$argon2id"))) << cell.toStdString();
        EXPECT_NE(cell, QStringLiteral("secret"));
    }

    // Editing from the grid: the password box stays empty and the password stays.
    w.ui->Command4->click();
    // Row 0 holds the headings and row 1 the administrator, so row 2 is the nurse. Double-clicking
    // it loads her into the boxes.
    w.ui->GRD->cellDoubleClicked(2, 1);
    EXPECT_EQ(w.ui->Text2->text(), QString::number(nurse));
    EXPECT_EQ(w.ui->Text3->text(), QStringLiteral("Nurse O'Neil"));
    EXPECT_TRUE(w.ui->Text6->text().isEmpty());
    w.ui->Text5->setText(QStringLiteral("555 12"));
    // Saving with the password box empty keeps the stored hash exactly as it was.
    w.ui->Command3->click();
    EXPECT_EQ(storedPassword(nurse), hash);
    EXPECT_EQ(db().scalar(QStringLiteral("select PHNO from usr where USRID=?"), {nurse}).toString(),
              QStringLiteral("555 12"));

    // "Show Characters" shows what is typed, never a stored password.
    EXPECT_EQ(w.ui->Text6->echoMode(), QLineEdit::Password);
    // The password box is empty after the grid load, so revealing it can show nothing stored.
    w.ui->Check9->click();
    EXPECT_EQ(w.ui->Text6->echoMode(), QLineEdit::Normal);
    EXPECT_TRUE(w.ui->Text6->text().isEmpty());

    // A name another user has is refused.
    w.ui->Command4->click();
    w.ui->Text3->setText(QStringLiteral("chief"));
    w.ui->Command3->click();
    EXPECT_EQ(messages_.last().title, QStringLiteral("Name"));
    EXPECT_TRUE(messages_.last().text.contains(QStringLiteral("already has the name")));
    // Still two users: the administrator and the nurse.
    EXPECT_EQ(count(QStringLiteral("select count(*) from usr")), 2);
}

TEST_P(AdminWindow, AfterSaveTheBoxesAreEmptiedSoTheNextNameMakesANewUser) {
    frmAdmin w(session_);
    // Shown and exposed because real key and mouse events need a visible window with focus.
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    adminLogin(w, QStringLiteral("Quvel"));
    w.ui->SST->setCurrentWidget(w.ui->tabUsers);
    // As a clerk types two users one after the other, pressing Save between them.
    for (const QString& name : {QStringLiteral("Nurse One"), QStringLiteral("Nurse Two")}) {
        w.ui->Text3->setFocus();
        QTest::keyClicks(w.ui->Text3, name);
        // Return in the name box must not save on its own. Only the click on Command3 below saves.
        QTest::keyClick(w.ui->Text3, Qt::Key_Return);
        QTest::keyClicks(w.ui->Text4, QStringLiteral("Ward 4"));
        QTest::mouseClick(w.ui->Command3, Qt::LeftButton);
        // Every input box is emptied after each save. A stale id would make the second name
        // overwrite the first user.
        for (QLineEdit* box : {w.ui->Text3, w.ui->Text4, w.ui->Text5, w.ui->Text6})
            EXPECT_TRUE(box->text().isEmpty()) << box->objectName().toStdString();
    }
    EXPECT_EQ(count(QStringLiteral("select count(*) from usr where Name in ('Nurse One', "
                                   "'Nurse Two')")),
              2);
    // Two users were added after the administrator, so the next offered id is adminId_ + 3.
    EXPECT_EQ(w.ui->Text2->text(), QString::number(adminId_ + 3));
}

TEST_P(AdminWindow, UserListIgnoresTypingAndRightsColumnsStayPut) {
    UserRegister users(db());
    const int nurse = users.save({0, QStringLiteral("Nurse"), {}, {}, QStringLiteral("n")}).id;
    frmAdmin w(session_);
    w.resize(1000, 700);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    adminLogin(w, QStringLiteral("Quvel"));
    chooseUser(w, adminId_);
    // Typed keys would pick another user by his first character.
    w.ui->Combo1->setFocus();
    // Typing the nurse's id and her initial into the user list must not change the chosen user.
    // Label7 still shows the administrator.
    QTest::keyClicks(w.ui->Combo1, QString::number(nurse) + QStringLiteral("N"));
    EXPECT_EQ(w.ui->Label7->text(), QString::number(adminId_));

    chooseUser(w, nurse);
    QCoreApplication::processEvents();
    // Records the left edge of the first row in each of the five columns, in window coordinates.
    auto columns = [&w] {
        QList<int> x;
        for (size_t c = 0; c < 5; ++c) x << w.Ch[c][0]->mapTo(&w, QPoint(0, 0)).x();
        return x;
    };
    const QList<int> before = columns();
    // Every View box from "No" to "Yes": the other columns must not move under the pointer.
    for (size_t r = 0; r < 9; ++r) QTest::mouseClick(w.Ch[0][r], Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(w.Ch[0][8]->text(), QStringLiteral("Yes"));
    // Equal edges mean that a label changing from No to Yes did not resize or shift any column.
    EXPECT_EQ(columns(), before);
}

TEST_P(AdminWindow, DeleteTakesUserAndRightsButNeverTheLoggedInUser) {
    UserRegister users(db());
    const int nurse = users.save({0, QStringLiteral("Nurse"), {}, {}, QStringLiteral("n")}).id;
    frmAdmin w(session_);
    adminLogin(w, QStringLiteral("Quvel"));

    // Aims the delete at the logged-in administrator. The refusal must leave all nine of his
    // rights rows in place.
    w.ui->Text2->setText(QString::number(adminId_));
    w.ui->Command5->click();
    EXPECT_TRUE(messages_.last().text.contains(QStringLiteral("cannot delete yourself")));
    EXPECT_EQ(count(QStringLiteral("select count(*) from UsrRight where UsrID=?"), {adminId_}), 9);

    w.ui->Text2->setText(QString::number(nurse));
    // Answering No to the confirmation leaves the nurse's row untouched.
    messages_.answerNext(false);
    w.ui->Command5->click();
    EXPECT_EQ(messages_.last().text, QStringLiteral("Are you sure to delete this user?"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from usr where USRID=?"), {nurse}), 1);

    messages_.answerNext(true);
    w.ui->Command5->click();
    EXPECT_EQ(count(QStringLiteral("select count(*) from usr where USRID=?"), {nurse}), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from UsrRight where UsrID=?"), {nurse}), 0);
    // After the refill, only the heading row and the administrator's row remain.
    EXPECT_EQ(w.ui->GRD->rows(), 2) << "the grid is refilled";
    EXPECT_EQ(w.ui->Text2->text(), QString::number(nurse)) << "the boxes keep their contents";
}

TEST_P(AdminWindow, RightsGridFollowsViewAndSavingKeepsTheAdministratorsOwnRights) {
    UserRegister users(db());
    const int nurse = users.save({0, QStringLiteral("Nurse"), {}, {}, QStringLiteral("n")}).id;
    frmAdmin w(session_);
    w.resize(1000, 700);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    adminLogin(w, QStringLiteral("Quvel"));
    chooseUser(w, nurse);
    EXPECT_EQ(w.ui->Label7->text(), QString::number(nurse));

    // Turns the section constants into the zero-based row indexes these checks use.
    const int doctor = SectDoctor - 1, patient = SectPatient - 1;
    for (size_t c = 0; c < 5; ++c)
        for (size_t r = 0; r < 9; ++r) {
            EXPECT_FALSE(w.Ch[c][r]->isChecked());
            EXPECT_EQ(w.Ch[c][r]->text(), QStringLiteral("No"));
            // Before View is granted, each row has only its first column enabled. The other four
            // stay locked.
            EXPECT_EQ(w.Ch[c][r]->isEnabled(), c == 0);
        }

    QTest::mouseClick(w.Ch[0][doctor], Qt::LeftButton);
    EXPECT_EQ(w.Ch[0][doctor]->text(), QStringLiteral("Yes"));
    for (size_t c = 1; c < 5; ++c) EXPECT_TRUE(w.Ch[c][doctor]->isEnabled());
    // The SQL below shows that clicking columns 1 and 3 grants Sav and Dlt, while Edt and Rpt stay
    // 0.
    QTest::mouseClick(w.Ch[1][doctor], Qt::LeftButton);
    QTest::mouseClick(w.Ch[3][doctor], Qt::LeftButton);
    EXPECT_EQ(w.Ch[3][doctor]->text(), QStringLiteral("Yes"));

    // Clearing View clears and locks the rest of the row.
    QTest::mouseClick(w.Ch[0][patient], Qt::LeftButton);
    QTest::mouseClick(w.Ch[4][patient], Qt::LeftButton);
    QTest::mouseClick(w.Ch[0][patient], Qt::LeftButton);
    EXPECT_FALSE(w.Ch[4][patient]->isChecked());
    EXPECT_EQ(w.Ch[4][patient]->text(), QStringLiteral("No"));
    EXPECT_FALSE(w.Ch[4][patient]->isEnabled());

    w.ui->Command8->click();
    EXPECT_EQ(messages_.last().text, QStringLiteral("User Right saved."));
    EXPECT_EQ(messages_.last().title, QStringLiteral("Rights"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from UsrRight where UsrID=? and Sect=5 and "
                                   "Viw=1 and Sav=1 and Edt=0 and Dlt=1 and Rpt=0"),
                    {nurse}),
              1);
    // count returns the query's first value, here the sum of the five rights for section 6, so 0
    // means all of them are off.
    EXPECT_EQ(count(QStringLiteral("select Viw+Sav+Edt+Dlt+Rpt from UsrRight where UsrID=? and "
                                   "Sect=6"),
                    {nurse}),
              0);
    // The administrator keeps working with his own rights, not the nurse's.
    EXPECT_TRUE(session_.rights[SectReception].View);
    EXPECT_TRUE(session_.rights[SectGeneral].Report);

    // Another user's rights show when he is chosen; back to the nurse shows hers again.
    chooseUser(w, adminId_);
    // Switching users reloads the rights from the database, so the administrator's last column in
    // the first row shows checked again.
    EXPECT_TRUE(w.Ch[4][0]->isChecked());
    chooseUser(w, nurse);
    EXPECT_TRUE(w.Ch[3][doctor]->isChecked());
    EXPECT_FALSE(w.Ch[0][0]->isChecked());

    // Editing his own rights takes effect for him at once.
    chooseUser(w, adminId_);
    // The administrator's View for the account section is on. One click turns it off, which also
    // clears that row's Report.
    QTest::mouseClick(w.Ch[0][SectAccount - 1], Qt::LeftButton);
    w.ui->Command8->click();
    // Saving his own rights updates session_.rights straight away, for that section only.
    // Reception keeps its View.
    EXPECT_FALSE(session_.rights[SectAccount].View);
    EXPECT_FALSE(session_.rights[SectAccount].Report);
    EXPECT_TRUE(session_.rights[SectReception].View);
}

TEST_P(AdminWindow, VerifyRightStandsInItsOwnColumnOfTheLaboratoryRow) {
    UserRegister users(db());
    const int tech = users.save({0, QStringLiteral("Tech"), {}, {}, QStringLiteral("t")}).id;
    frmAdmin w(session_);
    w.resize(1000, 700);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    adminLogin(w, QStringLiteral("Quvel"));
    chooseUser(w, tech);
    const size_t lab = SectLaboratory - 1;
    auto* verify = w.findChild<QCheckBox*>(QStringLiteral("ChVerify"));
    ASSERT_NE(verify, nullptr);
    // The verify box is found by its object name. It sits to the right of the laboratory row's
    // last column, at the same height.
    EXPECT_GT(verify->mapTo(&w, QPoint(0, 0)).x(), w.Ch[4][lab]->mapTo(&w, QPoint(0, 0)).x());
    EXPECT_EQ(verify->mapTo(&w, QPoint(0, 0)).y(), w.Ch[4][lab]->mapTo(&w, QPoint(0, 0)).y());
    EXPECT_FALSE(verify->isEnabled()) << "locked with the rest of the row until View";
    QTest::mouseClick(w.Ch[0][lab], Qt::LeftButton);
    QTest::mouseClick(verify, Qt::LeftButton);
    EXPECT_EQ(verify->text(), QStringLiteral("Yes"));
    w.ui->Command8->click();
    // Sect=2 is the saved row for the laboratory section, and Vrf holds the verify right.
    EXPECT_EQ(count(QStringLiteral("select count(*) from UsrRight where UsrID=? and Sect=2 and "
                                   "Vrf=1"),
                    {tech}),
              1);
    // Loads the rights from the database through UserRights, separately from the window, to show
    // the flag is stored and not just displayed.
    SectionRights loaded;
    UserRights(db(), tech, loaded);
    EXPECT_TRUE(loaded[SectLaboratory].Verify);
    // A screenshot is saved only when that environment variable names a folder.
    if (const QByteArray dir = qgetenv("CLINLAB_SCREENSHOT_DIR"); !dir.isEmpty())
        w.grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/rights.png"));
    // Clearing View clears it too.
    QTest::mouseClick(w.Ch[0][lab], Qt::LeftButton);
    EXPECT_FALSE(verify->isChecked());
}

using PasswordWindow = UserWindowTest;

TEST_P(PasswordWindow, PresentPasswordUnlocksAndTheNewOneHoldsForTheSession) {
    frmPWChange w(session_);
    // Saving with no present password entered is refused, and the name box stays locked.
    w.ui->Command1->click();
    EXPECT_EQ(messages_.last().text, QStringLiteral("Write the name of user."));
    EXPECT_FALSE(w.ui->Text2->isEnabled());

    w.ui->Text1->setText(QStringLiteral("Chief"));
    // Return in the first box checks the present password, with case counting. A wrong-case entry
    // leaves the new-password boxes locked.
    QTest::keyClick(w.ui->Text1, Qt::Key_Return);
    EXPECT_EQ(messages_.last().text, QStringLiteral("Password is incorrect. Cannot login."));
    EXPECT_FALSE(w.ui->Text3->isEnabled());

    w.ui->Text1->setText(QStringLiteral("chief"));
    QTest::keyClick(w.ui->Text1, Qt::Key_Return);
    EXPECT_TRUE(w.ui->Text3->isEnabled());
    EXPECT_TRUE(w.ui->Check1->isEnabled());
    // A correct present password unlocks the boxes and fills in the user's name. The password
    // boxes stay empty.
    EXPECT_EQ(w.ui->Text2->text(), QStringLiteral("Chief"));
    EXPECT_TRUE(w.ui->Text3->text().isEmpty()) << "the present password is never shown";

    // The checkbox shows both new-password boxes in plain text, while the present-password box
    // stays masked.
    w.ui->Check1->click();
    EXPECT_EQ(w.ui->Text3->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(w.ui->Text4->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(w.ui->Text1->echoMode(), QLineEdit::Password);

    w.ui->Text3->setText(QStringLiteral("new one"));
    w.ui->Text4->setText(QStringLiteral("new on"));
    // Mismatched new passwords are refused, and the stored hash still matches the old password.
    w.ui->Command1->click();
    EXPECT_EQ(messages_.last().text,
              QStringLiteral("New password was not fonfirmed. Please correct it."));
    EXPECT_TRUE(Passwords::matches(storedPassword(adminId_), QStringLiteral("chief")));

    w.ui->Text4->setText(QStringLiteral("new one"));
    // The name's surrounding spaces are trimmed before it goes into session_.currentUserName.
    w.ui->Text2->setText(QStringLiteral(" Head O'Hara "));
    w.ui->Command1->click();
    EXPECT_EQ(messages_.last().text, QStringLiteral("Login Changed."));
    EXPECT_TRUE(Passwords::matches(storedPassword(adminId_), QStringLiteral("new one")));
    EXPECT_EQ(session_.currentUserName, QStringLiteral("Head O'Hara"));

    // A new window accepts the new password and shows the saved name, which proves that both were
    // stored.
    frmPWChange again(session_);
    again.ui->Text1->setText(QStringLiteral("new one"));
    QTest::keyClick(again.ui->Text1, Qt::Key_Return);
    EXPECT_TRUE(again.ui->Text2->isEnabled());
    EXPECT_EQ(again.ui->Text2->text(), QStringLiteral("Head O'Hara"));
}

TEST_P(PasswordWindow, EnterNeverSavesAndOnlyAPasswordTypedTwiceIsStored) {
    frmPWChange w(session_);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // As a person types: the present password, Enter.
    w.ui->Text1->setFocus();
    QTest::keyClicks(w.ui->Text1, QStringLiteral("chief"));
    QTest::keyClick(w.ui->Text1, Qt::Key_Return);
    // A correct password followed by Enter shows no message and moves focus on to the name box.
    EXPECT_TRUE(messages_.records().isEmpty()) << messages_.last().text.toStdString();
    EXPECT_TRUE(w.ui->Text2->hasFocus());
    // Enter through the name and both empty password boxes saves nothing either.
    for (int i = 0; i < 3; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_FALSE(messages_.saw(QStringLiteral("Login Changed.")));
    EXPECT_TRUE(Passwords::matches(storedPassword(adminId_), QStringLiteral("chief")));

    // Each refused pair of new password and confirmation, with the message it must produce.
    const struct {
        const char* password;
        const char* confirmation;
        const char* said;
    } refused[] = {
        {"", "", "Enter the new password please."},
        {"secret", "", "New password was not fonfirmed. Please correct it."},
        {"", "secret", "New password was not fonfirmed. Please correct it."},
    };
    for (const auto& c : refused) {
        w.ui->Text3->clear();
        w.ui->Text4->clear();
        QTest::keyClicks(w.ui->Text3, QString::fromLatin1(c.password));
        QTest::keyClicks(w.ui->Text4, QString::fromLatin1(c.confirmation));
        QTest::mouseClick(w.ui->Command1, Qt::LeftButton);
        EXPECT_EQ(messages_.last().text, QString::fromLatin1(c.said)) << c.password;
        // After each refusal, focus goes back to the new-password box and the stored hash is
        // unchanged.
        EXPECT_TRUE(w.ui->Text3->hasFocus());
        EXPECT_TRUE(Passwords::matches(storedPassword(adminId_), QStringLiteral("chief")));
    }
    w.ui->Text3->clear();
    w.ui->Text4->clear();
    QTest::keyClicks(w.ui->Text3, QStringLiteral("secret"));
    QTest::keyClicks(w.ui->Text4, QStringLiteral("secret"));
    // Only a non-empty password typed the same in both boxes is stored.
    QTest::mouseClick(w.ui->Command1, Qt::LeftButton);
    EXPECT_EQ(messages_.last().text, QStringLiteral("Login Changed."));
    EXPECT_TRUE(Passwords::matches(storedPassword(adminId_), QStringLiteral("secret")));
}

TEST_P(PasswordWindow, OpensModalOverTheMainWindowAndAdminOpensInTheArea) {
    QMainWindow main;
    // The main window owns the MDI area, and the registry opens windows into it.
    auto* area = new QMdiArea(&main);
    main.setCentralWidget(area);
    WindowRegistry registry;
    registry.setArea(area);
    registerUserWindows(registry, session_);

    // The password window opens as an application-modal top-level window parented to the main
    // window, not as a subwindow of the area.
    QWidget* pw = registry.show(QStringLiteral("frmPWChange"));
    ASSERT_NE(qobject_cast<frmPWChange*>(pw), nullptr);
    EXPECT_EQ(pw->parentWidget(), &main);
    EXPECT_EQ(pw->windowModality(), Qt::ApplicationModal);
    EXPECT_TRUE(pw->isWindow());
    EXPECT_TRUE(area->subWindowList().isEmpty());
    pw->close();

    // The administration window opens inside the area as its one subwindow.
    QWidget* admin = registry.show(QStringLiteral("frmAdmin"));
    ASSERT_NE(qobject_cast<frmAdmin*>(admin), nullptr);
    EXPECT_EQ(area->subWindowList().size(), 1);
}

// Each suite runs once for each backend, and BackendParamName gives each run its name.
INSTANTIATE_TEST_SUITE_P(Backends, AdminWindow, ::testing::ValuesIn(testBackends()),
                         BackendParamName());
INSTANTIATE_TEST_SUITE_P(Backends, PasswordWindow, ::testing::ValuesIn(testBackends()),
                         BackendParamName());
