#include "Upgrade.h"

#include "db/Schema.h"

void RunSchemaUpgrade(Database& db) {
    // Until the numbered upgrade lands, a current database only needs its views re-created.
    Schema::recreateViews(db);
}
