#pragma once

#include <QSet>
#include <QString>
#include <optional>

#include "history/PatientHistory.h"

class Database;

/// A parameter's delta check: how far a result may move from the patient's previous one within
/// the look-back. No look-back, or neither limit, checks nothing.
struct DeltaLimit {
    std::optional<double> absolute;
    /// Per cent of the previous value.
    std::optional<double> percent;
    std::optional<int> lookBackDays;
    bool checks() const { return lookBackDays && (absolute || percent); }
};

/// What a new result means against the previous one.
struct DeltaFinding {
    std::optional<PreviousResult> previous;
    /// The result moved beyond a limit (a move equal to the limit is within it).
    bool beyond = false;
    double difference = 0;
    /// Change in per cent of the previous value; nullopt when the previous value is 0.
    std::optional<double> percent;
};

/// Delta limits per parameter (`DeltaLimit`), the check of a new result against the patient's
/// previous one, the "D" mark on the line (`LabTest.Delta`) and the record of each result
/// stored beyond its limit (`DeltaConfirm`: who stored it, where and when).
class DeltaCheck {
  public:
    explicit DeltaCheck(Database& db) : db_(db) {}

    DeltaLimit limit(const QString& code, long long hsno, long long dsno);
    /// Stores the limits of a parameter; limits that check nothing remove its row. Returns why
    /// it was refused (a negative limit or look-back), empty when stored.
    QString saveLimit(const QString& code, long long hsno, long long dsno, const DeltaLimit& l);

    /// What storing `result` on `line` would mean; reads only. Results that are not one plain
    /// number are never beyond.
    DeltaFinding evaluate(const ResultLine& line, const QString& result);

    /// Called where a result is stored, inside its transaction: marks the line "D" or clears the
    /// mark, and records a result stored beyond its limit with `user` and `workstation`.
    void stored(const ResultLine& line, const QString& result, const QString& user,
                const QString& workstation);

    /// Whether the line is marked "D".
    bool marked(const ResultLine& line);
    /// The lines of one test of an invoice marked "D", as `lineTag(hsno, dsno)`.
    QSet<QString> markedLines(long long invNo, const QString& code);
    static QString lineTag(long long hsno, long long dsno) {
        return QString::number(hsno) + QLatin1Char('/') + QString::number(dsno);
    }
    /// Pending invoices (the laboratory's worklist) holding a line marked "D".
    QSet<long long> pendingWithDelta();

    /// The question the laboratory window asks before storing a result beyond its limit.
    static QString question(const QString& result, const DeltaFinding& finding);

  private:
    static DeltaFinding judge(const DeltaLimit& limit, const std::optional<PreviousResult>& prev,
                              const QString& result);

    Database& db_;
};
