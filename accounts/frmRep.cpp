/*
 * Runs the accounts window. Its check boxes enable the period, doctor, patient and test controls.
 * Before acting, the list and print buttons read those controls into criteria and rebuild queries_
 * through the free BuildReportQueries. The grid shows the invoice list, or the general statement
 * when Test is checked. Each print button passes one statement and its bound values to a named
 * report layout, which takes its two titles from the same queries_. Construction and reopen both
 * fill the lists, rebuild and show; the patient list is read only at the first check of Patient.
 */
#include "frmRep.h"

#include "core/Session.h"
#include "db/Helpers.h"
#include "reports/PrintedTextDelegate.h"
#include "reports/ShowReport.h"
#include "reports/engine/Renderer.h"
#include "ui/FlexGrid.h"
#include "ui/InputHelpers.h"
#include "ui/LoadingStep.h"
#include "ui/Messages.h"
#include "ui/WindowRegistry.h"
#include "ui_frmRep.h"

namespace {
const QString kTitle = QStringLiteral("Report Generation");
}  // namespace

frmRep::frmRep(Session& session, QDate today, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::frmRep>()), session_(session), today_(today) {
    ui->setupUi(this);
    setObjectName(QStringLiteral("frmRep"));
    showPeriod();
    ui->MS1->setItemDelegateForColumn(2, new report::PrintedTextDelegate(ui->MS1));

    // An entry can only be picked from the list; Enter moves on.
    for (QWidget* list : {ui->Combo1, ui->Combo2, ui->Combo3}) {
        installEnterMovesFocus(list);
        refuseTyping(list);
    }

    connect(ui->Check1, &QCheckBox::toggled, this, &frmRep::onCheck1Toggled);
    connect(ui->Check2, &QCheckBox::toggled, ui->Combo1, &QWidget::setEnabled);
    connect(ui->Check3, &QCheckBox::toggled, this, &frmRep::onCheck3Toggled);
    connect(ui->Check4, &QCheckBox::toggled, this, &frmRep::onCheck4Toggled);
    // Each edit of the search text reads the tests again, so Combo3 loses its current choice and
    // lists only the matching names.
    connect(ui->Text1, &QLineEdit::textChanged, this, &frmRep::fillTestList);
    connect(ui->Command1, &QPushButton::clicked, this, [this] {
        // Rebuilding before every action makes the statements follow the controls as they stand;
        // toggling a box alone does not update queries_.
        BuildReportQueries();
        ShowList();
    });
    connect(ui->Command2, &QPushButton::clicked, this, [this] {
        BuildReportQueries();
        printReport(QStringLiteral("rptGen"), queries_.PatientText, queries_.general);
    });
    // Joins only the titles that are set: with Patient and Test checked it gives "Patient Name :
    // …, Test : …", and with Test alone it gives just the test title.
    auto patientAndTest = [this] {
        QStringList parts;
        for (const QString& t : {queries_.PatientText, queries_.TestText})
            if (!t.isEmpty()) parts << t;
        return parts.join(QStringLiteral(", "));
    };
    connect(ui->Command3, &QPushButton::clicked, this, [this, patientAndTest] {
        BuildReportQueries();
        printReport(QStringLiteral("rptAcc"), patientAndTest(), queries_.accounts);
    });
    connect(ui->WanButton1, &QPushButton::clicked, this, [this, patientAndTest] {
        BuildReportQueries();
        printReport(QStringLiteral("rptAccSM"), patientAndTest(), queries_.summary);
    });
    connect(ui->Command5, &QPushButton::clicked, this, &frmRep::onCommand5Clicked);

    // The lists are filled before the first build, because criteria() reads the combos' current
    // text.
    fillLists();
    BuildReportQueries();
    ShowList();
}

frmRep::~frmRep() = default;

void frmRep::showPeriod() {
    const QDate today = today_.isValid() ? today_ : QDate::currentDate();
    // The period opens on the month so far: a today of 17 March gives 1 March to 17 March.
    ui->DT1->setDate(QDate(today.year(), today.month(), 1));
    ui->DT2->setDate(today);
}

void frmRep::reopen() {
    // The criteria a new window starts with; each box's toggle sets what it enables.
    showPeriod();
    ui->Check1->setChecked(true);
    for (QCheckBox* c : {ui->Check2, ui->Check3, ui->Check4}) c->setChecked(false);
    {
        const QSignalBlocker block(ui->Text1);  // fillLists reads the tests once
        ui->Text1->clear();
    }
    // Clearing the patients and resetting the flag makes the next check of Patient read them
    // again, so patients added since the last opening appear.
    ui->Combo2->clear();
    patientsFilled_ = false;
    fillLists();
    BuildReportQueries();
    ShowList();
}

