/*
 * Administrator window: a password gate, then tabs for editing users, for the administrator's own
 * credential and for each user's section rights. Command1 checks the typed password against
 * AdminCredentials and reveals the tabs. Command3 and Command5 save and delete users through
 * UserRegister, Command6 changes the administrator credential, and Command8 writes the rights
 * grid. Showing the rights tab fills its user list, and choosing a user loads his flags into nine
 * rows of five Yes/No boxes, plus one Verify box in the Laboratory row. In each row the View box
 * enables or clears the others.
 */
#include "frmAdmin.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <algorithm>

#include "core/Session.h"
#include "core/UserRights.h"
#include "db/DbError.h"
#include "ui/FlexGrid.h"
#include "ui/InputHelpers.h"
#include "ui/Messages.h"
#include "ui/WindowRegistry.h"
#include "ui_frmAdmin.h"

namespace {

// Row captions of the rights grid in section order: row index r is section r+1.
const QStringList kSections = {QStringLiteral("Receiption"),      QStringLiteral("Laboratory"),
                               QStringLiteral("Lab Reports"),     QStringLiteral("Test Management"),
                               QStringLiteral("Doctor"),          QStringLiteral("Patient"),
                               QStringLiteral("Account"),         QStringLiteral("Administration"),
                               QStringLiteral("General (Others)")};
const QStringList kRights = {QStringLiteral("View"), QStringLiteral("Save"), QStringLiteral("Edit"),
                             QStringLiteral("Delete"), QStringLiteral("Report")};

// Measures the box's preferred width with each caption in turn, restores the shown text and
// returns the wider width.
int captionWidth(QCheckBox* box) {
    const QString shown = box->text();
    int widest = 0;
    for (const QString& caption : {QStringLiteral("Yes"), QStringLiteral("No")}) {
        box->setText(caption);
        widest = std::max(widest, box->sizeHint().width());
    }
    box->setText(shown);
    return widest;
}

void showCaption(QCheckBox* box) {
    box->setText(box->isChecked() ? QStringLiteral("Yes") : QStringLiteral("No"));
}

}  // namespace

frmAdmin::frmAdmin(Session& session, QWidget* parent)
    : QWidget(parent),
      ui(std::make_unique<Ui::frmAdmin>()),
      session_(session),
      users_(session.db()) {
    ui->setupUi(this);
    setObjectName(QStringLiteral("frmAdmin"));
    // The tabs and the default-password note stay hidden until onCommand1Clicked accepts the
    // administrator password.
    ui->SST->setVisible(false);
    ui->lblDefaultPassword->setVisible(false);
    buildRightsGrid();

    for (QLineEdit* box : {ui->Text2, ui->Text3, ui->Text4, ui->Text5, ui->Text6})
        installEnterMovesFocus(box);
    // Enter in the password box acts as a press of Command1.
    connect(ui->Text1, &QLineEdit::returnPressed, this, &frmAdmin::onCommand1Clicked);
    // While Check9 is checked, the user password box shows its text.
    connect(ui->Check9, &QCheckBox::toggled, this, [this](bool shown) {
        ui->Text6->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    });
    connect(ui->Command1, &QPushButton::clicked, this, &frmAdmin::onCommand1Clicked);
    connect(ui->Command2, &QPushButton::clicked, this, [this] { closeWindowFrame(this); });
    connect(ui->Command3, &QPushButton::clicked, this, &frmAdmin::onCommand3Clicked);
    connect(ui->Command4, &QPushButton::clicked, this, &frmAdmin::onCommand4Clicked);
    connect(ui->Command5, &QPushButton::clicked, this, &frmAdmin::onCommand5Clicked);
    connect(ui->Command6, &QPushButton::clicked, this, &frmAdmin::onCommand6Clicked);
    connect(ui->Command7, &QPushButton::clicked, this, &frmAdmin::onCommand7Clicked);
    connect(ui->Command8, &QPushButton::clicked, this, &frmAdmin::onCommand8Clicked);
    connect(ui->GRD, &FlexGrid::cellDoubleClicked, this,
            [this](int row, int) { onGRDDoubleClicked(row); });
    connect(ui->SST, &QTabWidget::currentChanged, this, &frmAdmin::onSSTChanged);
    connect(ui->Combo1, &QComboBox::currentIndexChanged, this, &frmAdmin::onCombo1Changed);
    refuseTyping(ui->Combo1);

    ClearAll();
    // If the credential cannot be read, the login button stays disabled; Enter in the password box
    // still runs onCommand1Clicked, which tries to read it again.
    if (!loadCredentials()) ui->Command1->setEnabled(false);
}

