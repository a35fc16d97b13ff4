#pragma once

#include <QString>

#include "registers/RegisterList.h"

class Database;

/// The doctor register's rules without a window. A doctor is found by his code; his number
/// (DID) stands on invoices, so a save never changes the number of a stored doctor and never
/// gives a number that another doctor already has.
class DoctorRegister {
  public:
    struct Doctor {
        long long did = 0;  // 0: take the next number
        QString code;
        QString name;
        QString address;
        QString contact;
    };

    enum class SaveStatus {
        Saved,
        CodeMissing,
        NameMissing,
        /// The code belongs to a stored doctor with another number; nothing was written.
        CodeBelongsToAnother,
    };
    /// How the saved doctor's number relates to the one asked for.
    enum class Number {
        AsGiven,
        /// The code belongs to a stored doctor with another number; he keeps his.
        KeptExisting,
        /// A new code whose proposed number belongs to another doctor; the next one was given.
        NextFree,
    };
    struct SaveResult {
        SaveStatus status;
        long long did;
        Number number = Number::AsGiven;
        /// The stored name of the doctor the code belongs to (CodeBelongsToAnother).
        QString storedName = {};
    };

    using DeleteStatus = registers::DeleteStatus;
    using ListQuery = registers::ListQuery;

    explicit DoctorRegister(Database& db) : db_(db) {}

    /// Every doctor when `search` (trimmed) is empty, else those whose name contains it.
    static ListQuery listQuery(const QString& search);
    /// The query of the printed doctor list.
    static QString reportSql();

    long long nextNumber();
    /// A code that belongs to a stored doctor under another number replaces his name, address
    /// and contact only with `replaceOther`; he keeps his number.
    SaveResult save(const Doctor& d, bool replaceOther = false);
    /// Whether the doctors with `code` could be deleted now; changes nothing. A doctor's
    /// invoices keep him unless another doctor row (with another code) carries his number.
    DeleteStatus checkDelete(const QString& code);
    /// Deletes every doctor row with `code`, checking again inside the transaction.
    DeleteStatus remove(const QString& code);

  private:
    Database& db_;
};
