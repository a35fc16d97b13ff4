// The search panel of the reception window: patients, doctors and tests, with a live filter.
#include <QLineEdit>

#include "db/DbError.h"
#include "db/Helpers.h"
#include "frmRec.h"
#include "ui/FlexGrid.h"
#include "ui/InputHelpers.h"
#include "ui/Messages.h"
#include "ui_frmRec.h"

void frmRec::fillPatientBoxes(const PatientRow& p) {
    patientKnown_ = true;
    ui->Text1->setText(QString::number(p.pid));
    ui->Text2->setText(p.name);
    ui->Text3->setText(p.age);
    (p.gender == QLatin1String("Male") ? ui->Option1 : ui->Option2)->setChecked(true);
    ui->Text8->setText(p.contact);
    ui->Text9->setText(p.address);
}

void frmRec::onText1Enter() {
    const QString t = ui->Text1->text().trimmed();
    if (t.isEmpty()) {
        patientSearch();
        return;
    }
    const std::optional<long long> pid = wholeNumberIn(ui->Text1, QStringLiteral("Patient"));
    if (!pid) return;
    int rows = 0;
    std::optional<PatientRow> p;
    try {
        p = store_.patientById(*pid, &rows);
    } catch (const DbError& e) {
        Messages::critical(this, e.message(), QStringLiteral("Patient"));
        return;
    }
    if (rows > 1) {
        patientSearch();
    } else if (p) {
        fillPatientBoxes(*p);
        ui->Combo3->setFocus();
    } else {
        for (QLineEdit* box : {ui->Text2, ui->Text3, ui->Text8, ui->Text9}) box->clear();
        patientKnown_ = false;
        ui->Text2->setFocus();
    }
}

int frmRec::dgColumn(const QString& name) {
    for (int c = 1; c < ui->DG->cols(); ++c)
        if (ui->DG->textMatrix(0, c).compare(name, Qt::CaseInsensitive) == 0) return c;
    return -1;
}

void frmRec::patientSearch() {
    const QString t = ui->Text1->text().trimmed();
    try {
        if (t.isEmpty())
            FillGrid(store_.db(), QStringLiteral("SELECT * FROM Patient ORDER BY Name"), ui->DG);
        else
            FillGrid(store_.db(),
                     QStringLiteral("SELECT * FROM Patient WHERE Name LIKE ? ESCAPE '\\' "
                                    "ORDER BY Name"),
                     ui->DG, {ContainsPattern(t)});
    } catch (const DbError& e) {
        Messages::critical(this, e.message(), QStringLiteral("Patient"));
        return;
    }
    FlexGridModel* m = ui->DG->gridModel();
    if (m->loadedRows() == 0) {
        ui->DG->clear();
        ui->Text3->setFocus();
    } else if (m->loadedRows() == 1 && !m->isFetching()) {
        PatientRow p{ui->DG->textMatrix(1, dgColumn(QStringLiteral("PID"))).toLongLong(),
                     ui->DG->textMatrix(1, dgColumn(QStringLiteral("Name"))),
                     ui->DG->textMatrix(1, dgColumn(QStringLiteral("Age"))),
                     ui->DG->textMatrix(1, dgColumn(QStringLiteral("Gender"))),
                     ui->DG->textMatrix(1, dgColumn(QStringLiteral("Contact"))),
                     ui->DG->textMatrix(1, dgColumn(QStringLiteral("Address")))};
        ui->DG->clear();
        fillPatientBoxes(p);
        moveOn(focusWidget());
    } else {
        showSearchPanel(SearchKind::Patient, QStringLiteral("Patient"));
        ui->Text5->setText(ui->Text2->text().trimmed());
        ui->DG->setFocus();
        ui->DG->setRow(1);
    }
}

void frmRec::doctorSearch() {
    const QString t = ui->Text13->text().trimmed();
    try {
        if (t.isEmpty())
            FillGrid(store_.db(), QStringLiteral("SELECT * FROM Doctor ORDER BY DName"), ui->DG);
        else
            FillGrid(store_.db(),
                     QStringLiteral("SELECT * FROM Doctor WHERE DID=? OR DName LIKE ? ESCAPE '\\' "
                                    "ORDER BY DName"),
                     ui->DG, {leadingNumber(t), StartsWithPattern(t)});
    } catch (const DbError& e) {
        Messages::critical(this, e.message(), QStringLiteral("Doctor"));
        return;
    }
    FlexGridModel* m = ui->DG->gridModel();
    if (m->loadedRows() == 0) {
        ui->DG->clear();
        ui->Text13->setFocus();
    } else if (m->loadedRows() == 1 && !m->isFetching()) {
        const long long did = ui->DG->textMatrix(1, dgColumn(QStringLiteral("DID"))).toLongLong();
        const QString name = ui->DG->textMatrix(1, dgColumn(QStringLiteral("DName")));
        ui->DG->clear();
        setDoctor(did, name);
        moveOn(focusWidget());
    } else {
        showSearchPanel(SearchKind::Doctor, QStringLiteral("Doctor"));
        // The filter runs on what was searched for, as it does when typed.
        ui->Text5->setText(t);
        const int widths[] = {800, 3000, 3000, 2000};
        for (int c = 0; c < 4; ++c) ui->DG->setColWidth(c + 1, widths[c]);
        ui->DG->setFocus();
        ui->DG->setRow(1);
    }
}

