#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <optional>
#include <utility>

class Database;

/// Amount, discount, net and specimen of a test as the entry boxes hold them when it is staged.
struct StagedValues {
    double rate = 0;
    double disc = 0;
    double net = 0;
    QString specimen;
};

/// One staged test as the reception lists it (its parameter rows carry the same amounts).
struct StagedTest {
    long long tsno = 0;
    QString code;
    QString name;
    QString specimen;
    double rate = 0;
    double disc = 0;
    double net = 0;
};

/// Whole-number totals of the staged tests.
struct StagedTotals {
    long long total = 0;
    long long disc = 0;
    long long net() const { return total - disc; }
};

/// The visit as the reception window's boxes hold it at save time.
struct InvoiceInput {
    long long pid = 0;
    QString name;
    QString age;
    QString gender;  // "Male" or "Female"
    QString contact;
    QString address;
    long long did = 0;
    QDate dat;
    QDateTime delDat;
    /// Token shown when correcting; 0 takes the invoice's stored token.
    long long token = 0;
    /// The patient was typed as new under the proposed number rather than found in the register.
    bool newPatient = false;
    /// The reception's day: correcting an invoice of another day may not drop its tests. Left
    /// empty, no such check is made.
    QDate today;
};

/// Why a visit was not saved, in the order the entries are checked; nothing was written.
enum class SaveRefusal {
    None,
    PatientId,
    Name,
    Age,
    Doctor,
    Tests,
    /// A correction would drop tests of an invoice from an earlier day.
    EarlierDayTests,
};

struct SaveResult {
    SaveRefusal refused = SaveRefusal::None;
    long long pid = 0;
    long long invNo = 0;
    long long token = 0;
    bool patientWritten = false;
    /// The visit as written, empty optional entries filled with their defaults.
    InvoiceInput visit;
};

/// A saved invoice as it is reopened for correction.
struct LoadedInvoice {
    long long invNo = 0;
    long long token = 0;
    QDate dat;
    QDateTime delDat;
    long long pid = 0;
    QString name;
    QString age;
    QString gender;
    QString specimen;
    long long did = 0;
    QString doctorName;
};

/// Figures of the "Today Summary" frame.
struct DayTotals {
    long long invoices = 0;
    long long testsEntered = 0;
    long long finalized = 0;
    long long pending = 0;
    QString received;
    QString balance;
};

/// A patient row as the searches fill the patient boxes from it.
struct PatientRow {
    long long pid = 0;
    QString name;
    QString age;
    QString gender;
    QString contact;
    QString address;
};

/// The reception's data work: this window's staged tests, saving a visit as an invoice
/// with its number and token taken under a lock, reopening an invoice, the day list and totals.
///
/// Staged rows carry the workstation name and a tag of their own store, so two copies of the
/// program running under one workstation name never see each other's tests.
class InvoiceStore {
  public:
    /// Highest rate a test may carry; a bill stays far below where whole-number columns wrap.
    static constexpr double MaxAmount = 999999999;

    InvoiceStore(Database& db, QString workstation, QString instance = newInstanceTag());
    /// A tag no other running store has.
    static QString newInstanceTag();

    /// Why a test's rate and discount cannot be staged, or nothing when they can: the rate runs
    /// from 0 to MaxAmount, the discount from 0 to the rate.
    static std::optional<QString> amountProblem(double rate, double disc);

    Database& db() const { return db_; }
    const QString& workstation() const { return workstation_; }
    const QString& instance() const { return instance_; }

    long long nextInvoiceNumber();
    long long nextToken(const QDate& day);
    long long nextPatientId();

    /// Empties this store's staging rows and drops LabTest rows left under `proposedInvNo`
    /// by an invoice that was never written.
    void clearStaging(long long proposedInvNo);

