/*
 * Fills and prints the laboratory receipt of one invoice. printReceipt checks that the invoice is
 * saved, reads the print settings and the stored receipt size, picks the layout through
 * receiptLayoutName and gets a live instance of it. It hands that instance to fillReceipt, which
 * writes the header row's values into label captions and returns the SQL of the test lines. That
 * SQL and the invoice number go to ShowReport. Depending on the direct-print setting, the preview
 * is then either left open or printed copy by copy and closed. Dates from either back end pass
 * through asDateTime, so they print alike.
 */
#include "Receipt.h"

#include <QDateTime>
#include <QLocale>
#include <QSqlRecord>

#include "PrintTarget.h"
#include "ReportPreview.h"
#include "ShowReport.h"
#include "core/Session.h"
#include "db/Helpers.h"
#include "db/Settings.h"
#include "reports/engine/ReportModel.h"
#include "ui/Messages.h"

namespace {

// Only special number 10 selects the market-price layouts and the query with the MrktPr column;
// every other number, 0 included, uses the plain ones.
bool isMarketPrice(int labSpecialNumber) {
    return labSpecialNumber == 10;
}

// Dates arrive as QDate/QDateTime from PostgreSQL and as ISO text from SQLite.
QDateTime asDateTime(const QVariant& v) {
    if (v.typeId() == QMetaType::QDateTime) return v.toDateTime();
    if (v.typeId() == QMetaType::QDate) return QDateTime(v.toDate(), QTime(0, 0));
    // Text is tried four ways, most specific first: ISO with milliseconds, plain ISO, a
    // space-separated "yyyy-MM-dd HH:mm:ss", and finally its first ten characters as a bare ISO
    // date at midnight, so a date followed by unreadable text still yields that day.
    const QString s = v.toString().trimmed();
    QDateTime dt = QDateTime::fromString(s, Qt::ISODateWithMs);
    if (!dt.isValid()) dt = QDateTime::fromString(s, Qt::ISODate);
    if (!dt.isValid()) dt = QDateTime::fromString(s, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!dt.isValid()) {
        const QDate d = QDate::fromString(s.left(10), Qt::ISODate);
        if (d.isValid()) dt = QDateTime(d, QTime(0, 0));
    }
    // An invalid QDateTime comes back when nothing matched; the two formatters then fall back to
    // the value's own text.
    return dt;
}

// An English locale keeps the month abbreviations the same on every workstation; an unreadable
// value prints as its raw text, and a null one as empty text.
QString formatDate(const QVariant& v) {
    const QDateTime dt = asDateTime(v);
    return dt.isValid()
               ? QLocale(QLocale::English).toString(dt.date(), QStringLiteral("dd-MMM-yyyy"))
               : v.toString();
}

// Like formatDate, but with a twelve-hour time and AM/PM; a value that was only a date shows 12:00
// AM, since asDateTime gives it midnight.
QString formatDateTime(const QVariant& v) {
    const QDateTime dt = asDateTime(v);
    return dt.isValid()
               ? QLocale(QLocale::English).toString(dt, QStringLiteral("dd-MMM-yyyy hh:mm AP"))
               : v.toString();
}

// One row of the invoice header; the view leaves out an invoice whose doctor row is missing,
// so the patient and totals are then read without it.
QVariantMap invoiceHeader(Database& db, long long invNo) {
    // The view is tried first. When it has no row, the second query reads the same core columns
    // from Lab, and its left join keeps the invoice even without a patient row, leaving the
    // patient columns null.
    QSqlQuery q = db.query(QStringLiteral("select * from QLabMainH where Invno=?"), {invNo});
    if (!q.next()) {
        q = db.query(
            QStringLiteral("select Patient.PID, Patient.Name, Patient.Age, Patient.Gender, "
                           "Patient.Contact, Patient.Address, Lab.InvNo, Lab.Dat, Lab.Disc, "
                           "Lab.Rec, Lab.Bal, Lab.Token from Lab left join Patient "
                           "on Lab.PID = Patient.PID where Lab.InvNo=?"),
            {invNo});
        // Neither source knows the invoice: the empty map makes every later field lookup an
        // invalid QVariant.
        if (!q.next()) return {};
    }
    QVariantMap row;
    const QSqlRecord rec = q.record();
    // Field names are lowered so that rows from both queries and both back ends are looked up with
    // the same keys, such as "invno" and "disc".
    for (int i = 0; i < rec.count(); ++i) row.insert(rec.fieldName(i).toLower(), q.value(i));
    // The view gives the result date as weekday text; the time comes from the invoice itself.
    row.insert(QStringLiteral("deldat"),
               db.scalar(QStringLiteral("select DelDat from Lab where InvNo=?"), {invNo}));
    // Dat is also read straight from Lab, replacing the view's column, so both query paths take
    // the date from the invoice row itself.
    row.insert(QStringLiteral("dat"),
               db.scalar(QStringLiteral("select Dat from Lab where InvNo=?"), {invNo}));
    return row;
}

// Sets the caption only when the layout has that control; a missing label is skipped, so one fill
// routine serves layouts that lack some labels.
void setCaption(report::Report& r, const QString& section, const QString& label,
                const QString& text) {
    if (report::Control* c = r.control(section, label)) c->caption = text;
}

// The small receipts have no room for a discount line of their own, so with a discount their
// TOTAL is the net amount the patient pays and the discount prints beside it; without one they
// print as designed.
void showSmallReceiptDiscount(Database& db, report::Report& layout, const QString& sql,
                              long long invNo, const QVariantMap& header) {
    const double discount = header.value(QStringLiteral("disc")).toDouble();
    if (discount == 0) return;
    const QString s5 = QStringLiteral("section5");
    report::Control* caption = layout.control(s5, QStringLiteral("Label23"));
    report::Control* amount = layout.control(s5, QStringLiteral("Label28"));
    report::Control* total = layout.control(s5, QStringLiteral("Function1"));
    // If any of the three controls is missing, nothing changes and TOTAL stays the layout's own
    // sum.
    if (!caption || !amount || !total) return;
    // The sum is taken over exactly the lines the receipt prints, by wrapping the line query as a
    // subquery; coalesce turns an invoice without lines into 0 instead of null.
    const double lines = db.scalar(QStringLiteral("SELECT coalesce(sum(Net), 0) FROM (") + sql +
                                       QStringLiteral(") AS receipt_lines"),
                                   {invNo})
                             .toDouble();
    caption->visible = true;
    amount->visible = true;
    // The discount amount is placed directly after its caption, at the caption's left plus its
    // width.
    amount->left = caption->left + caption->width;
    // Turning the TOTAL function into a plain label with a fixed caption stops the renderer from
    // summing the lines; for example, lines of 500 and 300 with a discount of 100 print TOTAL 700.
    total->kind = report::ControlKind::Label;
    total->function = report::FunctionKind::None;
    total->caption = report::displayText(QVariant(lines - discount));
}

}  // namespace

