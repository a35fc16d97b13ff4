/*
 * Adds an idle-lock spin box to the Options tab and keeps the box, the stored option and the
 * session's copy in step. addIdleLockBox builds the row once. loadIdleLock then fills the box from
 * OptionsStore without causing a save. Each later change is written through OptionsStore and
 * copied into the session, and a database error is shown in a message box.
 */
#include <QBoxLayout>
#include <QLabel>
#include <QSpinBox>

#include "admin/OptionsStore.h"
#include "core/Session.h"
#include "frmOptions.h"
#include "ui/Messages.h"
#include "ui_frmOptions.h"

void frmOptions::addIdleLockBox() {
    auto* row = new QHBoxLayout;
    row->setObjectName(QStringLiteral("idleLockLayout"));
    auto* label = new QLabel(QStringLiteral("Lock after idle minutes (0 = never):"), ui->Tab1);
    label->setObjectName(QStringLiteral("LabelIdleLock"));
    IdleLockMinutes = new QSpinBox(ui->Tab1);
    IdleLockMinutes->setObjectName(QStringLiteral("IdleLockMinutes"));
    IdleLockMinutes->setRange(0, OptionsStore::kMaxIdleLockMinutes);
    IdleLockMinutes->setToolTip(QStringLiteral("Up or down"));
    label->setBuddy(IdleLockMinutes);
    row->addWidget(label);
    row->addWidget(IdleLockMinutes);
    row->addStretch();
    // Below the existing boxes, above the tab's closing spacer.
    ui->tab1Layout->insertLayout(ui->tab1Layout->count() - 1, row);
    connect(IdleLockMinutes, &QSpinBox::valueChanged, this, &frmOptions::onIdleLockChanged);
}

void frmOptions::loadIdleLock() {
    // Blocking signals keeps filling the box from firing onIdleLockChanged, which would write the
    // loaded value straight back to the store.
    const QSignalBlocker quiet(IdleLockMinutes);
    IdleLockMinutes->setValue(OptionsStore(session_.db()).idleLockMinutes());
    // Reads the box rather than the store, so the session gets the stored number as the spin box
    // clamped it into 0..kMaxIdleLockMinutes.
    session_.idleLockMinutes = IdleLockMinutes->value();
}

void frmOptions::onIdleLockChanged(int minutes) {
    try {
        OptionsStore(session_.db()).setIdleLockMinutes(minutes);
        // The session copy changes only after the store write returns without throwing.
        session_.idleLockMinutes = minutes;
    } catch (const DbError& e) {
        Messages::critical(this, e.message(), QStringLiteral("Options"));
    }
}
