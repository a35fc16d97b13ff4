/*
 * Runs the login window. On construction it creates and reads the workstation files and fills the
 * server and user boxes. On an embedded database with no users it switches to creating the first
 * administrator. The login button connects, offers back an unfinished restore, creates the first
 * administrator when needed, and checks the password while the home window is built hidden. It
 * then upgrades the schema, hands the home and options windows to the registry and closes itself.
 * Each error of those steps is caught in onCommand1Clicked and shown as one message.
 */
#include "frmLogin.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

#include "DamageWatch.h"
#include "LoginLogic.h"
#include "ServerConnect.h"
#include "Upgrade.h"
#include "admin/Backup.h"
#include "admin/LabPictures.h"
#include "admin/Users.h"
#include "admin/frmOptions.h"
#include "core/Session.h"
#include "db/DataSource.h"
#include "db/SchemaUpgrade.h"
#include "frmMD.h"
#include "frmMain.h"
#include "ui/FlexGrid.h"
#include "ui/InputHelpers.h"
#include "ui/Messages.h"
#include "ui/WindowRegistry.h"
#include "ui_frmLogin.h"

namespace {
// Style of the server box while it is unlocked for editing; the locked box uses the default style.
const QString kUnlockedBox = QStringLiteral("background:rgb(128,255,128); color:black;");

QString versionText() {
    return QStringLiteral("Version : ") + QStringLiteral(CLINLAB_VERSION);
}
}  // namespace

frmLogin::frmLogin(Session& session, frmMD& md, QWidget* parent)
    : QWidget(parent),
      ui(std::make_unique<Ui::frmLogin>()),
      session_(session),
      md_(md),
      files_(session.paths()) {
    setUpControls();
    load();
}

frmLogin::~frmLogin() = default;

void frmLogin::setUpControls() {
    ui->setupUi(this);
    setAttribute(Qt::WA_StyledBackground);
    // Frame1 keeps this fixed size; resizeEvent only moves it to the centre.
    ui->Frame1->setFixedSize(twipsToPixels(7395), twipsToPixels(4830));
    ui->Image4->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    // eventFilter handles clicks on Label1 and Label7, double-click and focus loss on Text1, and
    // Enter in both password boxes.
    ui->Label1->installEventFilter(this);
    ui->Label7->installEventFilter(this);
    ui->Text1->installEventFilter(this);
    ui->Text3->installEventFilter(this);
    ui->Text4->installEventFilter(this);
    installEnterMovesFocus(ui->Text1);
    installEnterMovesFocus(ui->Text2);
    // The server box starts read-only; a double-click on it unlocks it.
    setServerBoxLocked(true);
    connect(ui->Command1, &QPushButton::clicked, this, &frmLogin::onCommand1Clicked);
    connect(ui->Image4, &QToolButton::clicked, this, &frmLogin::onImage4Click);
    // The second password box and its labels stay hidden outside first-administrator mode.
    ui->Text4->hide();
    ui->Label4->hide();
    ui->LabelFirst->hide();
}

void frmLogin::load() {
    // The folder must exist before the files below are created. Each file is created with its
    // first value when missing and then read back, so a file that exists but lacks a needed line
    // throws StartupError out of the constructor.
    files_.ensureFolder();
    ui->Label10->setText(versionText());
    files_.createIfMissing(WorkstationFiles::kServer, {Paths::computerName()});
    ui->Text1->setText(files_.line(WorkstationFiles::kServer, 1));
    files_.createIfMissing(WorkstationFiles::kUserName, {QStringLiteral("Admin")});
    ui->Text2->setText(files_.line(WorkstationFiles::kUserName, 1));
    files_.createIfMissing(WorkstationFiles::kLogType, {QStringLiteral("Server")});
    // The caption comes from LoginLogic rather than from the raw file text, and isServerLogin is
    // then read from that caption, so the two agree.
    ui->Label1->setText(LoginLogic::logTypeCaption(files_.line(WorkstationFiles::kLogType, 1)));
    session_.isServerLogin = LoginLogic::isServerLogin(ui->Label1->text());
    files_.createIfMissing(WorkstationFiles::kMaintenance,
                           {QStringLiteral("ropek"), QStringLiteral("ropek")});
    // The first line is read only so that a file without it fails here; the second line becomes
    // the maintenance password.
    files_.line(WorkstationFiles::kMaintenance, 1);
    session_.maintenancePassword = files_.line(WorkstationFiles::kMaintenance, 2);
    // Runs last, once the server box and log-in type are filled.
    probeFirstStart();
}

