/*
 * Ties the doctor form to RegisterWindow and DoctorRegister. The constructor passes the doctor
 * Kind and the form's controls to setUpControls, and the hooks list by the search box, save the
 * boxes as a Doctor and delete by the trimmed code. Save answers the register's results: a code
 * held by another doctor asks whether to replace that doctor's details and, if yes, saves again
 * passing true; a missing code or name is refused with the focus on its box; a number found taken
 * is reported with the number given.
 */
#include "frmDoc.h"

#include "ui/Messages.h"
#include "ui_frmDoc.h"

frmDoc::frmDoc(Session& session, QWidget* parent)
    : RegisterWindow(session,
                     {QStringLiteral("Doctor"),
                      SectDoctor,
                      QStringLiteral("Doctor"),
                      QStringLiteral("rptDoc"),
                      DoctorRegister::reportSql(),
                      {800, 1000, 3200, 3200, 2400}},
                     parent),
      ui(std::make_unique<Ui::frmDoc>()),
      register_(session.db()) {
    // setupUi creates the form's widgets; formControls and the lists below read those pointers, so
    // it has to run first.
    ui->setupUi(this);
    setObjectName(QStringLiteral("frmDoc"));
    Controls c = formControls(*ui);
    c.entries = {ui->Text6, ui->Text2, ui->Text3, ui->Text4};
    // The list's columns 1 to 5 hold number, code, name, address and contact, in the order these
    // pairs map them back to the boxes.
    c.rowColumns = {{ui->Text1, 1}, {ui->Text6, 2}, {ui->Text2, 3}, {ui->Text3, 4}, {ui->Text4, 5}};
    // Each name is a column of the Doctor table whose length limits that box.
    c.limited = {{ui->Text6, "ACode"}, {ui->Text2, "DName"}, {ui->Text4, "Contact"}};
    c.search = ui->Text5;
    // The background covers the whole window, not one frame.
    c.backgroundFrame = this;
    // setUpControls runs last because it calls the listQuery and nextNumber overrides, which use
    // ui and register_, both already built in the initializer list.
    setUpControls(c);
}

frmDoc::~frmDoc() = default;

registers::ListQuery frmDoc::listQuery() const {
    return DoctorRegister::listQuery(ui->Text5->text());
}

long long frmDoc::nextNumber() {
    return register_.nextNumber();
}

bool frmDoc::saveShown(long long did) {
    DoctorRegister::Doctor d;
    d.did = did;
    d.code = ui->Text6->text();
    d.name = ui->Text2->text();
    d.address = ui->Text3->toPlainText();
    d.contact = ui->Text4->text();
    DoctorRegister::SaveResult result = register_.save(d);
    if (result.status == DoctorRegister::SaveStatus::CodeBelongsToAnother) {
        if (!Messages::question(this,
                                QStringLiteral("Code %1 belongs to doctor number %2 (%3). Do you "
                                               "want to replace his name, address and contact?")
                                    .arg(d.code.trimmed())
                                    .arg(result.did)
                                    .arg(result.storedName),
                                title()))
            return false;
        // The second result replaces the first, so a missing code or name found on this save is
        // still refused below.
        result = register_.save(d, true);
    }
    if (result.status == DoctorRegister::SaveStatus::CodeMissing) {
        Messages::critical(this, QStringLiteral("Enter code Please"), QStringLiteral("Code"));
        ui->Text6->setFocus();
        return false;
    }
    if (result.status == DoctorRegister::SaveStatus::NameMissing) {
        Messages::critical(this, QStringLiteral("Enter Name of Doctor Please"), title());
        ui->Text2->setFocus();
        return false;
    }
    // The boxes now show what was stored: the trimmed code and the number the doctor actually got.
    ui->Text6->setText(d.code.trimmed());
    ui->Text1->setText(QString::number(result.did));
    // E.g. the boxes held number 12, the register found it taken and stored the doctor as 13: the
    // message names 12 from d.did and 13 from result.did.
    if (result.number == DoctorRegister::Number::NextFree)
        Messages::information(this,
                              QStringLiteral("Number %1 belongs to another doctor; doctor %2 is "
                                             "saved as a new doctor with number %3.")
                                  .arg(d.did)
                                  .arg(d.code.trimmed())
                                  .arg(result.did),
                              title());
    return true;
}

void frmDoc::deleteShown() {
    // The delete goes by code, not by number; the lambdas capture it by reference, and
    // deleteRecord calls them before returning.
    const QString code = ui->Text6->text().trimmed();
    deleteRecord([&] { return register_.checkDelete(code); },
                 [&] { return register_.remove(code); },
                 QStringLiteral("This Doctor can not be deleted because Some Invpar records are "
                                "associated with it."));
}