    /// Codes of tests whose code is `text` or whose name starts with it; at most `limit`.
    QStringList matchingTestCodes(const QString& text, int limit = 2);
    QString testName(const QString& code);
    /// Catalogue price; 0 for a test without one.
    double testPrice(const QString& code);
    /// The staged rate of `code` when exactly one staged row of it exists (a reopened one-row
    /// test), otherwise nothing.
    std::optional<double> singleStagedRate(const QString& code);

    /// Stages every parameter row of `code` under `invNo`, or refreshes the rows already staged,
    /// keeping results that differ from the catalogue's default. Amounts are staged whole
    /// (halves to the even neighbour), as the invoice's whole-number columns keep them; a blank
    /// specimen is staged empty. The net stored is rate less discount. Throws DbError with
    /// nothing staged when amountProblem() finds one.
    void addTest(const QString& code, long long invNo, const StagedValues& values);
    /// Sets the discount of every staged row of `code`; false when none is staged. Throws
    /// DbError with nothing changed when the discount is negative or above a staged rate.
    bool applyDiscount(const QString& code, double disc);
    void removeTest(const QString& code);
    long long stagedRowCount();
    long long stagedRowCount(long long invNo);

    /// One line per staged test: TSNO, Code, NAME, Specimen, Rate, Disc, NetRate.
    QString stagedTestsSql() const;
    QVariantList stagedTestsValues() const { return {workstation_, instance_}; }
    /// This workstation's staged tests in the order the list shows them.
    QList<StagedTest> stagedTests();
    /// The totals of `tests`: the one computation behind the screen and the stored Lab row.
    static StagedTotals totalsOf(const QList<StagedTest>& tests);
    StagedTotals stagedTotals();
    /// A running sum kept whole after each addition, halves to the even neighbour.
    static long long roundedSum(const QList<double>& values);

    /// Fills the optional entries left empty (contact "000", address "Local") once the
    /// patient's own entries are there, and gives the first required entry still missing.
    static SaveRefusal completeVisit(InvoiceInput& visit);
    /// The message (text, title) the reception shows for a refusal.
    static std::pair<QString, QString> refusalMessage(SaveRefusal refusal);
    /// Tests of an invoice entered on another day than `today` may be corrected but not removed.
    static bool earlierDay(const QDate& invoiceDate, const QDate& today);

    /// Writes the visit in one transaction: the patient when new, the Lab row, and LabTest,
    /// TestSpecimen and LabTestRate rows from this workstation's staging. A new invoice takes
    /// its number and the day's token under a lock and carries the staged rows over to that
    /// number. A new patient whose proposed number another workstation has taken meanwhile gets
    /// the next free one. A visit without its required entries or without staged tests under
    /// `shownInvNo` is refused (`SaveResult::refused`), checked inside the transaction; staged
    /// amounts outside the ranges amountProblem() allows are refused with a DbError.
    /// Throws DbError with nothing written on a database failure.
    SaveResult save(const InvoiceInput& input, bool correcting, long long shownInvNo);

    /// Copies a saved invoice into this workstation's staging; nothing when it does not exist.
    std::optional<LoadedInvoice> loadInvoice(long long invNo);

    bool hasResult(long long invNo);
    /// Marks a token cancelled unless its results were entered meanwhile; true when it was.
    bool cancelToken(long long invNo);

    QString dayListSql() const;
    /// Laboratory name, address and contact from settings rows 1, 3 and 4.
    QStringList labHeading();
    DayTotals dayTotals(const QDate& day);

    std::optional<PatientRow> patientById(long long pid, int* rows = nullptr);

  private:
    /// save()'s writes for a new invoice on PostgreSQL, numbers included, in one statement.
    void storeNewAtOnce(SaveResult& r, const StagedTotals& totals);

    /// Vacuums the staging table on PostgreSQL once this store has removed enough of its rows.
    void tidyStaging(int removed);

    Database& db_;
    QString workstation_;
    QString instance_;
    int removedSinceTidy_ = 0;
    std::optional<bool> patientKeyed_;
    bool mayTidy_ = true;
};
