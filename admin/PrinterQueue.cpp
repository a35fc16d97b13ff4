/*
 * Keeps each workstation's printer list in table DefaultPrinter, with every statement filtered by
 * the workstation name. The functions at the end tie that list to the session and to the operating
 * system's default printer. Each change runs in a transaction. add and remove renumber the
 * workstation's rows to 1..n afterwards, and markDefault clears every Def flag before it sets one.
 * SetSelectedAsDefault and ChangeDefaultPrinter go through makeDefault, which updates the system,
 * the queue and the session together.
 */
#include "PrinterQueue.h"

#include "Printers.h"
#include "core/Session.h"
#include "db/Database.h"
#include "db/Helpers.h"

PrinterQueue::PrinterQueue(Database& db, QString workstation)
    : db_(db), workstation_(std::move(workstation)) {}

QList<QueuedPrinter> PrinterQueue::printers() {
    QList<QueuedPrinter> out;
    QSqlQuery q = db_.query(QStringLiteral("SELECT SNO, PrinterName, Def FROM DefaultPrinter "
                                           "WHERE CompN=? ORDER BY SNO"),
                            {workstation_});
    while (q.next())
        out.append({q.value(0).toInt(), q.value(1).toString(), q.value(2).toInt() != 0});
    return out;
}

PrinterQueue::AddResult PrinterQueue::add(const QString& name) {
    Transaction tx = db_.transaction(true);
    // Both checks come before any write, so a refused add changes no row.
    if (CountRecords(db_, QStringLiteral("DefaultPrinter"),
                     QStringLiteral("PrinterName=? and CompN=?"), {name, workstation_}) > 0)
        return AddResult::AlreadyQueued;
    if (CountRecords(db_, QStringLiteral("DefaultPrinter"), QStringLiteral("CompN=?"),
                     {workstation_}) >= kMaxPrinters)
        return AddResult::QueueFull;
    const long long sno = NextNumber(db_, QStringLiteral("DefaultPrinter"), QStringLiteral("SNO"));
    db_.exec(QStringLiteral("INSERT INTO DefaultPrinter (SNO, PrinterName, Def, CompN) "
                            "VALUES (?, ?, 0, ?)"),
             {sno, name, workstation_});
    renumber();
    tx.commit();
    return AddResult::Added;
}

void PrinterQueue::remove(int sno) {
    Transaction tx = db_.transaction(true);
    db_.exec(QStringLiteral("DELETE FROM DefaultPrinter WHERE SNO=? AND CompN=?"),
             {sno, workstation_});
    // When the removed row was the default, no row keeps Def=1 and the remaining row with the
    // lowest number takes the mark; if the queue is now empty, the update touches nothing.
    if (CountRecords(db_, QStringLiteral("DefaultPrinter"), QStringLiteral("Def=1 and CompN=?"),
                     {workstation_}) == 0)
        db_.exec(QStringLiteral("UPDATE DefaultPrinter SET Def=1 WHERE CompN=? AND SNO=("
                                "SELECT MIN(SNO) FROM DefaultPrinter WHERE CompN=?)"),
                 {workstation_, workstation_});
    renumber();
    tx.commit();
}

void PrinterQueue::markDefault(int sno) {
    Transaction tx = db_.transaction(true);
    // Clearing every flag first keeps at most one default per workstation; an sno that is not in
    // the queue leaves the workstation with none.
    db_.exec(QStringLiteral("UPDATE DefaultPrinter SET Def=0 WHERE CompN=?"), {workstation_});
    db_.exec(QStringLiteral("UPDATE DefaultPrinter SET Def=1 WHERE SNO=? AND CompN=?"),
             {sno, workstation_});
    tx.commit();
}

QueuedPrinter PrinterQueue::defaultPrinter() {
    QSqlQuery q = db_.query(QStringLiteral("SELECT SNO, PrinterName FROM DefaultPrinter "
                                           "WHERE Def=1 AND CompN=? ORDER BY SNO"),
                            {workstation_});
    // If several rows are marked, the lowest number wins.
    if (!q.next()) return {};
    return {q.value(0).toInt(), q.value(1).toString(), true};
}

QueuedPrinter PrinterQueue::printer(int sno) {
    QSqlQuery q = db_.query(QStringLiteral("SELECT SNO, PrinterName, Def FROM DefaultPrinter "
                                           "WHERE SNO=? AND CompN=?"),
                            {sno, workstation_});
    if (!q.next()) return {};
    return {q.value(0).toInt(), q.value(1).toString(), q.value(2).toInt() != 0};
}

// Example: numbers 2, 5, 9 become 1, 2, 3. First 2 becomes 1, then 5 becomes 2 (2 is free again),
// then 9 becomes 3.
void PrinterQueue::renumber() {
    // Even a single row becomes 1: stepping the default wraps to number 1, and a lone printer
    // left with a table-wide number would then be lost as the default.
    QList<int> numbers;
    {
        QSqlQuery q =
            db_.query(QStringLiteral("SELECT SNO FROM DefaultPrinter WHERE CompN=? ORDER BY SNO"),
                      {workstation_});
        while (q.next()) numbers << q.value(0).toInt();
    }
    // Numbers only ever go down (the i-th of distinct ascending numbers is at least i), so a row
    // already renumbered is never hit again.
    for (int i = 0; i < numbers.size(); ++i)
        if (numbers[i] != i + 1)
            db_.exec(QStringLiteral("UPDATE DefaultPrinter SET SNO=? WHERE SNO=? AND CompN=?"),
                     {i + 1, numbers[i], workstation_});
}

void ReadDefaultPrinter(Session& session) {
    // If no row is marked, the session gets sno 0 and an empty name.
    const QueuedPrinter p = PrinterQueue(session.db(), session.workstationName()).defaultPrinter();
    session.defaultPrinterSno = p.sno;
    session.defaultPrinterName = p.name;
}

namespace {
bool makeDefault(Session& session, PrinterSystem& system, int sno, const QString& name,
                 QString* systemError) {
    // An empty name never reaches the printing system, so systemError is left untouched.
    const bool accepted = !name.isEmpty() && system.setDefaultPrinter(name, systemError);
    PrinterQueue(session.db(), session.workstationName()).markDefault(sno);
    session.defaultPrinterSno = sno;
    session.defaultPrinterName = name;
    // True when the system took the name or there was no name to offer it; false only when the
    // system refused.
    return accepted || name.isEmpty();
}
}  // namespace

bool SetSelectedAsDefault(Session& session, PrinterSystem& system, int sno, QString* systemError) {
    const QueuedPrinter p = PrinterQueue(session.db(), session.workstationName()).printer(sno);
    // An sno that is not in this workstation's queue changes nothing and counts as success.
    if (p.sno == 0) return true;
    return makeDefault(session, system, p.sno, p.name, systemError);
}

bool ChangeDefaultPrinter(Session& session, PrinterSystem& system, QString* systemError) {
    PrinterQueue queue(session.db(), session.workstationName());
    // Example: with printers 1..3 and default 3, printer 4 is missing, so printer 1 follows. With
    // default 0 (none read), printer 1 is tried first.
    QueuedPrinter next = queue.printer(session.defaultPrinterSno + 1);
    if (next.sno == 0) next = queue.printer(1);
    // An empty queue gives next.sno 0. Number 1 is still marked and put in the session, with an
    // empty name that skips the system.
    return makeDefault(session, system, next.sno == 0 ? 1 : next.sno, next.name, systemError);
}
