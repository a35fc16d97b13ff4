#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <optional>

class Database;

/// One visit of the patient: a column of the cumulative report.
struct CumulativeVisit {
    long long invNo = 0;
    QDate date;
};

/// One result in the cumulative report.
struct CumulativeCell {
    QString value;
    /// The flags frozen with it ("H", "LL", "D", "H D").
    QString flag;
    QString text() const { return flag.isEmpty() ? value : value + QLatin1Char(' ') + flag; }
};

/// One parameter: a row of the cumulative report, with a cell per visit (empty when the visit
/// has no result of it).
struct CumulativeRow {
    QString code;
    QString testName;
    long long hsno = 0;
    long long dsno = 0;
    QString des;
    QString unit;
    /// The range that applies to the patient now: the fitting range row, else the catalogue's.
    QString range;
    QList<std::optional<CumulativeCell>> cells;
    /// The numeric results, oldest visit first (for the trend line).
    QList<double> trend() const;
    QString unitAndRange() const;
};

/// A patient's results over a date range: visits newest first, parameters in the catalogue's
/// print order (department order of the test, heading, parameter).
struct CumulativeData {
    long long pid = 0;
    QString name;
    QString gender;
    QString age;
    QDate from;
    QDate to;
    QList<CumulativeVisit> visits;
    QList<CumulativeRow> rows;

    /// The visits of each printed page width: `perPage` at most, newest first.
    QList<QList<int>> columnPages(int perPage = 8) const;
};

namespace Cumulative {

/// Reads the patient's results; a missing patient gives no visits. Visits of cancelled invoices
/// and visits without a result are left out, and so are parameters without a result.
CumulativeData load(Database& db, long long pid, const QDate& from, const QDate& to);

}  // namespace Cumulative
