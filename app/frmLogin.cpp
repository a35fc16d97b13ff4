#include "frmLogin.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "LoginLogic.h"
#include "Upgrade.h"
#include "admin/Users.h"
#include "app/shared/FlexGrid.h"
#include "app/shared/InputHelpers.h"
#include "app/shared/Messages.h"
#include "app/shared/Session.h"
#include "db/DataSource.h"
#include "frmMD.h"

namespace {
const QString kWhiteBox = QStringLiteral("background:white; color:black;");
const QString kUnlockedBox = QStringLiteral("background:rgb(128,255,128); color:black;");

QString versionText() {
    return QStringLiteral("Version : ") + QStringLiteral(CLINLAB_VERSION);
}
}  // namespace

frmLogin::frmLogin(Session& session, frmMD& md, QWidget* parent)
    : QWidget(parent), session_(session), md_(md), files_(session.paths()) {
    setObjectName(QStringLiteral("frmLogin"));
    setWindowTitle(QStringLiteral("Login "));
    buildControls();
    load();
}

void frmLogin::buildControls() {
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral(
        "frmLogin { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #3a4d6e, "
        "stop:1 #16213a); }"));

    band_ = new QWidget(this);
    band_->setObjectName(QStringLiteral("Shape1"));
    band_->setStyleSheet(QStringLiteral("background:white;"));

    Frame1 = new QFrame(this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setFixedSize(twipsToPixels(7395), twipsToPixels(4830));
    Frame1->setStyleSheet(
        QStringLiteral("#Frame1 { background:black; border:1px solid #606060; }"
                       "#Frame1 QLabel { color:white; }"
                       "#Frame1 QLineEdit { font-size:11pt; padding:2px; }"));

    auto* title = new QLabel(QStringLiteral("Clinical Laboratory"), Frame1);
    title->setObjectName(QStringLiteral("Label2"));
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral(
        "background:#1f3c88; color:white; font-size:16pt; font-weight:bold; padding:6px;"));

    Label7 = new QLabel(QStringLiteral("X"), Frame1);
    Label7->setObjectName(QStringLiteral("Label7"));
    Label7->setToolTip(QStringLiteral("Close"));
    Label7->setAlignment(Qt::AlignCenter);
    Label7->setFixedSize(24, 24);
    Label7->setStyleSheet(
        QStringLiteral("background:#c00000; color:white; font-weight:bold; border:1px solid "
                       "white;"));
    Label7->setCursor(Qt::PointingHandCursor);
    Label7->installEventFilter(this);

    Label1 = new QLabel(QStringLiteral("Server"), Frame1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setCursor(Qt::PointingHandCursor);
    Label1->setToolTip(QStringLiteral("Log-in type: click to change"));
    Label1->setStyleSheet(QStringLiteral("color:#ffd040; font-weight:bold;"));
    Label1->installEventFilter(this);

    Text1 = new QLineEdit(Frame1);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setAlignment(Qt::AlignCenter);
    Text1->installEventFilter(this);
    setServerBoxLocked(true);
    installEnterMovesFocus(Text1);

    Text2 = new QLineEdit(Frame1);
    Text2->setObjectName(QStringLiteral("Text2"));
    Text2->setAlignment(Qt::AlignCenter);
    Text2->setStyleSheet(kWhiteBox);
    installEnterMovesFocus(Text2);

    const QString passwordStyle =
        QStringLiteral("background:white; color:#800000; lineedit-password-character:61;");
    Text3 = new QLineEdit(Frame1);
    Text3->setObjectName(QStringLiteral("Text3"));
    Text3->setAlignment(Qt::AlignCenter);
    Text3->setEchoMode(QLineEdit::Password);
    Text3->setStyleSheet(passwordStyle);
    Text3->installEventFilter(this);

    Text4 = new QLineEdit(Frame1);
    Text4->setObjectName(QStringLiteral("Text4"));
    Text4->setAlignment(Qt::AlignCenter);
    Text4->setEchoMode(QLineEdit::Password);
    Text4->setStyleSheet(passwordStyle);
    Text4->installEventFilter(this);
    Label4 = new QLabel(QStringLiteral("Confirm Password:"), Frame1);
    Label4->setObjectName(QStringLiteral("Label4"));

    LabelFirst = new QLabel(Frame1);
    LabelFirst->setObjectName(QStringLiteral("LabelFirst"));
    LabelFirst->setWordWrap(true);
    LabelFirst->setStyleSheet(QStringLiteral("color:#ffd040;"));
    LabelFirst->setText(
        QStringLiteral("This database has no user yet. Choose the administrator's name and "
                       "password (type the password twice), then press Create."));

    Command1 = new QPushButton(QStringLiteral("&Login"), Frame1);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setMinimumWidth(110);
    connect(Command1, &QPushButton::clicked, this, &frmLogin::onCommand1Clicked);

    Image4 = new QToolButton(Frame1);
    Image4->setObjectName(QStringLiteral("Image4"));
    Image4->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    Image4->setToolTip(QStringLiteral("Admin Section"));
    Image4->setAutoRaise(true);
    connect(Image4, &QToolButton::clicked, this, &frmLogin::onImage4Click);

    Label10 = new QLabel(versionText(), Frame1);
    Label10->setObjectName(QStringLiteral("Label10"));
    Label10->setStyleSheet(QStringLiteral("color:#a0a0a0;"));

    auto* top = new QHBoxLayout;
    top->addWidget(title, 1);
    top->addWidget(Label7, 0, Qt::AlignTop);

    auto* fields = new QGridLayout;
    fields->setContentsMargins(30, 4, 30, 4);
    auto label = [this](const char* text) {
        auto* l = new QLabel(QString::fromLatin1(text), Frame1);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return l;
    };
    fields->addWidget(label("Log-in type:"), 0, 0);
    fields->addWidget(Label1, 0, 1);
    fields->addWidget(label("Data Server:"), 1, 0);
    fields->addWidget(Text1, 1, 1);
    fields->addWidget(label("User Name:"), 2, 0);
    fields->addWidget(Text2, 2, 1);
    fields->addWidget(label("Password:"), 3, 0);
    fields->addWidget(Text3, 3, 1);
    Label4->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    fields->addWidget(Label4, 4, 0);
    fields->addWidget(Text4, 4, 1);
    fields->setColumnStretch(1, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Image4);
    buttons->addWidget(Command1);
    buttons->addStretch();

    auto* frameLayout = new QVBoxLayout(Frame1);
    frameLayout->setContentsMargins(0, 0, 0, 6);
    frameLayout->addLayout(top);
    frameLayout->addStretch();
    frameLayout->addLayout(fields);
    auto* firstRow = new QHBoxLayout;
    firstRow->setContentsMargins(30, 0, 30, 0);
    firstRow->addWidget(LabelFirst);
    frameLayout->addLayout(firstRow);
    frameLayout->addLayout(buttons);
    frameLayout->addStretch();
    frameLayout->addWidget(Label10, 0, Qt::AlignRight);

    Text4->hide();
    Label4->hide();
    LabelFirst->hide();

    setTabOrder(Text1, Text2);
    setTabOrder(Text2, Text3);
    setTabOrder(Text3, Text4);
    setTabOrder(Text4, Command1);
}

