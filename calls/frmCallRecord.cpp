/*
 * Builds the "Critical Value Call" dialog for one open call, which is copied in when the dialog is
 * built. The person recording fills in whom they told, the role, telephone, call time, the
 * read-back answer and a comment. Save hands these to `CriticalCalls::record`. For a record marked
 * corrected, "Close Without Call" hands only the comment and the user to `closeWithoutCall`. Each
 * press builds a new `CriticalCalls` on the session's database, using the test clock when one is
 * set. `answered` turns the outcome into a message, a focus move, `accept` or `reject`.
 */
#include "frmCallRecord.h"

#include <QButtonGroup>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "core/Session.h"
#include "db/DbError.h"
#include "ui/InputHelpers.h"
#include "ui/Messages.h"

namespace {

const char* const kTitle = "Critical Value Call";

// Always uses English month names and AM/PM, whatever the workstation's locale. The call-time box
// uses the same display pattern.
QString when(const QDateTime& t) {
    return QLocale(QLocale::English).toString(t, QStringLiteral("dd-MMM-yyyy hh:mm AP"));
}

// Each text box is tied to its column of the CriticalCall table through `limitToColumn`, and gets
// the Enter handling of `installEnterMovesFocus`.
QLineEdit* entry(QWidget* parent, const char* name, const char* column) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(QLatin1String(name));
    limitToColumn(box, QStringLiteral("CriticalCall"), QLatin1String(column));
    installEnterMovesFocus(box);
    return box;
}

}  // namespace

frmCallRecord::frmCallRecord(Session& session, const OpenCall& call, QWidget* parent)
    : QDialog(parent), session_(session), call_(call) {
    setObjectName(QStringLiteral("frmCallRecord"));
    setWindowTitle(QLatin1String(kTitle));
    // The panel creates the dialog with `new` and shows it without `exec`, so closing, accepting
    // or rejecting it frees it.
    setAttribute(Qt::WA_DeleteOnClose);

    auto* what = new QLabel(this);
    what->setObjectName(QStringLiteral("LbCall"));
    what->setWordWrap(true);
    // The first `arg` fills %1 with the invoice number. The multi-argument `arg` then fills %2 to
    // %7 in order: patient, parameter, result, unit, flag and stored time.
    QString text = QStringLiteral("Invoice %1   %2\n%3: %4 %5   %6\nStored %7")
                       .arg(call.invNo)
                       .arg(call.patient, call.parameter, call.result, call.unit, call.flag,
                            when(call.openedAt));
    // The name of whoever stored the result is added only when it is known.
    if (!call.openedBy.isEmpty()) text += QStringLiteral(" by ") + call.openedBy;
    what->setText(text);
    QFont bold = what->font();
    bold.setBold(true);
    what->setFont(bold);

    auto* correction = new QLabel(this);
    correction->setObjectName(QStringLiteral("LbCorrected"));
    correction->setStyleSheet(QStringLiteral("color: #C00000;"));
    correction->setWordWrap(true);
    correction->setText(QStringLiteral("Corrected to %1 on %2: no longer critical. Record the "
                                       "call if the value was already seen, otherwise close "
                                       "without a call and say why.")
                            .arg(call.correctedTo, when(call.correctedAt)));
    // The notice is built for every call but shown only for a corrected one; for any other call
    // `correctedAt` is invalid.
    correction->setVisible(call.corrected());

    name_ = entry(this, "txtName", "ToldName");
    role_ = entry(this, "txtRole", "ToldRole");
    phone_ = entry(this, "txtPhone", "Phone");
    // The call time starts at this workstation's current time; `setClock` replaces it.
    calledAt_ = new QDateTimeEdit(QDateTime::currentDateTime(), this);
    calledAt_->setObjectName(QStringLiteral("dtCalled"));
    calledAt_->setDisplayFormat(QStringLiteral("dd-MMM-yyyy hh:mm AP"));
    calledAt_->setCalendarPopup(true);
    readBackYes_ = new QRadioButton(QStringLiteral("Yes"), this);
    readBackYes_->setObjectName(QStringLiteral("optYes"));
    readBackNo_ = new QRadioButton(QStringLiteral("No"), this);
    readBackNo_->setObjectName(QStringLiteral("optNo"));
    // Neither is checked at first: the person recording must say.
    auto* group = new QButtonGroup(this);
    group->addButton(readBackYes_);
    group->addButton(readBackNo_);
    auto* readBack = new QHBoxLayout;
    readBack->addWidget(readBackYes_);
    readBack->addWidget(readBackNo_);
    readBack->addStretch();
    comment_ = entry(this, "txtComment", "Comment");
    // Shows the same session user name that `onSave` stores as `recordedBy`; it cannot be edited.
    auto* recordedBy = new QLabel(session.currentUserName, this);
    recordedBy->setObjectName(QStringLiteral("LbRecordedBy"));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Person told:"), name_);
    form->addRow(QStringLiteral("Role:"), role_);
    form->addRow(QStringLiteral("Telephone:"), phone_);
    form->addRow(QStringLiteral("Time of call:"), calledAt_);
    form->addRow(QStringLiteral("Value read back:"), readBack);
    form->addRow(QStringLiteral("Comment:"), comment_);
    form->addRow(QStringLiteral("Recorded by:"), recordedBy);

    save_ = new QPushButton(QStringLiteral("&Save"), this);
    save_->setObjectName(QStringLiteral("cmdSave"));
    noCall_ = new QPushButton(QStringLiteral("Close &Without Call"), this);
    noCall_->setObjectName(QStringLiteral("cmdNoCall"));
    // Shown only when the result was corrected, because `closeWithoutCall` refuses any other
    // record.
    noCall_->setVisible(call.corrected());
    auto* cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    cancel->setObjectName(QStringLiteral("cmdCancel"));
    // No button becomes the dialog's default, so Return in a text box does not press Save.
    for (QPushButton* b : {save_, noCall_, cancel}) b->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(save_);
    buttons->addWidget(noCall_);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(what);
    layout->addWidget(correction);
    layout->addLayout(form);
    layout->addLayout(buttons);
    setMinimumWidth(420);

    setTabOrder(name_, role_);
    setTabOrder(role_, phone_);
    setTabOrder(phone_, calledAt_);
    setTabOrder(calledAt_, readBackYes_);
    setTabOrder(readBackYes_, readBackNo_);
    setTabOrder(readBackNo_, comment_);
    setTabOrder(comment_, save_);
    connect(save_, &QPushButton::clicked, this, &frmCallRecord::onSave);
    connect(noCall_, &QPushButton::clicked, this, &frmCallRecord::onCloseWithoutCall);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    name_->setFocus();
}