void frmLogin::probeFirstStart() {
    // Recorded first, so even an early return below marks this server text as decided; eventFilter
    // probes again only when the box text differs.
    probedServer_ = ui->Text1->text();
    // A second workstation pointed at a server that already has users logs in as usual.
    if (firstAdminMode_) leaveFirstAdministratorMode();
    ConnectionSpec source;
    try {
        source =
            LoginLogic::connectionSpec(session_, files_, ui->Text1->text(), session_.isServerLogin);
    } catch (const StartupError&) {
        return;  // the login button reports it
    }
    // A server may be slow or away; only the local file is looked at before the button.
    if (source.kind != Dialect::Kind::Sqlite) return;
    try {
        // The database is opened only for this check and released when the statement ends. The
        // connection the program keeps is made by the login button.
        if (!Users::anyUser(*DataSource::openAndPrepare(source))) enterFirstAdministratorMode();
    } catch (const DbError&) {
        // The button reports it with the login's own message.
    }
}

void frmLogin::focusPassword() {
    ui->Text3->setFocus();
}

void frmLogin::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Shape1 spans the width less 100 twips and is 900 twips tall. Frame1 is centred, but its top
    // stays at least 10 pixels below that band.
    ui->Shape1->setGeometry(0, 0, std::max(0, width() - twipsToPixels(100)), twipsToPixels(900));
    ui->Frame1->move(std::max(0, (width() - ui->Frame1->width()) / 2),
                     std::max(ui->Shape1->height() + 10, (height() - ui->Frame1->height()) / 2));
}

void frmLogin::setServerBoxLocked(bool locked) {
    ui->Text1->setReadOnly(locked);
    ui->Text1->setStyleSheet(locked ? QString() : kUnlockedBox);
}

