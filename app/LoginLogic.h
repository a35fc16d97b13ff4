#pragma once

#include <QList>
#include <QString>
#include <future>

#include "core/Session.h"
#include "db/Database.h"

class WorkstationFiles;

/// The parts of logging in that need no window.
namespace LoginLogic {

/// The caption the log-in type label shows for the text of "logType.sys": older files hold
/// "OP" for "Server" and "PP" for "Client"; anything else is shown as it is.
QString logTypeCaption(const QString& fileText);
/// Only the caption "Server" means the operating system's identity.
bool isServerLogin(const QString& caption);

/// Where the server box points, with the role of "PgLogin.sys" for "Client" log-ins.
ConnectionSpec connectionSpec(const Session& session, const WorkstationFiles& files,
                              const QString& serverName, bool serverLogin);

/// The data source of a command-line action: `serverName` when given, else the server of this
/// workstation's files (this computer's name when there is none), with their log-in type.
ConnectionSpec workstationConnection(const Session& session, const QString& serverName = {});

/// Sets session.serverVersionTag from the open connection.
void DetectServerVersion(Session& session);

enum class CheckResult { Accepted, NoMatch, Ambiguous };

/// Checks the typed user against usr: the name trimmed, the password exactly as typed. Exactly
/// one matching row logs in: its name, stored password and id become current and its rights
/// are loaded; a password still stored as plain text is replaced by its hash. More than one
/// match changes nothing; none clears the current name and password.
CheckResult CheckUser(Session& session, const QString& typedName, const QString& typedPassword);

/// CheckUser in two halves, so the caller can prepare the home screen meanwhile: the constructor
/// reads the user's rows and starts comparing the password with their hashes on another thread
/// (the hash is the costly part of a login); finish() waits for it and then does what CheckUser
/// does with the outcome. Nothing of the session changes before finish().
class PendingCheck {
  public:
    PendingCheck(Session& session, const QString& typedName, const QString& typedPassword);
    CheckResult finish();

  private:
    struct Row {
        int id;
        QString name;
        QString stored;
    };
    Session& session_;
    QString typedPassword_;
    QList<Row> rows_;
    /// For each row, whether the password matched.
    std::future<QList<bool>> matched_;
};

/// Reads this workstation's default printer into the session (0 and "" when there is none).
void readDefaultPrinter(Session& session);

}  // namespace LoginLogic
