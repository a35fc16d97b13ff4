#include "frmTestRep.h"

#include <QDate>
#include <QLocale>
#include <QSqlQuery>
#include <QStyle>
#include <QTimer>

#include "core/Session.h"
#include "db/Helpers.h"
#include "db/Settings.h"
#include "reports/ReportContext.h"
#include "reports/ReportPreview.h"
#include "reports/ShowReport.h"
#include "ui/FlexGrid.h"
#include "ui/InputHelpers.h"
#include "ui/LoadingStep.h"
#include "ui/Messages.h"
#include "ui_frmTestRep.h"

namespace {

const QString kBoxColour = QStringLiteral("background-color: #ffffc0;");        // &HC0FFFF&
const QString kCancelledColour = QStringLiteral("background-color: #ff8080;");  // &H8080FF&

// The header's dates print as the view gives them ("Tuesday, Mar 05, 2024"); the window shows
// them as dd-MMM-yyyy.
QString shortDate(const QVariant& value) {
    const QLocale en(QLocale::English);
    QDate d;
    if (value.typeId() == QMetaType::QDate || value.typeId() == QMetaType::QDateTime) {
        d = value.toDate();
    } else {
        const QString text = value.toString().simplified();
        d = en.toDate(text, QStringLiteral("dddd, MMM dd, yyyy"));
        if (!d.isValid()) d = QDate::fromString(text.left(10), Qt::ISODate);
    }
    return d.isValid() ? en.toString(d, QStringLiteral("dd-MMM-yyyy")) : QString();
}

}  // namespace

frmTestRep::frmTestRep(Session& session, QWidget* parent)
    : QWidget(parent),
      ui(std::make_unique<Ui::frmTestRep>()),
      session_(session),
      timer1_(new QTimer(this)) {
    ui->setupUi(this);
    setObjectName(QStringLiteral("frmTestRep"));
    ui->Command9->setIcon(style()->standardIcon(QStyle::SP_ArrowLeft));
    ui->Command10->setIcon(style()->standardIcon(QStyle::SP_ArrowRight));
    installDigitFilter(ui->Text1);
    // Designer keeps whole points only.
    QFont box = ui->Text1->font();
    box.setPointSizeF(21.75);
    ui->Text1->setFont(box);
    QFont names = ui->LbTest->font();
    names.setPointSizeF(11.25);
    ui->LbTest->setFont(names);

    connect(ui->Text1, &QLineEdit::returnPressed, this, &frmTestRep::onText1Enter);
    connect(ui->Command2, &QPushButton::clicked, this, &frmTestRep::onCommand2Clicked);
    connect(ui->Command9, &QPushButton::clicked, this, &frmTestRep::onCommand9Clicked);
    connect(ui->Command10, &QPushButton::clicked, this, &frmTestRep::onCommand10Clicked);
    connect(ui->Check2, &QCheckBox::clicked, this, &frmTestRep::onCheck2Clicked);
    connect(ui->Check3, &QCheckBox::clicked, this, &frmTestRep::onCheck3Clicked);
    connect(ui->WanButton1, &QPushButton::clicked, this, [this] {
        if (QWidget* frame = parentWidget(); frame && frame->inherits("QMdiSubWindow"))
            frame->close();
        else
            close();
    });
    connect(ui->MSR, &FlexGrid::cellDoubleClicked, this, [this](int, int) {
        QFont f = ui->MSR->font();
        f.setBold(!f.bold());
        ui->MSR->setFont(f);
    });
    timer1_->setInterval(4000);
    connect(timer1_, &QTimer::timeout, this, &frmTestRep::Timer1Timer);

    Database& db = session_.db();
    Timer1Timer();
    if (ui->Text1->text().isEmpty()) ui->Text1->setText(QString::number(maxInvoiceNo_));
    ignoringErrors([&] {
        Settings settings(db);
        if (settings.number(Settings::CombinedResults) != 0) {
            ui->Check2->setChecked(true);
            onCheck2Clicked();
        }
        if (settings.number(Settings::ExtraInfo, Settings::Field::Valu2) != 0) {
            ui->Check3->setChecked(true);
            onCheck3Clicked();
        }
    });
    const bool right = reportRight();
    ui->Command2->setEnabled(right);
    ui->Command9->setEnabled(right);
    ui->Command10->setEnabled(right);
    if (right) LoadData233(leadingNumber(ui->Text1->text()));
    ui->Command2->setEnabled(right && !invoiceCancelled_);
    timer1_->start();
}

frmTestRep::~frmTestRep() = default;

bool frmTestRep::reportRight() const {
    return session_.rights[SectLabReports].Report;
}

void frmTestRep::Timer1Timer() {
    ignoringErrors([&] {
        maxInvoiceNo_ = LookupValue(session_.db(), QStringLiteral("Lab"),
                                    QStringLiteral("max(InvNo)"), QStringLiteral("1=1"))
                            .toLongLong();
    });
}

void frmTestRep::showInvoice(long long invNo) {
    ui->Text1->setText(QString::number(invNo));
    LoadData233(invNo);
}