void frmRec::testSearch() {
    const QString t = ui->Text4->text().trimmed();
    const QString select =
        QStringLiteral("SELECT SNO, CODE, NAME, coalesce(Price, 0) AS Price FROM QTestMain ");
    const QString group =
        QStringLiteral(" GROUP BY SNO, CODE, NAME, coalesce(Price, 0) ORDER BY NAME");
    try {
        if (t.isEmpty())
            FillGrid(store_.db(), select + group, ui->DG);
        else
            FillGrid(store_.db(),
                     select + QStringLiteral("WHERE CODE=? OR NAME LIKE ? ESCAPE '\\'") + group,
                     ui->DG, {t, StartsWithPattern(t)});
    } catch (const DbError& e) {
        Messages::critical(this, e.message(), QStringLiteral("Test"));
        return;
    }
    FlexGridModel* m = ui->DG->gridModel();
    if (m->loadedRows() == 0) {
        ui->DG->clear();
        ui->Text4->setFocus();
    } else if (m->loadedRows() == 1 && !m->isFetching()) {
        const QString code = ui->DG->textMatrix(1, dgColumn(QStringLiteral("CODE")));
        const QString name = ui->DG->textMatrix(1, dgColumn(QStringLiteral("NAME")));
        ui->DG->clear();
        stageResolvedTest(code, name);
        // The focus moves on from the test box.
        ui->Text4->setFocus();
        moveOn(ui->Text4);
    } else {
        showSearchPanel(SearchKind::Test, QStringLiteral("Test"));
        const int widths[] = {800, 1000, 7000, 1200};
        for (int c = 0; c < 4; ++c) ui->DG->setColWidth(c + 1, widths[c]);
        ui->DG->setFocus();
        ui->DG->setRow(1);
    }
}

void frmRec::showSearchPanel(SearchKind kind, const QString& caption) {
    searchKind_ = kind;
    ui->DGCaption->setText(caption);
    ui->DG->setColWidth(0, 0);
    ui->Frame2->show();
    ui->Frame2->raise();
}

void frmRec::closeSearchPanel() {
    ui->DG->clear();
    {
        const QSignalBlocker block(ui->Text5);
        ui->Text5->clear();
    }
    ui->Frame2->hide();
}

void frmRec::onText5Changed(const QString& text) {
    const QString f = text.trimmed();
    QString sql;
    QVariantList values;
    switch (searchKind_) {
        case SearchKind::Patient:
            sql =
                QStringLiteral("SELECT * FROM Patient WHERE Name LIKE ? ESCAPE '\\' ORDER BY Name");
            values << ContainsPattern(f);
            break;
        case SearchKind::Doctor:
            sql = QStringLiteral(
                "SELECT * FROM Doctor WHERE DName LIKE ? ESCAPE '\\' ORDER BY DName");
            values << ContainsPattern(f);
            break;
        default:
            sql = QStringLiteral(
                "SELECT * FROM QTestMain WHERE NAME LIKE ? ESCAPE '\\' ORDER BY CODE");
            values << StartsWithPattern(f);
            break;
    }
    try {
        FillGrid(store_.db(), sql, ui->DG, values);
        ui->DG->setColWidth(0, 0);
    } catch (const DbError&) {
        ui->DG->clear();
    }
}

void frmRec::enterSearchGrid() {
    if (ui->DG->gridModel()->loadedRows() == 0) return;
    ui->DG->setFocus();
    ui->DG->setRow(1);
}

void frmRec::pickFromSearchGrid() {
    const int row = ui->DG->row();
    if (row < 1) return;
    auto cell = [&](const char* name) {
        return ui->DG->textMatrix(row, dgColumn(QLatin1String(name)));
    };
    const SearchKind kind = searchKind_;
    if (kind == SearchKind::Patient) {
        const PatientRow p{cell("PID").toLongLong(), cell("Name"),    cell("Age"),
                           cell("Gender"),           cell("Contact"), cell("Address")};
        closeSearchPanel();
        fillPatientBoxes(p);
        ui->Text2->setFocus();
    } else if (kind == SearchKind::Doctor) {
        const long long did = cell("DID").toLongLong();
        const QString name = cell("DName");
        closeSearchPanel();
        setDoctor(did, name);
        ui->Text4->setFocus();
    } else {
        const QString code = cell("CODE"), name = cell("NAME");
        closeSearchPanel();
        // The picked code itself is staged: a code that also begins other tests' names would
        // otherwise open the search again.
        stageResolvedTest(code, name);
    }
}

void frmRec::escapeSearchGrid() {
    const SearchKind kind = searchKind_;
    closeSearchPanel();
    if (kind == SearchKind::Patient)
        ui->Text2->setFocus();
    else if (kind == SearchKind::Doctor)
        ui->Combo1->setFocus();
    else
        ui->Text4->setFocus();
}