bool frmAdmin::loadCredentials() {
    try {
        // On either failure the assignment never happens, so credentials_ keeps whatever it held
        // before.
        credentials_ = AdminCredentials::load(session_.db(), session_.paths().lbqtFolder());
        return true;
    } catch (const DbError& e) {
        Messages::critical(this, e.message(), QStringLiteral("Admin"));
    } catch (const std::runtime_error& e) {
        Messages::critical(this,
                           QStringLiteral("The administrator file cannot be used: %1")
                               .arg(QString::fromStdString(e.what())),
                           QStringLiteral("Admin"));
    }
    return false;
}

frmAdmin::~frmAdmin() = default;

// Row 0 holds the headings and rows 1 to 9 the sections. Column 0 holds the captions, columns 1 to
// 5 the rights and column 6 the Verify box; column 7 stretches to keep the others packed to the
// left.
void frmAdmin::buildRightsGrid() {
    auto* grid = new QGridLayout(ui->RightsGrid);
    grid->setHorizontalSpacing(24);
    auto* heading = new QLabel(QStringLiteral("Sections"), ui->RightsGrid);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    grid->addWidget(heading, 0, 0);
    for (int c = 0; c < 5; ++c) {
        auto* label = new QLabel(kRights[c], ui->RightsGrid);
        label->setFont(bold);
        grid->addWidget(label, 0, c + 1);
    }
    for (int row = 0; row < 9; ++row) {
        grid->addWidget(new QLabel(kSections[row], ui->RightsGrid), row + 1, 0);
        for (int c = 0; c < 5; ++c) {
            auto* box = new QCheckBox(QStringLiteral("No"), ui->RightsGrid);
            // Names run Ch<right 1..5>_<row 0..8>; for example, Ch2_0 is Save for the first
            // section.
            box->setObjectName(QStringLiteral("Ch%1_%2").arg(c + 1).arg(row));
            // As wide as its wider caption, so no column moves when "No" becomes "Yes" and a
            // click lands on the box under the pointer.
            box->setFixedWidth(captionWidth(box));
            grid->addWidget(box, row + 1, c + 1);
            // Any toggle, by hand or by setChecked, rewrites the caption as Yes or No.
            connect(box, &QCheckBox::toggled, this, [box] { showCaption(box); });
            // Ch is indexed [right][row], and Ch[0] is the View column.
            Ch[static_cast<size_t>(c)][static_cast<size_t>(row)] = box;
        }
        // Uses clicked rather than toggled, so only a click by the user clears a row; loading
        // rights with setChecked does not.
        connect(Ch[0][static_cast<size_t>(row)], &QCheckBox::clicked, this,
                [this, row] { onViewClicked(row); });
        enableRow(row);
    }
    addVerifyRight(grid);
    grid->setColumnStretch(7, 1);
}

void frmAdmin::addVerifyRight(QGridLayout* grid) {
    auto* label = new QLabel(QStringLiteral("Verify"), ui->RightsGrid);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    grid->addWidget(label, 0, 6);
    verifyBox_ = new QCheckBox(QStringLiteral("No"), ui->RightsGrid);
    verifyBox_->setObjectName(QStringLiteral("ChVerify"));
    verifyBox_->setFixedWidth(captionWidth(verifyBox_));
    // Section s sits in grid row s, so grid row SectLaboratory is that section's row.
    grid->addWidget(verifyBox_, SectLaboratory, 6);
    connect(verifyBox_, &QCheckBox::toggled, this, [this] { showCaption(verifyBox_); });
}

