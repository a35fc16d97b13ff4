#pragma once

#include <QString>

namespace report {
class Report;
}

class Database;
class QWidget;
class ReportPreview;
class Session;

/// Receipt sizes as settings row 13 stores them.
enum class ReceiptSize { Small = 0, Medium = 1 };

/// The receipt layout for a size and the laboratory's special number (10 adds market prices).
QString receiptLayoutName(ReceiptSize size, int labSpecialNumber);

/// Stores the size chosen with "Small Receipt" / "Medium Size" for every workstation.
void storeReceiptSize(Database& db, ReceiptSize size);
/// The stored size; anything but 1 reads as small.
ReceiptSize storedReceiptSize(Database& db);

/// Puts invoice `invNo` into a receipt layout (page-header and footer labels from its header
/// row) and returns the SQL text of its test lines, with one `?` for the invoice number. On the
/// small receipts an invoice with a discount shows it beside TOTAL, which is then the net
/// amount (the lines less the discount).
QString fillReceipt(Database& db, report::Report& layout, long long invNo, ReceiptSize size,
                    bool marketPrice);

/// What one press of "Print &Receipt" did.
struct ReceiptOutcome {
    enum class Status { NotSaved, Failed, Previewed, Printed };
    Status status = Status::Failed;
    QString layout;
    ReportPreview* preview = nullptr;  // still open only when Previewed
    int copies = 0;                    // copies sent to the printer
};

/// Prints the receipt of invoice `invNo`: layout by the stored size and
/// session.labSpecialNumber, heading and logo, the invoice's patient and totals, one line per
/// test. Shows the preview; with settings row 7 = 1 prints the copies of row 8 without a
/// dialog and closes the preview again. An unsaved number shows "record is not saved".
ReceiptOutcome printReceipt(Session& session, long long invNo, QWidget* parent = nullptr);
