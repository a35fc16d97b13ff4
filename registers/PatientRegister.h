#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "registers/RegisterList.h"

class Database;

/// The patient register's rules without a window: the list queries, numbering, save and delete,
/// each save and delete in one transaction.
class PatientRegister {
  public:
    enum class SearchBy { Name, Address, Contact };

    struct Patient {
        long long pid = 0;  // 0: take the next number
        QString name;
        QString age;
        QString gender;
        QString address;
        QString contact;
    };

    enum class SaveStatus {
        Saved,
        /// The proposed number went to another patient meanwhile; saved under the next one.
        SavedUnderNewNumber,
        NameMissing,
    };
    struct SaveResult {
        SaveStatus status;
        long long pid;
    };

    using DeleteStatus = registers::DeleteStatus;
    using ListQuery = registers::ListQuery;

    explicit PatientRegister(Database& db) : db_(db) {}

    /// Every patient when `search` (trimmed) is empty, else those whose chosen column contains it
    /// (case-blind), found through the search index where there is one.
    ListQuery listQuery(SearchBy by, const QString& search) const;
    /// The query of the printed patient list.
    static QString reportSql();

    long long nextNumber();
    /// Writes `p` under its number, adding the row when the number is free. `isNew` says the
    /// number was only proposed: if it is taken by then, the patient gets the next free number
    /// rather than overwriting someone else.
    SaveResult save(const Patient& p, bool isNew);
    /// Whether `pid` could be deleted now; changes nothing.
    DeleteStatus checkDelete(long long pid);
    /// Deletes `pid` unless it has invoices (checked again in the same statement).
    DeleteStatus remove(long long pid);

  private:
    bool hasSearchIndex() const;
    bool gramIndexed(const QString& column) const;

    Database& db_;
    /// Whether the SQLite search index exists, asked once.
    mutable std::optional<bool> searchIndex_;
    /// The PostgreSQL columns whose short searches an index serves, asked once.
    mutable std::optional<QStringList> gramColumns_;
};
