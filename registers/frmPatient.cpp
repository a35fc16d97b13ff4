#include "frmPatient.h"

#include <QMdiSubWindow>

#include "core/Session.h"
#include "registers/WindowSupport.h"
#include "reports/ShowReport.h"
#include "ui/FlexGrid.h"
#include "ui/InputHelpers.h"
#include "ui/Messages.h"
#include "ui_frmPatient.h"

namespace {
const QString kTitle = QStringLiteral("Patient");
}

frmPatient::frmPatient(Session& session, QWidget* parent)
    : QWidget(parent),
      ui(std::make_unique<Ui::frmPatient>()),
      session_(session),
      register_(session.db()) {
    ui->setupUi(this);
    for (const auto& [box, column] : {std::pair{ui->Text2, "Name"}, std::pair{ui->Text5, "Age"},
                                      std::pair{ui->Text4, "Contact"}})
        limitToColumn(box, QStringLiteral("Patient"), QString::fromLatin1(column));
    setObjectName(QStringLiteral("frmPatient"));
    registers::coverWithBackground(ui->Frame1, ui->Img);

    for (QWidget* box : {static_cast<QWidget*>(ui->Text1), static_cast<QWidget*>(ui->Text2),
                         static_cast<QWidget*>(ui->Text3), static_cast<QWidget*>(ui->Text4),
                         static_cast<QWidget*>(ui->Text5), static_cast<QWidget*>(ui->Combo1)})
        installEnterMovesFocus(box);
    refuseTyping(ui->Combo1);

    connect(ui->Command1, &QPushButton::clicked, this, &frmPatient::onCommand1Clicked);
    connect(ui->Command2, &QPushButton::clicked, this, &frmPatient::onCommand2Clicked);
    connect(ui->Command3, &QPushButton::clicked, this, &frmPatient::onCommand3Clicked);
    connect(ui->Command4, &QPushButton::clicked, this, &frmPatient::onCommand4Clicked);
    connect(ui->Command5, &QPushButton::clicked, this, &frmPatient::onCommand5Clicked);
    connect(ui->Text6, &QLineEdit::textChanged, this, &frmPatient::GRD);
    connect(ui->GRDS, &FlexGrid::cellDoubleClicked, this,
            [this](int row, int) { onGRDSDoubleClicked(row); });

    ui->Combo1->addItems({QStringLiteral("Male"), QStringLiteral("Female")});
    ClearAll();
    GRD();
    applyRights();
}

frmPatient::~frmPatient() = default;

void frmPatient::applyRights() {
    const SectionRight& rights = session_.rights[SectPatient];
    ui->Command1->setEnabled(rights.Save);
    ui->Command3->setEnabled(rights.Delete);
    ui->Command4->setEnabled(rights.Report);
}

void frmPatient::GRD() {
    auto by = PatientRegister::SearchBy::Name;
    if (ui->Option2->isChecked()) by = PatientRegister::SearchBy::Address;
    if (ui->Option3->isChecked()) by = PatientRegister::SearchBy::Contact;
    const PatientRegister::ListQuery list = PatientRegister::listQuery(by, ui->Text6->text());
    try {
        FillGrid(session_.db(), list.sql, ui->GRDS, list.values);
    } catch (const DbError& e) {
        ui->GRDS->clear();
        Messages::critical(this, e.message(), kTitle);
        return;
    }
    ui->GRDS->setColWidth(1, 800);
    ui->GRDS->setColWidth(2, 2400);
    ui->GRDS->setColWidth(3, 800);
    ui->GRDS->setColWidth(4, 2400);
    ui->GRDS->setColWidth(5, 1600);
}

void frmPatient::ClearAll() {
    // Without a readable next number the box stays empty; saving asks for one again.
    try {
        ui->Text1->setText(QString::number(register_.nextNumber()));
    } catch (const DbError&) {
        ui->Text1->clear();
    }
    ui->Text2->clear();
    ui->Text3->clear();
    ui->Text4->clear();
    ui->Text5->clear();
    ui->Text6->clear();
    // Nobody's gender is assumed: the next patient's is chosen for him.
    ui->Combo1->setCurrentIndex(-1);
    proposedNumber_ = true;
}

