/*
 * Keeps the report options and the laboratory's details. The first are flags, heading height,
 * receipt copies and special number; the second are its name, address, contacts, extra text and
 * consultant, plus four pictures. Flags, spin boxes, the special number and the pictures are
 * written through OptionsStore or LabPictures as soon as they change. The laboratory text is
 * stored only by its save button. kBoxes pairs each check box with the flag it stores and drives
 * both load() and onCheckClicked. load() fills every control with signals blocked, applies the
 * General rights and copies the box states into session_.reportOptions. Flag and heading changes
 * then keep that object current through the store. Closing only hides the window.
 */
#include "frmOptions.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>

#include "admin/LabPictures.h"
#include "admin/OptionsStore.h"
#include "core/Session.h"
#include "labels/LabelPrinting.h"
#include "ui/InputHelpers.h"
#include "ui/Messages.h"
#include "ui/WindowLayout.h"
#include "ui_frmOptions.h"

namespace {

// A pointer to a member of the generated form, so one table can reach each box through
// `(*ui).*box`.
struct BoxFlag {
    QCheckBox* Ui::frmOptions::*box;
    OptionFlag flag;
};

// Each box stores its own state; where two boxes share one row, both then show it.
constexpr BoxFlag kBoxes[] = {
    {&Ui::frmOptions::Check1, OptionFlag::DoctorSign},
    {&Ui::frmOptions::Check6, OptionFlag::ConsultantSignature},
    {&Ui::frmOptions::Check2, OptionFlag::TechnicianSign},
    {&Ui::frmOptions::Check3, OptionFlag::TechnicianSignature},
    {&Ui::frmOptions::Check5, OptionFlag::PrintHeading},
    {&Ui::frmOptions::Check4, OptionFlag::PrintDirectly},
    {&Ui::frmOptions::Check7, OptionFlag::CombinedResults},
    {&Ui::frmOptions::CheckFlags, OptionFlag::PrintFlags},
};

// The nullptr return is reached only for a value outside the four listed.
QLabel* imageOf(Ui::frmOptions& ui, LabPicture picture) {
    switch (picture) {
        case LabPicture::Monogram:
            return ui.ImgMono;
        case LabPicture::DoctorSign:
            return ui.ImgDoctor;
        case LabPicture::AttendantSign:
            return ui.ImgLabAtt;
        case LabPicture::Heading:
            return ui.ImgHead;
    }
    return nullptr;
}

// Parsed as a double and then truncated toward zero: " 12.7 " gives 12, and text that is not a
// number gives 0.
int numberIn(const QLineEdit* box) {
    return static_cast<int>(box->text().trimmed().toDouble());
}

}  // namespace

