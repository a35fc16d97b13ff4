/*
 * Turns a workstation's server text into a ConnectionSpec and opens it. An empty name, ".",
 * "(local)" or this computer's name picks the embedded SQLite file in the data folder, and a
 * "sqlite:" prefix names a file. Any other text is read as a PostgreSQL host list. openAndPrepare
 * prepares the SQLite folder before opening, gives the database its schema, then narrows the
 * file's mode.
 */
#include "DataSource.h"

#include <QDir>
#include <QFileInfo>
#include <QtGlobal>

#include "PrivateFiles.h"
#include "Schema.h"

namespace DataSource {

QString osUserName() {
    QString name = qEnvironmentVariable("USER");
    if (name.isEmpty()) name = qEnvironmentVariable("USERNAME");
    return name;
}

ConnectionSpec fromServerName(const QString& serverName, const QString& computerName,
                              const QString& dataFolder, bool serverLogin,
                              const ClientCredentials& client) {
    const QString name = serverName.trimmed();
    ConnectionSpec spec;
    if (name.isEmpty() || name == QLatin1String(".") ||
        name.compare(QLatin1String("(local)"), Qt::CaseInsensitive) == 0 ||
        name.compare(computerName.trimmed(), Qt::CaseInsensitive) == 0) {
        spec.kind = Dialect::Kind::Sqlite;
        spec.sqlitePath = QDir(dataFolder).filePath(QStringLiteral("VUro.db"));
        spec.ownFolder = true;
        return spec;
    }
    if (name.startsWith(QLatin1String("sqlite:"), Qt::CaseInsensitive)) {
        spec.kind = Dialect::Kind::Sqlite;
        // mid(7) drops the seven characters of "sqlite:"; this folder is not marked as the
        // program's own, so it is never narrowed.
        spec.sqlitePath = QDir::cleanPath(name.mid(7).trimmed());
        return spec;
    }
    spec.kind = Dialect::Kind::Postgres;
    // "host", "host:port", or several of them separated by commas, each with its own port.
    QStringList hosts;
    QStringList ports;
    for (const QString& entry : name.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        QString host = entry.trimmed();
        // An entry without a port, or with a non-numeric text after its last colon, keeps the
        // default 5432.
        int port = spec.port;
        const int colon = host.lastIndexOf(QLatin1Char(':'));
        if (colon > 0) {
            bool ok = false;
            const int given = host.mid(colon + 1).toInt(&ok);
            if (ok) {
                port = given;
                host = host.left(colon);
            }
        }
        if (host.isEmpty()) continue;
        hosts << host;
        ports << QString::number(port);
    }
    // Example: "lab1:5433, lab2" gives host "lab1,lab2", port 5433 and hostPorts "5433,5432".
    spec.host = hosts.join(QLatin1Char(','));
    // The default covers a text of only commas, which leaves no host.
    spec.port = ports.value(0, QString::number(spec.port)).toInt();
    if (hosts.size() > 1) spec.hostPorts = ports.join(QLatin1Char(','));
    if (serverLogin) {
        spec.user = osUserName();
    } else {
        spec.user = client.user;
        spec.password = client.password;
    }
    return spec;
}

std::unique_ptr<Database> openAndPrepare(const ConnectionSpec& spec) {
    if (spec.kind == Dialect::Kind::Sqlite) {
        const QString folder = QFileInfo(spec.sqlitePath).absolutePath();
        // Only the program's own data folder is made owner-only; a folder the user named is just
        // created when missing.
        if (spec.ownFolder)
            PrivateFiles::ensureFolder(folder);
        else
            PrivateFiles::createFolder(folder);
    }
    auto db = Database::open(spec);
    Schema::ensure(*db);
    // Also tightens a file an older version left readable by everyone; SQLite gives its journal
    // the database file's mode.
    if (spec.kind == Dialect::Kind::Sqlite) PrivateFiles::restrictFile(spec.sqlitePath);
    return db;
}

}  // namespace DataSource