void frmRep::fillLists() {
    ignoringErrors([this] {
        FillList(session_.db(), QStringLiteral("SELECT DID, DName FROM Doctor ORDER BY DID"),
                 ui->Combo1, true);
    });
    fillTestList();
}

void frmRep::onCheck3Toggled(bool on) {
    // Years of patients take longer to read than the month's list; the list stays disabled
    // until "Patient" is checked, so it is read then, once.
    if (on && !patientsFilled_) {
        ignoringErrors([this] {
            FillList(session_.db(), QStringLiteral("SELECT PID, Name FROM Patient ORDER BY PID"),
                     ui->Combo2, true);
            patientsFilled_ = true;  // a failed read is tried again at the next check
        });
    }
    // The list is enabled even when the read failed, and then shows whatever it held before.
    ui->Combo2->setEnabled(on);
}

void frmRep::fillTestList() {
    // An empty search lists every test; typed text matches the start of the name as plain text.
    ui->Combo3->clear();
    ignoringErrors([this] {
        FillList(session_.db(),
                 QStringLiteral("SELECT SNO, Name FROM TMain WHERE Name LIKE ? ESCAPE '\\' "
                                "ORDER BY Name"),
                 ui->Combo3, true, {StartsWithPattern(ui->Text1->text().trimmed())});
    });
}

void frmRep::onCheck1Toggled(bool on) {
    for (QWidget* w : {static_cast<QWidget*>(ui->DT1), static_cast<QWidget*>(ui->DT2),
                       static_cast<QWidget*>(ui->Label1), static_cast<QWidget*>(ui->Label2)})
        w->setEnabled(on);
}

void frmRep::onCheck4Toggled(bool on) {
    ui->Combo3->setEnabled(on);
    // The search box can be edited only while the test filter is on; the test list is still filled
    // when it is off.
    ui->Text1->setReadOnly(!on);
}

AccountsCriteria frmRep::criteria() const {
    AccountsCriteria c;
    c.byDate = ui->Check1->isChecked();
    c.from = ui->DT1->date();
    c.to = ui->DT2->date();
    c.byDoctor = ui->Check2->isChecked();
    c.doctorEntry = ui->Combo1->currentText();
    c.byPatient = ui->Check3->isChecked();
    c.patientEntry = ui->Combo2->currentText();
    c.byTest = ui->Check4->isChecked();
    c.testEntry = ui->Combo3->currentText();
    return c;
}

void frmRep::BuildReportQueries() {
    queries_ = ::BuildReportQueries(criteria(), session_.db().kind());
}

void frmRep::ShowList() {
    // Check4 is read directly rather than through queries_; both agree here because every caller
    // rebuilds just before.
    const bool byTest = ui->Check4->isChecked();
    const BoundSql& sql = byTest ? queries_.general : queries_.list;
    FlexGrid* grid = ui->MS1;
    try {
        FillGrid(session_.db(), sql.sql, grid, sql.values);
    } catch (const DbError& e) {
        grid->clear();
        Messages::critical(this, e.message(), kTitle);
        return;
    }
    // Wider than the old grid's number, date, doctor and received columns: this font needs
    // the room to show a six-digit invoice, "dd-MMM-yyyy" and the headers whole.
    grid->setColWidths({{1, 800}, {2, 1300}});
    // Columns 3 to 6 are sized only for the invoice list; the test view keeps the widths FillGrid
    // gave it.
    if (!byTest) grid->setColWidths({{3, 2000}, {4, 2000}, {5, 600}, {6, 1000}});
    grid->gridModel()->setAlignment(2, Qt::AlignLeft | Qt::AlignVCenter);
}

void frmRep::printReport(const QString& layoutName, const QString& secondTitle,
                         const BoundSql& sql) {
    const std::shared_ptr<report::Report> layout = AcquireLayout(session_, layoutName, this);
    // Without a layout nothing is printed, and the titles are left untouched.
    if (!layout) return;
    // Label8 receives the period and Label9 the second title; a layout without either label simply
    // skips it.
    if (report::Control* c = layout->control(QStringLiteral("Section4"), QStringLiteral("Label8")))
        c->caption = queries_.PeriodText;
    if (report::Control* c = layout->control(QStringLiteral("Section4"), QStringLiteral("Label9")))
        c->caption = secondTitle;
    ShowReport(session_, layout, sql.sql, 0, true, true, sql.values, this);
}

void frmRep::onCommand5Clicked() {
    closeWindowFrame(this);
}