frmOptions::frmOptions(Session& session, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::frmOptions>()), session_(session) {
    ui->setupUi(this);
    // On a small screen (1024x600) Save, Clear and Close stay reachable.
    scrollWhenSmall(this);
    // A read-only dialog limited to .jpg files; an empty result means Cancel and ends browse.
    chooseFile = [this] {
        return QFileDialog::getOpenFileName(this, QString(), QString(),
                                            QStringLiteral("Graphics Files (*.jpg)"), nullptr,
                                            QFileDialog::ReadOnly);
    };

    // The spin box ranges and step come from the store's own limits.
    ui->UpDown1->setRange(OptionsStore::kMinHeadingHeight, OptionsStore::kMaxHeadingHeight);
    ui->UpDown1->setSingleStep(OptionsStore::kHeadingHeightStep);
    ui->UpDown3->setRange(OptionsStore::kMinCopies, OptionsStore::kMaxCopies);
    ui->Text7->setMaxLength(OptionsStore::kMaxSpecialNumberDigits);
    // Text7 accepts digits only, up to the store's length. The event filter catches its focus
    // loss, which is when the number is stored.
    installDigitFilter(ui->Text7);
    ui->Text7->installEventFilter(this);
    for (QLineEdit* box : {ui->Text1, ui->Text2, ui->Text3, ui->Text4, ui->Text5})
        installEnterMovesFocus(box);

    // `i` is captured so the handler finds its table entry. `clicked` fires only on user action,
    // not on setChecked, so load() and the resync never write back.
    for (int i = 0; i < static_cast<int>(std::size(kBoxes)); ++i)
        connect((*ui).*kBoxes[i].box, &QCheckBox::clicked, this,
                [this, i](bool checked) { onCheckClicked(i, checked); });
    connect(ui->UpDown1, &QSpinBox::valueChanged, this, &frmOptions::onUpDown1Changed);
    connect(ui->UpDown3, &QSpinBox::valueChanged, this, &frmOptions::onUpDown3Changed);
    connect(ui->SST, &QTabWidget::currentChanged, this, &frmOptions::onSSTClick);
    connect(ui->Command9, &QPushButton::clicked, this, [this] { browse(LabPicture::Monogram); });
    connect(ui->Command3, &QPushButton::clicked, this, [this] { browse(LabPicture::DoctorSign); });
    connect(ui->Command4, &QPushButton::clicked, this,
            [this] { browse(LabPicture::AttendantSign); });
    connect(ui->Command12, &QPushButton::clicked, this, [this] { browse(LabPicture::Heading); });
    connect(ui->WanButton1, &QPushButton::clicked, this, &frmOptions::onWanButton1Click);
    connect(ui->WanButton2, &QPushButton::clicked, this, &frmOptions::onWanButton2Click);
    connect(ui->WanButton3, &QPushButton::clicked, this, &frmOptions::onWanButton3Click);
    connect(ui->WanButton4, &QPushButton::clicked, this, &frmOptions::onWanButton4Click);
    connect(ui->WanButton6, &QPushButton::clicked, this, &frmOptions::hideWindow);
    labels::addLabelsTab(ui->SST, session_);
    // Must come before load(), which reads the idle-lock box and passes it to applyRights.
    addIdleLockBox();
    load();
}

frmOptions::~frmOptions() = default;

void frmOptions::load() {
    for (LabPicture p : kLabPictures) ShowPicture(p);
    OptionsStore store(session_.db());
    for (const BoxFlag& b : kBoxes) {
        QCheckBox* box = (*ui).*b.box;
        box->setChecked(store.flag(b.flag));
    }
    // The copies controls are enabled only while Check4, PrintDirectly, is ticked.
    enableCopies(ui->Check4->isChecked());

    // The blockers last to the end of load(), so setting the loaded values does not store them
    // again.
    const QSignalBlocker block1(ui->UpDown1);
    const QSignalBlocker block3(ui->UpDown3);
    // The value passes through the text box and numberIn. The spin box then clamps it to its
    // range, which Text6 may not show.
    ui->Text6->setText(QString::number(store.headingHeight()));
    ui->UpDown1->setValue(numberIn(ui->Text6));
    ui->Text8->setText(QString::number(store.receiptCopies()));
    ui->UpDown3->setValue(numberIn(ui->Text8));

    {
        // Scoped, so returning to tab 0 does not run onSSTClick; the tab-2 buttons are hidden
        // explicitly just after.
        const QSignalBlocker blockTabs(ui->SST);
        ui->SST->setCurrentIndex(0);
    }
    ui->WanButton1->hide();
    ui->WanButton3->hide();
    ui->Text7->setText(store.specialNumberText());
    loadIdleLock();
    LoadBasic();
    applyRights();

    // The test report prints with the boxes as they stand from now on.
    ReportOptions& o = session_.reportOptions;
    // From here on, later flag and heading changes update this object through the store calls.
    o.loaded = true;
    o.useDoctorSign = ui->Check1->isChecked();
    o.consultantSignature = ui->Check6->isChecked();
    o.useTechnicianSign = ui->Check2->isChecked();
    o.technicianSignature = ui->Check3->isChecked();
    o.printLabHeading = ui->Check5->isChecked();
    o.combinedResults = ui->Check7->isChecked();
    o.printFlags = ui->CheckFlags->isChecked();
    o.headingHeight = numberIn(ui->Text6);
    loadUnverifiedOption();
}

void frmOptions::applyRights() {
    const auto& general = session_.rights[SectGeneral];
    // Both Edit and Save are needed. Check1, Check2, Check4, Check7, the spin boxes, Text7 and the
    // lab text boxes are not in the list and stay enabled.
    const bool canChange = general.Edit && general.Save;
    for (QWidget* w : std::initializer_list<QWidget*>{
             ui->Check3, ui->Check5, ui->Check6, ui->CheckFlags, ui->Command9, ui->Command3,
             ui->Command4, ui->Command12, ui->WanButton1, ui->WanButton2, IdleLockMinutes})
        w->setEnabled(canChange);
}

