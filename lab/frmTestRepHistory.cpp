// The test report window's way to the patient's cumulative report.
#include <QMetaObject>
#include <QPushButton>

#include "core/Session.h"
#include "db/DbError.h"
#include "db/Helpers.h"
#include "frmTestRep.h"
#include "ui/Messages.h"
#include "ui/WindowRegistry.h"
#include "ui_frmTestRep.h"

// The button's enabled state is set from the Report right once, when it is added.
void frmTestRep::addCumulativeButton(WindowRegistry& registry) {
    auto* button = new QPushButton(QStringLiteral("C&umulative"), this);
    button->setObjectName(QStringLiteral("CmdCumulative"));
    button->setMinimumSize(110, 34);
    button->setEnabled(reportRight());
    // Before the spacer: "Repor&t" and "&Close" stay where they are.
    ui->optionRow->insertWidget(ui->optionRow->indexOf(ui->optionSpacer), button);
    // The lambda keeps a reference to registry, so the registry must live as long as this window.
    connect(button, &QPushButton::clicked, this, [this, &registry] {
        long long pid = 0;
        try {
            // The patient is looked up on each click from shownInvNo_, the invoice whose tests are
            // shown, not from the box's text.
            pid = LookupValue(session_.db(), QStringLiteral("Lab"), QStringLiteral("PID"),
                              QStringLiteral("InvNo=?"), {shownInvNo_})
                      .toLongLong();
        } catch (const DbError& e) {
            Messages::critical(this, e.message(), QStringLiteral("Cumulative Report"));
            return;
        }
        // A missing row or an empty or non-numeric PID reads as 0, so each of these ends here.
        if (pid <= 0) {
            Messages::information(this, QStringLiteral("This invoice has no patient number."),
                                  QStringLiteral("Cumulative Report"));
            return;
        }
        // showPatient is called by name through Qt's meta-object system. If the window has no
        // invokable of that name taking a long long, the call does nothing.
        if (QWidget* w = registry.show(QStringLiteral("frmCumulative")))
            QMetaObject::invokeMethod(w, "showPatient", Q_ARG(long long, pid));
    });
}
