// The test entry window's choice of how many people verify a test's results.

#include <QComboBox>
#include <QGridLayout>

#include "audit/Verification.h"
#include "core/Session.h"
#include "frmTestEntry.h"
#include "ui/LoadingStep.h"
#include "ui_frmTestEntry.h"

void frmTestEntry::setupVerifierChoice() {
    verifiers_ = new QComboBox(this);
    verifiers_->setObjectName(QStringLiteral("CmbVerifiers"));
    verifiers_->addItems({QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")});
    verifiers_->setToolTip(
        QStringLiteral("Verifiers: how many people verify this test's results "
                       "before they are released (0: none)"));
    // The cell is free and as wide as "Price:" above it; the combo keeps to that width, so no
    // column moves.
    verifiers_->setMaximumWidth(ui->label_4->sizeHint().width());
    ui->gridlayout_8->addWidget(verifiers_, 1, 8);
}

void frmTestEntry::loadVerifiers(const QString& code) {
    int n = 0;
    ignoringErrors([&] { n = Verification(session_.db()).testVerifiers(code); });
    verifiers_->setCurrentIndex(n);
}

void frmTestEntry::storeVerifiers(const QString& code) {
    Verification(session_.db()).setTestVerifiers(code, verifiers_->currentIndex());
}
