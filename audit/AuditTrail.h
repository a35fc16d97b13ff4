#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class Database;

/// What a history row records (the `Kind` column).
namespace AuditKind {
/// The first result typed, received or imported on a line.
inline QString typed() {
    return QStringLiteral("typed");
}
/// A later result on a line that already had one.
inline QString changed() {
    return QStringLiteral("changed");
}
/// An invoice finalised with its note (old and new note).
inline QString note() {
    return QStringLiteral("note");
}
/// One person's verification of an invoice.
inline QString verified() {
    return QStringLiteral("verified");
}
/// An invoice that has all the verifications its tests need.
inline QString released() {
    return QStringLiteral("released");
}
/// A result card printed (test report window or clinlab-print).
inline QString printed() {
    return QStringLiteral("printed");
}
/// Verifications dropped because a result changed after them.
inline QString unverified() {
    return QStringLiteral("unverified");
}
/// The bulk delete removed invoices and their history (NewValue: the removed row numbers).
inline QString purged() {
    return QStringLiteral("purged");
}
}  // namespace AuditKind

/// One history row. HSNO/DSNO are 0 and Code empty for rows about the whole invoice.
struct AuditEntry {
    long long hno = 0;
    long long invNo = 0;
    QString code;
    long long hsno = 0;
    long long dsno = 0;
    QString kind;
    QString oldValue;
    QString newValue;
    QString unit;
    QString user;
    QString workstation;
    QDateTime at;
    /// "typed", "instrument" or "import" for results; empty otherwise.
    QString source;
    QString instrument;
    QString reason;
    QString prevHash;
    QString hash;

    /// SHA-256 (hex) over every field but `hash`, `prevHash` included.
    QString computeHash() const;
};

/// A result stored on one parameter line, as ResultStore hands it over.
struct ResultChange {
    long long invNo = 0;
    QString code;
    long long hsno = 0;
    long long dsno = 0;
    QString oldValue;
    QString newValue;
    /// 0 typed, 1 instrument, 2 import (ResultOrigin::Source).
    int source = 0;
    QString user;
    QString workstation;
    QString instrument;
    QString reason;
};

/// The append-only history of results, notes, verifications and printouts (table AuditTrail).
/// Appending takes the history's write lock inside the caller's transaction, so rows written by
/// several workstations at once form one chain.
class AuditTrail {
  public:
    explicit AuditTrail(Database& db) : db_(db) {}

    /// Appends `entry` (its time set to now when empty); returns it with its number and hashes.
    /// Joins the caller's transaction, or runs in one of its own.
    AuditEntry append(AuditEntry entry);

    /// Records a stored result: a "typed" or "changed" row, and when the invoice had been
    /// verified, an "unverified" row with its verifications dropped (back to entered). A result
    /// stored unchanged writes nothing. Runs in the caller's transaction.
    void resultStored(const ResultChange& change);

    /// Records an invoice finalised with its note (a "note" row, old and new note).
    void noteStored(long long invNo, const QString& before, const QString& after,
                    const QString& user, const QString& workstation);

    /// Whether storing `newValue` over `oldValue` on invoice `invNo` needs a reason: the value
    /// changes and the invoice is finalised or a card of it was printed.
    bool reasonNeeded(long long invNo, const QString& oldValue, const QString& newValue);

    /// An invoice's history in order.
    QList<AuditEntry> entriesOf(long long invNo);
    /// The last row of the invoice whose kind is one of `kinds`.
    std::optional<AuditEntry> lastOf(long long invNo, const QStringList& kinds);
    std::optional<AuditEntry> lastPrint(long long invNo) {
        return lastOf(invNo, {AuditKind::printed()});
    }
    /// The last result stored on the invoice.
    std::optional<AuditEntry> lastChange(long long invNo) {
        return lastOf(invNo, {AuditKind::typed(), AuditKind::changed()});
    }

    /// Records a printed card (a "printed" row); the first card of a verified invoice also
    /// releases it (a "released" row).
    void recordPrint(long long invNo, const QString& user, const QString& workstation);

    /// Inside the bulk delete's transaction, before its invoices go: removes the history rows of
    /// every invoice in `Lab` and appends a "purged" row naming the removed row numbers, so the
    /// chain stays checkable. Returns the number of rows removed.
    long long purgeInvoicesInLab(const QString& user, const QString& workstation);

    static QString sourceName(int source);

  private:
    Database& db_;
};

/// Walks the whole chain in number order, a batch at a time.
struct AuditCheckResult {
    bool intact = true;
    long long rowsChecked = 0;
    /// The first broken row (its number) and what is wrong with it.
    long long brokenHNo = 0;
    QString problem;
};
AuditCheckResult checkAuditChain(Database& db, const std::function<void(long long)>& progress = {});
