#pragma once

#include <QString>

class Database;

/// The change counter (settings row 14, Valu1) that tells every open worklist, on any
/// workstation, that invoices changed. Writers raise it inside their own transaction; each
/// window remembers the value it last loaded and reloads when the counter differs.
namespace WorklistSignal {

/// Adds one to the counter in one statement, so concurrent raisers never lose a change. A value
/// that is not a number (an empty row, or an older program's flag) restarts the count at 1.
/// Errors reach the caller as DbError.
void raise(Database& db);

/// raise()'s statement without the first-use insert, for a caller that folds it into a larger
/// statement; binds the counter's settings row (`raisedRow()`). When it changes no row, call
/// raise() afterwards.
QString raiseStatement();
int raisedRow();

/// The counter as it stands; 0 for a missing row or a value that is not a number. Errors reach
/// the caller as DbError.
long long read(Database& db);

}  // namespace WorklistSignal
