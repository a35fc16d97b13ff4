#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantList>
#include <optional>

class Database;

/// The patient part of an invoice as the laboratory window shows it.
struct LabInvoiceHeader {
    long long invNo = 0;
    long long pid = 0;
    QString name;
    QString contact;
    QString doctor;
    QDate dat;
    QDateTime delDat;
    bool cancelled = false;
    bool entered = false;
    QString note;
};

/// One parameter line of an invoice: invoice, test code, heading number, parameter number.
struct ParameterKey {
    long long invNo = 0;
    QString code;
    long long hsno = 0;
    long long dsno = 0;
};

/// One test of an invoice as the laboratory window lists it.
struct LabInvoiceTest {
    long long invNo = 0;
    QString code;
    QString name;
    QString rtype;
    QString specimen;
};

/// One parameter line of a test as the laboratory window lists it: its key, what it shows, and
/// its result as read (null when the line has none).
struct ParameterLine {
    ParameterKey key;
    QString testName;
    QString heading;
    QString des;
    QString unit;
    QVariant result;
    /// The flag frozen with the result (L, H, LL, HH); empty without one.
    QString flag;
    /// The result as the screen shows it: a line without one shows 0.
    QString shown() const { return result.isNull() ? QStringLiteral("0") : result.toString(); }
};

/// Who and what writes a result: kept with the result's history. A window fills `user` and
/// `workstation` from its session; a receiver names its instrument.
struct ResultOrigin {
    enum class Source { Typed, Instrument, Import };
    Source source = Source::Typed;
    QString user;
    QString workstation;
    /// The instrument's name when `source` is Instrument.
    QString instrument;
    /// Why a result changes after its invoice was finalised or printed.
    QString reason;
};

/// A grid's query text with the values bound to its placeholders.
struct GridQuery {
    QString sql;
    QVariantList values;
};

/// The laboratory's data work: the two worklists, an invoice's header, tests and parameter
/// lines, storing one result, finalising an invoice with its note, and removing invoices that
/// have no tests. Every write is one transaction; refusals leave the database as it was.
class ResultStore {
  public:
    enum class Outcome {
        Saved,
        /// The invoice is cancelled: nothing is written.
        Cancelled,
        /// The invoice or the line is gone (for example a correction at reception removed it).
        Missing,
        /// Finalising an invoice that has no tests.
        NoTests,
        /// The line no longer holds the result the screen read: another screen stored one.
        Changed,
        /// A typed value would change a result of an invoice already finalised or printed:
        /// nothing is written until the caller gives `ResultOrigin::reason`.
        ReasonRequired,
    };

    explicit ResultStore(Database& db);

    /// Removes pending invoices without a single test, as one statement. An invoice that
    /// reception is saving at this moment is written whole with its tests in one transaction,
    /// so it is never seen empty. Raises the worklist counter when something went. Returns the
    /// number of invoices removed.
    int removeEmptyInvoices();

    /// Highest invoice number; 0 for an empty table.
    long long lastInvoiceNumber();
    std::optional<LabInvoiceHeader> header(long long invNo);

    GridQuery pendingList() const;
    GridQuery conductedList() const;
    QList<LabInvoiceTest> tests(long long invNo);
    /// The parameter lines of one test of an invoice, in the order the window lists them.
    QList<ParameterLine> parameterLines(long long invNo, const QString& code);
    GridQuery parameter(const ParameterKey& key) const;
    /// The flag frozen on a line with its result; empty without one.
    QString flagOf(const ParameterKey& key);

    /// Stores `result` (kept as typed, trimmed) on exactly this line, marks the invoice as having
    /// results and raises the worklist counter, together. `read` is the line's result as the
    /// caller read it (null for none): when the line holds another one now the answer is
    /// Changed, nothing is written and `storedNow` receives what it holds. Refused on a
    /// cancelled invoice or a line that is gone. Database errors reach the caller as DbError
    /// with nothing written.
    Outcome saveResult(const ParameterKey& key, const QVariant& read, const QString& result,
                       QVariant* storedNow = nullptr, const ResultOrigin& origin = {});

    /// Marks the invoice entered with its note ("..." when empty) and raises the worklist
    /// counter, together. Refused on a cancelled invoice, a missing one or one without tests; a
    /// note longer than its column holds is refused with a DbError.
    /// `storedNote` receives the note as stored. A line that a rejected quality-control run
    /// holds refuses it with a Qc::HoldError (a DbError) naming the lines.
    /// The note goes into the history with `origin`'s user and workstation.
    Outcome finalise(long long invNo, const QString& note, QString* storedNote = nullptr,
                     const ResultOrigin& origin = {});

    /// The note stored for an empty note box.
    static QString emptyNote() { return QStringLiteral("..."); }

  private:
    Database& db_;
};
