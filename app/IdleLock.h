#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class Session;
class frmMD;

/// Covers the main window while the workstation is locked: the user who is logged in unlocks
/// with the password; anyone else logs him off (after the question closing asks for work not
/// saved) and logs in.
class frmLock : public QDialog {
    Q_OBJECT
  public:
    frmLock(Session& session, frmMD& md);

    /// The password box's Enter and "Unlock".
    void unlock();
    /// "Log Off": the main window's log-off; the lock stays when a window keeps its work.
    void logOffForAnotherUser();

    QLabel* LabelUser;
    QLineEdit* TextPassword;
    QPushButton* CommandUnlock;
    QPushButton* CommandLogOff;

  protected:
    /// Escape and the window's close do not unlock.
    void reject() override {}

  private:
    Session& session_;
    frmMD& md_;
};

/// Locks the workstation after the options' idle minutes without keyboard or mouse input.
/// 0 minutes never locks, so a lab that does not set it sees no lock.
class IdleLock : public QObject {
    Q_OBJECT
  public:
    /// Milliseconds from any fixed start; tests replace the clock.
    using Clock = std::function<qint64()>;

    IdleLock(Session& session, frmMD& md);

    void setClock(Clock clock);
    /// The timer's handler: locks when logged in and idle for the minutes set.
    void check();
    /// Input was seen now.
    void touch();
    /// The lock window while locked, else nullptr.
    frmLock* lockWindow() const { return lock_; }
    bool isLocked() const { return lock_ != nullptr; }
    /// Shows the lock over the main window.
    void lock();
    /// Takes the lock away (unlocked, or its user logged off); idle time starts again.
    void release();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    Session& session_;
    frmMD& md_;
    QElapsedTimer started_;
    Clock now_;
    qint64 lastInput_ = 0;
    QTimer* timer_;
    QPointer<frmLock> lock_;
};
