// The Options tab's choice whether result cards of unverified invoices may be printed.

#include <QCheckBox>
#include <QVBoxLayout>

#include "audit/Verification.h"
#include "core/Session.h"
#include "db/DbError.h"
#include "frmOptions.h"
#include "ui/Messages.h"
#include "ui_frmOptions.h"

void frmOptions::setupUnverifiedOption() {
    unverified_ = new QCheckBox(QStringLiteral("Print Unverified Result Cards"), ui->Tab1);
    unverified_->setObjectName(QStringLiteral("CheckUnverified"));
    // Last, above the tab's closing spacer: nothing above it moves.
    ui->tab1Layout->insertWidget(ui->tab1Layout->count() - 1, unverified_);
    connect(unverified_, &QCheckBox::clicked, this, [this](bool checked) {
        try {
            Verification(session_.db()).setUnverifiedCardsAllowed(checked);
        } catch (const DbError& e) {
            Messages::critical(this, e.message(), QStringLiteral("Options"));
            loadUnverifiedOption();
        }
    });
}

void frmOptions::loadUnverifiedOption() {
    if (!unverified_) setupUnverifiedOption();
    bool allowed = true;
    try {
        allowed = Verification(session_.db()).unverifiedCardsAllowed();
    } catch (const DbError&) {
    }
    unverified_->setChecked(allowed);
    unverified_->setEnabled(ui->CheckFlags->isEnabled());
}
