#include "Upgrade.h"

#include "db/SchemaUpgrade.h"

void RunSchemaUpgrade(Database& db) {
    SchemaUpgrade::run(db);
}
