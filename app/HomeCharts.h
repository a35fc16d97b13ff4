#pragma once

#include <QList>
#include <QString>

class Database;

/// One calendar month of visits for the home screen's charts.
struct MonthTotal {
    int year = 0;
    int month = 0;
    double received = 0;
    long long invoices = 0;
    /// Full month name in the workstation's language, "-", year ("January-2025").
    QString label;
};

/// Months the charts cover, ending with the month of the latest visit: years of history would
/// make bars too thin to read and the login read every visit ever made.
inline constexpr int kChartMonths = 24;

/// Amount received and number of visits per calendar month over the last kChartMonths months
/// with visits (cancelled ones included), oldest month first; empty when no visit has a date.
QList<MonthTotal> monthlyTotals(Database& db);
