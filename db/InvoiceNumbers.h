#pragma once

#include <QDate>
#include <QString>
#include <utility>

class Database;

/// Invoice numbers and each day's tokens. `InvoiceCounter` keeps the last invoice number given
/// and `TokenCounter` the last token of each day; taking one updates its row inside the caller's
/// write transaction, so savers queue on that row (PostgreSQL) or on the write transaction
/// (SQLite) instead of locking `Lab`, and a save that rolls back gives its number back.
///
/// A number is never below what `Lab` already holds: rows written by other means (an older
/// program, an import, a restore) are stepped over, so no number is given twice. An invoice
/// number is never given again even when its invoice was deleted; a day's tokens run on without
/// gaps among the invoices saved that day.
namespace InvoiceNumbers {

/// PostgreSQL: takes `Lab`'s row-exclusive lock, so that an older program, which numbers under
/// `Lab`'s table lock, and this transaction wait for each other instead of either reading a
/// stale highest number. Call first in the write transaction, before any other lock, so the
/// two never wait on each other crosswise. Nothing on SQLite.
void waitForTableLockers(Database& db);
/// Takes the next invoice number. Call inside a write transaction.
long long take(Database& db);
/// Takes the next token of `day`. Call inside a write transaction, after take().
long long takeToken(Database& db, const QDate& day);

/// take() and then takeToken() for `day`, in one statement where the back end allows it, so a
/// saver holds the counters' rows one round trip less. Returns {number, token}.
std::pair<long long, long long> takeBoth(Database& db, const QDate& day);

/// The number take() would give now, without taking it (a preview shown while staging).
long long peek(Database& db);
/// The token takeToken() would give now for `day`, without taking it.
long long peekToken(Database& db, const QDate& day);

}  // namespace InvoiceNumbers
