#pragma once

#include <functional>
#include <memory>

class CardHistory;
class Database;
class Session;
class WindowRegistry;

/// Where the print queue reads and records prints.
using CardHistorySource = std::function<std::unique_ptr<CardHistory>(Database&)>;

/// The result history of the database (AuditCardHistory), which the program's queue uses.
CardHistorySource programCardHistory();

/// Registers "frmPrintQueue" over `source` (the program's history by default).
void registerPrintQueueWindows(WindowRegistry& registry, Session& session,
                               CardHistorySource source = programCardHistory());