void frmAdmin::fillUserGrid() {
    try {
        FillGrid(session_.db(), UserRegister::listSql(), ui->GRD);
    } catch (const DbError& e) {
        // After a failed fill the grid is cleared and the column widths are not set.
        ui->GRD->clear();
        Messages::critical(this, e.message(), QStringLiteral("Admin"));
        return;
    }
    ui->GRD->setColWidth(1, 600);
    ui->GRD->setColWidth(2, 2200);
    ui->GRD->setColWidth(3, 3585);
    ui->GRD->setColWidth(4, 1500);
}

void frmAdmin::ClearAll() {
    for (QLineEdit* box : {ui->Text1, ui->Text2, ui->Text3, ui->Text4, ui->Text5, ui->Text6,
                           ui->Text7, ui->Text8, ui->Text9})
        box->clear();
    // Without a readable next number the box stays empty; saving takes one then.
    try {
        ui->Text2->setText(QString::number(users_.nextNumber()));
    } catch (const DbError&) {
    }
    fillUserGrid();
}

void frmAdmin::ADDRights(int u) {
    users_.addRights(u);
}

void frmAdmin::USRLoad(int u) {
    // shown starts from the grid's current state and is handed to UserRights for user u; the grid
    // is then set from it.
    SectionRights shown = shownRights();
    UserRights(session_.db(), u, shown);
    for (int s = 1; s <= 9; ++s) {
        const size_t row = static_cast<size_t>(s - 1);
        const SectionRight& r = shown[s];
        Ch[0][row]->setChecked(r.View);
        Ch[1][row]->setChecked(r.Save);
        Ch[2][row]->setChecked(r.Edit);
        Ch[3][row]->setChecked(r.Delete);
        Ch[4][row]->setChecked(r.Report);
        // Only the Laboratory row has a Verify box.
        if (s == SectLaboratory) verifyBox_->setChecked(r.Verify);
        // Loading does not emit clicked, so onViewClicked never runs here and the row's enabling
        // has to be redone.
        enableRow(s - 1);
    }
}

void frmAdmin::enableRow(int row) {
    const size_t r = static_cast<size_t>(row);
    const bool view = Ch[0][r]->isChecked();
    // Save, Edit, Delete and Report can be used only while View is checked.
    for (size_t c = 1; c < 5; ++c) Ch[c][r]->setEnabled(view);
    // verifyBox_ is built only after all nine rows, and this check lets the earlier calls from
    // buildRightsGrid run.
    if (verifyBox_ && row == SectLaboratory - 1) verifyBox_->setEnabled(view);
}

void frmAdmin::onViewClicked(int row) {
    const size_t r = static_cast<size_t>(row);
    // Unchecking View clears the row's other rights, so they are not saved without View; checking
    // View clears nothing.
    if (!Ch[0][r]->isChecked())
        for (size_t c = 1; c < 5; ++c) Ch[c][r]->setChecked(false);
    if (!Ch[0][r]->isChecked() && row == SectLaboratory - 1) verifyBox_->setChecked(false);
    enableRow(row);
}

// Reads the grid into SectionRights indexed by section number 1..9, with Verify only for
// Laboratory.
SectionRights frmAdmin::shownRights() const {
    SectionRights rights;
    for (int s = 1; s <= 9; ++s) {
        const size_t row = static_cast<size_t>(s - 1);
        rights[s] = {Ch[0][row]->isChecked(), Ch[1][row]->isChecked(), Ch[2][row]->isChecked(),
                     Ch[3][row]->isChecked(), Ch[4][row]->isChecked()};
    }
    rights[SectLaboratory].Verify = verifyBox_->isChecked();
    return rights;
}

int frmAdmin::chosenUser() const {
    // Takes the number at the start of the chosen entry; callers treat 0 or less as no user
    // chosen.
    return static_cast<int>(leadingNumber(ui->Combo1->currentText()));
}

