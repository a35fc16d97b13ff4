#pragma once

class Database;

/// Brings the database to the current schema and hashes any password still kept as plain text;
/// the one place login and "Update Database" call. Throws DbError when one of the clean-up
/// deletions fails.
void RunSchemaUpgrade(Database& db);

/// The login's upgrade: leaves a current database alone, taking no lock (another workstation may
/// be saving). `foundCurrent` is SchemaUpgrade::isCurrent read just before, so a current
/// database is not read twice; false lets the upgrade decide for itself.
void RunLoginUpgrade(Database& db, bool foundCurrent = false);
