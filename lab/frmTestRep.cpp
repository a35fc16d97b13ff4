/*
 * Shows one laboratory invoice at a time: LoadData233 fills the test grid and the patient labels,
 * lists the report types and test names, colours the invoice box and enables or disables Report.
 * The number to show comes from the box on Enter, from the previous and next buttons through
 * showInvoice, or from showInvoice called from outside. It is kept in shownInvNo_, which printing
 * and the button from addHistoryButton read instead of the box's text. A 4-second timer refreshes
 * maxInvoiceNo_, which caps the next button and fills an empty box on opening. Report builds a
 * ResultCardRequest from the selected row and the check boxes, and shows the prepared card in the
 * preview.
 */
#include "frmTestRep.h"

#include <QDate>
#include <QLocale>
#include <QStyle>
#include <QTimer>
#include <algorithm>

#include "core/Session.h"
#include "db/Settings.h"
#include "lab/LabAudit.h"
#include "lab/ResultStore.h"
#include "lab/frmHistory.h"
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

// An invalid date, such as one from an empty field, gives an empty label instead of text. The
// English locale keeps month names the same on every system, e.g. 5 March 2024 shows as
// "05-Mar-2024".
QString shortDate(const QDate& d) {
    return d.isValid() ? QLocale(QLocale::English).toString(d, QStringLiteral("dd-MMM-yyyy"))
                       : QString();
}

}  // namespace

// The timer is parented to the window, so Qt deletes it with the window.
frmTestRep::frmTestRep(Session& session, QWidget* parent)
    : QWidget(parent),
      ui(std::make_unique<Ui::frmTestRep>()),
      session_(session),
      timer1_(new QTimer(this)) {
    ui->setupUi(this);
    // Left of Report, where the spacer gives way.
    addHistoryButton(this, ui->optionRow, 4, session_, [this] { return shownInvNo_; });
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
    // Inside an MDI area the window's frame is closed, which closes the window with it. Closing
    // only the widget would leave an empty sub-window behind.
    connect(ui->WanButton1, &QPushButton::clicked, this, [this] {
        if (QWidget* frame = parentWidget(); frame && frame->inherits("QMdiSubWindow"))
            frame->close();
        else
            close();
    });
    // A double-click on any cell switches the whole grid between bold and normal. The cell's row
    // and column are ignored.
    connect(ui->MSR, &FlexGrid::cellDoubleClicked, this, [this](int, int) {
        QFont f = ui->MSR->font();
        f.setBold(!f.bold());
        ui->MSR->setFont(f);
    });
    // 4000 ms matches the 4-second refresh of the highest invoice number described in the header.
    timer1_->setInterval(4000);
    connect(timer1_, &QTimer::timeout, this, &frmTestRep::Timer1Timer);

    // loadWindow calls Timer1Timer itself, so the first maximum is known before the timer's first
    // tick, 4 s later.
    loadWindow();
    timer1_->start();
}

void frmTestRep::loadWindow() {
    Database& db = session_.db();
    // Runs first so that maxInvoiceNo_ is current before it is written into an empty box on the
    // next line.
    Timer1Timer();
    if (ui->Text1->text().isEmpty()) ui->Text1->setText(QString::number(maxInvoiceNo_));
    ignoringErrors([&] {
        Settings settings(db);
        // A stored non-zero value ticks the box and runs its handler, which hides Label1 and
        // writes the value back as 1.
        if (settings.number(Settings::CombinedResults) != 0) {
            ui->Check2->setChecked(true);
            onCheck2Clicked();
        }
        if (settings.number(Settings::ExtraInfo, Settings::Field::Valu2) != 0) {
            ui->Check3->setChecked(true);
            onCheck3Clicked();
        }
    });
    // Without the Report right, none of the three buttons is enabled and no invoice is loaded, so
    // the grid stays empty.
    const bool right = reportRight();
    ui->Command2->setEnabled(right);
    ui->Command9->setEnabled(right);
    ui->Command10->setEnabled(right);
    if (right) LoadData233(leadingNumber(ui->Text1->text()));
    // LoadData233 has just set invoiceCancelled_, so a cancelled invoice also disables Report
    // here. When no load ran, the flag is the one left from before.
    ui->Command2->setEnabled(right && !invoiceCancelled_);
}

