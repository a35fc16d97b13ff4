// The laboratory window's verification: "Verify" beside Save and the invoice's state beside it.

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "audit/Verification.h"
#include "core/Session.h"
#include "db/DbError.h"
#include "frmHistory.h"
#include "frmLabMain.h"
#include "ui/LoadingStep.h"
#include "ui/Messages.h"
#include "ui_frmLabMain.h"

void frmLabMain::setupVerification() {
    // Left of Save, where the spacer gives way: Save, Go to Report and Close stay put.
    verifyState_ = new QLabel(this);
    verifyState_->setObjectName(QStringLiteral("LbVerifyState"));
    cmdVerify_ = new QPushButton(QStringLiteral("Verify"), this);
    cmdVerify_->setObjectName(QStringLiteral("CmdVerify"));
    // The state label goes in at position 1 and the button at 2, just after the first item in the
    // layout.
    ui->buttonLayout->insertWidget(1, verifyState_);
    ui->buttonLayout->insertWidget(2, cmdVerify_);
    connect(cmdVerify_, &QPushButton::clicked, this, &frmLabMain::onVerifyClicked);
    // The lambda reads shownInvNo_ when it is called, so the history button follows the invoice on
    // show, not the one at setup.
    addHistoryButton(this, ui->buttonLayout, 1, session_, [this] { return shownInvNo_; });
    // Stays hidden until showVerification finds verification in use for the invoice.
    cmdVerify_->hide();
}

void frmLabMain::showVerification() {
    // Lets this run before setupVerification has created the controls.
    if (!cmdVerify_) return;
    Verification::Status s;
    // With no invoice, or a cancelled one, s stays default-constructed and no status is read.
    if (shownInvNo_ > 0 && !InvoiceCancelled)
        ignoringErrors([&] { s = Verification(session_.db()).status(shownInvNo_); });
    // A lab whose tests need no verification sees the window as before.
    cmdVerify_->setVisible(s.used());
    verifyState_->setVisible(s.used());
    if (!s.used()) return;
    // The button is usable only with the laboratory Verify right and in the Entered state, so it
    // is greyed for Pending, Verified and Released invoices.
    cmdVerify_->setEnabled(session_.rights[SectLaboratory].Verify &&
                           s.state == Verification::State::Entered);
    QString text;
    switch (s.state) {
        case Verification::State::Pending:
            text = QStringLiteral("Not saved");
            break;
        case Verification::State::Entered:
            // For example, 1 verifier of 2 required reads "Verified 1 of 2".
            text = QStringLiteral("Verified %1 of %2").arg(s.verifiers.size()).arg(s.required);
            break;
        case Verification::State::Verified:
            text = QStringLiteral("Verified");
            break;
        case Verification::State::Released:
            text = QStringLiteral("Released");
            break;
    }
    verifyState_->setText(text);
}

void frmLabMain::onVerifyClicked() {
    // Does nothing when no invoice is on show.
    if (shownInvNo_ <= 0) return;
    Verification::Outcome outcome;
    try {
        outcome = Verification(session_.db())
                      .verify(shownInvNo_, session_.currentUserName, session_.workstationName());
    } catch (const DbError& e) {
        Messages::critical(this, QStringLiteral("Not verified: ") + e.message(),
                           QStringLiteral("Verify"));
        return;
    }
    // Any outcome other than Verified is a refusal and is shown with its own text. Both paths then
    // refresh the label and button, while a DbError returns earlier without refreshing.
    if (outcome != Verification::Outcome::Verified)
        Messages::critical(this, Verification::refusalText(outcome), QStringLiteral("Verify"));
    showVerification();
}
