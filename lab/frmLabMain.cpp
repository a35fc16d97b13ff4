/*
 * Laboratory result entry. Typing an invoice number in Text1 loads its header and tests into MSTM;
 * choosing a test fills lines_ and MSTL; choosing a line sets CurrentRowSerial and
 * shownParameter_, shows the parameter in MSSb and puts its result in Text2. Pressing Enter in
 * Text2 stores the result through ResultStore and works through conflicts and change reasons in a
 * loop; Command1 finalises the invoice with the note in Text3. Every 4 seconds Timer1 reads the
 * worklist counter and, only when it has changed, reloads the pending and conducted lists, their
 * marks and the open calls, and refreshes the results on show. shownLine() gives a line only while
 * lines_, CurrentRowSerial and shownParameter_ all point at the same line.
 */
#include "frmLabMain.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMetaObject>
#include <QTimer>

#include "calls/OpenCallsPanel.h"
#include "core/Session.h"
#include "core/WorklistSignal.h"
#include "db/DbError.h"
#include "lab/LabAudit.h"
#include "ranges/RangeStore.h"
#include "ui/FlexGrid.h"
#include "ui/InputHelpers.h"
#include "ui/LoadingStep.h"
#include "ui/Messages.h"
#include "ui/WindowRegistry.h"
#include "ui_frmLabMain.h"

