#include "frmDoc.h"

#include <QMdiSubWindow>

#include "core/Session.h"
#include "registers/WindowSupport.h"
#include "reports/ShowReport.h"
#include "ui/FlexGrid.h"
#include "ui/InputHelpers.h"
#include "ui/Messages.h"
#include "ui_frmDoc.h"

namespace {
const QString kTitle = QStringLiteral("Doctor");
}

frmDoc::frmDoc(Session& session, QWidget* parent)
    : QWidget(parent),
      ui(std::make_unique<Ui::frmDoc>()),
      session_(session),
      register_(session.db()) {
    ui->setupUi(this);
    for (const auto& [box, column] : {std::pair{ui->Text6, "ACode"}, std::pair{ui->Text2, "DName"},
                                      std::pair{ui->Text4, "Contact"}})
        limitToColumn(box, QStringLiteral("Doctor"), QString::fromLatin1(column));
    setObjectName(QStringLiteral("frmDoc"));
    registers::coverWithBackground(this, ui->Img);

    for (QWidget* box : {static_cast<QWidget*>(ui->Text1), static_cast<QWidget*>(ui->Text6),
                         static_cast<QWidget*>(ui->Text2), static_cast<QWidget*>(ui->Text3),
                         static_cast<QWidget*>(ui->Text4)})
        installEnterMovesFocus(box);

    connect(ui->Command1, &QPushButton::clicked, this, &frmDoc::onCommand1Clicked);
    connect(ui->Command2, &QPushButton::clicked, this, &frmDoc::onCommand2Clicked);
    connect(ui->Command3, &QPushButton::clicked, this, &frmDoc::onCommand3Clicked);
    connect(ui->Command4, &QPushButton::clicked, this, &frmDoc::onCommand4Clicked);
    connect(ui->Command5, &QPushButton::clicked, this, &frmDoc::onCommand5Clicked);
    connect(ui->Text5, &QLineEdit::textChanged, this, &frmDoc::GRD);
    connect(ui->GRDS, &FlexGrid::cellDoubleClicked, this,
            [this](int row, int) { onGRDSDoubleClicked(row); });

    ClearAll();
    GRD();
    applyRights();
}

frmDoc::~frmDoc() = default;

void frmDoc::applyRights() {
    const SectionRight& rights = session_.rights[SectDoctor];
    ui->Command1->setEnabled(rights.Save);
    ui->Command3->setEnabled(rights.Delete);
    ui->Command4->setEnabled(rights.Report);
}

void frmDoc::GRD() {
    const DoctorRegister::ListQuery list = DoctorRegister::listQuery(ui->Text5->text());
    try {
        FillGrid(session_.db(), list.sql, ui->GRDS, list.values);
    } catch (const DbError& e) {
        ui->GRDS->clear();
        Messages::critical(this, e.message(), kTitle);
        return;
    }
    ui->GRDS->setColWidth(1, 800);
    ui->GRDS->setColWidth(2, 1000);
    ui->GRDS->setColWidth(3, 3200);
    ui->GRDS->setColWidth(4, 3200);
    ui->GRDS->setColWidth(5, 2400);
}

void frmDoc::ClearAll() {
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
}

void frmDoc::onGRDSDoubleClicked(int row) {
    FlexGrid* grid = ui->GRDS;
    if (row < 1) return;
    ui->Text1->setText(grid->textMatrix(row, 1));
    ui->Text6->setText(grid->textMatrix(row, 2));
    ui->Text2->setText(grid->textMatrix(row, 3));
    ui->Text3->setPlainText(grid->textMatrix(row, 4));
    ui->Text4->setText(grid->textMatrix(row, 5));
}

void frmDoc::onCommand1Clicked() {
    try {
        if (ui->Text1->text().trimmed().isEmpty())
            ui->Text1->setText(QString::number(register_.nextNumber()));
        const std::optional<long long> did = wholeNumberIn(ui->Text1, kTitle);
        if (!did) return;
        DoctorRegister::Doctor d;
        d.did = *did;
        d.code = ui->Text6->text();
        d.name = ui->Text2->text();
        d.address = ui->Text3->toPlainText();
        d.contact = ui->Text4->text();
        DoctorRegister::SaveResult result = register_.save(d);
        if (result.status == DoctorRegister::SaveStatus::CodeBelongsToAnother) {
            if (!Messages::question(this,
                                    QStringLiteral("Code %1 belongs to doctor number %2 (%3). Do "
                                                   "you want to replace his name, address and "
                                                   "contact?")
                                        .arg(d.code.trimmed())
                                        .arg(result.did)
                                        .arg(result.storedName),
                                    kTitle))
                return;
            result = register_.save(d, true);
        }
        if (result.status == DoctorRegister::SaveStatus::CodeMissing) {
            Messages::critical(this, QStringLiteral("Enter code Please"), QStringLiteral("Code"));
            ui->Text6->setFocus();
            return;
        }
        if (result.status == DoctorRegister::SaveStatus::NameMissing) {
            Messages::critical(this, QStringLiteral("Enter Name of Doctor Please"), kTitle);
            ui->Text2->setFocus();
            return;
        }
        ui->Text6->setText(d.code.trimmed());
        ui->Text1->setText(QString::number(result.did));
        if (result.number == DoctorRegister::Number::NextFree)
            Messages::information(this,
                                  QStringLiteral("Number %1 belongs to another doctor; doctor %2 "
                                                 "is saved as a new doctor with number %3.")
                                      .arg(d.did)
                                      .arg(d.code.trimmed())
                                      .arg(result.did),
                                  kTitle);
    } catch (const DbError& e) {
        Messages::critical(this, e.message(), kTitle);
        return;
    }
    GRD();
}

void frmDoc::onCommand2Clicked() {
    ClearAll();
    ui->Text2->setFocus();
}

void frmDoc::onCommand3Clicked() {
    const QString code = ui->Text6->text().trimmed();
    try {
        DoctorRegister::DeleteStatus status = register_.checkDelete(code);
        if (status == DoctorRegister::DeleteStatus::Deletable) {
            if (!Messages::question(this, QStringLiteral("Are you sure to delete this record?"),
                                    QStringLiteral("Delete")))
                return;
            status = register_.remove(code);
        }
        if (status == DoctorRegister::DeleteStatus::HasInvoices) {
            Messages::critical(this, QStringLiteral("This Doctor can not be deleted because Some "
                                                    "Invpar records are associated with it."));
            return;
        }
        if (status != DoctorRegister::DeleteStatus::Deleted) return;
    } catch (const DbError& e) {
        Messages::critical(this, e.message(), QStringLiteral("Delete"));
        return;
    }
    ClearAll();
    GRD();
}

void frmDoc::onCommand4Clicked() {
    printDoctorList();
}

void frmDoc::printDoctorList() {
    const std::shared_ptr<report::Report> layout = AcquireLayout(QStringLiteral("rptDoc"), this);
    if (!layout) return;
    // The whole register in number order, whatever the search shows.
    ShowReport(session_, layout, DoctorRegister::reportSql(), 0, true, true, {}, this);
}

void frmDoc::onCommand5Clicked() {
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
        sub->close();
    else
        close();
}
