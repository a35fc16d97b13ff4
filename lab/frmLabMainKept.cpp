#include <QTimer>

#include "lab/frmLabMain.h"

void frmLabMain::reopen() {
    loadWindow();
}

void frmLabMain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    Timer1->start();
}

void frmLabMain::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A window kept hidden after its Close would otherwise read the worklists every few seconds.
    Timer1->stop();
}
