#pragma once

#include <QByteArrayView>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "analyzers/AnalyzerResult.h"
#include "instruments/InstrumentStore.h"
#include "lab/ResultStore.h"

class Database;
namespace Qc {
struct ReceivedValue;
}

namespace analyzers {

/// What became of one result of a message.
struct PlacedResult {
    enum class Kind {
        /// Written to its line.
        Stored,
        /// In the unmatched queue; `text` says why.
        Queued,
        /// Beside a typed or released result, for a person to accept or discard.
        Waiting,
        /// Already there from an earlier sending: nothing written.
        Unchanged,
    };
    AnalyzerResult result;
    Kind kind = Kind::Queued;
    /// "stored", "queued: REASON", "waiting: REASON" or "unchanged: REASON".
    QString text;
};

/// What became of one message.
struct PlacedMessage {
    long long messageId = 0;
    /// The same bytes were placed before (message `repeatOf`): nothing changed.
    long long repeatOf = 0;
    QList<PlacedResult> results;
    int stored = 0, queued = 0, waiting = 0, unchanged = 0;
    /// "N stored, M queued".
    QString summary() const;
};

/// Puts an instrument's results where they belong. A sample number naming a control lot makes
/// its results control values of a run; any other sample number is the invoice number
/// (blanks and leading zeros ignored); a mapped result of an ordered parameter goes to its line
/// through ResultStore::saveResult, marked as coming from the instrument; a line that a person
/// typed, or of an invoice already released, keeps its result and the instrument's value waits
/// beside it; everything else goes to the unmatched queue with the reason. The raw bytes are
/// kept first, in a transaction of their own, so they survive any failure of the placement,
/// which is one transaction per message.
class ResultPlacement {
  public:
    ResultPlacement(Database& db, Instrument instrument);

    /// `raw` is what arrived (records or HL7 message); `results` what its parser read.
    /// `refusal` set (an HL7 message that cannot be used) keeps the bytes and places nothing.
    PlacedMessage place(QByteArrayView raw, const QList<AnalyzerResult>& results,
                        const QDateTime& received, const QString& refusal = {});

    /// The invoice number a sample number names, or 0 when it names none.
    static long long invoiceNumber(const QString& sampleNumber);

  private:
    PlacedResult placeOne(long long messageId, const AnalyzerResult& r, const QDateTime& received);
    /// The control value `r` carries under the instrument's map, or why there is none.
    bool controlValue(const AnalyzerResult& r, const QDateTime& received, Qc::ReceivedValue* v,
                      QString* reason) const;
    PlacedResult queue(long long messageId, const AnalyzerResult& r, const QDateTime& received,
                       const QString& reason);
    void addValue(long long messageId, const ParameterKey& key, const QString& value,
                  const QString& state, const QDateTime& received);

    Database& db_;
    Instrument instrument_;
    QList<CodeMapping> map_;
    /// Within one message: each invoice's state (absent, cancelled, released) read once, and
    /// the next value number, taken under the table's lock.
    struct InvoiceState {
        bool exists = false, cancelled = false, released = false;
    };
    QHash<long long, InvoiceState> invoices_;
    long long nextValueId_ = 0;
};

/// One row of the unmatched queue.
struct QueuedResult {
    long long id = 0;
    QString instrument;
    QDateTime received;
    QString sampleNumber, analyzerCode, value, unit, flags, reason;
    long long messageId = 0;
};

/// A value of an instrument for a line, with what the line holds now.
struct InstrumentValue {
    long long id = 0;
    QString instrument;
    ParameterKey key;
    QString value;
    /// stored, waiting, accepted, discarded.
    QString state;
    QDateTime received;
    QString doneBy;
};

/// What a person does with the queue and with the values waiting beside typed results.
class AnalyzerReview {
  public:
    explicit AnalyzerReview(Database& db);

    QList<QueuedResult> queued();
    /// Writes a queued result to `key` (a line that has no result yet) as the person `origin`
    /// names; the refusal in words, empty when written.
    QString assign(long long queueId, const ParameterKey& key, const ResultOrigin& origin);
    QString discardQueued(long long queueId, const QString& user);

    /// The instrument values of an invoice's lines, newest first.
    QList<InstrumentValue> values(long long invNo);
    /// The instrument that wrote the line's current result, empty when a person typed it.
    QString sourceOf(const ParameterKey& key, const QVariant& result);
    /// Replaces the line's result by the waiting value, recording who accepted it.
    QString accept(long long valueId, const ResultOrigin& origin);
    QString discardValue(long long valueId, const QString& user);

  private:
    Database& db_;
};

}  // namespace analyzers