frmTestRep::~frmTestRep() = default;

bool frmTestRep::reportRight() const {
    return session_.rights[SectLabReports].Report;
}

// maxInvoiceNo_ caps onCommand10Clicked and is the default invoice in loadWindow. It stays 0 until
// a read succeeds.
void frmTestRep::Timer1Timer() {
    ignoringErrors([&] { maxInvoiceNo_ = ResultStore(session_.db()).lastInvoiceNumber(); });
}

// The box is written first because the previous and next buttons read their starting number from
// it.
void frmTestRep::showInvoice(long long invNo) {
    ui->Text1->setText(QString::number(invNo));
    LoadData233(invNo);
}

// shownInvNo_ is set before anything is read, so Report and the history button use this number
// even if the reads below fail. tests_ is cleared so that no test of the previous invoice can be
// selected.
void frmTestRep::LoadData233(long long invNo) {
    Database& db = session_.db();
    shownInvNo_ = invNo;
    tests_.clear();
    ignoringErrors([&] {
        FillGrid(db, invoiceTestsSql(), ui->MSR, {invNo});
        // One width per column, columns 0 to 6, set again after every fill.
        const int widths[] = {600, 800, 1500, 4000, 1500, 700, 1200};
        for (int c = 0; c < 7; ++c) ui->MSR->setColWidth(c, widths[c]);
        // selectedTest reads grid row k as tests_[k-1], so this list must follow the grid's row
        // order.
        tests_ = invoiceTests(db, invNo);
    });
    ignoringErrors([&] {
        // A number without an invoice keeps the patient shown.
        const std::optional<LabInvoiceHeader> h = ResultStore(db).header(invNo);
        // invoiceCancelled_ is written only here and in reopen, so when no header is found it
        // keeps the value of the invoice shown before.
        if (!h) return;
        ui->LbID->setText(QString::number(h->pid));
        ui->LbName->setText(h->name);
        ui->LbSp->setText(h->contact);
        ui->LbD->setText(h->doctor);
        ui->LbD1->setText(shortDate(h->dat));
        // delDat carries a time; only its date part is shown.
        ui->LbD2->setText(shortDate(h->delDat.date()));
        invoiceCancelled_ = h->cancelled;
    });
    // The report types and the test names come from the tests listed, each once, in order.
    QStringList types, names;
    // The first spelling of each name is kept and later ones that differ only in case are dropped.
    // E.g. types "Haem", "bio", "haem" give ["Haem", "bio"].
    for (const InvoiceTest& t : tests_) {
        if (!types.contains(t.reportTypeName, Qt::CaseInsensitive)) types << t.reportTypeName;
        if (!names.contains(t.name, Qt::CaseInsensitive)) names << t.name;
    }
    const auto byText = [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    };
    // The sort ignores case, so ["Haem", "bio"] becomes ["bio", "Haem"], and Label1 reads "Reports
    // : 1--bio,  2--Haem".
    std::sort(types.begin(), types.end(), byText);
    std::sort(names.begin(), names.end(), byText);
    QStringList numbered;
    for (qsizetype k = 0; k < types.size(); ++k)
        numbered << QStringLiteral("%1--%2").arg(k + 1).arg(types[k]);
    ui->Label1->setText(QStringLiteral("Reports : ") + numbered.join(QStringLiteral(",  ")));
    ui->LbTest->setText(names.join(QStringLiteral(",  ")));
    // Box colour and Report both follow invoiceCancelled_, which is the value of the previous
    // invoice when this one had no header.
    ui->Text1->setStyleSheet(invoiceCancelled_ ? kCancelledColour : kBoxColour);
    ui->Command2->setEnabled(!invoiceCancelled_ && reportRight());
}

void frmTestRep::onText1Enter() {
    if (ui->Text1->text().isEmpty()) return;
    // A number too long for an invoice says so rather than showing invoice 0.
    if (const std::optional<long long> invNo = wholeNumberIn(ui->Text1, QStringLiteral("Report")))
        LoadData233(*invNo);
}

