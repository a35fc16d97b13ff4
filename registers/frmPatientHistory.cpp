// The patient window's way to the patient's cumulative report.
#include <QMetaObject>
#include <QPushButton>

#include "core/Session.h"
#include "frmPatient.h"
#include "ui/Messages.h"
#include "ui/WindowRegistry.h"
#include "ui_frmPatient.h"

void frmPatient::addCumulativeButton(WindowRegistry& registry) {
    auto* button = new QPushButton(QStringLiteral("C&umulative Report"), this);
    button->setObjectName(QStringLiteral("CmdCumulative"));
    // Enabled with either the view or the report right of the lab reports section, read once when
    // the button is made.
    button->setEnabled(session().rights[SectLabReports].View ||
                       session().rights[SectLabReports].Report);
    // The free cell below the number: no control of the form moves.
    ui->entryLayout->addWidget(button, 3, 1, Qt::AlignLeft);
    connect(button, &QPushButton::clicked, this, [this, &registry] {
        // toLongLong gives 0 for empty or non-numeric text, which pid <= 0 refuses, as it does a
        // number that is only proposed.
        const long long pid = ui->Text1->text().toLongLong();
        if (proposedNumber_ || pid <= 0) {
            Messages::information(this, QStringLiteral("Select a patient from the list first."),
                                  QStringLiteral("Cumulative Report"));
            return;
        }
        // Nothing happens when show returns null; showPatient is invoked by name with a long long,
        // so the window must offer that method.
        if (QWidget* w = registry.show(QStringLiteral("frmCumulative")))
            QMetaObject::invokeMethod(w, "showPatient", Q_ARG(long long, pid));
    });
}
