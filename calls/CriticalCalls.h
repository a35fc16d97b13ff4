#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class Database;

/// One parameter line whose critical result waits for its telephone call.
struct OpenCall {
    long long callId = 0;
    long long invNo = 0;
    QString code;
    long long hsno = 0;
    long long dsno = 0;
    QString patient;
    QString parameter;
    QString unit;
    QString result;
    QString flag;
    QDateTime openedAt;
    QString openedBy;
    /// Set when the line's result was corrected to a value that is not critical: the record
    /// stays open until someone records the call or closes it saying why none is needed.
    QString correctedTo;
    QDateTime correctedAt;
    bool corrected() const { return correctedAt.isValid(); }
};

/// The call as the person who made it records it.
struct CallRecord {
    QString toldName;
    QString toldRole;
    QString phone;
    QDateTime calledAt;
    /// Whether the person told read the value back; nullopt when nobody said.
    std::optional<bool> readBack;
    QString comment;
    /// Who records the call (the logged-in user).
    QString recordedBy;
};

/// A call record as it stands, for an invoice's history.
struct CallHistory {
    enum class State { Open, Called, ClosedWithoutCall };
    /// The line, its critical value, who opened it and its "Corrected to" mark.
    OpenCall opened;
    QString workstation;
    State state = State::Open;
    /// Empty while open; for a record closed without a call only the comment and recorder.
    CallRecord call;
    QDateTime recordedAt;

    /// The record in one line, as the history view and its printout show it.
    QString describe() const;
};

/// Telephone calls of critical results: a result flagged LL or HH opens a record when it is
/// stored, and the record stays open until someone records the call. Every change raises the
/// worklist counter, so open calls follow on every workstation at the next tick.
class CriticalCalls {
  public:
    enum class Outcome {
        Recorded,
        /// Someone else recorded or closed the call meanwhile: nothing was written.
        AlreadyClosed,
        /// The call is gone (its invoice deleted).
        Missing,
        /// A required entry is missing or wrong; `problem()` words it.
        Refused,
    };

    explicit CriticalCalls(Database& db) : db_(db) {}

    /// Follows a result just stored on a line, inside the caller's transaction (the one that
    /// stored it and froze its flag). A critical result opens a record, or updates the line's
    /// open one; storing again a value whose call was already made opens nothing. A result that
    /// is not critical marks the line's open record as corrected, leaving it open.
    void resultStored(long long invNo, const QString& code, long long hsno, long long dsno,
                      const QString& result, const QString& user, const QString& workstation);

    /// Open calls, oldest invoice first.
    QList<OpenCall> open();
    /// Number of open calls of one invoice.
    int openCount(long long invNo);
    /// Number of open calls by invoice, for the invoices that have any.
    QHash<long long, int> openByInvoice();
    std::optional<OpenCall> call(long long callId);
    /// Every call record of one invoice, open or closed, in the order they were opened.
    QList<CallHistory> callsOf(long long invNo);

    /// Records the call and closes the record. Refused (with `problem()`) without the name,
    /// role or telephone of the person told, without a read-back answer, with a call time in
    /// the future or before the result was stored, with an unconfirmed read-back and no comment,
    /// or text longer than its column.
    Outcome record(long long callId, const CallRecord& call);
    /// Closes a record whose result was corrected to a value that is not critical, without a
    /// call; the comment saying why is required. Refused on a record not marked corrected.
    Outcome closeWithoutCall(long long callId, const QString& comment, const QString& user);

    /// Why the last record or close was refused, in the system's words.
    QString problem() const { return problem_; }

    /// "now" for tests; the workstation's clock by default.
    void setClock(std::function<QDateTime()> clock) { clock_ = std::move(clock); }

  private:
    Outcome close(long long callId, int state, const CallRecord& call);
    QDateTime now() const { return clock_ ? clock_() : QDateTime::currentDateTime(); }

    Database& db_;
    QString problem_;
    std::function<QDateTime()> clock_;
};
