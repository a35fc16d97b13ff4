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

/// Amount received and number of visits per calendar month over all visits with a date
/// (cancelled ones included), oldest month first; empty when no visit has a date.
QList<MonthTotal> monthlyTotals(Database& db);
