/*
 * Checks the embedded database file on a low-priority worker thread and reports back on the main
 * thread when QThread::finished arrives. The constructor starts the thread. report() marks the
 * watch done and, if damage text came back, stops the matching connection from writing before it
 * tells the user. The destructor waits for the thread, so the lambda never writes damage_ into a
 * freed object.
 */
#include "DamageWatch.h"

#include <QThread>
#include <QWidget>

#include "core/Session.h"
#include "db/DamageCheck.h"
#include "ui/Messages.h"

DamageWatch* DamageWatch::start(Session& session, QWidget* parent) {
    // No login or a non-SQLite back end gives nullptr, so no thread is started.
    if (!session.isConnected() || session.db().kind() != Dialect::Kind::Sqlite) return nullptr;
    return new DamageWatch(session, session.db().spec().sqlitePath, parent);
}

DamageWatch::DamageWatch(Session& session, QString path, QWidget* parent)
    : QObject(parent), session_(session), path_(std::move(path)), parentWidget_(parent) {
    thread_ = QThread::create([this] { damage_ = DamageCheck::findDamage(path_); });
    connect(thread_, &QThread::finished, this, &DamageWatch::report);
    thread_->start(QThread::LowPriority);
}

DamageWatch::~DamageWatch() {
    thread_->wait();
    delete thread_;
}

void DamageWatch::report() {
    done_ = true;
    if (damage_.isEmpty()) return;
    // The session may have logged in elsewhere since the check began.
    if (session_.isConnected() && session_.db().kind() == Dialect::Kind::Sqlite &&
        session_.db().spec().sqlitePath == path_) {
        try {
            session_.db().exec(QStringLiteral("PRAGMA query_only = ON"));
        } catch (const DbError&) {
            // The message below still tells the user to stop.
        }
    }
    Messages::critical(parentWidget_, DamageCheck::message(path_, damage_),
                       QStringLiteral("Damaged Database"));
}
