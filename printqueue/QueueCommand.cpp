/*
 * Runs the print queue once from the command line into a folder, timing the run and writing its
 * counts, skipped cards and failures.
 */
#include "QueueCommand.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTextStream>

#include "core/Paths.h"
#include "db/DbError.h"
#include "printqueue/AuditCardHistory.h"
#include "printqueue/QueueRun.h"

int printQueueCommand(Database& db, const QString& folder, const QString& user,
                      const QString& workstation) {
    QTextStream out(stdout);
    QTextStream err(stderr);
    // The folder is made first, with its parents, so a missing folder fails the whole run once
    // rather than every card.
    if (!QDir().mkpath(folder)) {
        err << "clinlab-print: cannot make the folder " << folder << Qt::endl;
        return 1;
    }
    AuditCardHistory history(db);
    QElapsedTimer clock;
    clock.start();
    QueueRunResult r;
    try {
        r = printQueueToFolder(db, history, Paths::standard(), folder, user, workstation);
    } catch (const DbError& e) {
        err << "clinlab-print: the print queue cannot be read: " << e.message() << Qt::endl;
        return 1;
    }
    out << r.printed << " card(s), " << r.pages << " page(s) written to " << folder << " in "
        << QString::number(clock.elapsed() / 1000.0, 'f', 2) << " s" << Qt::endl;
    if (!r.skipped.isEmpty())
        out << "Skipped (printed by another run, or changed while laid out and still due): "
            << r.skipped.join(QStringLiteral(", ")) << Qt::endl;
    for (const QString& f : r.failed) err << "Not printed (left in the queue): " << f << Qt::endl;
    // Skipped cards do not set exit code 1; only failed ones do.
    return r.failed.isEmpty() ? 0 : 1;
}