// Two sizes times two price modes give four layout names; Medium gets the rptReciept layouts.
QString receiptLayoutName(ReceiptSize size, int labSpecialNumber) {
    const bool market = isMarketPrice(labSpecialNumber);
    if (size == ReceiptSize::Small)
        return market ? QStringLiteral("rptRecTherm10") : QStringLiteral("rptRecTherm");
    return market ? QStringLiteral("rptReciept10") : QStringLiteral("rptReciept");
}

// Stores the text "0" for Small and "1" for Medium; storedReceiptSize reads it back through
// number().
void storeReceiptSize(Database& db, ReceiptSize size) {
    Settings(db).set(Settings::ReceiptSize, Settings::Field::Valu1,
                     size == ReceiptSize::Small ? QStringLiteral("0") : QStringLiteral("1"));
}

ReceiptSize storedReceiptSize(Database& db) {
    // Only 0 (or a missing row) is the small receipt; any other value is the medium one.
    return Settings(db).number(Settings::ReceiptSize) != 0 ? ReceiptSize::Medium
                                                           : ReceiptSize::Small;
}

// Writes fixed label names in section2 and section5. The medium layouts also get PID and address,
// and the token goes to Label31 or Label32 by price mode; on the small ones it goes to Label20 or
// Label21. field() passes raw header values through report::displayText, while the two dates use
// the English formats above.
QString fillReceipt(Database& db, report::Report& layout, long long invNo, ReceiptSize size,
                    bool market) {
    const QVariantMap h = invoiceHeader(db, invNo);
    const QString s2 = QStringLiteral("section2");
    const QString s5 = QStringLiteral("section5");
    auto field = [&h](const char* name) {
        return report::displayText(h.value(QLatin1String(name)));
    };
    setCaption(layout, s2, QStringLiteral("Label12"), field("invno"));
    setCaption(layout, s2, QStringLiteral("Label13"), formatDate(h.value(QStringLiteral("dat"))));
    setCaption(layout, s2, QStringLiteral("Label14"),
               formatDateTime(h.value(QStringLiteral("deldat"))));
    setCaption(layout, s2, QStringLiteral("Label16"), field("name"));
    setCaption(layout, s2, QStringLiteral("Label17"), field("age"));
    setCaption(layout, s2, QStringLiteral("Label18"), field("gender"));
    setCaption(layout, s2, QStringLiteral("Label19"), field("contact"));
    if (size == ReceiptSize::Medium) {
        setCaption(layout, s2, QStringLiteral("Label15"), field("pid"));
        setCaption(layout, s2, QStringLiteral("Label20"), field("address"));
        setCaption(layout, s2, market ? QStringLiteral("Label32") : QStringLiteral("Label31"),
                   field("token"));
    } else {
        setCaption(layout, s2, market ? QStringLiteral("Label21") : QStringLiteral("Label20"),
                   field("token"));
    }
    // Discount, received and balance go into the footer; on a small layout with a discount,
    // showSmallReceiptDiscount later moves Label28 beside its caption.
    setCaption(layout, s5, QStringLiteral("Label28"), field("disc"));
    setCaption(layout, s5, QStringLiteral("Label30"), field("rec"));
    setCaption(layout, s5, QStringLiteral("Label26"), field("bal"));

    // The market query groups on MrktPr as well, so one test with two market prices prints as two
    // lines; the single ? is bound to invNo when the lines are read.
    const QString sql =
        market ? QStringLiteral(
                     "Select  Name,Price as Net,MrktPr from QTestInvGroup where Invno=? "
                     "GROUP BY NAME, Price,MrktPr order by name")
               : QStringLiteral(
                     "Select  Name,Price as Net from QTestInvGroup where Invno=? "
                     "GROUP BY NAME, Price order by name");
    // Runs after the captions above, because it replaces the TOTAL control and repositions the
    // discount label that was just filled.
    if (size == ReceiptSize::Small) showSmallReceiptDiscount(db, layout, sql, invNo, h);
    return sql;
}

