#include "IdleLock.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include "admin/Passwords.h"
#include "core/Session.h"
#include "frmMD.h"
#include "ui/Messages.h"

namespace {
// A lock is due within this long after its minute.
constexpr int kCheckEveryMs = 15000;
const QString kTitle = QStringLiteral("Locked");
}  // namespace

frmLock::frmLock(Session& session, frmMD& md)
    : QDialog(&md, Qt::Dialog | Qt::FramelessWindowHint), session_(session), md_(md) {
    setObjectName(QStringLiteral("frmLock"));
    setWindowTitle(kTitle);
    setWindowModality(Qt::ApplicationModal);
    setAutoFillBackground(true);
    setStyleSheet(
        QStringLiteral("QDialog#frmLock { background: black; } QLabel { color: white; }"));

    LabelUser = new QLabel(
        QStringLiteral("This workstation is locked by %1.").arg(session_.currentUserName), this);
    LabelUser->setObjectName(QStringLiteral("LabelUser"));
    auto* passwordLabel = new QLabel(QStringLiteral("Password:"), this);
    TextPassword = new QLineEdit(this);
    TextPassword->setObjectName(QStringLiteral("TextPassword"));
    TextPassword->setEchoMode(QLineEdit::Password);
    TextPassword->setMaximumWidth(280);
    passwordLabel->setBuddy(TextPassword);
    CommandUnlock = new QPushButton(QStringLiteral("&Unlock"), this);
    CommandUnlock->setObjectName(QStringLiteral("CommandUnlock"));
    CommandLogOff = new QPushButton(QStringLiteral("&Log Off"), this);
    CommandLogOff->setObjectName(QStringLiteral("CommandLogOff"));
    CommandLogOff->setToolTip(QStringLiteral("Another user: log this one off and log in"));
    // Enter in the password box unlocks once; a dialog's default button would press again.
    for (QPushButton* b : {CommandUnlock, CommandLogOff}) b->setAutoDefault(false);

    auto* box = new QVBoxLayout(this);
    box->addStretch();
    box->addWidget(LabelUser, 0, Qt::AlignHCenter);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(passwordLabel);
    row->addWidget(TextPassword);
    row->addWidget(CommandUnlock);
    row->addWidget(CommandLogOff);
    row->addStretch();
    box->addLayout(row);
    box->addStretch();

    connect(TextPassword, &QLineEdit::returnPressed, this, &frmLock::unlock);
    connect(CommandUnlock, &QPushButton::clicked, this, &frmLock::unlock);
    connect(CommandLogOff, &QPushButton::clicked, this, &frmLock::logOffForAnotherUser);
}

void frmLock::unlock() {
    // The stored hash the login kept: the password never stays in memory as typed.
    const bool right = Passwords::matches(session_.currentUserPassword, TextPassword->text());
    TextPassword->clear();
    if (!right) {
        Messages::critical(this, QStringLiteral("Password is incorrect. Cannot unlock."), kTitle);
        TextPassword->setFocus();
        return;
    }
    if (md_.idleLock()) md_.idleLock()->release();
}

void frmLock::logOffForAnotherUser() {
    // A message box left waiting under the lock runs its own event loop inside a window that
    // log-off destroys: it is answered with its safe default first, and log-off runs once it
    // has returned.
    if (QThread::currentThread()->loopLevel() > 1) {
        if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w);
                d && d != this && d->isVisible() && d->windowModality() != Qt::NonModal)
                d->reject();
        QTimer::singleShot(50, this, &frmLock::logOffForAnotherUser);
        return;
    }
    // Log-off destroys this window with the others when it goes ahead.
    md_.logOff();
}

IdleLock::IdleLock(Session& session, frmMD& md)
    : QObject(&md), session_(session), md_(md), timer_(new QTimer(this)) {
    started_.start();
    now_ = [this] { return started_.elapsed(); };
    lastInput_ = now_();
    qApp->installEventFilter(this);
    timer_->setInterval(kCheckEveryMs);
    connect(timer_, &QTimer::timeout, this, &IdleLock::check);
    timer_->start();
}

void IdleLock::setClock(Clock clock) {
    now_ = std::move(clock);
    lastInput_ = now_();
}

void IdleLock::touch() {
    lastInput_ = now_();
}

bool IdleLock::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
            // Input while locked is someone at the lock, not work going on.
            if (!lock_) touch();
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

void IdleLock::check() {
    if (lock_ || !md_.isLoggedIn() || session_.idleLockMinutes <= 0) return;
    if (now_() - lastInput_ >= qint64(session_.idleLockMinutes) * 60 * 1000) lock();
}

void IdleLock::lock() {
    if (lock_) return;
    lock_ = new frmLock(session_, md_);
    lock_->setGeometry(md_.geometry());
    lock_->show();
    lock_->raise();
    lock_->activateWindow();
    lock_->TextPassword->setFocus();
}

void IdleLock::release() {
    if (lock_) {
        // It may be the window whose button is running this.
        lock_->hide();
        lock_->deleteLater();
        lock_ = nullptr;
    }
    touch();
}
