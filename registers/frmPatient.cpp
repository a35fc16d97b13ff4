/*
 * Ties the patient form to RegisterWindow and PatientRegister. The constructor fills the gender
 * list and passes the patient Kind and controls to setUpControls; the hooks pick the search column
 * from the option buttons, save the boxes as a Patient and delete by the number box.
 * proposedNumber_ is set by cleared and reset by rowShown and by a successful save; it tells save
 * whether the number box holds only a proposal.
 */
#include "frmPatient.h"

#include "ui/InputHelpers.h"
#include "ui/Messages.h"
#include "ui_frmPatient.h"

frmPatient::frmPatient(Session& session, QWidget* parent)
    : RegisterWindow(session,
                     {QStringLiteral("Patient"),
                      SectPatient,
                      QStringLiteral("Patient"),
                      QStringLiteral("rptPt"),
                      PatientRegister::reportSql(),
                      {800, 2400, 800, 2400, 1600}},
                     parent),
      ui(std::make_unique<Ui::frmPatient>()),
      register_(session.db()) {
    ui->setupUi(this);
    setObjectName(QStringLiteral("frmPatient"));
    // Only these two entries exist, so a stored gender outside them leaves the choice empty when a
    // row is shown.
    ui->Combo1->addItems({QStringLiteral("Male"), QStringLiteral("Female")});
    refuseTyping(ui->Combo1);
    Controls c = formControls(*ui);
    // The gender list comes last in the Enter order, after name, address, contact and age.
    c.entries = {ui->Text2, ui->Text3, ui->Text4, ui->Text5, ui->Combo1};
    c.rowColumns = {{ui->Text1, 1}, {ui->Text2, 2}, {ui->Combo1, 3},
                    {ui->Text3, 4}, {ui->Text4, 5}, {ui->Text5, 6}};
    c.limited = {{ui->Text2, "Name"}, {ui->Text5, "Age"}, {ui->Text4, "Contact"}};
    c.search = ui->Text6;
    // The background covers Frame1 only, not the whole window.
    c.backgroundFrame = ui->Frame1;
    setUpControls(c);
}

frmPatient::~frmPatient() = default;

registers::ListQuery frmPatient::listQuery() const {
    auto by = PatientRegister::SearchBy::Name;
    // Name is the default when neither Option2 nor Option3 is checked; Option3 is tested last, so
    // it wins when both are.
    if (ui->Option2->isChecked()) by = PatientRegister::SearchBy::Address;
    if (ui->Option3->isChecked()) by = PatientRegister::SearchBy::Contact;
    return PatientRegister::listQuery(by, ui->Text6->text());
}

long long frmPatient::nextNumber() {
    return register_.nextNumber();
}

void frmPatient::cleared() {
    // Runs in every ClearAll, after the next number was put in the box.
    proposedNumber_ = true;
}

void frmPatient::rowShown() {
    proposedNumber_ = false;
}

bool frmPatient::saveShown(long long pid) {
    PatientRegister::Patient p;
    p.pid = pid;
    p.name = ui->Text2->text();
    p.age = ui->Text5->text();
    p.gender = ui->Combo1->currentText();
    p.address = ui->Text3->toPlainText();
    p.contact = ui->Text4->text();
    // proposedNumber_ is passed as isNew, so a proposed number is never written over a stored
    // patient.
    const PatientRegister::SaveResult result = register_.save(p, proposedNumber_);
    switch (result.status) {
        case PatientRegister::SaveStatus::NameMissing:
            Messages::critical(this, QStringLiteral("Enter Name of Patient Please"), title());
            ui->Text2->setFocus();
            return false;
        // E.g. the box proposed 57 and another window stored patient 57 first: this patient is
        // stored as 58 and the message names both numbers.
        case PatientRegister::SaveStatus::SavedUnderNewNumber:
            Messages::information(this,
                                  QStringLiteral("Patient number %1 was given to another patient "
                                                 "meanwhile; this patient is saved as number %2.")
                                      .arg(p.pid)
                                      .arg(result.pid),
                                  title());
            break;
        case PatientRegister::SaveStatus::Saved:
            break;
    }
    // The box shows the stored number, and proposedNumber_ turns false so that a second Save
    // updates this patient rather than treating the number as a proposal.
    ui->Text1->setText(QString::number(result.pid));
    proposedNumber_ = false;
    return true;
}

void frmPatient::deleteShown() {
    // A box without a whole number stops the delete before the register is asked anything.
    const std::optional<long long> pid = wholeNumberIn(ui->Text1, QStringLiteral("Delete"));
    if (!pid) return;
    deleteRecord([&] { return register_.checkDelete(*pid); },
                 [&] { return register_.remove(*pid); },
                 QStringLiteral("This Patient can not be deleted because Some records are "
                                "associated with it."));
}
