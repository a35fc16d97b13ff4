#pragma once

#include <QString>

/// The one reading of an invoice's flags in SQL. Rows written by older programs may leave
/// `CNCL` and `EDT` empty (NULL): an empty `CNCL` is not cancelled, an empty `EDT` is pending.
/// Each function takes the column as the statement names it ("Lab.CNCL", "EDT", "+Lab.EDT") and
/// gives a condition written so an index on the column still serves it.
namespace InvoiceFlags {

QString cancelled(const QString& cncl);
QString notCancelled(const QString& cncl);
/// The laboratory has not saved the invoice's results yet.
QString pending(const QString& edt);
QString entered(const QString& edt);

}  // namespace InvoiceFlags
