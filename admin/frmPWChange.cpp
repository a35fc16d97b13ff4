/*
 * Dialog in which the logged-in user changes his own login name and password. Pressing Enter in
 * the first box checks the typed text against the session's password. Only a match enables the
 * name, new-password, confirmation and show-password controls, with the current name filled in.
 * Save hands the three boxes to UserRegister::changeOwnLogin and turns each refusal into a
 * message, with focus on the box to correct. Clear empties all four boxes, and Close closes the
 * modal dialog.
 */
#include "frmPWChange.h"

#include <QShowEvent>

#include "admin/Passwords.h"
#include "core/Session.h"
#include "db/DbError.h"
#include "ui/InputHelpers.h"
#include "ui/Messages.h"
#include "ui_frmPWChange.h"

frmPWChange::frmPWChange(Session& session, QWidget* parent)
    : QDialog(parent),
      ui(std::make_unique<Ui::frmPWChange>()),
      session_(session),
      users_(session.db()) {
    ui->setupUi(this);
    setObjectName(QStringLiteral("frmPWChange"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setModal(true);
    // With a fixed-size constraint the dialog takes its layout's size hint and cannot be resized.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    // A dialog's default button answers Enter in any box; here Enter in the present password
    // would also have saved the empty new boxes. Enter only checks and moves on.
    for (QPushButton* button : {ui->Command1, ui->Command3, ui->Command5}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    connect(ui->Text1, &QLineEdit::returnPressed, this, &frmPWChange::onText1Entered);
    // These boxes use the shared helper, so Enter moves focus onward instead of pressing a button.
    installEnterMovesFocus(ui->Text2);
    installEnterMovesFocus(ui->Text3);
    installEnterMovesFocus(ui->Text4);
    // Only the two new-password boxes follow the check box; the present-password box keeps its own
    // echo mode.
    connect(ui->Check1, &QCheckBox::toggled, this, [this](bool shown) {
        const QLineEdit::EchoMode mode = shown ? QLineEdit::Normal : QLineEdit::Password;
        ui->Text3->setEchoMode(mode);
        ui->Text4->setEchoMode(mode);
    });
    connect(ui->Command1, &QPushButton::clicked, this, &frmPWChange::onCommand1Clicked);
    connect(ui->Command3, &QPushButton::clicked, this, &frmPWChange::onCommand3Clicked);
    connect(ui->Command5, &QPushButton::clicked, this, &QDialog::close);
    // Starts with every box empty, the same as pressing Clear.
    onCommand3Clicked();
}

frmPWChange::~frmPWChange() = default;

void frmPWChange::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Centres the dialog horizontally on its owner and keeps the vertical position as placed. For
    // example, an owner 800 wide at global x 100 and a dialog 300 wide give x = 100 + 400 - 150 =
    // 350.
    if (QWidget* owner = parentWidget())
        move(owner->mapToGlobal(QPoint(owner->width() / 2, 0)).x() - width() / 2, y());
}

void frmPWChange::onText1Entered() {
    // On a mismatch nothing is enabled and focus returns to the same box for another try.
    if (!Passwords::matches(session_.currentUserPassword, ui->Text1->text())) {
        Messages::critical(this, QStringLiteral("Password is incorrect. Cannot login."),
                           QStringLiteral("Password"));
        ui->Text1->setFocus();
        return;
    }
    for (QWidget* w : {static_cast<QWidget*>(ui->Text2), static_cast<QWidget*>(ui->Text3),
                       static_cast<QWidget*>(ui->Text4), static_cast<QWidget*>(ui->Check1)})
        w->setEnabled(true);
    // Prefills the present name, selected, so typing replaces it and Enter keeps it.
    ui->Text2->setText(session_.currentUserName);
    ui->Text2->selectAll();
    ui->Text2->setFocus();
}

void frmPWChange::onCommand1Clicked() {
    UserRegister::SaveStatus status = UserRegister::SaveStatus::Saved;
    try {
        // Both the checks and the write happen inside changeOwnLogin; the dialog only maps the
        // status it returns.
        status = users_.changeOwnLogin(session_, ui->Text2->text(), ui->Text3->text(),
                                       ui->Text4->text());
    } catch (const DbError& e) {
        Messages::critical(this, e.message(), QStringLiteral("Login"));
        return;
    } catch (const std::runtime_error& e) {
        Messages::critical(this, QString::fromStdString(e.what()), QStringLiteral("Login"));
        return;
    }
    // Each refusal returns before the success message and leaves focus on the box to correct.
    switch (status) {
        case UserRegister::SaveStatus::PasswordNotConfirmed:
            Messages::critical(this,
                               QStringLiteral("New password was not fonfirmed. Please correct it."),
                               QStringLiteral("Confirm Password"));
            ui->Text3->setFocus();
            return;
        case UserRegister::SaveStatus::NameMissing:
            Messages::information(this, QStringLiteral("Write the name of user."),
                                  QStringLiteral("User Name"));
            ui->Text2->setFocus();
            return;
        case UserRegister::SaveStatus::PasswordMissing:
            Messages::critical(this, QStringLiteral("Enter the new password please."),
                               QStringLiteral("Password"));
            ui->Text3->setFocus();
            return;
        case UserRegister::SaveStatus::NameTaken:
            Messages::critical(this,
                               QStringLiteral("Another user already has the name %1. Enter "
                                              "another name please")
                                   .arg(ui->Text2->text().trimmed()),
                               QStringLiteral("User Name"));
            ui->Text2->setFocus();
            return;
        case UserRegister::SaveStatus::Saved:
            break;
    }
    Messages::information(this, QStringLiteral("Login Changed."), QStringLiteral("Login"));
}

void frmPWChange::onCommand3Clicked() {
    for (QLineEdit* box : {ui->Text1, ui->Text2, ui->Text3, ui->Text4}) box->clear();
}