ReceiptOutcome printReceipt(Session& session, long long invNo, QWidget* parent) {
    ReceiptOutcome out;
    Database& db = session.db();
    // An invoice number absent from Lab stops here, before any layout is loaded.
    if (CountRecords(db, QStringLiteral("Lab"), QStringLiteral("Invno=?"), {invNo}) == 0) {
        Messages::critical(parent, QStringLiteral("record is not saved"),
                           QStringLiteral("Not Saved"));
        out.status = ReceiptOutcome::Status::NotSaved;
        return out;
    }
    const Settings settings(db);
    const bool direct = settings.number(Settings::PrintReceiptDirectly) == 1;
    // The copy count is clamped to 0..255; with 0, direct printing sends nothing but still closes
    // the preview and reports Printed.
    const int copies =
        static_cast<int>(std::clamp(settings.number(Settings::ReceiptCopies), 0LL, 255LL));

    const ReceiptSize size = storedReceiptSize(db);
    const bool market = isMarketPrice(session.labSpecialNumber);
    out.layout = receiptLayoutName(size, session.labSpecialNumber);
    // A null layout leaves the status at its default Failed, with out.layout already set.
    const std::shared_ptr<report::Report> layout = AcquireLayout(session, out.layout, parent);
    if (!layout) return out;

    const QString sql = fillReceipt(db, *layout, invNo, size, market);
    // The test-line SQL goes to ShowReport with invNo as its bound value; a null preview also
    // leaves the outcome Failed.
    ReportPreview* preview = ShowReport(session, layout, sql, 0, true, true, {invNo}, parent);
    if (!preview) return out;
    preview->setSuggestedFileName(QStringLiteral("Receipt %1").arg(invNo));
    // The preview moves to the left edge of the screen and keeps its vertical position.
    preview->move(0, preview->y());
    if (!direct) {
        out.status = ReceiptOutcome::Status::Previewed;
        out.preview = preview;
        return out;
    }
    // Each copy is a separate one-copy printDirect call, so out.copies counts the copies the
    // printer accepted; the first refusal shows its error and ends the loop.
    for (int i = 1; i <= copies; ++i) {
        QString error;
        if (!preview->printDirect(1, &error)) {
            Messages::critical(parent, error, QStringLiteral("Error in Printing"));
            break;
        }
        ++out.copies;
    }
    // Closing runs the preview's closeEvent, which releases its layout instance. The status is
    // Printed even when the loop stopped on an error, and out.preview stays null.
    preview->close();
    out.status = ReceiptOutcome::Status::Printed;
    return out;
}