void frmLogin::load() {
    files_.ensureFolder();
    Label10->setText(versionText());
    files_.createIfMissing(WorkstationFiles::kServer, {Paths::computerName()});
    Text1->setText(files_.line(WorkstationFiles::kServer, 1));
    files_.createIfMissing(WorkstationFiles::kUserName, {QStringLiteral("Admin")});
    Text2->setText(files_.line(WorkstationFiles::kUserName, 1));
    files_.createIfMissing(WorkstationFiles::kLogType, {QStringLiteral("Server")});
    Label1->setText(LoginLogic::logTypeCaption(files_.line(WorkstationFiles::kLogType, 1)));
    session_.isServerLogin = LoginLogic::isServerLogin(Label1->text());
    files_.createIfMissing(WorkstationFiles::kMaintenance,
                           {QStringLiteral("ropek"), QStringLiteral("ropek")});
    files_.line(WorkstationFiles::kMaintenance, 1);
    session_.maintenancePassword = files_.line(WorkstationFiles::kMaintenance, 2);
}

void frmLogin::focusPassword() {
    Text3->setFocus();
}

void frmLogin::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    band_->setGeometry(0, 0, std::max(0, width() - twipsToPixels(100)), twipsToPixels(900));
    Frame1->move(std::max(0, (width() - Frame1->width()) / 2),
                 std::max(band_->height() + 10, (height() - Frame1->height()) / 2));
}

void frmLogin::setServerBoxLocked(bool locked) {
    Text1->setReadOnly(locked);
    Text1->setStyleSheet(locked ? kWhiteBox : kUnlockedBox);
}