namespace {

// Text1's background: yellow for an invoice that can be worked on, red for a cancelled one.
const char* const kInvoiceColour = "background-color: #FFFFC0;";
const char* const kCancelledColour = "background-color: #FF8080;";

// All four parts must match; comparing invoice and code alone would let a row that moved stand for
// another line.
bool sameLine(const ParameterKey& a, const ParameterKey& b) {
    return a.invNo == b.invNo && a.code == b.code && a.hsno == b.hsno && a.dsno == b.dsno;
}

bool isEnter(int key) {
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

void fill(Database& db, const GridQuery& q, FlexGrid* grid) {
    FillGrid(db, q.sql, grid, q.values);
}

}  // namespace

frmLabMain::frmLabMain(Session& session, WindowRegistry* registry, QWidget* parent)
    : QWidget(parent),
      session_(session),
      registry_(registry),
      store_(session.db()),
      ui(std::make_unique<Ui::frmLabMain>()),
      Timer1(new QTimer(this)),
      ageNote_(new QLabel(this)) {
    // The age note is added to the result layout only after setupUi creates that layout.
    ui->setupUi(this);
    ageNote_->setObjectName(QStringLiteral("LbAgeNote"));
    ageNote_->setStyleSheet(QStringLiteral("color: #C00000;"));
    ageNote_->hide();
    ui->resultLayout->addWidget(ageNote_);
    addHistoryControls();
    addOpenCalls();
    setObjectName(QStringLiteral("frmLabMain"));
    ui->Img->lower();
    QFont invoiceFont(QStringLiteral("Times New Roman"));
    invoiceFont.setPointSizeF(21.75);
    invoiceFont.setBold(true);
    ui->Text1->setFont(invoiceFont);

    installDigitFilter(ui->Text1);
    limitToColumn(ui->Text3, QStringLiteral("Lab"), QStringLiteral("Note"));
    selectAllOnFocus(ui->Text1);
    selectAllOnFocus(ui->Text2);
    // Enter and arrow keys in the three boxes are handled in eventFilter below.
    for (QWidget* w : {static_cast<QWidget*>(ui->Text1), static_cast<QWidget*>(ui->Text2),
                       static_cast<QWidget*>(ui->Text3)})
        w->installEventFilter(this);
    setTabOrder(ui->Text1, ui->Text2);
    setTabOrder(ui->Text2, ui->Text3);
    setTabOrder(ui->Text3, ui->Command1);

    // 4 seconds between worklist checks; a check that finds the counter unchanged reads only the
    // counter and the highest invoice number.
    Timer1->setInterval(4000);
    connect(Timer1, &QTimer::timeout, this, &frmLabMain::Timer1Tick);
    connect(ui->MSTM, &FlexGrid::cellClicked, this, [this] { onMSTMClicked(); });
    connect(ui->MSTL, &FlexGrid::cellClicked, this, [this] { onMSTLClicked(); });
    // Moving the current row with the keyboard, or with setRow, shows the line just as a click
    // does.
    connect(ui->MSTL->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { onMSTLEntered(); });
    for (FlexGrid* grid : {ui->MST1, ui->MST2, ui->MSTL})
        connect(grid, &FlexGrid::cellDoubleClicked, this, [grid] { toggleBold(grid); });
    connect(ui->Command1, &QPushButton::clicked, this, &frmLabMain::onCommand1Clicked);
    connect(ui->Command3, &QPushButton::clicked, this, &frmLabMain::onCommand3Clicked);
    connect(ui->Command4, &QPushButton::clicked, this, &frmLabMain::closeWindow);
    connect(ui->Command9, &QPushButton::clicked, this, &frmLabMain::onCommand9Clicked);
    connect(ui->Command10, &QPushButton::clicked, this, &frmLabMain::onCommand10Clicked);

    // The first tick runs inside loadWindow, so the timer starts only once the window is filled.
    setupVerification();
    loadWindow();
    Timer1->start();
}

frmLabMain::~frmLabMain() = default;

void frmLabMain::loadWindow() {
    try {
        // Runs before the highest number is read, so an empty invoice removed here is not the one
        // put in Text1.
        store_.removeEmptyInvoices();
    } catch (const DbError&) {
        // Housekeeping only: an invoice left without tests is removed at a later opening.
    }
    // The window opens on the newest invoice; if the read fails, Text1 keeps its text and that
    // number is shown instead.
    ignoringErrors([&] { ui->Text1->setText(QString::number(store_.lastInvoiceNumber())); });
    CurrentRowSerial = 1;
    onText1Enter();
    // The first tick loads the worklists before any button state is set.
    Timer1Tick();
    const SectionRights& rights = session_.rights;
    ui->Command3->setEnabled(rights[SectLabReports].Report);
    ui->Command9->setEnabled(rights[SectLaboratory].Edit);
    ui->Command10->setEnabled(rights[SectLaboratory].Edit);
    applyInvoiceState();
}

void frmLabMain::applyInvoiceState() {
    const SectionRight& lab = session_.rights[SectLaboratory];
    // shownInvNo_ is 0 whenever the number shown has no Lab row, so results and finalising need an
    // existing invoice that is not cancelled.
    const bool open = shownInvNo_ > 0 && !InvoiceCancelled;
    // Typing results needs both Edit and Save in the Laboratory section; finalising needs only
    // Save.
    ui->Text2->setEnabled(open && lab.Edit && lab.Save);
    ui->Command1->setEnabled(open && lab.Save);
    showVerification();
}

void frmLabMain::clearHeader() {
    for (QLabel* l : {ui->LbID, ui->LbName, ui->LbSp, ui->LbD, ui->LbD1, ui->LbD2}) l->clear();
    ui->Text3->clear();
}

// ---------------------------------------------------------------- invoice

bool frmLabMain::onText1Enter() {
    // A number too long for an invoice says so rather than showing invoice 0.
    const std::optional<long long> invNo = wholeNumberIn(ui->Text1, QStringLiteral("Laboratory"));
    // On false the user has already been told, and the invoice on show stays as it was.
    if (!invNo) return false;
    ShowLabInvoice(*invNo);
    return true;
}

void frmLabMain::ShowLabInvoice(long long invNo) {
    // Reset first so that shownLine() gives nothing until a line of the new invoice is chosen.
    shownParameter_.reset();
    ui->Text1->setText(QString::number(invNo));
    std::optional<LabInvoiceHeader> h;
    ignoringErrors([&] { h = store_.header(invNo); });
    if (h) {
        shownInvNo_ = h->invNo;
        ui->LbID->setText(QString::number(h->pid));
        ui->LbName->setText(h->name);
        ui->LbSp->setText(h->contact);
        ui->LbD->setText(h->doctor);
        ui->LbD1->setText(h->dat.toString(QStringLiteral("dd-MMM-yyyy")));
        ui->LbD2->setText(h->delDat.date().toString(QStringLiteral("dd-MMM-yyyy")));
        InvoiceCancelled = h->cancelled;
        ui->Text3->setText(h->note);
        VisitPatient patient;
        ignoringErrors([&] { patient = RangeStore(session_.db()).patientOf(h->invNo); });
        ageNote_->setText(QStringLiteral("Age \"%1\" cannot be read: only ranges without an "
                                         "age limit apply.")
                              .arg(patient.ageText.trimmed()));
        ageNote_->setVisible(patient.ageUnreadable());
    } else {
        ageNote_->hide();
        // Another invoice's patient must never stand above this number's (empty) tests.
        shownInvNo_ = 0;
        InvoiceCancelled = false;
        clearHeader();
    }
    ui->Text1->setStyleSheet(QLatin1String(InvoiceCancelled ? kCancelledColour : kInvoiceColour));
    ui->MSTM->clear();
    tests_.clear();
    ignoringErrors([&] { tests_ = store_.tests(invNo); });
    QList<QVariantList> rows;
    for (const LabInvoiceTest& t : tests_)
        rows << QVariantList{t.invNo, t.code, t.name, t.rtype, t.specimen};
    FillGridRows(ui->MSTM,
                 {QStringLiteral("LabNo"), QStringLiteral("Code"), QStringLiteral("Name"),
                  QStringLiteral("RTYpe"), QStringLiteral("Specimen")},
                 rows);
    // Six widths for five fields; column 0 comes before the data fields in this grid.
    ui->MSTM->setColWidths({{0, 600}, {1, 800}, {2, 1700}, {3, 4500}, {4, 1500}, {5, 1200}});
    // The first test is selected and loaded by the explicit call below, since setting the row here
    // is not a click.
    if (!tests_.isEmpty()) ui->MSTM->setRow(1);
    onMSTMClicked();
    applyInvoiceState();
    emit invoiceShown(shownInvNo_);
}

void frmLabMain::onMSTMClicked() {
    shownParameter_.reset();
    // Everything that belongs to the previous test is cleared before the row is checked, so a row
    // outside the tests leaves empty grids.
    previous_->clear();
    lines_.clear();
    ui->MSTL->clear();
    ui->MSSb->clear();
    const int row = ui->MSTM->row();
    // Grid rows count from 1 and tests_ from 0, so row r is tests_[r - 1].
    if (row < 1 || row > tests_.size()) return;
    const LabInvoiceTest& test = tests_[row - 1];
    ignoringErrors([&] { lines_ = store_.parameterLines(test.invNo, test.code); });
    showLines();
    if (!lines_.isEmpty()) ui->MSTL->setRow(1);  // shows the first line
}

void frmLabMain::showLines() {
    QList<QVariantList> rows;
    for (const ParameterLine& l : lines_)
        rows << QVariantList{l.key.invNo, l.key.code, l.testName, l.key.hsno, l.heading,
                             l.key.dsno,  l.des,      l.unit,     l.result,   l.flag};
    FillGridRows(ui->MSTL,
                 {QStringLiteral("LabNo"), QStringLiteral("Code"), QStringLiteral("TName"),
                  QStringLiteral("HSNO"), QStringLiteral("Heading"), QStringLiteral("DSNO"),
                  QStringLiteral("Des"), QStringLiteral("Unit"), QStringLiteral("Result"),
                  QStringLiteral("Flag")},
                 rows);
    loadDeltaMarks();
    // Flags go in after the delta marks are loaded, since each row's flag text is built with
    // flagText.
    for (int row = 1; row <= lines_.size(); ++row) showFlag(row);
    ui->MSTL->setColWidths({{0, 600},
                            {1, 0},
                            {2, 1100},
                            {3, 2000},
                            {4, 0},
                            {5, 1875},
                            {6, 0},
                            {7, 2070},
                            {8, 650},
                            {9, 2025},
                            {10, 500}});
    // Columns 8 and 9 are aligned here for every line.
    ui->MSTL->gridModel()->setAlignment(8, Qt::AlignLeft | Qt::AlignBottom);
    ui->MSTL->gridModel()->setAlignment(9, Qt::AlignLeft | Qt::AlignBottom);
}

void frmLabMain::onMSTLClicked() {
    showParameterOfRow(ui->MSTL->row());
}

void frmLabMain::onMSTLEntered() {
    showParameterOfRow(ui->MSTL->row());
}

void frmLabMain::showParameterOfRow(int row) {
    // Rows outside lines_, including the header row 0, are ignored.
    if (row < 1 || row > lines_.size()) return;
    // The row whose result cell a saved result updates is always the line on show.
    CurrentRowSerial = row;
    ShowParameter(lines_[row - 1].key);
    // The first cell of MSSb shows the line's serial in the list.
    if (ui->MSSb->gridModel()->rowCount() > 0)
        ui->MSSb->gridModel()->setCell(1, 0, QString::number(CurrentRowSerial));
}

void frmLabMain::ShowParameter(const ParameterKey& key) {
    shownParameter_ = key;
    ignoringErrors([&] {
        fill(session_.db(), store_.parameter(key), ui->MSSb);
        // These columns of the single-parameter grid are hidden by a width of 0.
        for (int col : {1, 2, 4, 5, 6, 9}) ui->MSSb->setColWidth(col, 0);
        ui->MSSb->setColWidths({{0, 600}, {3, 4260}, {7, 3630}, {8, 2175}});
    });
    showPreviousResult(key);
    const ParameterLine* line = shownLine();
    // Text2 is cleared when the line cannot be matched, so a value from another line is never
    // there to be stored.
    ui->Text2->setText(line ? line->shown() : QString());
    ui->Text2->selectAll();
}

ParameterLine* frmLabMain::shownLine() {
    if (!shownParameter_ || CurrentRowSerial < 1 || CurrentRowSerial > lines_.size())
        return nullptr;
    ParameterLine& line = lines_[CurrentRowSerial - 1];
    // Example: CurrentRowSerial 3 while shownParameter_ is the key of row 2 gives nullptr, and
    // Enter in Text2 then stores nothing.
    return sameLine(line.key, *shownParameter_) ? &line : nullptr;
}

void frmLabMain::moveParameter(int by) {
    const int row = ui->MSTL->row();
    const int target = row + by;
    // Row 0 is the heading, so the last line is rows() - 1; a move past either end does nothing.
    if (row < 1 || target < 1 || target > ui->MSTL->rows() - 1) return;
    ui->MSTL->setRow(target);  // shows the line
    ui->Text2->selectAll();
    ui->Text2->setFocus();
}

ResultOrigin frmLabMain::resultOrigin() const {
    // source keeps its default Typed, and no instrument or reason is set here.
    ResultOrigin origin;
    origin.user = session_.currentUserName;
    origin.workstation = session_.workstationName();
    return origin;
}

void frmLabMain::onText2Enter() {
    ParameterLine* line = shownLine();
    // A disabled Text2 (no rights, no invoice, or a cancelled one) stores nothing even when Enter
    // reaches here.
    if (!line || !ui->Text2->isEnabled()) return;
    const QString typed = ui->Text2->text().trimmed();
    if (!plausibleOrConfirmed(line->key, typed)) return;
    if (!deltaOrConfirmed(line->key, typed)) return;
    // read starts as the result this window last showed for the line; saveResult changes the line
    // only while it still holds that value.
    QVariant read = line->result;
    ResultOrigin who = resultOrigin();
    for (;;) {
        ResultStore::Outcome outcome;
        QVariant storedNow;
        try {
            // storedNow is filled only on Changed.
            outcome = store_.saveResult(line->key, read, typed, &storedNow, who);
        } catch (const DbError& e) {
            Messages::critical(this, QStringLiteral("Result not saved: ") + e.message(),
                               QStringLiteral("Result"));
            return;
        }
        switch (outcome) {
            case ResultStore::Outcome::Saved:
                // The trimmed text is shown as the line's result; showStoredResult reads the flag
                // again, which the store computes with the result.
                showStoredResult(*line, typed);
                showVerification();  // a change sends a verified invoice back
                return;
            case ResultStore::Outcome::Changed:
                if (Messages::question(
                        this,
                        QStringLiteral("Another workstation stored a result on this line after "
                                       "it was shown here.\n\nStored: %1\nTyped here: %2\n\n"
                                       "Do you want to keep the result typed here? (No keeps "
                                       "the stored one.)")
                            .arg(storedNow.isNull() ? QStringLiteral("0") : storedNow.toString(),
                                 typed),
                        QStringLiteral("Result"))) {
                    // With the stored value as the new read, the retry replaces exactly what the
                    // user saw. If yet another result lands first, the question comes back with
                    // that value.
                    read = storedNow;  // replaces exactly what was shown in the question
                    continue;
                }
                showStoredResult(*line, storedNow);
                return;
            case ResultStore::Outcome::ReasonRequired:
                who.reason = askChangeReason(this);
                // A cancelled reason dialog stores nothing. With a reason the loop saves again,
                // and the store no longer asks for one because origin.reason is now filled.
                if (who.reason.isEmpty()) return;
                continue;
            case ResultStore::Outcome::Cancelled:
                Messages::critical(this,
                                   QStringLiteral("This invoice is cancelled. The result was not "
                                                  "saved."),
                                   QStringLiteral("Result"));
                return;
            // Missing lands here; saveResult does not return NoTests.
            default:
                Messages::critical(this,
                                   QStringLiteral("This test is no longer on the invoice. The "
                                                  "result was not saved."),
                                   QStringLiteral("Result"));
                return;
        }
    }
}

bool frmLabMain::plausibleOrConfirmed(const ParameterKey& key, const QString& typed) {
    Evaluation e;
    ignoringErrors([&] {
        e = RangeStore(session_.db()).evaluate({key.invNo, key.code, key.hsno, key.dsno}, typed);
    });
    // Only a value judged implausible asks the user; a failed evaluation is ignored by
    // ignoringErrors.
    if (!e.implausible) return true;
    auto limit = [](const std::optional<double>& v) {
        // A bound that is not set shows as "-"; a set one is printed in the C locale with as few
        // digits as it needs, so 5.0 prints as 5.
        return v ? QLocale::c().toString(*v, 'g', QLocale::FloatingPointShortest)
                 : QStringLiteral("-");
    };
    return Messages::question(
        this,
        QStringLiteral("The result %1 is outside the plausible limits of this parameter (%2 to "
                       "%3): it is most likely a typing or sample error.\n\nDo you want to "
                       "store it?")
            .arg(typed, limit(e.row->plausibleLow), limit(e.row->plausibleHigh)),
        QStringLiteral("Result"));
}

void frmLabMain::showFlag(int row) {
    if (row < 1 || row > lines_.size()) return;
    const QString& flag = lines_[row - 1].flag;
    ui->MSTL->gridModel()->setCell(row, 10, flagText(row));
    // A critical flag colours the whole row red, and any other flag clears the colour.
    ui->MSTL->gridModel()->setRowColour(row, Ranges::isCritical(flag) ? QColor(Qt::red) : QColor());
}

void frmLabMain::showStoredResult(ParameterLine& line, const QVariant& result) {
    // The flag is read again because the store freezes it when it saves, so the one held in lines_
    // may be out of date.
    line.result = result;
    ignoringErrors([&] { line.flag = store_.flagOf(line.key); });
    loadDeltaMarks();
    // CurrentRowSerial is the row of the line being stored, because showParameterOfRow sets it
    // whenever a line is shown.
    showFlag(CurrentRowSerial);
    ui->MSTL->gridModel()->setCell(CurrentRowSerial, 9, line.shown());
    ui->Text2->setText(line.shown());
    ui->Text2->selectAll();
}

// ---------------------------------------------------------------- buttons

void frmLabMain::onCommand1Clicked() {
    // Without an existing invoice on show there is nothing to finalise.
    if (shownInvNo_ <= 0) return;
    QString stored;
    ResultStore::Outcome outcome;
    try {
        outcome = store_.finalise(shownInvNo_, ui->Text3->text(), &stored, resultOrigin());
    } catch (const DbError& e) {
        Messages::critical(this, QStringLiteral("Record not saved: ") + e.message(),
                           QStringLiteral("Save"));
        return;
    }
    switch (outcome) {
        case ResultStore::Outcome::Saved:
            // Setting the text also clears Text3's modified state, so closing afterwards does not
            // warn about an unsaved note.
            ui->Text3->setText(stored);
            // finalise raised the worklist counter, so this tick reloads the lists now instead of
            // up to 4 seconds later.
            Timer1Tick();  // this window's lists follow at once
            showVerification();
            break;
        case ResultStore::Outcome::Cancelled:
            Messages::critical(this, QStringLiteral("This invoice is cancelled. It was not saved."),
                               QStringLiteral("Save"));
            break;
        case ResultStore::Outcome::NoTests:
            Messages::critical(this, QStringLiteral("This invoice has no tests. It was not saved."),
                               QStringLiteral("Save"));
            break;
        case ResultStore::Outcome::Missing:
            Messages::critical(this, QStringLiteral("Invoice not found. It was not saved."),
                               QStringLiteral("Save"));
            break;
        // finalise never returns these two outcomes; they are listed so that every outcome has a
        // case.
        case ResultStore::Outcome::Changed:  // finalising compares no result
        case ResultStore::Outcome::ReasonRequired:
            break;
    }
}

void frmLabMain::onCommand3Clicked() {
    if (!registry_) return;
    QWidget* report = registry_->show(QStringLiteral("frmTestRep"));
    if (!report) return;
    // The report window is reached through the registry and told the invoice with a queued
    // meta-call by name, so it must have an invokable showInvoice(long long).
    QMetaObject::invokeMethod(report, "showInvoice", Q_ARG(long long, shownInvNo_));
}

void frmLabMain::onCommand9Clicked() {
    // Text that is not a number reads as 0: Previous then does nothing, and Next goes to invoice
    // 1.
    const long long n = ui->Text1->text().toLongLong();
    if (n <= 1) return;
    ui->Text1->setText(QString::number(n - 1));
    onText1Enter();
}

void frmLabMain::onCommand10Clicked() {
    const long long n = ui->Text1->text().toLongLong();
    // MaxInvoiceNo is the highest number read at the last tick, so Next stops at the newest
    // invoice.
    if (n >= MaxInvoiceNo) return;
    ui->Text1->setText(QString::number(n + 1));
    onText1Enter();
}

void frmLabMain::closeWindow() {
    closeWindowFrame(this);
}

void frmLabMain::closeEvent(QCloseEvent* event) {
    // A note typed since the invoice was shown or saved would be lost.
    if (ui->Text3->isModified() &&
        !Messages::question(this,
                            QStringLiteral("The note typed is not saved. Do you want to close and "
                                           "discard it?"),
                            QStringLiteral("Close"))) {
        // The close is ignored, and the window and its note stay open.
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void frmLabMain::addOpenCalls() {
    openCalls_ = new OpenCallsPanel(session_, this);
    ui->listLayout->addWidget(openCalls_);
    // Choosing an invoice in the open-calls panel shows it here just as typing its number does.
    connect(openCalls_, &OpenCallsPanel::invoiceChosen, this, &frmLabMain::ShowLabInvoice);
}

void frmLabMain::toggleBold(FlexGrid* grid) {
    QFont f = grid->font();
    f.setBold(!f.bold());
    grid->setFont(f);
}

// ---------------------------------------------------------------- worklists

void frmLabMain::Timer1Tick() {
    // The highest invoice number is refreshed on every tick, even when the lists are unchanged.
    ignoringErrors([&] { MaxInvoiceNo = store_.lastInvoiceNumber(); });
    try {
        // Read before loading: a change saved while the lists load shows at the next tick.
        const long long counter = WorklistSignal::read(session_.db());
        // An unchanged counter means nothing was stored, finalised or removed since the last load.
        if (loadedCounter_ && *loadedCounter_ == counter) return;
        for (auto [grid, list] : {std::pair{ui->MST1, store_.pendingList()},
                                  std::pair{ui->MST2, store_.conductedList()}}) {
            fill(session_.db(), list, grid);
            grid->setColWidths({{1, 800}, {2, 500}, {3, 2215}});
        }
        markCriticalInvoices();
        markDeltaInvoices();
        openCalls_->reload();
        const bool firstLoad = !loadedCounter_;
        loadedCounter_ = counter;
        // The first load comes from the constructor, whose lines were just read, so only later
        // loads refresh the results on show.
        if (!firstLoad) refreshShownResults();
    } catch (const DbError&) {
        // Tried again at the next tick.
    }
}

void frmLabMain::markCriticalInvoices() {
    // A failure here ends the tick through the catch below, and the counter is then not taken as
    // loaded.
    const QSet<long long> critical = RangeStore(session_.db()).pendingWithCriticalValue();
    if (critical.isEmpty()) return;
    // Every pending row is loaded: the worklist is short, and a red row must not hide below.
    ui->MST1->gridModel()->fetchAll();
    // Column 1 holds the invoice number in the pending list.
    for (int row = 1; row < ui->MST1->rows(); ++row)
        if (critical.contains(ui->MST1->textMatrix(row, 1).toLongLong()))
            ui->MST1->gridModel()->setRowColour(row, QColor(Qt::red));
}

void frmLabMain::refreshShownResults() {
    if (lines_.isEmpty()) return;
    const QList<ParameterLine> now =
        store_.parameterLines(lines_.first().key.invNo, lines_.first().key.code);
    // A test whose lines changed at reception is left as shown; storing on it says so.
    if (now.size() != lines_.size()) return;
    // The refresh also stops if the lines come back in a different order, since rows are matched
    // by position.
    for (qsizetype i = 0; i < now.size(); ++i)
        if (!sameLine(now[i].key, lines_[i].key)) return;
    loadDeltaMarks();
    for (qsizetype i = 0; i < now.size(); ++i) {
        ParameterLine& line = lines_[i];
        // A row is left alone when it has the same null state and the same text; a line with no
        // result still differs from one that holds "0".
        if (now[i].result.isNull() == line.result.isNull() &&
            now[i].result.toString() == line.result.toString())
            continue;
        line.result = now[i].result;
        line.flag = now[i].flag;
        const int row = static_cast<int>(i) + 1;
        // Only rows that changed are written, and their flags and colours are set again with them.
        ui->MSTL->gridModel()->setCell(row, 9, line.shown());
        showFlag(row);
        // A result being typed stays; storing it asks which one to keep.
        if (row == CurrentRowSerial && !ui->Text2->isModified()) {
            ui->Text2->setText(line.shown());
            if (ui->Text2->hasFocus()) ui->Text2->selectAll();
        }
    }
}

// ---------------------------------------------------------------- keys

bool frmLabMain::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (watched == ui->Text1 && isEnter(key)) {
        // The cursor moves on to the first result only when a number was read and results may be
        // typed.
        if (onText1Enter() && ui->Text2->isEnabled())
            ui->Text2->setFocus();  // straight on to the first result
        return true;
    }
    if (watched == ui->Text2) {
        if (isEnter(key)) {
            onText2Enter();
            return true;
        }
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            moveParameter(key == Qt::Key_Up ? -1 : 1);
            return true;
        }
        // Other keys in Text2 are not handled here and reach the box as usual.
        return false;
    }
    if (watched == ui->Text3 && isEnter(key)) {
        // Enter in the note only moves to Save; finalising still needs the button.
        ui->Command1->setFocus();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
