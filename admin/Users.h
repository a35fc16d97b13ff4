#pragma once

#include <QString>

class Database;

/// The first administrator of a new database, so that a new lab is never left without a way in
/// and never with a password that ships with the program.
namespace Users {

/// True when table usr holds at least one user.
bool anyUser(Database& db);

/// Creates a user with the hashed password and all five rights in all nine sections, in one
/// transaction; returns the new USRID, or 0 (creating nothing) when a user exists by then.
int createAdministrator(Database& db, const QString& name, const QString& password);

}  // namespace Users
