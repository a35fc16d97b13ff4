#pragma once

#include <QString>

class Database;

/// `clinlab-print --queue --out FOLDER`: writes every card due as FOLDER/INVNO.pdf, records each
/// as printed by `user` on `workstation`, and reports on standard output (and the cards left
/// in the queue on standard error). Returns the exit code: 0 when every card due was written or
/// another run wrote it, 1 otherwise.
int printQueueCommand(Database& db, const QString& folder, const QString& user,
                      const QString& workstation);
