#pragma once

#include <QList>
#include <QString>

class Database;
class PrinterSystem;
class Session;

/// One printer of a workstation's queue (a DefaultPrinter row).
struct QueuedPrinter {
    int sno = 0;
    QString name;
    bool isDefault = false;
};

/// The printers one workstation keeps in the shared database, numbered 1..n, one of them marked
/// as its default. Every statement is limited to the workstation's own rows.
class PrinterQueue {
  public:
    /// The numbering is one byte wide: a workstation holds at most this many printers.
    static constexpr int kMaxPrinters = 255;

    PrinterQueue(Database& db, QString workstation);

    QList<QueuedPrinter> printers();

    enum class AddResult { Added, AlreadyQueued, QueueFull };
    /// Appends a printer (not the default) and renumbers the queue 1..n; a name already queued
    /// (in any case) or a full queue changes nothing.
    AddResult add(const QString& name);
    /// Removes the printer; when it was the default, the remaining one with the lowest number
    /// becomes the default. The queue is renumbered.
    void remove(int sno);
    /// Marks the printer as the one default of the workstation.
    void markDefault(int sno);
    /// The printer marked as default; sno 0 and an empty name when there is none.
    QueuedPrinter defaultPrinter();
    /// The printer with this number; sno 0 when there is none.
    QueuedPrinter printer(int sno);

  private:
    void renumber();

    Database& db_;
    QString workstation_;
};

/// Reads the workstation's default printer into the session, as at login; the operating system's
/// default is left alone.
void ReadDefaultPrinter(Session& session);

/// "Set Selected as Default": queue row `sno` becomes the default of the operating system, of the
/// queue and of the session. The queue and session change even when the system refuses the name;
/// then false is returned with the system's reason.
bool SetSelectedAsDefault(Session& session, PrinterSystem& system, int sno, QString* systemError);

/// "Change Default Printer": steps the default on to the next number of the queue, back to 1
/// after the last (an empty queue gives number 1 and no name). Returns as SetSelectedAsDefault.
bool ChangeDefaultPrinter(Session& session, PrinterSystem& system, QString* systemError);