void frmOptions::LoadBasic() {
    const LabInformation info = OptionsStore(session_.db()).LoadBasic();
    ui->Text1->setText(info.name);
    ui->Text2->setText(info.address);
    ui->Text3->setText(info.contacts);
    ui->Text4->setText(info.extra);
    ui->Text5->setText(info.consultant);
}

void frmOptions::ShowPicture(LabPicture picture) {
    QLabel* image = imageOf(*ui, picture);
    const QString file = LabPictures(session_.db(), session_.paths()).file(picture);
    // A missing file and an unreadable one both give a null pixmap, which clears the label.
    const QPixmap pix = QFile::exists(file) ? QPixmap(file) : QPixmap();
    if (pix.isNull()) {
        image->clear();
        return;
    }
    // Scaled to the label's minimum size with the aspect ratio kept, so a wide heading fits
    // without distortion.
    image->setPixmap(
        pix.scaled(image->minimumSize(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void frmOptions::SavePicture(LabPicture picture) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString error;
    // Errors come back through `error`. The picture is shown again whether or not the write
    // worked.
    LabPictures(session_.db(), session_.paths()).SavePicture(picture, &error);
    ShowPicture(picture);
    QApplication::restoreOverrideCursor();
    if (!error.isEmpty())
        Messages::critical(this, QStringLiteral("The picture could not be written.\n") + error,
                           QStringLiteral("Picture"));
}

void frmOptions::browse(LabPicture picture) {
    const QString chosen = chooseFile();
    if (chosen.isEmpty()) return;
    QString error;
    try {
        const LabPictures::StoreResult result =
            LabPictures(session_.db(), session_.paths()).store(picture, chosen, &error);
        // Refused shows the store's own text alone. Failed adds a lead-in line.
        if (result == LabPictures::StoreResult::Refused)
            Messages::critical(this, error, QStringLiteral("Picture"));
        else if (result == LabPictures::StoreResult::Failed)
            Messages::critical(this, QStringLiteral("The picture could not be stored.\n") + error,
                               QStringLiteral("Picture"));
    } catch (const DbError& e) {
        Messages::critical(this, QStringLiteral("The picture could not be stored.\n") + e.message(),
                           QStringLiteral("Picture"));
    }
    ShowPicture(picture);
}

void frmOptions::onCheckClicked(int index, bool checked) {
    const BoxFlag& b = kBoxes[index];
    OptionsStore store(session_.db());
    try {
        // setFlag also updates the report options in the session. All boxes are then reread with
        // signals blocked, so rows shared by two flags stay in agreement.
        store.setFlag(b.flag, checked, session_.reportOptions);
        // Every box shows what is stored, so the partner of a pair that shares the row follows.
        for (const BoxFlag& other : kBoxes) {
            QCheckBox* box = (*ui).*other.box;
            const QSignalBlocker quiet(box);
            box->setChecked(store.flag(other.flag));
        }
    } catch (const DbError& e) {
        Messages::critical(this, e.message(), QStringLiteral("Options"));
    }
    // Outside the try, so the copies controls follow Check4 even when storing failed. Check4 then
    // keeps the state the user clicked.
    if (b.flag == OptionFlag::PrintDirectly) enableCopies(ui->Check4->isChecked());
}

void frmOptions::enableCopies(bool on) {
    ui->Text8->setEnabled(on);
    ui->UpDown3->setEnabled(on);
    ui->Label6->setEnabled(on);
}

void frmOptions::onUpDown1Changed(int value) {
    // Text6 mirrors the spin box; the store also carries the height into the session's report
    // options.
    ui->Text6->setText(QString::number(value));
    try {
        OptionsStore(session_.db()).setHeadingHeight(value, session_.reportOptions);
    } catch (const DbError& e) {
        Messages::critical(this, e.message(), QStringLiteral("Options"));
    }
}

void frmOptions::onUpDown3Changed(int value) {
    ui->Text8->setText(QString::number(value));
    try {
        // Receipt copies are stored only; the session's report options are not touched.
        OptionsStore(session_.db()).setReceiptCopies(value);
    } catch (const DbError& e) {
        Messages::critical(this, e.message(), QStringLiteral("Options"));
    }
}

bool frmOptions::eventFilter(QObject* watched, QEvent* event) {
    // The event is always passed on, so the focus change itself still happens.
    if (watched == ui->Text7 && event->type() == QEvent::FocusOut) onText7LostFocus();
    return QWidget::eventFilter(watched, event);
}

void frmOptions::onText7LostFocus() {
    try {
        // The session's number changes only when the store returns one. The listener is notified
        // in every case, including after an error.
        if (const auto number = OptionsStore(session_.db()).storeSpecialNumber(ui->Text7->text()))
            session_.labSpecialNumber = *number;
    } catch (const DbError& e) {
        Messages::critical(this, e.message(), QStringLiteral("Lab Special Number"));
    }
    if (session_.labSpecialNumberChanged) session_.labSpecialNumberChanged();
}

void frmOptions::onSSTClick(int tab) {
    // The save and clear buttons belong to the third tab only.
    ui->WanButton1->setVisible(tab == 2);
    ui->WanButton3->setVisible(tab == 2);
    // Reloading on every tab change discards unsaved edits in Text1 to Text5.
    LoadBasic();
}

void frmOptions::onWanButton1Click() {
    LabInformation info{ui->Text1->text(), ui->Text2->text(), ui->Text3->text(), ui->Text4->text(),
                        ui->Text5->text()};
    OptionsStore::SaveProblem problem;
    try {
        problem = OptionsStore(session_.db()).save(info);
    } catch (const DbError& e) {
        Messages::critical(this, e.message(), QStringLiteral("Save"));
        return;
    }
    ui->Text4->setText(info.extra);
    auto refuse = [this](const char* text, const char* title, QLineEdit* box) {
        Messages::critical(this, QString::fromLatin1(text), QString::fromLatin1(title));
        box->setFocus();
    };
    // Each refusal focuses the box at fault. The extra text, Text4, is never refused.
    switch (problem) {
        case OptionsStore::SaveProblem::Name:
            return refuse("Enter Name of Clinical Laboratory, Please.", "Lab Name", ui->Text1);
        case OptionsStore::SaveProblem::Address:
            return refuse("Enter Address of Clinical Laboratory, Please.", "Address", ui->Text2);
        case OptionsStore::SaveProblem::Contacts:
            return refuse("Enter Contact information of Clinical Laboratory, Please.", "Contact",
                          ui->Text3);
        case OptionsStore::SaveProblem::Doctor:
            return refuse("Enter Name of Doctor, Please.", "Doctor Name", ui->Text5);
        case OptionsStore::SaveProblem::None:
            break;
    }
    Messages::information(this, QStringLiteral("Information saved."), QStringLiteral("Saved"));
}

void frmOptions::onWanButton2Click() {
    // All four pictures are saved one after another; each shows its own error box.
    for (LabPicture p : kLabPictures) SavePicture(p);
}

void frmOptions::onWanButton3Click() {
    // Only the boxes are emptied; nothing stored changes until Save.
    for (QLineEdit* box : {ui->Text1, ui->Text2, ui->Text3, ui->Text4, ui->Text5}) box->clear();
}

void frmOptions::onWanButton4Click() {
    if (!Messages::question(this, QStringLiteral("Are you sure to delete this image title?")))
        return;
    try {
        // After a removal or a failure the heading is shown again, and it clears when the file is
        // gone.
        LabPictures(session_.db(), session_.paths()).removeHeading();
    } catch (const DbError& e) {
        Messages::critical(this, e.message(), QStringLiteral("Remove Image Title"));
    }
    ShowPicture(LabPicture::Heading);
}

void frmOptions::hideWindow() {
    // Inside an MDI frame the frame is hidden, otherwise the widget itself.
    if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget()))
        frame->hide();
    else
        hide();
}

void frmOptions::closeEvent(QCloseEvent* event) {
    // The test report reads these boxes for the whole run: closing only hides.
    event->ignore();
    hideWindow();
}
