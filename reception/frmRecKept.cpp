#include <QTimer>

#include "reception/frmRec.h"
#include "ui_frmRec.h"

void frmRec::reopen() {
    // What the constructor leaves that loadWindow does not set again.
    closeSearchPanel();
    searchKind_ = SearchKind::None;
    ui->Text15->hide();
    ui->Option2->setChecked(true);
    // Clearing empties this workstation's staging: a visit left half entered is gone, as it
    // was when the window was destroyed.
    loadWindow();
    timer1WasActive_ = Timer1->isActive();
}

void frmRec::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (timer1WasActive_) Timer1->start();
    Timer2->start();
    Timer3->start();
}

void frmRec::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Kept hidden after its Close, the window would otherwise read the day's totals every
    // minute and tick its clocks for nobody.
    timer1WasActive_ = Timer1->isActive();
    Timer1->stop();
    Timer2->stop();
    Timer3->stop();
}
