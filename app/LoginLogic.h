#pragma once

#include <QString>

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

/// Sets session.serverVersionTag from the open connection.
void DetectServerVersion(Session& session);

enum class CheckResult { Accepted, NoMatch, Ambiguous };

/// Checks the typed user against usr: the name trimmed, the password exactly as typed. Exactly
/// one matching row logs in: its name, stored password and id become current and its rights
/// are loaded; a password still stored as plain text is replaced by its hash. More than one
/// match changes nothing; none clears the current name and password.
CheckResult CheckUser(Session& session, const QString& typedName, const QString& typedPassword);

/// Reads this workstation's default printer into the session (0 and "" when there is none).
void readDefaultPrinter(Session& session);

}  // namespace LoginLogic
