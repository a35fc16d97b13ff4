#pragma once

#include <QObject>
#include <QString>

class QThread;
class QWidget;
class Session;

/// Checks the embedded database file for damage on a worker thread after the login, so the
/// start is not slowed. When damage is found the user is told what to do and the session's
/// connection stops writing, so nothing more is saved into the damaged file. Lives as a child of
/// the main window; a check still running when it goes is waited for.
class DamageWatch : public QObject {
    Q_OBJECT
  public:
    /// Starts a check of the session's database when it is an embedded file.
    static DamageWatch* start(Session& session, QWidget* parent);
    ~DamageWatch() override;

    bool finished() const { return done_; }
    const QString& damage() const { return damage_; }

  private:
    DamageWatch(Session& session, QString path, QWidget* parent);
    void report();

    Session& session_;
    QString path_;
    QWidget* parentWidget_;
    QThread* thread_ = nullptr;
    QString damage_;
    bool done_ = false;
};