void frmAdmin::onCommand1Clicked() {
    // Read again: another workstation may have set the lab's credential since the window opened.
    if (!loadCredentials() || !credentials_) return;
    const QString typed = ui->Text1->text();
    if (!credentials_->accepts(typed)) {
        Messages::critical(this, QStringLiteral("Password Invalid. Can not login"),
                           QStringLiteral("Login"));
        ui->Text1->setFocus();
        return;
    }
    ui->Text1->clear();
    ui->SST->setVisible(true);
    // The password every installation ships with opens this window anywhere: ask for a new one.
    const bool shipped = typed == AdminCredentials::defaultPassword();
    ui->lblDefaultPassword->setVisible(shipped);
    if (shipped) {
        // Focus goes to the administrator name box, so the new credential can be typed at once.
        ui->SST->setCurrentWidget(ui->tabAdministrator);
        ui->Text7->setFocus();
    } else {
        ui->Text3->setFocus();
    }
}

void frmAdmin::onGRDDoubleClicked(int row) {
    // Row 0 is the heading row; columns 1 to 4 hold number, name, address and phone, in the order
    // listSql selects them.
    if (row < 1) return;
    ui->Text2->setText(ui->GRD->textMatrix(row, 1));
    ui->Text3->setText(ui->GRD->textMatrix(row, 2));
    ui->Text4->setText(ui->GRD->textMatrix(row, 3));
    ui->Text5->setText(ui->GRD->textMatrix(row, 4));
    // The stored password stays where it is; an empty box keeps it.
    ui->Text6->clear();
}

void frmAdmin::onCommand3Clicked() {
    if (ui->Text3->text().trimmed().isEmpty()) {
        Messages::critical(this, QStringLiteral("Enter User Name Please"), QStringLiteral("Name"));
        ui->Text3->setFocus();
        return;
    }
    UserRegister::User user;
    // An empty or non-numeric number box gives 0, and save then takes the next number.
    user.id = ui->Text2->text().trimmed().toInt();
    // Name, address and phone are passed untrimmed, and save trims them.
    user.name = ui->Text3->text();
    user.address = ui->Text4->text();
    user.phone = ui->Text5->text();
    user.password = ui->Text6->text();
    try {
        const UserRegister::SaveResult result = users_.save(user);
        // NameMissing and NameTaken return before the boxes are cleared, so the typed values stay
        // for correction.
        if (result.status == UserRegister::SaveStatus::NameMissing) {
            Messages::critical(this, QStringLiteral("Enter User Name Please"),
                               QStringLiteral("Name"));
            ui->Text3->setFocus();
            return;
        }
        if (result.status == UserRegister::SaveStatus::NameTaken) {
            Messages::critical(this,
                               QStringLiteral("Another user already has the name %1. Enter "
                                              "another name please")
                                   .arg(user.name.trimmed()),
                               QStringLiteral("Name"));
            ui->Text3->setFocus();
            return;
        }
        // The boxes are emptied for the next user, so typing on never overwrites this one.
        for (QLineEdit* box : {ui->Text3, ui->Text4, ui->Text5, ui->Text6}) box->clear();
        // Read again after the save, so the number follows the user just stored.
        ui->Text2->setText(QString::number(users_.nextNumber()));
        ui->Text3->setFocus();
    } catch (const DbError& e) {
        Messages::critical(this, e.message(), QStringLiteral("Name"));
        return;
    } catch (const std::runtime_error& e) {
        // std::runtime_error here includes Passwords::hash failing to allocate.
        Messages::critical(this, QString::fromStdString(e.what()), QStringLiteral("Name"));
        return;
    }
    fillUserGrid();
}

void frmAdmin::onCommand4Clicked() {
    ClearAll();
}

