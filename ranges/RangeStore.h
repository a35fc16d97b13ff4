#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <optional>

#include "ranges/ReferenceRanges.h"

class Database;

/// One parameter line of an invoice (LabTest's key).
struct ResultLine {
    long long invNo = 0;
    QString code;
    long long hsno = 0;
    long long dsno = 0;
};

/// The patient of an invoice as the range choice sees him on the invoice's date.
struct VisitPatient {
    Ranges::Sex sex = Ranges::Sex::Any;
    QString ageText;
    /// Age on the invoice's date; nullopt when the typed age cannot be read.
    std::optional<int> ageDays;
    bool ageUnreadable() const { return !ageDays && !ageText.trimmed().isEmpty(); }
};

/// What a result would get: the range row that fits, its flag, and whether it is implausible.
struct Evaluation {
    std::optional<Ranges::RangeRow> row;
    QString flag;
    bool implausible = false;
};

/// Reference range rows (`TRefRange`) and the range and flag frozen onto a result line
/// (`LabTest.RangeUsed`, `LabTest.Flag`). Writes run in one transaction each; a refusal leaves
/// the database as it was.
class RangeStore {
  public:
    explicit RangeStore(Database& db) : db_(db) {}

    /// The rows of a parameter, oldest first.
    QList<Ranges::RangeRow> rows(const QString& code, long long hsno, long long dsno);
    /// Stores a new row (`rid` 0, which receives its number) or changes one. Returns why it
    /// was refused (low above high, an overlap naming the other row), empty when stored.
    QString save(Ranges::RangeRow& row);
    /// Removes one row; false when it was already gone.
    bool remove(long long rid);

    VisitPatient patientOf(long long invNo);
    /// The range and flag `result` would get on `line`; reads only.
    Evaluation evaluate(const ResultLine& line, const QString& result);
    /// Writes the range text and flag of `result` onto the line, as they are now; joins the
    /// caller's transaction (the one that stores the result). A line for which no row fits
    /// keeps neither, so its card prints the parameter's Range as before.
    void freeze(const ResultLine& line, const QString& result);

    /// Pending invoices (the laboratory's worklist) holding a critical flag (LL or HH).
    QSet<long long> pendingWithCriticalValue();

  private:
    Database& db_;
};
