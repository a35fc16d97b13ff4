#include "LoginLogic.h"

#include <QDir>
#include <QList>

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
    return DataSource::fromServerName(serverName, Paths::computerName(),
                                      session.paths().dataFolder(), serverLogin, client);
}

void DetectServerVersion(Session& session) {
    session.serverVersionTag = session.db().versionTag();
}

CheckResult CheckUser(Session& session, const QString& typedName, const QString& typedPassword) {
    Database& db = session.db();
    QSqlQuery q = OpenRecordset(db, QStringLiteral("select USRID, Name, PW from usr where Name=?"),
                                {typedName.trimmed()});
    struct Match {
        int id;
        QString name;
        QString stored;
    };
    QList<Match> matches;
    while (q.next()) {
        const QString stored = q.value(2).toString();
        if (q.value(2).isNull() || !Passwords::matches(stored, typedPassword)) continue;
        matches.append({static_cast<int>(q.value(0).toLongLong()), q.value(1).toString(), stored});
    }
    q.finish();
    if (matches.size() > 1) return CheckResult::Ambiguous;
    if (matches.isEmpty()) {
        session.currentUserName.clear();
        session.currentUserPassword.clear();
        return CheckResult::NoMatch;
    }
    Match m = matches.first();
    if (!Passwords::isHash(m.stored)) {
        m.stored = Passwords::hash(typedPassword);
        db.exec(QStringLiteral("update usr set PW=? where USRID=?"), {m.stored, m.id});
    }
    session.currentUserName = m.name;
    session.currentUserPassword = m.stored;
    UserRights(db, m.id, session.rights);
    session.currentUserId = m.id;
    return CheckResult::Accepted;
}

void readDefaultPrinter(Session& session) {
    ReadDefaultPrinter(session);
}

}  // namespace LoginLogic
