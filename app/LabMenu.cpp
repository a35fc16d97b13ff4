/*
 * Adds the Lab menu with two entries; each opens its window only when the matching section's View
 * right allows it.
 */
#include <QMenu>
#include <QMenuBar>

#include "core/Session.h"
#include "frmMD.h"

void frmMD::buildLabMenu() {
    auto& r = session_.rights;
    // Last on the bar, so every menu before it stays where it was.
    mnuLab_ = menuBar()->addMenu(QStringLiteral("&Lab"));
    mnuLab_->setObjectName(QStringLiteral("mnuLab"));
    addEntry(mnuLab_, QStringLiteral("Print Queue"), {},
             [this, &r] { openGated(QStringLiteral("frmPrintQueue"), r[SectLabReports].View); });
    addEntry(mnuLab_, QStringLiteral("Quality Control"), {},
             [this, &r] { openGated(QStringLiteral("frmQC"), r[SectLaboratory].View); });
    // The Lab menu copies File's enabled state now and again on each change, so the two menus
    // switch together.
    QAction* file = mnuFile_->menuAction();
    mnuLab_->menuAction()->setEnabled(file->isEnabled());
    connect(file, &QAction::changed, this,
            [this, file] { mnuLab_->menuAction()->setEnabled(file->isEnabled()); });
}
