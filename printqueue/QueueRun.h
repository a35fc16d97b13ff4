#pragma once

#include <QString>
#include <QStringList>

class CardHistory;
class Database;
class Paths;

/// What a run of the queue into a folder did.
struct QueueRunResult {
    int printed = 0;
    int pages = 0;
    /// Printed by another run, or changed while this one laid them out: left to the queue.
    QStringList skipped;
    /// Cards that could not be written, each with the reason: left in the queue.
    QStringList failed;
};

/// Writes every card due as a PDF named by its invoice number ("1234.pdf") into `folder` and
/// records each as printed by `user` on `workstation`. A card's file appears only when its print
/// is recorded, so runs at once on any number of workstations write each card once; a file of
/// an earlier print of an amended card is replaced. Throws DbError when the queue cannot be read.
QueueRunResult printQueueToFolder(Database& db, CardHistory& history, const Paths& paths,
                                  const QString& folder, const QString& user,
                                  const QString& workstation);