void frmPatient::onGRDSDoubleClicked(int row) {
    FlexGrid* grid = ui->GRDS;
    if (row < 1) return;
    ui->Text1->setText(grid->textMatrix(row, 1));
    ui->Text2->setText(grid->textMatrix(row, 2));
    ui->Combo1->setCurrentIndex(
        ui->Combo1->findText(grid->textMatrix(row, 3), Qt::MatchFixedString));
    ui->Text3->setPlainText(grid->textMatrix(row, 4));
    ui->Text4->setText(grid->textMatrix(row, 5));
    ui->Text5->setText(grid->textMatrix(row, 6));
    proposedNumber_ = false;
}

void frmPatient::onCommand1Clicked() {
    try {
        if (ui->Text1->text().trimmed().isEmpty())
            ui->Text1->setText(QString::number(register_.nextNumber()));
        const std::optional<long long> pid = wholeNumberIn(ui->Text1, kTitle);
        if (!pid) return;
        PatientRegister::Patient p;
        p.pid = *pid;
        p.name = ui->Text2->text();
        p.age = ui->Text5->text();
        p.gender = ui->Combo1->currentText();
        p.address = ui->Text3->toPlainText();
        p.contact = ui->Text4->text();
        const PatientRegister::SaveResult result = register_.save(p, proposedNumber_);
        switch (result.status) {
            case PatientRegister::SaveStatus::NameMissing:
                Messages::critical(this, QStringLiteral("Enter Name of Patient Please"), kTitle);
                ui->Text2->setFocus();
                return;
            case PatientRegister::SaveStatus::SavedUnderNewNumber:
                Messages::information(
                    this,
                    QStringLiteral("Patient number %1 was given to another patient meanwhile; "
                                   "this patient is saved as number %2.")
                        .arg(p.pid)
                        .arg(result.pid),
                    kTitle);
                break;
            case PatientRegister::SaveStatus::Saved:
                break;
        }
        ui->Text1->setText(QString::number(result.pid));
        proposedNumber_ = false;
    } catch (const DbError& e) {
        Messages::critical(this, e.message(), kTitle);
        return;
    }
    GRD();
}

void frmPatient::onCommand2Clicked() {
    ClearAll();
    ui->Text2->setFocus();
}

void frmPatient::onCommand3Clicked() {
    const std::optional<long long> pid = wholeNumberIn(ui->Text1, QStringLiteral("Delete"));
    if (!pid) return;
    try {
        PatientRegister::DeleteStatus status = register_.checkDelete(*pid);
        if (status == PatientRegister::DeleteStatus::Deletable) {
            if (!Messages::question(this, QStringLiteral("Are you sure to delete this record?"),
                                    QStringLiteral("Delete")))
                return;
            status = register_.remove(*pid);
        }
        if (status == PatientRegister::DeleteStatus::HasInvoices) {
            Messages::critical(this, QStringLiteral("This Patient can not be deleted because "
                                                    "Some records are associated with it."));
            return;
        }
        if (status != PatientRegister::DeleteStatus::Deleted) return;
    } catch (const DbError& e) {
        Messages::critical(this, e.message(), QStringLiteral("Delete"));
        return;
    }
    ClearAll();
    GRD();
}

void frmPatient::onCommand4Clicked() {
    printPatientList();
}

void frmPatient::printPatientList() {
    const std::shared_ptr<report::Report> layout = AcquireLayout(QStringLiteral("rptPt"), this);
    if (!layout) return;
    // The whole register in number order, whatever the search shows.
    ShowReport(session_, layout, PatientRegister::reportSql(), 0, true, true, {}, this);
}

void frmPatient::onCommand5Clicked() {
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
        sub->close();
    else
        close();
}
