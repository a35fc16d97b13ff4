#pragma once

#include <QDate>
#include <QString>
#include <optional>

#include "ranges/RangeStore.h"

class Database;

/// A result of the same parameter stored on an earlier visit of the same patient.
struct PreviousResult {
    QString value;
    QString flag;
    QDate date;
    long long invNo = 0;
    /// The date of the visit it is previous to.
    QDate visitDate;
};

namespace PatientHistory {

/// The patient's last result of the parameter of `line` before that line's visit (earlier date,
/// or the same date and a lower invoice number), read by the invoice's patient number. Cancelled
/// invoices and empty results are passed over; nullopt for a first result, an invoice without
/// a patient number, or a missing invoice.
std::optional<PreviousResult> previousResult(Database& db, const ResultLine& line);

/// "8.1 L on 11-Dec-2026, invoice 41": the previous result as the laboratory window shows it.
QString describe(const PreviousResult& previous);

}  // namespace PatientHistory