bool frmLogin::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui->Label1 && event->type() == QEvent::MouseButtonRelease) {
        onLabel1Click();
        // Returning true consumes the click, so the label does nothing further with it.
        return true;
    }
    if (watched == ui->Label7 && event->type() == QEvent::MouseButtonRelease) {
        md_.endProgram();
        return true;
    }
    if (watched == ui->Text1) {
        // Double-click and focus loss are not consumed; the box still receives them.
        if (event->type() == QEvent::MouseButtonDblClick) setServerBoxLocked(false);
        if (event->type() == QEvent::FocusOut) {
            setServerBoxLocked(true);
            // Leaving the box decides first-administrator mode again only when its text has
            // changed since the last probe.
            if (ui->Text1->text() != probedServer_) probeFirstStart();
        }
    }
    if ((watched == ui->Text3 || watched == ui->Text4) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // A new administrator's password is typed twice before anything is created.
            if (watched == ui->Text3 && isFirstAdministratorMode())
                ui->Text4->setFocus();
            else
                onCommand1Clicked();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void frmLogin::onLabel1Click() {
    // Any caption other than exactly "Server" turns into "Server".
    ui->Label1->setText(ui->Label1->text() == QLatin1String("Server") ? QStringLiteral("Client")
                                                                      : QStringLiteral("Server"));
    session_.isServerLogin = LoginLogic::isServerLogin(ui->Label1->text());
    try {
        // The session follows the label even when saving the file fails; the failure is only
        // shown.
        files_.write(WorkstationFiles::kLogType, {ui->Label1->text()});
    } catch (const StartupError& e) {
        Messages::plain(this, e.description);
    }
}

void frmLogin::connectToServer() {
    // Written before anything is checked, so that a wrong name is shown again next time.
    files_.write(WorkstationFiles::kServer, {ui->Text1->text()});
    session_.isServerLogin = LoginLogic::isServerLogin(ui->Label1->text());
    // From here until setDatabase below, the session holds no database, so a throw in between
    // leaves it empty.
    session_.setDatabase(nullptr);
    const ConnectionSpec source =
        LoginLogic::connectionSpec(session_, files_, ui->Text1->text(), session_.isServerLogin);
    std::unique_ptr<Database> db = connectWithoutFreezing(this, source);
    // A cancel is turned into DbError so that both callers report it through their DbError
    // handlers.
    if (!db) throw DbError(QStringLiteral("Connecting to the database server was cancelled."));
    session_.setDatabase(std::move(db));
}

void frmLogin::offerUnfinishedRestore() {
    const QString aside = Backup::unfinishedRestore(session_.db());
    // An empty name means no restore is waiting.
    if (aside.isEmpty()) return;
    const QString title = QStringLiteral("Restore Database");
    if (!Messages::question(this,
                            QStringLiteral("A restore of the database did not finish: the "
                                           "laboratory's data was set aside as schema %1, and "
                                           "the database holds no user now. Put the data back?")
                                .arg(aside),
                            title))
        return;
    try {
        Backup::putBackAside(session_.db(), aside);
        Messages::information(
            this, QStringLiteral("The data set aside as %1 was put back.").arg(aside), title);
    } catch (const BackupError& e) {
        Messages::critical(this, e.message(), title);
    }
}

void frmLogin::enterFirstAdministratorMode() {
    firstAdminMode_ = true;
    ui->Label4->show();
    ui->Text4->show();
    ui->LabelFirst->show();
    ui->Command1->setText(QStringLiteral("&Create"));
    // Both password boxes are cleared so that a password typed for a login is not taken as the new
    // administrator's.
    ui->Text3->clear();
    ui->Text4->clear();
    // Focus goes to the user name, selected, since the box still shows the name last saved.
    ui->Text2->setFocus();
    ui->Text2->selectAll();
}

void frmLogin::leaveFirstAdministratorMode() {
    firstAdminMode_ = false;
    ui->Label4->hide();
    ui->Text4->hide();
    ui->LabelFirst->hide();
    ui->Command1->setText(QStringLiteral("&Login"));
}

bool frmLogin::createFirstAdministrator() {
    const QString title = QStringLiteral("First Administrator");
    // The checks run as name, password, then match; the first one that fails shows its message and
    // puts focus on the box to correct.
    if (ui->Text2->text().trimmed().isEmpty()) {
        Messages::critical(this, QStringLiteral("Enter the administrator's name."), title);
        ui->Text2->setFocus();
        return false;
    }
    if (ui->Text3->text().isEmpty()) {
        Messages::critical(this, QStringLiteral("Enter a password for the administrator."), title);
        ui->Text3->setFocus();
        return false;
    }
    // On a mismatch only the confirmation box is cleared.
    if (ui->Text3->text() != ui->Text4->text()) {
        Messages::critical(this, QStringLiteral("The two passwords are not the same."), title);
        ui->Text4->clear();
        ui->Text4->setFocus();
        return false;
    }
    const int id =
        Users::createAdministrator(session_.db(), ui->Text2->text().trimmed(), ui->Text3->text());
    // The mode ends whether or not this call created the user, because the database has a user
    // either way.
    leaveFirstAdministratorMode();
    // 0 means no administrator was created because a user already existed.
    if (id == 0) {
        Messages::critical(this,
                           QStringLiteral("Another workstation has just created the first user. "
                                          "Log in with that user's name and password."),
                           title);
        ui->Text3->clear();
        ui->Text3->setFocus();
        return false;
    }
    return true;
}

void frmLogin::onCommand1Clicked() {
    try {
        connectToServer();
        LoginLogic::DetectServerVersion(session_);
        offerUnfinishedRestore();

        // A database without users takes two presses. The first enters the mode and returns. The
        // second, with both passwords typed, creates the administrator and goes on to an ordinary
        // login as that user.
        if (!Users::anyUser(session_.db())) {
            if (!firstAdminMode_) {
                enterFirstAdministratorMode();
                return;
            }
            if (!createFirstAdministrator()) return;
        } else if (firstAdminMode_) {
            // Another workstation created the first user meanwhile: an ordinary login.
            leaveFirstAdministratorMode();
        }

        // Started with the typed name and password; its verdict is read only at finish() below.
        LoginLogic::PendingCheck check(session_, ui->Text2->text(), ui->Text3->text());
        // While the password is compared with its hash, the windows of a login are built
        // hidden; a wrong password throws them away unseen. An older database is upgraded
        // first, so they are built afterwards on what it becomes.
        const bool schemaCurrent = SchemaUpgrade::isCurrent(session_.db());
        std::unique_ptr<frmMain> home;
        std::unique_ptr<QWidget> options;
        if (schemaCurrent) {
            home = std::make_unique<frmMain>(session_, md_);
            try {
                options = makeOptionsHidden();
            } catch (const DbError&) {
                // Made again after the check, where a failure is reported as a login's.
            }
        }
        // On a rejection, home and options go out of scope and are destroyed unseen, while the new
        // connection stays in the session.
        if (check.finish() != LoginLogic::CheckResult::Accepted) {
            Messages::critical(this,
                               QStringLiteral("User Name or Password is incorrect. Can not login."),
                               QStringLiteral("Login"));
            ui->Text3->setFocus();
            return;
        }

        md_.enableAfterLogin();
        // A DbError from the upgrade ends the login here through the handler below, and home is
        // then discarded.
        RunLoginUpgrade(session_.db(), schemaCurrent);
        if (!home) home = std::make_unique<frmMain>(session_, md_);
        // load() runs after the upgrade, whichever way home was made.
        home->load();
        // The registry takes ownership under "frmMain", so showHome shows this instance.
        md_.registry().adopt(QStringLiteral("frmMain"), std::move(home));
        md_.showHome();
        DamageWatch::start(session_, &md_);
        // Only a successful login saves the trimmed user name for the next start.
        files_.write(WorkstationFiles::kUserName, {ui->Text2->text().trimmed()});
        // Inside the main window's area the login sits in a subwindow frame, and that frame is
        // closed instead of the bare widget.
        if (QWidget* frame = parentWidget(); frame && frame->inherits("QMdiSubWindow"))
            frame->close();
        else
            close();
        LoginLogic::readDefaultPrinter(session_);
        // showHome is called again after the login has closed, so the home window's frame can be
        // maximised.
        if (QWidget* shown = md_.showHome()) {
            if (QWidget* frame = shown->parentWidget()) frame->showMaximized();
        }
        // Options made before the check are reused. When they were not made, or making them failed
        // then, they are made now, where a DbError reaches the login's handler.
        if (!options) options = makeOptionsHidden();
        // applyRights runs only after the password check has been accepted.
        if (auto* o = qobject_cast<frmOptions*>(options.get())) o->applyRights();
        md_.registry().adopt(QStringLiteral("frmOptions"), std::move(options));
    } catch (const DbError& e) {
        Messages::plain(this, e.message());
    } catch (const StartupError& e) {
        Messages::plain(this, e.description);
    } catch (const std::exception& e) {
        Messages::plain(this, QString::fromLocal8Bit(e.what()));
    }
}

std::unique_ptr<QWidget> frmLogin::makeOptionsHidden() {
    // A workstation prints the same logo and signatures as the one that stored them.
    LabPictures(session_.db(), session_.paths()).writeMissing();
    return md_.registry().make(QStringLiteral("frmOptions"));
}

void frmLogin::onImage4Click() {
    try {
        // The administration window opens after connecting, with no user or password check here.
        connectToServer();
        md_.openWindow(QStringLiteral("frmAdmin"));
    } catch (const DbError& e) {
        Messages::critical(this, e.message(), QStringLiteral("Connection Error"));
    } catch (const std::exception& e) {
        Messages::critical(this, QString::fromLocal8Bit(e.what()),
                           QStringLiteral("Connection Error"));
    }
}
