#include "Upgrade.h"

#include "admin/Passwords.h"
#include "db/SchemaUpgrade.h"

void RunSchemaUpgrade(Database& db, bool atLogin) {
    SchemaUpgrade::Options options;
    options.skipWhenCurrent = atLogin;
    SchemaUpgrade::run(db, options);
    // Users who have not logged in since older versions still have plain-text passwords.
    Passwords::hashPlainPasswords(db);
}
