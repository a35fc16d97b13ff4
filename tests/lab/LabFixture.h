#pragma once

// Shared by the laboratory's tests: a small catalogue and invoices, and a database that refuses
// writes to a table.

#include <QString>

class Database;

/// Tests CBC (one heading, three parameters) and GLU (one parameter), doctor 1, patients 1-3.
void addLabCatalogue(Database& db);
/// Makes every UPDATE of `table` fail with `reason`, as a database that refuses the write.
void refuseUpdates(Database& db, const QString& table, const QString& reason);