// Also resets the time box to the clock's "now", so the default call time agrees with the clock
// that `record` checks future times against.
void frmCallRecord::setClock(std::function<QDateTime()> clock) {
    clock_ = std::move(clock);
    calledAt_->setDateTime(clock_());
}

// Collects the entries as typed, without trimming; `record` decides what is missing. `readBack` is
// set only when one of the two buttons is checked.
void frmCallRecord::onSave() {
    CallRecord r;
    r.toldName = name_->text();
    r.toldRole = role_->text();
    r.phone = phone_->text();
    r.calledAt = calledAt_->dateTime();
    if (readBackYes_->isChecked()) r.readBack = true;
    if (readBackNo_->isChecked()) r.readBack = false;
    r.comment = comment_->text();
    r.recordedBy = session_.currentUserName;
    CriticalCalls calls(session_.db());
    // Uses the same clock as the dialog, so the time box and the store's future-time check agree.
    if (clock_) calls.setClock(clock_);
    CriticalCalls::Outcome outcome;
    try {
        outcome = calls.record(call_.callId, r);
    } catch (const DbError& e) {
        Messages::critical(this, QStringLiteral("Call not saved: ") + e.message(),
                           QLatin1String(kTitle));
        return;
    }
    // Only `Recorded` accepts the dialog. Accepting emits `accepted`, which makes the panel
    // reload.
    if (answered(outcome, calls)) accept();
}

// Passes only the comment and the user; the name, role, telephone, time and read-back entries are
// not used here.
void frmCallRecord::onCloseWithoutCall() {
    CriticalCalls calls(session_.db());
    if (clock_) calls.setClock(clock_);
    CriticalCalls::Outcome outcome;
    try {
        outcome = calls.closeWithoutCall(call_.callId, comment_->text(), session_.currentUserName);
    } catch (const DbError& e) {
        Messages::critical(this, QStringLiteral("Call not saved: ") + e.message(),
                           QLatin1String(kTitle));
        return;
    }
    if (answered(outcome, calls)) accept();
}

// The store's refusal text is shown as it is. Focus then goes to the first of name, role and
// telephone that is blank after trimming, or otherwise to the comment. For example, a name filled
// in with a role of only spaces puts focus on the role.
bool frmCallRecord::answered(CriticalCalls::Outcome outcome, const CriticalCalls& calls) {
    switch (outcome) {
        case CriticalCalls::Outcome::Recorded:
            return true;
        case CriticalCalls::Outcome::Refused: {
            Messages::exclamation(this, calls.problem(), QLatin1String(kTitle));
            QLineEdit* box = name_->text().trimmed().isEmpty()    ? name_
                             : role_->text().trimmed().isEmpty()  ? role_
                             : phone_->text().trimmed().isEmpty() ? phone_
                                                                  : comment_;
            box->setFocus();
            return false;
        }
        // Both of these outcomes close the dialog through `reject`, so `accepted` is not emitted
        // and the panel does not reload because of this dialog.
        case CriticalCalls::Outcome::AlreadyClosed:
            Messages::information(this,
                                  QStringLiteral("This call was recorded on another workstation "
                                                 "meanwhile. Nothing was saved here."),
                                  QLatin1String(kTitle));
            reject();
            return false;
        case CriticalCalls::Outcome::Missing:
            Messages::critical(this,
                               QStringLiteral("This call is no longer on record (its invoice "
                                              "was deleted). Nothing was saved."),
                               QLatin1String(kTitle));
            reject();
            return false;
    }
    // Reached only with a value outside the enum.
    return false;
}
