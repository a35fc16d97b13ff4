#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class Database;

/// Brings a database left by an older version of the program to the current schema, in place.
///
/// Call `SchemaUpgrade::run(db)` after every successful login and from "Update Database".
/// It reads the version mark (settings row 9, `Valu2`), runs the numbered steps from that
/// version + 1 to 5, removes catalogue tests without headings or parameters, and drops and
/// re-creates every view. Each numbered step, with its version mark, is one transaction, so an
/// upgrade interrupted half way is finished by the next run; running it twice equals running it
/// once. Must not be called inside an open transaction.
namespace SchemaUpgrade {

struct Options {
    /// The date that separates earlier visits (edit lock on) from today's.
    QDate today = QDate::currentDate();
    /// For tests: called inside each numbered step's transaction just before it commits; a
    /// DbError thrown here rolls the step back as a failure in the middle of it would.
    std::function<void(int step)> beforeCommit;
    /// Return at once, writing and locking nothing, when nothing would change (the login: other
    /// workstations go on saving). "Update Database" goes through every step regardless.
    bool skipWhenCurrent = false;
};

struct Result {
    /// The version mark as read (see readVersion).
    int fromVersion = 0;
    /// Numbered steps that ran to the end, in order.
    QList<int> stepsApplied;
    /// Statements that failed and were passed over, each with the database's reason. Objects
    /// that already exist are not attempted again, so this is normally empty.
    QStringList skipped;
    /// Views that could not be re-created.
    QStringList failedViews;
};

/// Runs the upgrade. Throws DbError when one of the two clean-up deletions fails (they are
/// rolled back and the views are still re-created first); every other failure is recorded in
/// the result and does not stop the upgrade.
Result run(Database& db, const Options& options = {});

/// Whether run() would change nothing; only reads. A database that cannot tell is not current.
bool isCurrent(Database& db);

/// The version mark as the upgrade reads it: a missing row, an empty value or text that is not
/// a number gives 0; a number outside 0 to 255 gives -1, for which no numbered step runs.
int readVersion(Database& db);

/// Why `db` is not a database of this program at any version the upgrade knows: the first
/// table or column missing for the version its mark names, or a mark no version has. Empty when
/// it has every table and column of its version (the upgrade can take it from there). Reads only.
QString shapeFault(Database& db);

}  // namespace SchemaUpgrade