bool frmLogin::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Label1 && event->type() == QEvent::MouseButtonRelease) {
        onLabel1Click();
        return true;
    }
    if (watched == Label7 && event->type() == QEvent::MouseButtonRelease) {
        md_.endProgram();
        return true;
    }
    if (watched == Text1) {
        if (event->type() == QEvent::MouseButtonDblClick) setServerBoxLocked(false);
        if (event->type() == QEvent::FocusOut) setServerBoxLocked(true);
    }
    if ((watched == Text3 || watched == Text4) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            onCommand1Clicked();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void frmLogin::onLabel1Click() {
    Label1->setText(Label1->text() == QLatin1String("Server") ? QStringLiteral("Client")
                                                              : QStringLiteral("Server"));
    session_.isServerLogin = LoginLogic::isServerLogin(Label1->text());
    try {
        files_.write(WorkstationFiles::kLogType, {Label1->text()});
    } catch (const StartupError& e) {
        Messages::plain(this, e.description);
    }
}

void frmLogin::connectToServer() {
    // Written before anything is checked, so that a wrong name is shown again next time.
    files_.write(WorkstationFiles::kServer, {Text1->text()});
    session_.isServerLogin = LoginLogic::isServerLogin(Label1->text());
    session_.setDatabase(nullptr);
    const ConnectionSpec spec =
        LoginLogic::connectionSpec(session_, files_, Text1->text(), session_.isServerLogin);
    session_.setDatabase(DataSource::openAndPrepare(spec));
}

void frmLogin::enterFirstAdministratorMode() {
    firstAdminMode_ = true;
    Label4->show();
    Text4->show();
    LabelFirst->show();
    Command1->setText(QStringLiteral("&Create"));
    Text3->clear();
    Text4->clear();
    Text2->setFocus();
    Text2->selectAll();
}

bool frmLogin::createFirstAdministrator() {
    const QString title = QStringLiteral("First Administrator");
    if (Text2->text().trimmed().isEmpty()) {
        Messages::critical(this, QStringLiteral("Enter the administrator's name."), title);
        Text2->setFocus();
        return false;
    }
    if (Text3->text().isEmpty()) {
        Messages::critical(this, QStringLiteral("Enter a password for the administrator."), title);
        Text3->setFocus();
        return false;
    }
    if (Text3->text() != Text4->text()) {
        Messages::critical(this, QStringLiteral("The two passwords are not the same."), title);
        Text4->clear();
        Text4->setFocus();
        return false;
    }
    const int id =
        Users::createAdministrator(session_.db(), Text2->text().trimmed(), Text3->text());
    firstAdminMode_ = false;
    Label4->hide();
    Text4->hide();
    LabelFirst->hide();
    Command1->setText(QStringLiteral("&Login"));
    if (id == 0) {
        Messages::critical(this,
                           QStringLiteral("Another workstation has just created the first user. "
                                          "Log in with that user's name and password."),
                           title);
        Text3->clear();
        Text3->setFocus();
        return false;
    }
    return true;
}

void frmLogin::onCommand1Clicked() {
    try {
        connectToServer();
        LoginLogic::DetectServerVersion(session_);

        if (!Users::anyUser(session_.db())) {
            if (!firstAdminMode_) {
                enterFirstAdministratorMode();
                return;
            }
            if (!createFirstAdministrator()) return;
        }

        const auto result = LoginLogic::CheckUser(session_, Text2->text(), Text3->text());
        if (result != LoginLogic::CheckResult::Accepted) {
            Messages::critical(this,
                               QStringLiteral("User Name or Password is incorrect. Can not login."),
                               QStringLiteral("Login"));
            Text3->setFocus();
            return;
        }

        md_.enableAfterLogin();
        md_.showHome();
        RunSchemaUpgrade(session_.db());
        files_.write(WorkstationFiles::kUserName, {Text2->text().trimmed()});
        if (QWidget* frame = parentWidget(); frame && frame->inherits("QMdiSubWindow"))
            frame->close();
        else
            close();
        LoginLogic::readDefaultPrinter(session_);
        if (QWidget* home = md_.showHome()) {
            if (QWidget* frame = home->parentWidget()) frame->showMaximized();
        }
        LoadOptionsHidden();
    } catch (const DbError& e) {
        Messages::plain(this, e.message());
    } catch (const StartupError& e) {
        Messages::plain(this, e.description);
    } catch (const std::exception& e) {
        Messages::plain(this, QString::fromLocal8Bit(e.what()));
    }
}

void frmLogin::LoadOptionsHidden() {
    // Waits for the options window; nothing of it exists to load yet.
}

void frmLogin::onImage4Click() {
    try {
        connectToServer();
        md_.openWindow(QStringLiteral("frmAdmin"));
    } catch (const DbError& e) {
        Messages::critical(this, e.message(), QStringLiteral("Connection Error"));
    } catch (const std::exception& e) {
        Messages::critical(this, QString::fromLocal8Bit(e.what()),
                           QStringLiteral("Connection Error"));
    }
}
