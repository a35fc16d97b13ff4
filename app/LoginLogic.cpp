/*
 * Provides the window-free steps of logging in: turning the workstation's files into a connection
 * spec, and checking a typed user against usr. workstationConnection fills in the server and the
 * log-in type, then connectionSpec reads client credentials. connectionSpec refuses a password
 * file that others can read, and a missing one for a PostgreSQL client log-in. PendingCheck reads
 * the candidate rows and compares passwords on another thread; only finish() changes the session,
 * and CheckUser runs both halves back to back.
 */
#include "LoginLogic.h"

#include <QDir>
#include <QList>
#include <QStringList>

#include "WorkstationFiles.h"
#include "admin/Passwords.h"
#include "admin/PrinterQueue.h"
#include "core/UserRights.h"
#include "db/DataSource.h"
#include "db/Helpers.h"
#include "db/PrivateFiles.h"

namespace LoginLogic {

QString logTypeCaption(const QString& fileText) {
    if (fileText == QLatin1String("OP")) return QStringLiteral("Server");
    if (fileText == QLatin1String("PP")) return QStringLiteral("Client");
    return fileText;
}

bool isServerLogin(const QString& caption) {
    return caption == QLatin1String("Server");
}

ConnectionSpec connectionSpec(const Session& session, const WorkstationFiles& files,
                              const QString& serverName, bool serverLogin) {
    DataSource::ClientCredentials client;
    // A Server log-in uses no client credentials, so the file is neither checked nor read.
    if (!serverLogin && files.exists(WorkstationFiles::kClientLogin)) {
        const QString file = files.path(WorkstationFiles::kClientLogin);
        // As PostgreSQL's own client treats its password file.
        if (PrivateFiles::readableByOthers(file))
            throw StartupError(70, QStringLiteral("Permission denied: %1 holds a database password "
                                                  "and other users of this computer can read it. "
                                                  "Make it readable by you alone (chmod 600 %1) "
                                                  "and log in again.")
                                       .arg(QDir::toNativeSeparators(file)));
        client.user = files.line(WorkstationFiles::kClientLogin, 1).trimmed();
        try {
            client.password = files.line(WorkstationFiles::kClientLogin, 2);
        } catch (const StartupError&) {
            // A role without a password line logs in without one.
        }
    }
    // The back end is known only once the spec is built, so the PostgreSQL missing-file check has
    // to come after this.
    ConnectionSpec spec = DataSource::fromServerName(
        serverName, Paths::computerName(), session.paths().dataFolder(), serverLogin, client);
    // Without it the server would only answer "no password supplied", which reads as if it
    // could not be reached.
    if (!serverLogin && spec.kind == Dialect::Kind::Postgres &&
        !files.exists(WorkstationFiles::kClientLogin)) {
        const QString file = QDir::toNativeSeparators(files.path(WorkstationFiles::kClientLogin));
        throw StartupError(53, QStringLiteral("File not found: %1. The log-in type \"Client\" "
                                              "takes the database role and its password from "
                                              "that file: write the role on line 1 and its "
                                              "password on line 2, make it readable by you alone "
                                              "(chmod 600 %1) and log in again; or click "
                                              "\"Client\" to log in as \"Server\".")
                                   .arg(file));
    }
    return spec;
}

ConnectionSpec workstationConnection(const Session& session, const QString& serverName) {
    const WorkstationFiles files(session.paths());
    QString server = serverName;
    if (server.isEmpty())
        server = files.exists(WorkstationFiles::kServer) ? files.line(WorkstationFiles::kServer, 1)
                                                         : Paths::computerName();
    // A missing log-in type file counts as "Server"; an "OP" or "PP" text is mapped to its caption
    // before isServerLogin compares.
    const QString logType = files.exists(WorkstationFiles::kLogType)
                                ? logTypeCaption(files.line(WorkstationFiles::kLogType, 1))
                                : QStringLiteral("Server");
    return connectionSpec(session, files, server, isServerLogin(logType));
}

void DetectServerVersion(Session& session) {
    session.serverVersionTag = session.db().versionTag();
}

CheckResult CheckUser(Session& session, const QString& typedName, const QString& typedPassword) {
    return PendingCheck(session, typedName, typedPassword).finish();
}

PendingCheck::PendingCheck(Session& session, const QString& typedName, const QString& typedPassword)
    : session_(session), typedPassword_(typedPassword) {
    // Every row with the trimmed name is read, because several users may share a name and only the
    // password tells them apart.
    QSqlQuery q =
        OpenRecordset(session.db(), QStringLiteral("select USRID, Name, PW from usr where Name=?"),
                      {typedName.trimmed()});
    while (q.next()) {
        // A row with a null password can never match, so it is left out of rows_ and of the
        // comparison.
        if (q.value(2).isNull()) continue;
        rows_.append({static_cast<int>(q.value(0).toLongLong()), q.value(1).toString(),
                      q.value(2).toString()});
    }
    q.finish();
    // Implicitly shared strings may be copied to another thread; none is changed meanwhile.
    QStringList stored;
    for (const Row& row : rows_) stored.append(row.stored);
    // The lambda works on copies, so the worker never touches rows_ or the session; matched[i]
    // belongs to rows_[i].
    matched_ = std::async(std::launch::async, [stored, typed = typedPassword] {
        QList<bool> matched;
        for (const QString& text : stored) matched.append(Passwords::matches(text, typed));
        return matched;
    });
}

CheckResult PendingCheck::finish() {
    // get() blocks until the worker is done and may be called only once, so each PendingCheck is
    // finished once.
    const QList<bool> matched = matched_.get();
    QList<Row> matches;
    for (qsizetype i = 0; i < rows_.size(); ++i)
        if (matched[i]) matches.append(rows_[i]);
    // If the typed password matches two rows with the same name, nothing in the session changes,
    // not even the current name.
    if (matches.size() > 1) return CheckResult::Ambiguous;
    if (matches.isEmpty()) {
        session_.currentUserName.clear();
        session_.currentUserPassword.clear();
        return CheckResult::NoMatch;
    }
    Database& db = session_.db();
    Row m = matches.first();
    // A plain-text password that matched is replaced by the hash of the typed text and written
    // back. The session then keeps the hash, as it would for any hashed row.
    if (!Passwords::isHash(m.stored)) {
        m.stored = Passwords::hash(typedPassword_);
        db.exec(QStringLiteral("update usr set PW=? where USRID=?"), {m.stored, m.id});
    }
    session_.currentUserName = m.name;
    session_.currentUserPassword = m.stored;
    // The rights are read into the session before the id is set, and the id is the last field set.
    UserRights(db, m.id, session_.rights);
    session_.currentUserId = m.id;
    return CheckResult::Accepted;
}

void readDefaultPrinter(Session& session) {
    ReadDefaultPrinter(session);
}

}  // namespace LoginLogic
