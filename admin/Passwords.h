#pragma once

#include <QString>

/// Salted Argon2id password hashes (libsodium's self-describing "$argon2id$..." strings). Every
/// place that stores or checks a user's password goes through here.
class Database;

namespace Passwords {

/// A new hash of `password`; throws std::runtime_error when libsodium cannot allocate.
QString hash(const QString& password);
/// True when `stored` is a hash made by `hash` rather than a password kept as plain text by an
/// older database.
bool isHash(const QString& stored);
/// True when `typed` is the password behind `stored`: a hash is verified, a plain-text value
/// (older databases) must equal the typed text exactly.
bool matches(const QString& stored, const QString& typed);

/// Replaces every password an older database keeps as plain text by its hash, in one
/// transaction, so none waits for its user's next login. Returns how many were hashed.
int hashPlainPasswords(Database& db);

}  // namespace Passwords
