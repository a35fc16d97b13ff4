#pragma once

class Database;

/// Brings the database to the current schema and hashes any password still kept as plain text;
/// the one place login and "Update Database" call.
/// `atLogin` leaves a current database alone, taking no lock (another workstation may be
/// saving). Throws DbError when one of the clean-up deletions fails.
void RunSchemaUpgrade(Database& db, bool atLogin = false);
