/*
 * Stores users in table usr and their per-section flags in UsrRight, with one transaction per
 * change. save, addRights, saveRights and changeOwnLogin lock the tables they touch before they
 * check names or pick numbers. Every path that stores a user also creates his missing rights rows
 * through addRightsRows. Passwords reach the database only as output of Passwords::hash, which is
 * computed before the transaction opens.
 */
#include "UserRegister.h"

#include "Passwords.h"
#include "db/Database.h"
#include "db/Helpers.h"

QString UserRegister::listSql() {
    return QStringLiteral("select USRID, Name, Address, PHNO from usr order by USRID");
}

int UserRegister::nextNumber() {
    return static_cast<int>(NextNumber(db_, QStringLiteral("usr"), QStringLiteral("USRID")));
}

// exceptId lets a user keep his own name: saving user 4 again as the same name is not a clash.
bool UserRegister::nameTaken(const QString& name, int exceptId) {
    // Same comparison as log-in, so a name that log-in would confuse is refused.
    return CountRecords(db_, QStringLiteral("usr"), QStringLiteral("Name=? and USRID<>?"),
                        {name, exceptId}) > 0;
}

void UserRegister::addRightsRows(int id) {
    // Runs once for each section from SectReception to SectGeneral and inserts only missing (user,
    // section) pairs, so a repeated call adds no duplicates.
    for (int sect = SectReception; sect <= SectGeneral; ++sect)
        if (CountRecords(db_, QStringLiteral("UsrRight"), QStringLiteral("UsrID=? and Sect=?"),
                         {id, sect}) == 0)
            db_.exec(QStringLiteral("insert into UsrRight (UsrID, Sect, Viw, Sav, Edt, Dlt, Rpt) "
                                    "values (?,?,0,0,0,0,0)"),
                     {id, sect});
}

void UserRegister::addRights(int id) {
    Transaction tx = db_.transaction(true);
    LockTable(db_, QStringLiteral("UsrRight"));
    addRightsRows(id);
    tx.commit();
}

UserRegister::SaveResult UserRegister::save(const User& user) {
    const QString name = user.name.trimmed();
    if (name.isEmpty()) return {SaveStatus::NameMissing};
    QString address = user.address.trimmed();
    QString phone = user.phone.trimmed();
    if (address.isEmpty()) address = QStringLiteral("ABC");
    if (phone.isEmpty()) phone = QStringLiteral("00");
    // Hashing takes a while; do it before the tables are locked.
    const bool newPassword = !user.password.isEmpty();
    // The empty password is hashed too. A new user saved with an empty box stores the hash of the
    // empty text, while a stored user keeps his hash because newPassword is false.
    const QString hashed = Passwords::hash(user.password);

    Transaction tx = db_.transaction(true);
    LockTable(db_, QStringLiteral("usr"));
    LockTable(db_, QStringLiteral("UsrRight"));
    // With id 0 or below, the next number is taken only after usr is locked, so choosing it and
    // inserting it happen in the same locked transaction.
    const int id = user.id > 0 ? user.id : nextNumber();
    if (nameTaken(name, id)) return {SaveStatus::NameTaken, id};
    // A positive id that is not yet stored is inserted under that number.
    const bool stored =
        CountRecords(db_, QStringLiteral("usr"), QStringLiteral("USRID=?"), {id}) > 0;
    if (!stored)
        db_.exec(QStringLiteral("insert into usr (USRID, Name, Address, PHNO, PW) "
                                "values (?,?,?,?,?)"),
                 {id, name, address, phone, hashed});
    else if (newPassword)
        db_.exec(QStringLiteral("update usr set Name=?, Address=?, PHNO=?, PW=? where USRID=?"),
                 {name, address, phone, hashed, id});
    else
        db_.exec(QStringLiteral("update usr set Name=?, Address=?, PHNO=? where USRID=?"),
                 {name, address, phone, id});
    addRightsRows(id);
    tx.commit();
    return {SaveStatus::Saved, id};
}

UserRegister::DeleteStatus UserRegister::remove(int id, int loggedInId) {
    if (id == loggedInId) return DeleteStatus::OwnAccount;
    Transaction tx = db_.transaction(true);
    // The two counts are added, so an id found in either table counts as Deleted.
    const int users = db_.exec(QStringLiteral("delete from usr where USRID=?"), {id});
    const int rights = db_.exec(QStringLiteral("delete from UsrRight where UsrID=?"), {id});
    tx.commit();
    return users + rights > 0 ? DeleteStatus::Deleted : DeleteStatus::NotStored;
}

void UserRegister::saveRights(int id, const SectionRights& rights) {
    Transaction tx = db_.transaction(true);
    LockTable(db_, QStringLiteral("UsrRight"));
    addRightsRows(id);
    // All nine sections are written, so a right left unchecked is stored as 0 rather than kept.
    for (int sect = SectReception; sect <= SectGeneral; ++sect) {
        const SectionRight& r = rights[sect];
        auto flag = [](bool granted) { return granted ? 1 : 0; };
        db_.exec(QStringLiteral("update UsrRight set Viw=?, Sav=?, Edt=?, Dlt=?, Rpt=?, Vrf=? "
                                "where UsrID=? and Sect=?"),
                 {flag(r.View), flag(r.Save), flag(r.Edit), flag(r.Delete), flag(r.Report),
                  flag(sect == SectLaboratory && r.Verify), id, sect});
    }
    tx.commit();
}

UserRegister::SaveStatus UserRegister::changeOwnLogin(Session& session, const QString& name,
                                                      const QString& password,
                                                      const QString& confirmation) {
    // Only a password typed twice is stored: an empty one would open the account to anyone.
    if (confirmation != password) return SaveStatus::PasswordNotConfirmed;
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) return SaveStatus::NameMissing;
    if (password.isEmpty()) return SaveStatus::PasswordMissing;
    // Hashed before the lock, as in save.
    const QString hashed = Passwords::hash(password);
    Transaction tx = db_.transaction(true);
    LockTable(db_, QStringLiteral("usr"));
    if (nameTaken(trimmed, session.currentUserId)) return SaveStatus::NameTaken;
    db_.exec(QStringLiteral("update usr set Name=?, PW=? where USRID=?"),
             {trimmed, hashed, session.currentUserId});
    tx.commit();
    // The session changes only after the commit, so a refused or failed change leaves it as it
    // was.
    session.currentUserName = trimmed;
    session.currentUserPassword = hashed;
    return SaveStatus::Saved;
}
