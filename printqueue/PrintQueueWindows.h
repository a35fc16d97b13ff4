#pragma once

#include <functional>
#include <memory>

class CardHistory;
class Database;
class Session;
class WindowRegistry;

/// Where the print queue reads and records prints: the history of this database, or null when
/// there is none to read.
using CardHistorySource = std::function<std::unique_ptr<CardHistory>(Database&)>;

/// The history the program's queue uses (`registerPrintQueueWindows`, `clinlab-print --queue`).
CardHistorySource programCardHistory();

/// Registers "frmPrintQueue" over `source` (the program's history by default).
void registerPrintQueueWindows(WindowRegistry& registry, Session& session,
                               CardHistorySource source = programCardHistory());
