/*
 * Keeps the doctor register: the list and report queries, the next free number, saving by code and
 * deleting by code. A save checks its fields and their lengths first, then looks up the code,
 * picks the number and writes, all inside one transaction with the table locked. checkDelete runs
 * on its own to ask, and again inside remove's transaction before anything is deleted.
 */
#include "DoctorRegister.h"

#include "db/Database.h"
#include "db/Helpers.h"

namespace {
const QString kTable = QStringLiteral("Doctor");
}  // namespace

// A search returns the code and name under the headings "Code" and "Name"; the full list keeps
// ACode and DName. Either way the name column is the one matched and rows come in number order.
DoctorRegister::ListQuery DoctorRegister::listQuery(const QString& search) {
    // A search heads its columns "Code" and "Name"; the whole list by the column names.
    const QString select =
        search.trimmed().isEmpty()
            ? QStringLiteral("SELECT DID,ACode,DName,Address,Contact FROM Doctor")
            : QStringLiteral(
                  "SELECT DID,ACode AS \"Code\",DName AS \"Name\",Address,Contact FROM Doctor");
    return registers::containsSearch(select, QStringLiteral("DName"), search,
                                     QStringLiteral(" ORDER BY DID"));
}

QString DoctorRegister::reportSql() {
    return QStringLiteral("Select DID,DName,Address,Contact,ACode  from Doctor order by DID");
}

long long DoctorRegister::nextNumber() {
    return NextNumber(db_, kTable, QStringLiteral("DID"));
}

DoctorRegister::SaveResult DoctorRegister::save(const Doctor& d, bool replaceOther) {
    const QString code = d.code.trimmed();
    if (code.isEmpty()) return {SaveStatus::CodeMissing, d.did};
    if (d.name.trimmed().isEmpty()) return {SaveStatus::NameMissing, d.did};
    // Only a truly empty address or contact is replaced: address by two spaces, contact by "00".
    // Text of blanks alone is stored as it is.
    const QString address = d.address.isEmpty() ? QStringLiteral("  ") : d.address;
    const QString contact = d.contact.isEmpty() ? QStringLiteral("00") : d.contact;
    // Lengths are checked before the transaction opens, so too long a field stops the save before
    // the table is locked.
    RequireTextFits(kTable, {{QStringLiteral("ACode"), code},
                             {QStringLiteral("DName"), d.name.trimmed()},
                             {QStringLiteral("Address"), address},
                             {QStringLiteral("Contact"), contact}});

    // The code lookup, the choice of number and the write all happen under this lock, and only the
    // commit at the end keeps them.
    Transaction t = db_.transaction(true);
    LockTable(db_, kTable);

    // A number of 0 or less takes the next free one.
    SaveResult result{SaveStatus::Saved, d.did > 0 ? d.did : nextNumber()};
    // min() picks the lowest number when several rows carry the code.
    const QVariant stored =
        db_.scalar(QStringLiteral("SELECT min(DID) FROM Doctor WHERE ACode=?"), {code});
    if (!stored.isNull()) {
        const long long did = stored.toLongLong();
        // Example: code K1 saved under number 7 while K1 is stored under 3. Without replaceOther
        // the result is CodeBelongsToAnother with 3 and his stored name, and nothing is written.
        // With it, the result is 3 with KeptExisting.
        if (did != result.did) {
            if (!replaceOther)
                return {SaveStatus::CodeBelongsToAnother, did, Number::KeptExisting,
                        LookupValue(db_, kTable, QStringLiteral("DName"), QStringLiteral("DID=?"),
                                    {did})
                            .toString()};
            result = {SaveStatus::Saved, did, Number::KeptExisting, {}};
        }
        // The update is made by code, so every row with that code gets the new details and keeps
        // its number.
        db_.exec(QStringLiteral("UPDATE Doctor SET DName=?, Address=?, Contact=? WHERE ACode=?"),
                 {d.name.trimmed(), address, contact, code});
    } else {
        // A new code whose proposed number is already taken goes under the next free number
        // instead. Example: 5 is proposed, 5 belongs to another code, so nextNumber() is used.
        if (CountRecords(db_, kTable, QStringLiteral("DID=?"), {result.did}) > 0)
            result = {SaveStatus::Saved, nextNumber(), Number::NextFree, {}};
        db_.exec(QStringLiteral("INSERT INTO Doctor (DID, DName, Address, Contact, ACode) "
                                "VALUES (?, ?, ?, ?, ?)"),
                 {result.did, d.name.trimmed(), address, contact, code});
    }
    t.commit();
    return result;
}

// HasInvoices only when a row with this code has a number used on Lab rows and no other row, with
// another code or none, carries that number.
DoctorRegister::DeleteStatus DoctorRegister::checkDelete(const QString& code) {
    if (CountRecords(db_, kTable, QStringLiteral("ACode=?"), {code}) == 0)
        return DeleteStatus::NotStored;
    // Judged on the rows that would go, whatever number the window shows.
    const long long kept =
        CountRecords(db_, QStringLiteral("Doctor d"),
                     QStringLiteral("d.ACode=? AND EXISTS (SELECT 1 FROM Lab WHERE Lab.Did=d.DID) "
                                    "AND NOT EXISTS (SELECT 1 FROM Doctor o WHERE o.DID=d.DID "
                                    "AND (o.ACode IS NULL OR o.ACode<>?))"),
                     {code, code});
    return kept > 0 ? DeleteStatus::HasInvoices : DeleteStatus::Deletable;
}

// The check is made again under the lock. NotStored and HasInvoices come back unchanged, and the
// transaction commits even when nothing was deleted.
DoctorRegister::DeleteStatus DoctorRegister::remove(const QString& code) {
    Transaction t = db_.transaction(true);
    LockTable(db_, kTable);
    DeleteStatus status = checkDelete(code);
    if (status == DeleteStatus::Deletable) {
        db_.exec(QStringLiteral("DELETE FROM Doctor WHERE ACode=?"), {code});
        status = DeleteStatus::Deleted;
    }
    t.commit();
    return status;
}
