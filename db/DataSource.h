#pragma once

#include <QString>

#include "Database.h"

/// Turns the "Data Server:" text of a workstation into a connection.
namespace DataSource {

/// PostgreSQL role used by "Client" log-ins; kept in a workstation file, never in the source.
struct ClientCredentials {
    QString user;
    QString password;
};

/// This computer's name, `.`, `(local)` or an empty name: the embedded `VUro.db` in
/// `dataFolder`. `sqlite:PATH`: that file. Anything else: PostgreSQL `host` or `host:port`, or
/// several of them separated by commas (the one accepting writes is used), database `vuro`;
/// `serverLogin` connects as the operating system's user, otherwise with `client`.
ConnectionSpec fromServerName(const QString& serverName, const QString& computerName,
                              const QString& dataFolder, bool serverLogin,
                              const ClientCredentials& client = {});

/// Opens the data source and gives an empty database the full schema.
std::unique_ptr<Database> openAndPrepare(const ConnectionSpec& spec);

/// Name of the user the operating system runs us as.
QString osUserName();

}  // namespace DataSource
