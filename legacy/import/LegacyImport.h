#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

#include "ExportFormat.h"

class Database;

/// Moves a laboratory's data from the older program's SQL Server database, as its tools export
/// it, into a new database of this program. No widgets.
///
/// The export is read twice, a piece at a time: first to check it whole (database, encoding,
/// rows cut off, the schema version from its tables and columns, the tables that version
/// needs), then to load it into the tables of that version in one transaction, where rows the
/// current schema cannot hold are refused and listed. The program's own upgrade then brings the
/// database to the current schema.
namespace LegacyImport {

struct TableLine {
    QString table;
    qint64 read = 0;
    qint64 refused = 0;
    qint64 inDatabase = 0;
};

struct Refusal {
    QString table;
    QString reason;
    qint64 count = 0;
    QStringList examples;
};

/// The figures a lab checks a move by.
struct Totals {
    qint64 invoices = 0;
    double billTotal = 0;  // sum of Lab.BillT
    qint64 results = 0;    // LabTest rows with a result
};

struct Report {
    QString source;  // the export and its kind
    QString target;
    int version = 0;
    QList<TableLine> tables;
    QList<Refusal> refusals;
    QStringList notes;
    Totals fromExport;
    Totals refused;
    Totals inDatabase;
    QString reportFile;  // where text() was written, "" when it could not be

    /// The new database holds the export less the refused rows.
    bool totalsAgree() const;
    QString text() const;
};

struct Options {
    /// The date that separates earlier visits from today's for the upgrade.
    QDate today = QDate::currentDate();
    /// Called as the work goes on: a percentage and what is being done.
    std::function<void(int percent, const QString& stage)> progress;
};

/// Imports the export at `path` (a script file, or a folder of bcp files with their schema
/// script) into `target`, which must hold no visits, patients or tests, and writes the report
/// beside the export (reportPathFor). Throws ImportError with the reason when the export is
/// refused; nothing is written then (the caller says so).
Report run(Database& target, const QString& path, const Options& options = {});

/// "<export>.import-report.txt", beside the export.
QString reportPathFor(const QString& exportPath);

}  // namespace LegacyImport