void frmAdmin::onCommand5Clicked() {
    // The user removed is the one in the number box, whether or not it came from the grid.
    const int id = ui->Text2->text().trimmed().toInt();
    const QString title = QStringLiteral("Delete");
    // Checked here so the question is skipped; UserRegister::remove refuses the same case again.
    if (id == session_.currentUserId) {
        Messages::critical(this,
                           QStringLiteral("You are logged in as this user and cannot delete "
                                          "yourself."),
                           title);
        return;
    }
    if (!Messages::question(this, QStringLiteral("Are you sure to delete this user?"), title))
        return;
    try {
        if (users_.remove(id, session_.currentUserId) == UserRegister::DeleteStatus::OwnAccount) {
            Messages::critical(this,
                               QStringLiteral("You are logged in as this user and cannot "
                                              "delete yourself."),
                               title);
            return;
        }
    } catch (const DbError& e) {
        Messages::critical(this, e.message(), title);
        return;
    }
    // A NotStored result still refreshes the list, with no message.
    fillUserGrid();
}

void frmAdmin::onCommand6Clicked() {
    if (ui->Text7->text().trimmed().isEmpty()) {
        Messages::critical(this, QStringLiteral("Enter Administrator Name Please"),
                           QStringLiteral("Admin"));
        ui->Text7->setFocus();
        return;
    }
    // Only equality is checked here; an empty password with an empty confirmation passes on to
    // change.
    if (ui->Text9->text() != ui->Text8->text()) {
        Messages::critical(this, QStringLiteral("Confirm password does not match. Retry it please"),
                           QStringLiteral("Password"));
        ui->Text8->setFocus();
        return;
    }
    // Without loaded credentials the button does nothing and shows no message.
    if (!credentials_) return;
    try {
        // The name is trimmed, and the password is passed as typed.
        credentials_->change(session_.db(), ui->Text7->text().trimmed(), ui->Text8->text());
    } catch (const DbError& e) {
        Messages::critical(
            this,
            QStringLiteral("The administrator's password was not changed: %1").arg(e.message()),
            QStringLiteral("Admin"));
        return;
    } catch (const std::runtime_error& e) {
        Messages::critical(this, QString::fromStdString(e.what()), QStringLiteral("Admin"));
        return;
    }
    ui->Text8->clear();
    ui->Text9->clear();
    // Once a new credential is stored, the default-password note is hidden.
    ui->lblDefaultPassword->setVisible(false);
    Messages::information(this, QStringLiteral("Login Changed"), QStringLiteral("Login"));
}

void frmAdmin::onCommand7Clicked() {
    // ClearAll also empties the administrator boxes Text7 to Text9.
    ClearAll();
    ui->Text7->setFocus();
}

void frmAdmin::onSSTChanged(int index) {
    // Only the rights tab fills the user list; other tabs change nothing.
    if (ui->SST->widget(index) != ui->tabRights) return;
    {
        // Combo1's signals are blocked while FillList refills it, so index changes during the fill
        // load no rights; one explicit call follows.
        const QSignalBlocker quiet(ui->Combo1);
        try {
            FillList(session_.db(), QStringLiteral("Select USRID,Name from USR  order by USRID"),
                     ui->Combo1, true);
        } catch (const DbError& e) {
            ui->Combo1->clear();
            Messages::critical(this, e.message(), QStringLiteral("Rights"));
        }
    }
    onCombo1Changed();
}

void frmAdmin::onCombo1Changed() {
    const int u = chosenUser();
    // Label7 shows the chosen number, or nothing when no user is chosen.
    ui->Label7->setText(u > 0 ? QString::number(u) : QString());
    if (u <= 0) return;
    try {
        USRLoad(u);
    } catch (const DbError& e) {
        Messages::critical(this, e.message(), QStringLiteral("Rights"));
    }
}

void frmAdmin::onCommand8Clicked() {
    const int u = chosenUser();
    if (u <= 0) return;
    const SectionRights rights = shownRights();
    try {
        users_.saveRights(u, rights);
        // The rights in force stay the logged-in user's; they change only when he edited his own.
        UserRights(session_.db(), session_.currentUserId, session_.rights);
    } catch (const DbError& e) {
        Messages::critical(this, e.message(), QStringLiteral("Rights"));
        return;
    }
    // The confirmation appears only when both the save and the reload of the session's rights
    // succeed.
    Messages::information(this, QStringLiteral("User Right saved."), QStringLiteral("Rights"));
}