// Only moves back while the number is above 1, so invoice 1 is the lowest it reaches. E.g. 57
// shows 56, and 1 does nothing.
void frmTestRep::onCommand9Clicked() {
    const long long n = leadingNumber(ui->Text1->text());
    if (n > 1) showInvoice(n - 1);
}

// Stops at the highest number from the last refresh. While maxInvoiceNo_ is still 0, no positive
// number moves forward.
void frmTestRep::onCommand10Clicked() {
    const long long n = leadingNumber(ui->Text1->text());
    if (n < maxInvoiceNo_) showInvoice(n + 1);
}

void frmTestRep::onCheck2Clicked() {
    // The box has already changed state when clicked fires, so isChecked is the new value.
    const bool on = ui->Check2->isChecked();
    ignoringErrors([&] {
        Settings(session_.db()).set(Settings::CombinedResults, Settings::Field::Valu1, on ? 1 : 0);
    });
    // Label1, the numbered list of report types, is hidden while the combined report is chosen.
    ui->Label1->setVisible(!on);
}

void frmTestRep::onCheck3Clicked() {
    ignoringErrors([&] {
        // Writes Valu2, the same field that loadWindow reads for this setting.
        Settings(session_.db())
            .set(Settings::ExtraInfo, Settings::Field::Valu2, ui->Check3->isChecked() ? 1 : 0);
    });
}

// Returns null for row 0, for no selection, or for a row past tests_, e.g. when the grid filled
// but the test list did not. The pointer is valid only until the next LoadData233 clears tests_.
const InvoiceTest* frmTestRep::selectedTest() const {
    const int row = ui->MSR->row();
    return row >= 1 && row <= tests_.size() ? &tests_[row - 1] : nullptr;
}

QString frmTestRep::TestsOfType(const QString& type) const {
    const InvoiceTest* t = selectedTest();
    // With no selected test, an empty name is passed on.
    return testsOfType(tests_, type, t ? t->name : QString());
}

ReportPreview* frmTestRep::lastPreview() const {
    // lastLayout_ is set only after a print reached the preview, so before that this returns null
    // without asking the report context.
    return lastLayout_.isEmpty() ? nullptr : report::contextOf(session_).openPreview(lastLayout_);
}

void frmTestRep::onCommand2Clicked() {
    ReportOptions& options = session_.reportOptions;
    // Options are read from the settings once per session and then kept in the session. A failed
    // read stops the print and leaves them not loaded, so the next click reads again.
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
    // With no selected row, type and code stay empty, and the layout chosen below decides whether
    // anything prints.
    req.type = test ? test->pop : QString();
    req.code = test ? test->code : QString();
    // TestsOfType uses the selected row again, so that test's name is passed along with the type.
    req.testsRequired = TestsOfType(req.type);
    req.combined = ui->Check2->isChecked();
    req.printNote = ui->Check1->isChecked();
    req.resultsOnly = ui->Check3->isChecked();
    req.workstation = session_.workstationName();
    req.options = options;

    // The combined report has one fixed layout; otherwise the layout depends on the selected
    // test's type.
    const QString layoutName = req.combined ? kCombinedLayout : resultCardLayout(req.type);
    if (layoutName.isEmpty()) return;  // no test of a printable type: nothing prints
    if (cardRefusedUnverified(session_, req.invNo, this)) return;
    const std::shared_ptr<report::Report> layout = AcquireLayout(session_, layoutName, this);
    if (!layout) return;
    report::RecordSet data;
    ResultCardStatus status = ResultCardStatus::Nothing;
    try {
        // Fills data for the layout and reports what it found; a database error stops here with
        // its message.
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
    // Other statuses than Ready and NoInvoice end the print without a message.
    if (status != ResultCardStatus::Ready) return;
    // The layout is remembered and the print recorded only when the preview actually showed the
    // data.
    if (ShowReportData(session_, layout, data, this)) {
        lastLayout_ = layoutName;
        recordCardPrinted(session_, req.invNo, this);
    }
}
