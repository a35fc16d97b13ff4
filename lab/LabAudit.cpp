/*
 * Helpers that the laboratory screens share around results and result cards. askChangeReason asks
 * for a reason that cannot be blank, or takes it from a settable function instead of showing the
 * dialog. cardRefusedUnverified asks the database whether an unverified invoice's card may print
 * and tells the user when it may not. recordCardPrinted writes a printout into the invoice history
 * and only reports a database failure.
 */
#include "LabAudit.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "audit/AuditTrail.h"
#include "core/Session.h"
#include "db/DbError.h"
#include "reports/ResultCard.h"
#include "ui/Messages.h"

namespace {

// One function for the whole program, held as a function-local static; it stays empty until
// setChangeReasonScript fills it, and passing an empty function there brings the dialog back.
std::function<QString()>& script() {
    static std::function<QString()> s;
    return s;
}

}  // namespace

void setChangeReasonScript(std::function<QString()> script_) {
    script() = std::move(script_);
}

QString askChangeReason(QWidget* parent) {
    // The scripted answer is trimmed like a typed one, so an answer of only spaces also comes back
    // empty and reads as cancelled.
    if (script()) return script()().trimmed();
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("frmChangeReason"));
    dialog.setWindowTitle(QStringLiteral("Reason for change"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("This invoice was already saved or printed.\n"
                                                "Why does the result change?"),
                                 &dialog));
    auto* reason = new QLineEdit(&dialog);
    reason->setObjectName(QStringLiteral("TxtReason"));
    reason->setMaxLength(200);
    layout->addWidget(reason);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    // OK stays disabled until the box holds something other than spaces, so an accepted dialog
    // always returns a non-empty reason and an empty return can only mean Cancel.
    ok->setEnabled(false);
    QObject::connect(reason, &QLineEdit::textChanged, ok,
                     [ok](const QString& t) { ok->setEnabled(!t.trimmed().isEmpty()); });
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted) return {};
    return reason->text().trimmed();
}

void recordCardPrinted(Session& session, long long invNo, QWidget* parent) {
    try {
        // The current user and workstation go into the history entry with the invoice number.
        AuditTrail(session.db())
            .recordPrint(invNo, session.currentUserName, session.workstationName());
    } catch (const DbError& e) {
        Messages::critical(
            parent, QStringLiteral("The printout was not recorded in the history: ") + e.message(),
            QStringLiteral("Error in Printing"));
    }
}

QString unverifiedCardText() {
    return QStringLiteral(
        "This invoice is not verified yet. Its result card is not printed "
        "until it is.");
}

bool cardRefusedUnverified(Session& session, long long invNo, QWidget* parent) {
    bool refused = false;
    try {
        refused = unverifiedCardRefused(session.db(), invNo);
    } catch (const DbError& e) {
        // When the check itself fails, the card is refused: the error is shown and true is
        // returned, so the caller does not print.
        Messages::critical(parent, e.message(), QStringLiteral("Error in Printing"));
        return true;
    }
    if (refused) Messages::critical(parent, unverifiedCardText(), QStringLiteral("Not Verified"));
    return refused;
}
