/*
 * Creates the first administrator of an empty database. The password is hashed before the
 * transaction, usr is locked, and a user already present makes the call return 0 with nothing
 * written.
 */
#include "Users.h"

#include "Passwords.h"
#include "db/Database.h"
#include "db/Helpers.h"

namespace Users {

bool anyUser(Database& db) {
    return CountRecords(db, QStringLiteral("usr"), QStringLiteral("1=1")) > 0;
}

int createAdministrator(Database& db, const QString& name, const QString& password) {
    const QString hashed = Passwords::hash(password);
    Transaction tx = db.transaction(true);
    LockTable(db, QStringLiteral("usr"));
    // Another workstation may have been quicker; its administrator stands.
    if (anyUser(db)) return 0;
    const int id = static_cast<int>(NextNumber(db, QStringLiteral("usr"), QStringLiteral("USRID")));
    db.exec(QStringLiteral("insert into usr (USRID, Name, PW) values (?,?,?)"), {id, name, hashed});
    // Sections 1 to 9 get every listed flag set to 1; Vrf is not in the column list.
    for (int sect = 1; sect <= 9; ++sect)
        db.exec(QStringLiteral("insert into UsrRight (UsrID, Sect, Viw, Sav, Edt, Dlt, Rpt) "
                               "values (?,?,1,1,1,1,1)"),
                {id, sect});
    tx.commit();
    return id;
}

}  // namespace Users
