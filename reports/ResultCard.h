#pragma once

// The result card of an invoice without a window: which layout a report type prints with, the
// patient block and page footer, the heading and signatures, and the data of each layout (the
// two-level sets of types A and B, the flat lists of C and D, and the combined report staged in
// this workstation's TestRepMn/TestRepDet rows). The test report window and clinlab-print both
// print through it.

#include <QList>
#include <QString>

#include "core/ReportOptions.h"
#include "reports/engine/RecordSet.h"

namespace report {
class Report;
}

class Database;
class Paths;

/// One test of an invoice as the test report window lists it.
struct InvoiceTest {
    long long invNo = 0;
    QString code;
    QString name;
    QString reportTypeName;  // "Single Page", "Multi Sigle", "Mix", "Long Result"
    QString pop;             // "A" .. "D"
    QString specimen;
};

/// The SQL of the window's test grid: lab number, code, name, report type name, letter and
/// specimen of every test of an invoice (one `?`), ordered by code.
QString invoiceTestsSql();
/// The tests of an invoice as that grid shows them.
QList<InvoiceTest> invoiceTests(Database& db, long long invNo);

/// The "Test Required:" text of a printed report: for "A" the selected test's name, for "B",
/// "C" and "D" every test of that type, upper case and comma separated; empty for anything else.
QString testsOfType(const QList<InvoiceTest>& tests, const QString& type,
                    const QString& selectedName);

/// The layout a report type prints with ("rptSingle" for A ... "rptTestMLR" for D); empty for
/// any other type.
QString resultCardLayout(const QString& type);
inline const QString kCombinedLayout = QStringLiteral("rptJointRep2");

/// What a result card prints.
struct ResultCardRequest {
    long long invNo = 0;
    QString type;              // report type of the selected test
    QString code;              // the selected test (type A prints that one test)
    QString testsRequired;     // testsOfType of the selected type
    bool combined = false;     // "Combined Report"
    bool printNote = false;    // "Print Note"
    bool resultsOnly = false;  // "Print Test having results only"
    QString workstation;       // CompN of the staging rows of a combined report
    ReportOptions options;
};

enum class ResultCardStatus {
    Ready,      // layout filled and data built
    Nothing,    // the selected type is none of A to D: nothing prints, nothing is said
    NoInvoice,  // no invoice header (doctor or patient row missing): "No record to print."
};

/// Fills `layout` (the live instance of the request's layout) and builds its data: patient
/// block and footer, heading or its collapse, signatures, data binding. An invoice without a
/// header row prints no card of any layout (NoInvoice). Database errors reach
/// the caller as DbError; the staging of a combined report is one transaction.
ResultCardStatus prepareResultCard(Database& db, const Paths& paths, report::Report& layout,
                                   const ResultCardRequest& request, report::RecordSet& data);

/// Whether the option "Print unverified result cards" is off (settings row 21, Valu1 "0") and
/// `invNo` needs a verification it has not had: its card is not printed then.
bool unverifiedCardRefused(Database& db, long long invNo);

/// Whether a result counts as typed: not null and not blank once trimmed, on every back end.
QString resultPresentCondition(const QString& column = QStringLiteral("Result"));

/// The two-level record set of type A (one test, `code`) or B (every B test, empty code):
/// headings with their parameter lines (`Level2`) ordered by DPNO.
report::RecordSet groupedResultData(Database& db, long long invNo, const QString& code,
                                    const QString& pop, bool resultsOnly, bool printFlags = true);

/// Replaces this workstation's staging rows with the invoice's and returns the three-level set
/// of the combined report (departments, heading lines `L2`, parameter lines `L3`). Staging and
/// reading are one transaction, so two prints of one workstation never mix their rows.
report::RecordSet stageCombinedReport(Database& db, const QString& workstation, long long invNo,
                                      bool resultsOnly, bool printFlags = true);

/// A card's result and range columns: with `printFlags`, the result followed by its frozen flag
/// ("5.9  H") and the range frozen with it where there is one; without, as cards always were.
QString cardResultExpr(bool printFlags);
QString cardRangeExpr(bool printFlags);

/// The patient key printed under the second barcode: PID + "-" + RDate as ddMMyyyy.
QString patientKey(const QVariant& pid, const QVariant& rdate);
