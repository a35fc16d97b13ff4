#include <QTimer>

#include "lab/frmTestRep.h"
#include "ui/FlexGrid.h"
#include "ui_frmTestRep.h"

void frmTestRep::reopen() {
    // What a new window starts with before it reads the options and the last invoice.
    ui->Text1->clear();
    ui->Check1->setChecked(false);
    ui->Check2->setChecked(false);
    ui->Check3->setChecked(false);
    ui->Label1->setVisible(true);
    QFont f = ui->MSR->font();
    f.setBold(false);
    ui->MSR->setFont(f);
    for (QLabel* l : {ui->LbID, ui->LbName, ui->LbSp, ui->LbD, ui->LbD1, ui->LbD2}) l->clear();
    invoiceCancelled_ = false;
    lastLayout_.clear();
    loadWindow();
}

void frmTestRep::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    timer1_->start();
}

void frmTestRep::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Kept hidden after its Close, the window would otherwise read the last invoice number
    // every few seconds.
    timer1_->stop();
}
