/*
 * Drives the reception window: the patient, doctor and test fields feed a ReceptionDraft, which
 * stages tests in the store and keeps the invoice number, token and totals. The MSMn grid shows
 * the staged rows and the MSTList grid shows the tokens of the chosen day. Keys are routed through
 * eventFilter, where Enter walks the fields in tab order and triggers test entry, discount entry
 * and number lookup. Buttons save, clear, step through invoices and cancel tokens. ClearAll starts
 * a new draft and LoadInvoice opens an existing one for correction; a successful save locks the
 * fields until one of the two runs again. Store calls that can fail are either caught as DbError
 * and reported or wrapped in ignoringErrors.
 */
#include "frmRec.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPixmap>
#include <QRadioButton>
#include <QTimer>
#include <QValidator>

#include "core/Pictures.h"
#include "core/Session.h"
#include "labels/LabelPrinting.h"
#include "reports/Receipt.h"
#include "ui/FlexGrid.h"
#include "ui/InputHelpers.h"
#include "ui/LoadingStep.h"
#include "ui/Messages.h"
#include "ui/WindowLayout.h"
#include "ui/WindowRegistry.h"
#include "ui_frmRec.h"

namespace {

/// The name box shows what is typed in capitals.
class UpperCaseValidator : public QValidator {
  public:
    using QValidator::QValidator;
    // Rewrites the text in place to capitals and accepts it whatever it holds, so the box changes
    // the case of what is typed but never refuses a key.
    State validate(QString& input, int&) const override {
        input = input.toUpper();
        return Acceptable;
    }
};

bool isEnter(int key) {
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// Uses general format with 15 significant digits, so 12.5 shows as 12.5 and whole amounts carry no
// trailing zeros. The default precision of 6 would turn 1234567.5 into 1.23457e+06.
QString number(double v) {
    return QString::number(v, 'g', 15);
}

}  // namespace

// A clock can be passed in for every time and date the window shows; an empty one falls back to
// the current local time. The store is opened on this session's database and workstation name, and
// the draft works through that store.
frmRec::frmRec(Session& session, Clock clock, QWidget* parent)
    : QWidget(parent),
      session_(session),
      clock_(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); })),
      store_(session.db(), session.workstationName()),
      draft_(store_),
      ui(std::make_unique<Ui::frmRec>()),
      Timer1(new QTimer(this)),
      Timer2(new QTimer(this)),
      Timer3(new QTimer(this)) {
    ui->setupUi(this);
    setObjectName(QStringLiteral("frmRec"));
    scrollWhenSmall(this);
    ui->Text15->hide();
    ui->Frame2->hide();
    // The panel covers what lies beneath it, its title included.
    ui->Frame2->setStyleSheet(QStringLiteral(
        "QGroupBox#Frame2 { background-color: palette(window); background-clip: margin; "
        "border: 1px solid palette(mid); margin-top: 1.4em; padding-top: 0.3em; }"
        "QGroupBox#Frame2::title { subcontrol-origin: margin; left: 8px; padding: 0 3px; }"));

    // Timer1 keeps DT1 on the current time every second while a new visit is entered, Timer2 ticks
    // the clock label every second, and Timer3 reloads the day totals each minute.
    Timer1->setInterval(1000);
    Timer2->setInterval(1000);
    Timer3->setInterval(60000);
    connect(Timer1, &QTimer::timeout, this, &frmRec::Timer1Tick);
    connect(Timer2, &QTimer::timeout, this, &frmRec::Timer2Tick);
    connect(Timer3, &QTimer::timeout, this, &frmRec::Timer3Tick);

    // Gender and receipt size are separate choices on the same form.
    auto* gender = new QButtonGroup(this);
    gender->addButton(ui->Option1);
    gender->addButton(ui->Option2);
    auto* receipt = new QButtonGroup(this);
    receipt->addButton(ui->Option3);
    receipt->addButton(ui->Option4);
    // The size chosen here is the one every workstation prints with.
    connect(ui->Option3, &QRadioButton::clicked, this,
            [this] { storeReceiptSize(session_.db(), ReceiptSize::Small); });
    connect(ui->Option4, &QRadioButton::clicked, this,
            [this] { storeReceiptSize(session_.db(), ReceiptSize::Medium); });

    ui->Text2->setValidator(new UpperCaseValidator(ui->Text2));
    for (const auto& [box, column] :
         {std::pair{ui->Text2, "Name"}, std::pair{ui->Text3, "Age"},
          std::pair{ui->Text8, "Contact"}, std::pair{ui->Text9, "Address"}})
        limitToColumn(box, QStringLiteral("Patient"), QString::fromLatin1(column));
    for (QWidget* box : {static_cast<QWidget*>(ui->Text1), static_cast<QWidget*>(ui->Text6),
                         static_cast<QWidget*>(ui->Text7), static_cast<QWidget*>(ui->Text10),
                         static_cast<QWidget*>(ui->Text11), static_cast<QWidget*>(ui->Text15)})
        installDigitFilter(box);
    // Each of these widgets passes its events through eventFilter below. A widget left out of this
    // list gets none of that key handling, such as Enter moving to the next field.
    for (QWidget* w : QList<QWidget*>{
             ui->DT1,    ui->DT2,    ui->Text1,  ui->Text2,  ui->Text3,  ui->Option1, ui->Option2,
             ui->Text8,  ui->Text9,  ui->Combo1, ui->Text13, ui->Combo3, ui->Text4,   ui->Text6,
             ui->Text10, ui->Text11, ui->Text15, ui->Text5,  ui->DG,     ui->Label3,  ui->Text7})
        w->installEventFilter(this);

    // The order of the entry fields on screen, top to bottom.
    const QList<QWidget*> order{ui->DT1,     ui->DT2,     ui->Text1,   ui->Text2, ui->Text3,
                                ui->Option1, ui->Option2, ui->Text8,   ui->Text9, ui->Combo1,
                                ui->Text13,  ui->Combo3,  ui->Text4,   ui->Text6, ui->Text10,
                                ui->Text11,  ui->MSMn,    ui->Command1};
    // Chains each field to the one after it. moveOn sends a Tab key, so pressing Enter follows
    // this same order.
    for (int i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
    // With click-only focus, these buttons and the test name box are skipped by Tab and therefore
    // also by moveOn.
    for (QWidget* w : QList<QWidget*>{ui->Command6, ui->Command7, ui->Command8, ui->Text12})
        w->setFocusPolicy(Qt::ClickFocus);

    // A change to either amount recomputes the net box, so the net follows the rate and the
    // discount as they are typed.
    connect(ui->Text6, &QLineEdit::textChanged, this, &frmRec::updateNet);
    connect(ui->Text10, &QLineEdit::textChanged, this, &frmRec::updateNet);
    connect(ui->MSMn, &FlexGrid::cellDoubleClicked, this, [this] { editSelectedStagedTest(); });
    connect(ui->WanButton6, &QPushButton::clicked, this, &frmRec::editSelectedStagedTest);
    connect(ui->WB1, &QPushButton::clicked, this, &frmRec::removeSelectedStagedTest);
    connect(ui->Command1, &QPushButton::clicked, this, &frmRec::onCommand1Clicked);
    connect(ui->Command2, &QPushButton::clicked, this, &frmRec::onCommand2Clicked);
    connect(ui->Command3, &QPushButton::clicked, this, &frmRec::onCommand3Clicked);
    connect(ui->Command4, &QPushButton::clicked, this, &frmRec::printReceipt);
    connect(ui->Command5, &QPushButton::clicked, this, [this] { closeWindowFrame(this); });
    connect(ui->Command6, &QPushButton::clicked, this, &frmRec::patientSearch);
    connect(ui->Command7, &QPushButton::clicked, this, &frmRec::doctorSearch);
    connect(ui->Command8, &QPushButton::clicked, this, &frmRec::testSearch);
    connect(ui->Command9, &QPushButton::clicked, this, &frmRec::onCommand9Clicked);
    connect(ui->Command10, &QPushButton::clicked, this, &frmRec::onCommand10Clicked);
    connect(ui->Text5, &QLineEdit::textChanged, this, &frmRec::onText5Changed);
    // Enter and a double click on the search grid both take the highlighted row.
    connect(ui->DG, &FlexGrid::enterPressed, this, [this] { pickFromSearchGrid(); });
    connect(ui->DG, &FlexGrid::cellDoubleClicked, this, [this] { pickFromSearchGrid(); });
    connect(ui->MSTList, &FlexGrid::cellClicked, this,
            [this](int row, int) { onMSTListClicked(row); });
    connect(ui->WanButton2, &QPushButton::clicked, this, &frmRec::onWanButton2Clicked);
    // Picking another day reloads the token list for that day; ClearAll blocks this signal while
    // it resets the date itself.
    connect(ui->DTP3, &QDateEdit::dateChanged, this, [this](const QDate& d) { LoadTokenList(d); });

    // Timer1 is not started here because ClearAll, which runs inside loadWindow, starts it.
    loadWindow();
    Timer2->start();
    Timer3->start();
}

frmRec::~frmRec() = default;

void frmRec::loadWindow() {
    // The clock is read once, so both date labels and DT1 show the same moment.
    const QDateTime now = clock_();
    ignoringErrors([&] { Timer3Tick(); });
    ui->Label4->setText(now.date().toString(QStringLiteral("MMMM dd,yyyy")));
    ui->Label5_16->setText(now.date().toString(QStringLiteral("dd-MMM-yyyy")));
    Timer2Tick();
    // The search panel is placed by twips and converted to pixels.
    ui->Frame2->move(twipsToPixels(675), twipsToPixels(3015));
    ClearAll();
    ui->Combo3->clear();
    // The blank first item stands for no specimen.
    ui->Combo3->addItems({QStringLiteral(" "), QStringLiteral("Urine"), QStringLiteral("Blood")});
    ui->Combo3->setCurrentIndex(0);
    ui->DT1->setDateTime(now);
    ignoringErrors([&] {
        FillList(store_.db(), QStringLiteral("SELECT DID, DName FROM Doctor ORDER BY DName"),
                 ui->Combo1, true);
    });
    // Option4 is checked for any stored size other than Small.
    ignoringErrors([&] {
        (storedReceiptSize(session_.db()) == ReceiptSize::Small ? ui->Option3 : ui->Option4)
            ->setChecked(true);
    });
    // ClearAll above proposed the patient number.
    ignoringErrors([&] {
        const QStringList heading = store_.labHeading();
        QLabel* labels[] = {ui->LbMain, ui->LbAdd, ui->LbCont};
        // Fills at most the three heading labels; a heading with fewer lines leaves the remaining
        // labels as they were.
        for (int i = 0; i < 3 && i < heading.size(); ++i) labels[i]->setText(heading[i]);
    });
    loadHeadingPictures();
    applyRights();
}

// The monogram is shown only when its file exists. When a heading picture exists it replaces the
// three heading labels and the monogram; otherwise the picture box is hidden and the labels stay.
void frmRec::loadHeadingPictures() {
    const QString mono = session_.paths().picture(pictureFileName(LabPicture::Monogram));
    if (QFile::exists(mono)) ui->Mono->setPixmap(QPixmap(mono));
    const QString heading = session_.paths().picture(pictureFileName(LabPicture::Heading));
    if (QFile::exists(heading)) {
        ui->Image1->setPixmap(QPixmap(heading));
        ui->Image1->show();
        for (QWidget* w : QList<QWidget*>{ui->LbMain, ui->LbAdd, ui->LbCont, ui->Mono}) w->hide();
    } else {
        ui->Image1->hide();
    }
}

// Save enables saving and token cancelling, Edit enables reopening, Report enables the receipt and
// the previous and next buttons, and Delete enables removing a staged test. The test code box is
// writable with either Save or Edit.
void frmRec::applyRights() {
    const SectionRight& r = session_.rights[SectReception];
    ui->Command1->setEnabled(r.Save);
    ui->Command2->setEnabled(r.Edit);
    ui->Command4->setEnabled(r.Report);
    ui->Command9->setEnabled(r.Report);
    ui->Command10->setEnabled(r.Report);
    ui->WB1->setEnabled(r.Delete);
    ui->WanButton2->setEnabled(r.Save);
    ui->Text4->setReadOnly(!(r.Save || r.Edit));
}

// Locks or unlocks the patient, doctor, specimen and test code fields and their search buttons.
// The rate, discount and number boxes are not in the list and stay editable.
void frmRec::setFieldsLocked(bool locked) {
    for (QLineEdit* box :
         {ui->Text1, ui->Text2, ui->Text3, ui->Text4, ui->Text8, ui->Text9, ui->Text13})
        box->setReadOnly(locked);
    ui->Combo1->setEnabled(!locked);
    ui->Combo3->setEnabled(!locked);
    ui->Command6->setEnabled(!locked);
    ui->Command7->setEnabled(!locked);
    ui->Command8->setEnabled(!locked);
}

// Sends a synthetic Tab key press to the widget, so focus moves along the tab chain as if Tab had
// been pressed there. A null widget does nothing.
void frmRec::moveOn(QWidget* from) {
    if (!from) return;
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(from, &tab);
}

void frmRec::showNumbers() {
    ui->Label3->setText(QString::number(draft_.invNo()));
    ui->Label7->setText(QString::number(draft_.token()));
    // The number box is prefilled with the invoice number, ready for when it is shown.
    ui->Text15->setText(QString::number(draft_.invNo()));
}

double frmRec::value(const QString& text) {
    return text.trimmed().toDouble();
}

// Selects the doctor item whose text starts with the doctor's number. When none matches, it
// appends an item in the combo's own form, the number followed by five spaces and then the name,
// so that leadingNumber reads the same number back at save.
void frmRec::setDoctor(long long did, const QString& name) {
    for (int i = 0; i < ui->Combo1->count(); ++i) {
        if (leadingNumber(ui->Combo1->itemText(i)) == did) {
            ui->Combo1->setCurrentIndex(i);
            return;
        }
    }
    ui->Combo1->addItem(QString::number(did) + QStringLiteral("     ") + name);
    ui->Combo1->setCurrentIndex(ui->Combo1->count() - 1);
}

// ---------------------------------------------------------------- clearing and staging

void frmRec::clearTextBoxes() {
    for (QLineEdit* box :
         {ui->Text1, ui->Text2, ui->Text3, ui->Text4, ui->Text6, ui->Text7, ui->Text8, ui->Text9,
          ui->Text10, ui->Text11, ui->Text12, ui->Text13, ui->Text14, ui->Text16})
        box->clear();
}

void frmRec::ClearAll() {
    clearTextBoxes();
    // DT1 follows the clock again after LoadInvoice stopped it.
    Timer1->start();
    const QDate day = today();
    ignoringErrors([&] { draft_.startNew(day); });
    // The numbers are shown after startNew, so they are the newly proposed invoice number and
    // token.
    showNumbers();
    ignoringErrors([&] { proposePatientNumber(); });
    {
        // The blocker stops the date change from loading the list a second time; the explicit load
        // follows.
        const QSignalBlocker block(ui->DTP3);
        ui->DTP3->setDate(day);
    }
    ignoringErrors([&] { LoadTokenList(day); });
    patientKnown_ = false;
    unsavedTests_ = false;
    ui->Text6->setText(QStringLiteral("0"));
    ui->Text10->setText(QStringLiteral("0"));
    // DT2, saved as the delivery time, starts three hours after now, so 10:15 gives 13:15.
    ui->DT2->setDateTime(clock_().addSecs(3 * 3600));
    setFieldsLocked(false);
    const SectionRight& r = session_.rights[SectReception];
    ui->Command1->setEnabled(r.Save);
    ui->Text4->setReadOnly(!(r.Save || r.Edit));
    // Runs last, after startNew has emptied this workstation's staging, so the grid and totals
    // come up empty.
    ignoringErrors([&] { ShowStagedTests(); });
}

void frmRec::proposePatientNumber() {
    // The proposed number is kept so that save can tell it apart from a number the user typed.
    proposedPid_ = store_.nextPatientId();
    ui->Text1->setText(QString::number(proposedPid_));
}

void frmRec::Timer1Tick() {
    ui->DT1->setDateTime(clock_());
}

void frmRec::Timer2Tick() {
    ui->LabTime->setText(clock_().time().toString(QStringLiteral("hh:mm:ss AP")));
}

// Blank rate, discount or net boxes stage 0. The flag marks tests as unsaved so that closing the
// window asks first.
void frmRec::AddTest(const QString& code) {
    StagedValues v;
    v.rate = value(ui->Text6->text());
    v.disc = value(ui->Text10->text());
    v.net = value(ui->Text11->text());
    v.specimen = ui->Combo3->currentText();
    draft_.stage(code, v);
    unsavedTests_ = true;
    ShowStagedTests();
}

void frmRec::ShowStagedTests() {
    // The grid is filled from the store's own query and values.
    FillGrid(store_.db(), store_.stagedTestsSql(), ui->MSMn, store_.stagedTestsValues());
    // The name column is wider than the original's: test names must be readable in this font.
    const int widths[] = {600, 0, 675, 3000, 1050, 800, 560, 700};
    for (int c = 0; c < 8 && c < ui->MSMn->cols(); ++c) ui->MSMn->setColWidth(c, widths[c]);
    // The figures the invoice will be saved with, not the grid's text.
    const StagedTotals& t = draft_.totals();
    ui->Text7->setText(QString::number(t.total));
    ui->Text14->setText(QString::number(t.disc));
    ui->Text16->setText(QString::number(t.net()));
}

void frmRec::updateNet() {
    // Net is rate minus discount, so 500 and 50 show 450.
    ui->Text11->setText(number(value(ui->Text6->text()) - value(ui->Text10->text())));
}

// Resolves the typed code. No match reports an error and reselects the box, several matches open
// the test search, and exactly one match is staged under its name. A store failure reports the
// error and stages nothing.
void frmRec::onText4Enter() {
    const QString t = ui->Text4->text().trimmed();
    if (t.isEmpty()) return;
    QStringList codes;
    QString name;
    try {
        codes = store_.matchingTestCodes(t);
        if (codes.size() == 1) name = store_.testName(codes.first());
    } catch (const DbError& e) {
        Messages::critical(this, e.message(), QStringLiteral("Code?"));
        return;
    }
    if (codes.isEmpty()) {
        Messages::critical(this, QStringLiteral("Test with this code does not exist."),
                           QStringLiteral("Code?"));
        ui->Text4->selectAll();
        ui->Text4->setFocus();
        return;
    }
    if (codes.size() > 1) {
        testSearch();
        return;
    }
    stageResolvedTest(codes.first(), name);
}

// In a correction, a rate the store returns for a test already staged under this code is kept;
// otherwise the price list rate is used. After staging, the code box turns read-only, so Enter in
// it is ignored until the discount is entered. On failure the box stays editable.
void frmRec::stageResolvedTest(const QString& code, const QString& name) {
    ui->Text4->setText(code);
    ui->Text12->setText(name);
    try {
        std::optional<double> rate;
        if (draft_.correcting()) rate = store_.singleStagedRate(code);
        ui->Text6->setText(number(rate ? *rate : store_.testPrice(code)));
        AddTest(code);
    } catch (const DbError& e) {
        Messages::critical(this, e.message(), QStringLiteral("Test"));
        return;
    }
    ui->Text4->setReadOnly(true);
    ui->Text10->setFocus();
    ui->Text10->selectAll();
}

void frmRec::onText10Enter() {
    // A blank discount counts as 0. amountIn returns nothing when it refuses the text, and then
    // nothing changes.
    if (ui->Text10->text().trimmed().isEmpty()) ui->Text10->setText(QStringLiteral("0"));
    const std::optional<double> disc = amountIn(ui->Text10, QStringLiteral("Disc"));
    if (!disc) return;
    const QString code = ui->Text4->text().trimmed();
    // The limit is the rate the test is staged with; the amount box may have been typed over.
    const StagedTest* staged = code.isEmpty() ? nullptr : draft_.test(code);
    // A test staged at 300 accepts a discount of 300 (net 0) but refuses 301.
    if ((staged ? staged->rate : value(ui->Text6->text())) < *disc) {
        Messages::exclamation(this,
                              QStringLiteral("Discount should not be greater than total price."),
                              QStringLiteral("Disc"));
        ui->Text10->setFocus();
        return;
    }
    try {
        // A code that is not staged changes nothing, but the entry row below is still reset.
        if (!code.isEmpty() && draft_.applyDiscount(code, *disc)) {
            unsavedTests_ = true;
            ShowStagedTests();
        }
    } catch (const DbError& e) {
        Messages::critical(this, e.message(), QStringLiteral("Disc"));
        return;
    }
    // Resets the entry row for the next test and starts it at the specimen choice.
    ui->Text4->setReadOnly(false);
    ui->Text4->clear();
    ui->Text12->clear();
    ui->Combo3->setCurrentIndex(-1);  // no specimen until one is chosen
    ui->Text6->setText(QStringLiteral("0"));
    ui->Text10->setText(QStringLiteral("0"));
    ui->Combo3->setFocus();
}

void frmRec::editSelectedStagedTest() {
    // Row 0 is the header, so fewer than two rows means nothing is staged. A selection on the
    // header falls back to the first test, and column 2 holds the code.
    if (ui->MSMn->rows() < 2) return;
    const int row = qMax(ui->MSMn->row(), 1);
    const StagedTest* t = draft_.test(ui->MSMn->textMatrix(row, 2));
    if (!t) return;
    ui->Text4->setText(t->code);
    ui->Text12->setText(t->name);
    const int specimen = ui->Combo3->findText(t->specimen);
    if (specimen >= 0) ui->Combo3->setCurrentIndex(specimen);
    ui->Text6->setText(number(t->rate));
    ui->Text10->setText(number(t->disc));
    ui->Text11->setText(number(t->net));
    ui->Text10->setFocus();
    // The code stays read-only while the test is edited, so Enter on the discount reapplies the
    // discount to the same test.
    ui->Text4->setReadOnly(true);
}

void frmRec::removeSelectedStagedTest() {
    if (ui->MSMn->rows() < 2) return;
    // The question names the test from column 3, and the removal uses the code from column 2.
    const int row = qMax(ui->MSMn->row(), 1);
    if (!Messages::question(this,
                            QStringLiteral("Do you want to delete the the test : ") +
                                ui->MSMn->textMatrix(row, 3) + QStringLiteral(" ?"),
                            QStringLiteral("Delete")))
        return;
    try {
        // The draft refuses while the invoice is locked; the grid then stays as it is and no
        // message is shown.
        if (draft_.remove(ui->MSMn->textMatrix(row, 2))) {
            unsavedTests_ = true;
            ShowStagedTests();
        }
    } catch (const DbError& e) {
        Messages::critical(this, e.message(), QStringLiteral("Delete"));
    }
}

// ---------------------------------------------------------------- saving and reopening

void frmRec::onCommand1Clicked() {
    QString renumbered;
    InvoiceInput in;
    // An empty box is the store's to refuse; a text that is no number or does not fit is
    // refused here rather than read as another patient's number.
    if (!ui->Text1->text().trimmed().isEmpty()) {
        const std::optional<long long> pid = wholeNumberIn(ui->Text1, QStringLiteral("Code"));
        if (!pid) return;
        in.pid = *pid;
    }
    in.name = ui->Text2->text().trimmed();
    in.age = ui->Text3->text().trimmed();
    // When neither gender button is checked, Female is saved.
    in.gender = ui->Option1->isChecked() ? QStringLiteral("Male") : QStringLiteral("Female");
    in.contact = ui->Text8->text().trimmed();
    in.address = ui->Text9->text().trimmed();
    // The doctor's number is the number that starts the combo's text.
    in.did = leadingNumber(ui->Combo1->currentText());
    in.dat = ui->DT1->date();
    in.delDat = ui->DT2->dateTime();
    // Only the number this window proposed may move to the next free one; a number the user
    // typed that exists is that patient.
    in.newPatient = !patientKnown_ && in.pid == proposedPid_;
    // Taken before saving, because after a successful save the draft's mode no longer tells a new
    // visit from a correction.
    const bool newInvoice = !draft_.correcting();
    SaveResult saved;
    try {
        saved = draft_.save(in);
    } catch (const DbError& e) {
        Messages::critical(this, QStringLiteral("Record not saved: ") + e.message(),
                           QStringLiteral("Save"));
        return;
    }
    // The store may return a changed contact or address; a box is rewritten only when its value
    // differs.
    if (saved.visit.contact != in.contact) ui->Text8->setText(saved.visit.contact);
    if (saved.visit.address != in.address) ui->Text9->setText(saved.visit.address);
    if (saved.refused != SaveRefusal::None) {
        const auto [text, title] = InvoiceStore::refusalMessage(saved.refused);
        Messages::critical(this, text, title);
        // The array is indexed by the refusal's numeric value, so its order has to follow
        // SaveRefusal's, with the first entry standing for None.
        QWidget* box[] = {nullptr,    ui->Text1, ui->Text2, ui->Text3,
                          ui->Combo1, ui->Text4, ui->MSMn};
        if (QWidget* w = box[static_cast<int>(saved.refused)]) w->setFocus();
        return;
    }
    unsavedTests_ = false;
    // For example, a proposed number 105 taken meanwhile and saved as 106 produces a message
    // naming both numbers.
    if (saved.pid != in.pid)
        renumbered = QStringLiteral(
                         "Patient number %1 was given to another patient meanwhile; "
                         "this patient is saved as number %2.")
                         .arg(in.pid)
                         .arg(saved.pid);
    ui->Text1->setText(QString::number(saved.pid));
    showNumbers();
    ignoringErrors([&] { LoadTokenList(today()); });
    ignoringErrors([&] { Timer3Tick(); });
    Messages::information(this, QStringLiteral("Record Saved."), QStringLiteral("Save"));
    if (!renumbered.isEmpty()) Messages::information(this, renumbered, QStringLiteral("Patient"));
    // Tubes are labelled as a new visit is saved, on workstations that have a label printer; a
    // correction reprints them from the day list when it needs to.
    if (newInvoice) labels::printLabelsAfterSave(session_, saved.invNo, this);
    // The saved visit stays on screen read-only; ClearAll or LoadInvoice unlocks it again.
    setFieldsLocked(true);
    ui->Command1->setEnabled(false);
}

void frmRec::onCommand2Clicked() {
    // Prefills the number box with the invoice number on screen.
    ui->Text15->setText(ui->Label3->text());
    showNumberBox();
}

void frmRec::onCommand3Clicked() {
    // A new visit starts with Female checked and focus on the name.
    ClearAll();
    ui->Option2->setChecked(true);
    ui->Text2->setFocus();
}

void frmRec::showNumberBox() {
    // eventFilter hides the box again as soon as it loses focus.
    ui->Text15->show();
    ui->Text15->setFocus();
    ui->Text15->selectAll();
}

void frmRec::onText15Enter() {
    // A blank box is ignored and the box is left open.
    if (ui->Text15->text().trimmed().isEmpty()) return;
    const std::optional<long long> invNo = wholeNumberIn(ui->Text15, QStringLiteral("Edit"));
    if (!invNo) return;
    stepTo(*invNo);
}

void frmRec::onCommand9Clicked() {
    // Stepping back stops at invoice 1.
    if (draft_.invNo() < 2) return;
    stepTo(draft_.invNo() - 1);
}

void frmRec::onCommand10Clicked() {
    // Stepping forward stops at the last invoice that existed when the draft started. For example,
    // with 120 as that limit, 119 steps to 120, while 120 and a new visit's proposed 121 do not
    // move.
    if (draft_.invNo() >= draft_.lastInvNo()) return;
    stepTo(draft_.invNo() + 1);
}

void frmRec::stepTo(long long invNo) {
    // The number is shown before loading, so it stays on screen even when the load fails.
    draft_.show(invNo);
    showNumbers();
    LoadInvoice(invNo);
}

void frmRec::LoadInvoice(long long invNo) {
    draft_.show(invNo);
    ui->Label3->setText(QString::number(invNo));
    clearTextBoxes();
    // DT1 stops following the clock so that it keeps the invoice's own date.
    Timer1->stop();
    setFieldsLocked(false);
    const SectionRight& r = session_.rights[SectReception];
    ui->Text4->setReadOnly(!(r.Save || r.Edit));
    // Saving a correction needs both the Save and Edit rights.
    ui->Command1->setEnabled(r.Save && r.Edit);

    std::optional<LoadedInvoice> inv;
    try {
        inv = draft_.open(invNo, today());
    } catch (const DbError& e) {
        Messages::critical(this, e.message(), QStringLiteral("Edit"));
    }
    // A missing invoice or a store failure leaves the boxes cleared with only the number shown,
    // and the staged grid is redrawn from whatever the draft now holds.
    if (!inv) {
        ignoringErrors([&] { ShowStagedTests(); });
        ui->Text2->setFocus();
        return;
    }
    ui->DT1->setDate(inv->dat);
    ui->DT2->setDateTime(inv->delDat);
    ui->Text1->setText(QString::number(inv->pid));
    ui->Text2->setText(inv->name);
    ui->Text3->setText(inv->age);
    (inv->gender == QLatin1String("Male") ? ui->Option1 : ui->Option2)->setChecked(true);
    const int specimen = ui->Combo3->findText(inv->specimen);
    if (specimen >= 0) ui->Combo3->setCurrentIndex(specimen);
    setDoctor(inv->did, inv->doctorName);
    ui->Text7->setText(QStringLiteral("0"));
    ui->Text10->setText(QStringLiteral("0"));
    ui->Text11->setText(QStringLiteral("0"));
    // The patient counts as known, so a save of this correction never moves the patient to another
    // number.
    patientKnown_ = true;
    unsavedTests_ = false;
    showNumbers();
    ignoringErrors([&] { ShowStagedTests(); });
    // Delete stays disabled for an earlier day's invoice even with the Delete right.
    ui->WB1->setEnabled(!draft_.testsLocked() && r.Delete);
}

// ---------------------------------------------------------------- day list

void frmRec::LoadTokenList(const QDate& date) {
    // The day is the query's only bound value.
    FillGrid(store_.db(), store_.dayListSql(), ui->MSTList, {date});
    // Dates and numbers take their full width in this font.
    const int widths[] = {600, 1400, 700, 700, 450, 1800, 600, 700};
    for (int c = 0; c < 8 && c < ui->MSTList->cols(); ++c) ui->MSTList->setColWidth(c, widths[c]);
}

void frmRec::onMSTListClicked(int row) {
    // A nonzero value in column 7 marks a token that has a result, and such a token cannot be
    // cancelled.
    const bool hasResult = ui->MSTList->textMatrix(row, 7).toInt() != 0;
    ui->WanButton2->setEnabled(!hasResult && session_.rights[SectReception].Save);
}

void frmRec::onWanButton2Clicked() {
    const int row = ui->MSTList->row();
    // Row 0 is the header, so nothing is done without a real row.
    if (row < 1) return;
    const long long invNo = ui->MSTList->textMatrix(row, 2).toLongLong();
    const QString refused =
        QStringLiteral("Result saved to this Token Number, therfore cannot be cancelled.");
    try {
        // The grid can be stale, so the store is asked again; a result saved since the list was
        // loaded refreshes the list and refuses.
        if (store_.hasResult(invNo)) {
            LoadTokenList(ui->DTP3->date());
            Messages::information(this, refused, QStringLiteral("Cancel"));
            return;
        }
        if (!Messages::question(this, QStringLiteral("Do you want to cancel this token number?"),
                                QStringLiteral("Cancel??")))
            return;
        const bool cancelled = store_.cancelToken(invNo);
        LoadTokenList(ui->DTP3->date());
        // When the store declines to cancel, the same refusal is shown after the list has been
        // reloaded.
        if (!cancelled) Messages::information(this, refused, QStringLiteral("Cancel"));
    } catch (const DbError& e) {
        Messages::critical(this, e.message(), QStringLiteral("Cancel"));
    }
}

void frmRec::Timer3Tick() {
    // Received and balance arrive as text and are shown as given.
    const DayTotals t = store_.dayTotals(today());
    ui->LabPE->setText(QString::number(t.invoices));
    ui->LabT->setText(QString::number(t.testsEntered));
    ui->LabR->setText(QString::number(t.finalized));
    ui->LabRP->setText(QString::number(t.pending));
    ui->LabA->setText(t.received);
    ui->LabB->setText(t.balance);
}

void frmRec::printReceipt() {
    ::printReceipt(session_, draft_.invNo(), this);
}

void frmRec::closeEvent(QCloseEvent* event) {
    bool staged = false;
    try {
        // Asks only when tests were changed and the store still holds staged rows. If the count
        // fails, the flag alone decides.
        staged = unsavedTests_ && store_.stagedRowCount() > 0;
    } catch (const DbError&) {
        staged = unsavedTests_;
    }
    if (staged && !Messages::question(this,
                                      QStringLiteral("The tests entered are not saved. Do you "
                                                     "want to close and discard them?"),
                                      QStringLiteral("Close"))) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

// ---------------------------------------------------------------- keys

bool frmRec::eventFilter(QObject* watched, QEvent* event) {
    // A double click on the invoice number opens the number box.
    if (watched == ui->Label3 && event->type() == QEvent::MouseButtonDblClick) {
        showNumberBox();
        return true;
    }
    // Returns false, so the focus change still goes through.
    if (watched == ui->Text15 && event->type() == QEvent::FocusOut) {
        ui->Text15->hide();
        return false;
    }
    // Number boxes select their text on focus, so typing replaces it.
    if (event->type() == QEvent::FocusIn) {
        for (QLineEdit* box : {ui->Text1, ui->Text6, ui->Text7, ui->Text10, ui->Text11, ui->Text15})
            if (watched == box) box->selectAll();
        return false;
    }
    // Everything other than a key press goes to the default handling.
    if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    auto* ke = static_cast<QKeyEvent*>(event);
    const int key = ke->key();
    auto* w = qobject_cast<QWidget*>(watched);

    // Enter moves on from either combo, and from the specimen combo it also unlocks the test code
    // for the next test. Printable keys are swallowed so that typing cannot change the choice.
    if (watched == ui->Combo1 || watched == ui->Combo3) {
        if (isEnter(key)) {
            if (watched == ui->Combo3) ui->Text4->setReadOnly(false);
            moveOn(w);
            return true;
        }
        const QString text = ke->text();
        return !text.isEmpty() && text.at(0).isPrint();  // the choice is made from the list
    }
    // The gender pair counts as one stop, so Enter jumps to the next field past both buttons.
    if ((watched == ui->Option1 || watched == ui->Option2) && isEnter(key)) {
        ui->Text8->setFocus();  // the gender pair is one stop
        return true;
    }
    if (watched == ui->Text1 && isEnter(key)) {
        onText1Enter();
        return true;
    }
    if (watched == ui->Text4) {
        if (isEnter(key)) {
            // While the code box is read-only after staging, Enter is swallowed and does nothing.
            if (!ui->Text4->isReadOnly()) onText4Enter();
            return true;
        }
        if (key == Qt::Key_F1) {
            testSearch();
            return true;
        }
        if (key == Qt::Key_Up) {
            ui->Combo3->setFocus();
            return true;
        }
        return false;
    }
    // Keys other than F1 and Up fall through to the common Enter handling below.
    if (watched == ui->Text13) {
        if (key == Qt::Key_F1) {
            doctorSearch();
            return true;
        }
        if (key == Qt::Key_Up) {
            ui->Text4->setFocus();
            return true;
        }
    }
    if (watched == ui->Text10) {
        if (isEnter(key)) {
            onText10Enter();
            return true;
        }
        if (key == Qt::Key_Up) {
            ui->Text4->setReadOnly(false);
            ui->Text4->setFocus();
            return true;
        }
        return false;
    }
    if (watched == ui->Text15 && isEnter(key)) {
        onText15Enter();
        return true;
    }
    if (watched == ui->Text5) {
        if (isEnter(key) || key == Qt::Key_Down) {
            enterSearchGrid();
            return true;
        }
        if (key == Qt::Key_Escape) {
            // The kind is copied first so that focus can return to the box the search was opened
            // from.
            const SearchKind kind = searchKind_;
            closeSearchPanel();
            if (kind == SearchKind::Patient) ui->Text2->setFocus();
            if (kind == SearchKind::Test) ui->Text4->setFocus();
            return true;
        }
        return false;
    }
    if (watched == ui->DG) {
        if (key == Qt::Key_Escape) {
            escapeSearchGrid();
            return true;
        }
        return false;
    }
    // Enter moves to the next field from any other watched widget except the total box.
    if (isEnter(key) && w && watched != ui->Text7) {
        moveOn(w);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