void frmTestRep::LoadData233(long long invNo) {
    Database& db = session_.db();
    shownInvNo_ = invNo;
    tests_.clear();
    ignoringErrors([&] {
        FillGrid(db, invoiceTestsSql(), ui->MSR, {invNo});
        const int widths[] = {600, 800, 1500, 4000, 1500, 700, 1200};
        for (int c = 0; c < 7; ++c) ui->MSR->setColWidth(c, widths[c]);
        tests_ = invoiceTests(db, invNo);
    });
    ignoringErrors([&] {
        QSqlQuery h = db.query(QStringLiteral("select PID, Name, CONTACT, DName, Dat, DelDat, "
                                              "CNCL from QLabMainH where Invno=?"),
                               {invNo});
        QList<QVariantList> rows;
        while (h.next() && rows.size() < 2) {
            QVariantList row;
            for (int i = 0; i < 7; ++i) row << h.value(i);
            rows << row;
        }
        if (rows.size() != 1) return;
        const QVariantList& r = rows.first();
        ui->LbID->setText(r[0].toString());
        ui->LbName->setText(r[1].toString());
        ui->LbSp->setText(r[2].toString());
        ui->LbD->setText(r[3].toString());
        ui->LbD1->setText(shortDate(r[4]));
        ui->LbD2->setText(shortDate(r[5]));
        invoiceCancelled_ = r[6].toInt() != 0;
    });
    ignoringErrors([&] {
        QSqlQuery q = db.query(
            QStringLiteral("SELECT RType FROM QTestInvGroup WHERE InvNo = ? GROUP BY RType "
                           "ORDER BY RType"),
            {invNo});
        QString text;
        for (int k = 1; q.next(); ++k)
            text += QStringLiteral(",  %1--%2").arg(k).arg(q.value(0).toString());
        ui->Label1->setText(QStringLiteral("Reports : ") + text.mid(1).trimmed());
    });
    ignoringErrors([&] {
        // WHERE, not HAVING: the invoice's rows are found by index before grouping.
        QSqlQuery q = db.query(QStringLiteral("SELECT NAME FROM QTestInvGroup WHERE InvNo = ? "
                                              "GROUP BY NAME ORDER BY NAME"),
                               {invNo});
        QString text;
        while (q.next()) text += QStringLiteral(",  ") + q.value(0).toString();
        ui->LbTest->setText(text.mid(1).trimmed());
    });
    ui->Text1->setStyleSheet(invoiceCancelled_ ? kCancelledColour : kBoxColour);
    ui->Command2->setEnabled(!invoiceCancelled_ && reportRight());
}

void frmTestRep::onText1Enter() {
    if (!ui->Text1->text().isEmpty()) LoadData233(leadingNumber(ui->Text1->text()));
}

void frmTestRep::onCommand9Clicked() {
    const long long n = leadingNumber(ui->Text1->text());
    if (n > 1) showInvoice(n - 1);
}

void frmTestRep::onCommand10Clicked() {
    const long long n = leadingNumber(ui->Text1->text());
    if (n < maxInvoiceNo_) showInvoice(n + 1);
}

void frmTestRep::onCheck2Clicked() {
    const bool on = ui->Check2->isChecked();
    ignoringErrors([&] {
        Settings(session_.db()).set(Settings::CombinedResults, Settings::Field::Valu1, on ? 1 : 0);
    });
    ui->Label1->setVisible(!on);
}

void frmTestRep::onCheck3Clicked() {
    ignoringErrors([&] {
        Settings(session_.db())
            .set(Settings::ExtraInfo, Settings::Field::Valu2, ui->Check3->isChecked() ? 1 : 0);
    });
}

const InvoiceTest* frmTestRep::selectedTest() const {
    const int row = ui->MSR->row();
    return row >= 1 && row <= tests_.size() ? &tests_[row - 1] : nullptr;
}

QString frmTestRep::TestsOfType(const QString& type) const {
    const InvoiceTest* t = selectedTest();
    return testsOfType(tests_, type, t ? t->name : QString());
}

ReportPreview* frmTestRep::lastPreview() const {
    return lastLayout_.isEmpty() ? nullptr : report::contextOf(session_).openPreview(lastLayout_);
}

void frmTestRep::onCommand2Clicked() {
    ReportOptions& options = session_.reportOptions;
    if (!options.loaded) {
        try {
            options = ReportOptions::fromSettings(session_.db());
        } catch (const DbError& e) {
            Messages::critical(this, e.message(), QStringLiteral("Error in Printing"));
            return;
        }
    }
    const InvoiceTest* test = selectedTest();
    ResultCardRequest req;
    // The card is always of the invoice whose tests are listed, so it never mixes two patients.
    req.invNo = shownInvNo_;
    req.type = test ? test->pop : QString();
    req.code = test ? test->code : QString();
    req.testsRequired = TestsOfType(req.type);
    req.combined = ui->Check2->isChecked();
    req.printNote = ui->Check1->isChecked();
    req.resultsOnly = ui->Check3->isChecked();
    req.workstation = session_.workstationName();
    req.options = options;

    const QString layoutName = req.combined ? kCombinedLayout : resultCardLayout(req.type);
    if (layoutName.isEmpty()) return;  // no test of a printable type: nothing prints
    const std::shared_ptr<report::Report> layout = AcquireLayout(session_, layoutName, this);
    if (!layout) return;
    report::RecordSet data;
    ResultCardStatus status = ResultCardStatus::Nothing;
    try {
        status = prepareResultCard(session_.db(), session_.paths(), *layout, req, data);
    } catch (const DbError& e) {
        Messages::critical(this, e.message(), QStringLiteral("Error in Printing"));
        return;
    }
    if (status == ResultCardStatus::NoInvoice) {
        Messages::critical(this, QStringLiteral("No record to print."),
                           QStringLiteral("No Record."));
        return;
    }
    if (status != ResultCardStatus::Ready) return;
    if (ShowReportData(session_, layout, data, this)) lastLayout_ = layoutName;
}
