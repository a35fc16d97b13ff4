#include "Upgrade.h"

#include "admin/Passwords.h"
#include "db/SchemaUpgrade.h"

namespace {

void upgrade(Database& db, bool skipWhenCurrent) {
    SchemaUpgrade::Options options;
    options.skipWhenCurrent = skipWhenCurrent;
    SchemaUpgrade::run(db, options);
}

}  // namespace

void RunSchemaUpgrade(Database& db) {
    upgrade(db, false);
    // Users who have not logged in since older versions still have plain-text passwords.
    Passwords::hashPlainPasswords(db);
}

void RunLoginUpgrade(Database& db, bool foundCurrent) {
    if (!foundCurrent) upgrade(db, true);
    Passwords::hashPlainPasswords(db);
}
