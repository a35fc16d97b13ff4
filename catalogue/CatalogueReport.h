#pragma once

// The catalogue printout: the tests of a report type with their headings, parameters, units,
// ranges and prices. No widgets; the window opens the preview.

#include <QString>
#include <QStringList>

#include "reports/engine/RecordSet.h"

class Database;
namespace report {
struct Report;
}

/// The report types one choice of the "Reports" tab prints: 0 is A and B, 1 is C, 2 is D.
QStringList catalogueReportTypes(int choice);

/// The tests of `types` (department, print order, serial number) with their `Level2`
/// headings in print order and, under each, the `Level3` parameters in print order with
/// unit, range text and the reference range rows (`RangeRows`, one line per row).
report::RecordSet catalogueReportData(Database& db, const QStringList& types);

/// Puts the title of the printed types on the live layout (`rptCatalogue`).
void prepareCatalogueReport(report::Report& layout, const QStringList& types);
