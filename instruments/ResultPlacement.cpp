/*
 * Turns one received message into stored results, queue rows and waiting values, and gives a
 * person the means to settle the queue and the waiting values afterwards. `place` keeps the bytes
 * with their SHA-256 digest and, unless the message is refused or repeats bytes already placed,
 * sends each result either to the quality-control store (sample numbers naming a control lot) or
 * through `placeOne`, which either writes the line via `ResultStore::saveResult`, sets the value
 * waiting beside it, or queues it with a reason. All of this is one transaction with the three
 * analyzer tables locked; on a database error the bytes are kept alone in a second transaction and
 * the error is rethrown. `AnalyzerReview` changes a queue row or waiting value only while its
 * `State` is still the one read, so two workstations cannot both act on it.
 */
#include "ResultPlacement.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSqlQuery>

#include "core/InvoiceFlags.h"
#include "db/Database.h"
#include "db/Helpers.h"
#include "qc/QcStore.h"

namespace analyzers {

namespace {

/// A number as instruments send it, with an optional comparator ("<0.5", ">= 200").
const QRegularExpression& numberPattern() {
    // Capture 1 is the optional comparator and capture 2 the number, e.g. "<0.5" gives "<" and
    // "0.5", ">= 200" gives ">=" and "200"; the pattern is anchored, so "12 mg" or "1,5" do not
    // match at all.
    static const QRegularExpression re(
        QStringLiteral("^(<=|>=|<|>)?\\s*([-+]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][-+]?\\d+)?)$"));
    return re;
}

/// The value to store for `r` under `m`, or the reason it cannot be stored.
QString convert(const AnalyzerResult& r, const CodeMapping& m, QString* reason) {
    // The reason is written only on failure, so callers test an empty `reason` they passed in
    // empty.
    const QString v = r.value.trimmed();
    if (v.isEmpty()) {
        *reason = QStringLiteral("no value for %1").arg(r.testCode);
        return {};
    }
    // Word mappings are "word=stored;word=stored" pairs checked before any number rule, so a
    // mapped word passes even where a number is expected; the first pair whose word equals the
    // value case-insensitively wins, and a pair with nothing before '=' is skipped.
    for (const QString& pair : m.words.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const int eq = pair.indexOf(QLatin1Char('='));
        if (eq > 0 && pair.left(eq).trimmed().compare(v, Qt::CaseInsensitive) == 0)
            return pair.mid(eq + 1).trimmed();
    }
    // A factor on the mapping, or an HL7 value type NM, makes a non-number an error; otherwise
    // text values pass as sent.
    const bool numberExpected = m.factor.has_value() || r.valueType == QLatin1String("NM");
    const QRegularExpressionMatch n = numberPattern().match(v);
    if (numberExpected && !n.hasMatch()) {
        *reason = QStringLiteral("value \"%1\" of %2 is not a number").arg(v, r.testCode);
        return {};
    }
    // The comparator is kept and only the number scaled, e.g. "<0.5" with factor 10 gives "<5" and
    // "12.3" with factor 0.1 gives "1.23"; 'g' with 10 significant digits drops trailing zeros,
    // and the space after a comparator is lost.
    if (m.factor && n.hasMatch())
        return n.captured(1) + QString::number(n.captured(2).toDouble() * *m.factor, 'g', 10);
    return v;
}

/// When the instrument says it measured the result (YYYYMMDDHHMM[SS]), else `received`.
QDateTime sentTime(const QString& text, const QDateTime& received) {
    // Anything past 14 characters is cut first, so extra text after the seconds is ignored; a
    // length other than 12 or 14, or a string that does not parse, falls back to `received`.
    const QString t = text.trimmed().left(14);
    QDateTime when;
    if (t.size() == 14)
        when = QDateTime::fromString(t, QStringLiteral("yyyyMMddHHmmss"));
    else if (t.size() == 12)
        when = QDateTime::fromString(t, QStringLiteral("yyyyMMddHHmm"));
    return when.isValid() ? when : received;
}

// Hex SHA-256 of the exact bytes; `place` compares it per instrument to recognise a message sent
// again.
QString digestOf(QByteArrayView raw) {
    return QString::fromLatin1(QCryptographicHash::hash(raw, QCryptographicHash::Sha256).toHex());
}

}  // namespace

// Only two counts appear here; `place` appends the waiting and unchanged counts itself when it
// writes the outcome.
QString PlacedMessage::summary() const {
    return QStringLiteral("%1 stored, %2 queued").arg(stored).arg(queued);
}

ResultPlacement::ResultPlacement(Database& db, Instrument instrument)
    : db_(db), instrument_(std::move(instrument)) {}

// Every blank, also inside, is dropped, then leading zeros, e.g. " 00 12 34" gives 1234; all zeros
// or no digits leave nothing and give 0, as do more than 12 digits or any non-digit, which keeps
// the result within a long long.
long long ResultPlacement::invoiceNumber(const QString& sampleNumber) {
    QString digits;
    for (const QChar ch : sampleNumber)
        if (!ch.isSpace()) digits += ch;
    while (digits.startsWith(QLatin1Char('0'))) digits.remove(0, 1);
    if (digits.isEmpty() || digits.size() > 12) return 0;
    for (const QChar ch : digits)
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9')) return 0;
    return digits.toLongLong();
}

PlacedMessage ResultPlacement::place(QByteArrayView raw, const QList<AnalyzerResult>& results,
                                     const QDateTime& received, const QString& refusal) {
    PlacedMessage out;
    const QString digest = digestOf(raw);
    // Draws a new message number into `out.messageId` and inserts the row; it runs inside
    // whichever transaction is open, the main one or the one after a failure.
    const auto keep = [&](const QString& outcome) {
        out.messageId = NextNumber(db_, QStringLiteral("AnMessage"), QStringLiteral("MsgID"));
        db_.exec(QStringLiteral("INSERT INTO AnMessage (MsgID, InstrID, Received, Bytes, Digest, "
                                "Outcome) VALUES (?,?,?,?,?,?)"),
                 {out.messageId, instrument_.id, received, raw.toByteArray(), digest, outcome});
    };
    try {
        // The bytes, the results and the message's outcome go together: one commit per message.
        Transaction tx = db_.transaction(true);
        // All three tables are locked before any number is drawn, so numbers taken with
        // `NextNumber` and counted on from `nextValueId_` stay unique until the commit.
        LockTable(db_, QStringLiteral("AnMessage"));
        LockTable(db_, QStringLiteral("AnQueue"));
        LockTable(db_, QStringLiteral("AnValue"));
        // Only earlier messages whose outcome starts with "placed" count, so bytes that were
        // refused, failed or are themselves repeats get placed anew; min over no rows is NULL,
        // which `toLongLong` makes 0.
        out.repeatOf = db_.scalar(QStringLiteral("SELECT min(MsgID) FROM AnMessage WHERE InstrID=? "
                                                 "AND Digest=? AND Outcome LIKE 'placed%'"),
                                  {instrument_.id, digest})
                           .toLongLong();
        // A refusal wins over everything, repeats included: the bytes are kept, no result is
        // looked at and all counts stay 0.
        if (!refusal.isEmpty()) {
            keep(QStringLiteral("refused: ") + refusal);
        } else if (out.repeatOf) {
            keep(QStringLiteral("repeat of message %1: nothing changed").arg(out.repeatOf));
            for (const AnalyzerResult& r : results) {
                out.results.append(
                    {r, PlacedResult::Kind::Unchanged,
                     QStringLiteral("unchanged: message %1 brought it already").arg(out.repeatOf)});
                ++out.unchanged;
            }
        } else {
            // A placeholder outcome, replaced by the "placed: ..." text before the commit.
            keep(QStringLiteral("received"));
            // The code map, the invoice cache and the next value number are taken anew for each
            // message, inside its locks.
            map_ = InstrumentStore(db_).map(instrument_.id);
            invoices_.clear();
            nextValueId_ = NextNumber(db_, QStringLiteral("AnValue"), QStringLiteral("VID"));
            // A sample number naming a control lot is a control sample, never an invoice.
            const QStringList lotNames = Qc::Store(db_).lotNames();
            QList<Qc::ReceivedValue> controls;
            QList<qsizetype> controlAt;
            // Control results that pass `controlValue` get a Stored placeholder and their index in
            // `controlAt`, so the QC outcomes can be written back to the same entries; those that
            // fail are queued at once.
            for (const AnalyzerResult& r : results) {
                if (Qc::namesLot(lotNames, r.sampleId)) {
                    Qc::ReceivedValue v;
                    QString reason;
                    if (controlValue(r, received, &v, &reason)) {
                        controlAt << out.results.size();
                        controls << v;
                        out.results.append({r, PlacedResult::Kind::Stored, QString()});
                    } else {
                        out.results.append(queue(out.messageId, r, received, reason));
                    }
                    continue;
                }
                out.results.append(placeOne(out.messageId, r, received));
            }
            // All control values of the message go to the QC store in one call, and only when
            // there are some; the outcomes are read back by position, the n-th outcome belonging
            // to the n-th entry of `controlAt`.
            const QList<Qc::ReceivedOutcome> judged =
                controls.isEmpty() ? QList<Qc::ReceivedOutcome>()
                                   : Qc::Store(db_).addReceived(controls, instrument_.name);
            for (qsizetype n = 0; n < judged.size(); ++n) {
                PlacedResult& p = out.results[controlAt.at(n)];
                const Qc::ReceivedOutcome& o = judged.at(n);
                // The QC store refused this value: the placeholder becomes a queue row with that
                // reason.
                if (!o.reason.isEmpty()) {
                    p = queue(out.messageId, p.result, received, o.reason);
                    continue;
                }
                // E.g. a value judged on level 2 with no rule broken reads "qc: LOTNAME level 2,
                // rules none"; a rejected run adds ", run rejected".
                const QString rules = Westgard::names(o.rules);
                p.text = QStringLiteral("qc: %1 level %2, rules %3%4")
                             .arg(o.lotName)
                             .arg(o.level)
                             .arg(rules.isEmpty() ? QStringLiteral("none") : rules,
                                  o.runRejected ? QStringLiteral(", run rejected") : QString());
            }
            // Counting comes after the QC results are rewritten, so a control value turned into a
            // queue row counts as queued, not stored.
            for (const PlacedResult& p : out.results) {
                switch (p.kind) {
                    case PlacedResult::Kind::Stored:
                        ++out.stored;
                        break;
                    case PlacedResult::Kind::Queued:
                        ++out.queued;
                        break;
                    case PlacedResult::Kind::Waiting:
                        ++out.waiting;
                        break;
                    case PlacedResult::Kind::Unchanged:
                        ++out.unchanged;
                        break;
                }
            }
            // This "placed: ..." outcome is what the repeat lookup above matches, so only a
            // message that reached this point makes later identical bytes a repeat.
            db_.exec(QStringLiteral("UPDATE AnMessage SET Outcome=? WHERE MsgID=?"),
                     {QStringLiteral("placed: %1, %2 waiting, %3 unchanged")
                          .arg(out.summary())
                          .arg(out.waiting)
                          .arg(out.unchanged),
                      out.messageId});
        }
        tx.commit();
    } catch (const DbError& e) {
        // Nothing of the message was placed; its bytes are still kept, with why, so it can be
        // traced and sent again.
        out = PlacedMessage();
        try {
            Transaction tx = db_.transaction(true);
            LockTable(db_, QStringLiteral("AnMessage"));
            // The database message is cut to 500 characters; if even this insert fails, that
            // second error is swallowed and the first one is still rethrown.
            keep(QStringLiteral("failed: ") + QString::fromStdString(e.what()).left(500));
            tx.commit();
        } catch (const DbError&) {
        }
        throw;
    }
    return out;
}

// Checks mapping, unit and number form only; the judging against the lot happens later in
// `addReceived`.
bool ResultPlacement::controlValue(const AnalyzerResult& r, const QDateTime& received,
                                   Qc::ReceivedValue* v, QString* reason) const {
    const CodeMapping* m = nullptr;
    for (const CodeMapping& c : map_)
        if (c.analyzerCode.compare(r.testCode.trimmed(), Qt::CaseInsensitive) == 0) m = &c;
    if (!m) {
        *reason = QStringLiteral("unmapped code %1").arg(r.testCode.trimmed());
        return false;
    }
    // Units are compared only when both the map and the result give one, case-insensitively; a
    // missing unit on either side passes.
    if (!m->unit.isEmpty() && !r.unit.trimmed().isEmpty() &&
        m->unit.compare(r.unit.trimmed(), Qt::CaseInsensitive) != 0) {
        *reason = QStringLiteral("unit %1 of %2 where the map expects %3")
                      .arg(r.unit.trimmed(), r.testCode.trimmed(), m->unit);
        return false;
    }
    const QString value = convert(r, *m, reason);
    if (!reason->isEmpty()) return false;
    // A control value is judged as a number; "<0.5" has no place on a chart.
    const QRegularExpressionMatch n = numberPattern().match(value);
    // A value with a comparator, or a word mapping that produced text, is refused: e.g. "<0.5"
    // captures "<" and is queued.
    if (!n.hasMatch() || !n.captured(1).isEmpty()) {
        *reason = QStringLiteral("control value \"%1\" of %2 is not a number")
                      .arg(value, r.testCode.trimmed());
        return false;
    }
    v->sample = r.sampleId;
    v->code = m->code;
    v->hsno = m->hsno;
    v->dsno = m->dsno;
    v->value = n.captured(2).toDouble();
    // The instrument's own measuring time when it parses, else the time the message arrived.
    v->time = sentTime(r.time, received);
    return true;
}

PlacedResult ResultPlacement::queue(long long messageId, const AnalyzerResult& r,
                                    const QDateTime& received, const QString& reason) {
    // A row still queued for this instrument with the same sample, code and value is not added
    // again; the 50-character cuts match the insert, and `|| ''` with `coalesce` compares the
    // value as text with NULL taken as "".
    if (db_.scalar(QStringLiteral("SELECT 1 FROM AnQueue WHERE InstrID=? AND State='queued' AND "
                                  "SampleNo=? AND ACode=? AND (coalesce(Value, '') || '')=?"),
                   {instrument_.id, r.sampleId.left(50), r.testCode.left(50), r.value})
            .isValid())
        return {r, PlacedResult::Kind::Unchanged,
                QStringLiteral("unchanged: queued already (%1)").arg(reason)};
    // The queue row is stored with state 'queued' and the reason cut to 200 characters; `assign`
    // and `discardQueued` act only on rows in that state.
    const long long id = NextNumber(db_, QStringLiteral("AnQueue"), QStringLiteral("QID"));
    db_.exec(QStringLiteral("INSERT INTO AnQueue (QID, InstrID, MsgID, Received, SampleNo, ACode, "
                            "Value, Unit, Flags, Reason, State) VALUES "
                            "(?,?,?,?,?,?,?,?,?,?,'queued')"),
             {id, instrument_.id, messageId, received, r.sampleId.left(50), r.testCode.left(50),
              r.value, r.unit.left(50), r.flags.left(50), reason.left(200)});
    return {r, PlacedResult::Kind::Queued, QStringLiteral("queued: ") + reason};
}

void ResultPlacement::addValue(long long messageId, const ParameterKey& key, const QString& value,
                               const QString& state, const QDateTime& received) {
    // Value numbers are counted on from the one drawn in `place` under the AnValue lock instead of
    // asking `NextNumber` for each row, so one message's values get consecutive numbers.
    const long long id = nextValueId_++;
    db_.exec(QStringLiteral("INSERT INTO AnValue (VID, InstrID, MsgID, Invno, CODE, HSNO, DSNO, "
                            "Value, State, Received) VALUES (?,?,?,?,?,?,?,?,?,?)"),
             {id, instrument_.id, messageId, key.invNo, key.code, key.hsno, key.dsno, value, state,
              received});
}

// The checks run in a fixed order, each ending in a queue row with its reason: invoice number,
// invoice existence, cancellation, code mapping, ordered line, unit, value conversion; only then
// is the value stored, found unchanged or set waiting.
PlacedResult ResultPlacement::placeOne(long long messageId, const AnalyzerResult& r,
                                       const QDateTime& received) {
    const long long invNo = invoiceNumber(r.sampleId);
    if (invNo == 0)
        return queue(messageId, r, received,
                     r.sampleId.trimmed().isEmpty()
                         ? QStringLiteral("no sample number")
                         : QStringLiteral("unknown sample %1").arg(r.sampleId.trimmed()));
    // Each invoice is read once per message; one not found is cached too, with `exists` false, so
    // later results of the same sample skip the query.
    if (!invoices_.contains(invNo)) {
        InvoiceState state;
        // The two flag expressions come from `InvoiceFlags`; the second column fills `released`.
        QSqlQuery inv = db_.query(
            QStringLiteral("SELECT CASE WHEN %1 THEN 1 ELSE 0 END, CASE WHEN %2 THEN 1 ELSE 0 "
                           "END FROM Lab WHERE InvNo=?")
                .arg(InvoiceFlags::cancelled(QStringLiteral("CNCL")),
                     InvoiceFlags::entered(QStringLiteral("EDT"))),
            {invNo});
        if (inv.next()) state = {true, inv.value(0).toInt() == 1, inv.value(1).toInt() == 1};
        invoices_.insert(invNo, state);
    }
    const InvoiceState state = invoices_.value(invNo);
    if (!state.exists)
        return queue(messageId, r, received,
                     QStringLiteral("unknown sample %1: no invoice %2")
                         .arg(r.sampleId.trimmed())
                         .arg(invNo));
    const bool cancelled = state.cancelled;
    const bool released = state.released;
    if (cancelled)
        return queue(messageId, r, received, QStringLiteral("invoice %1 is cancelled").arg(invNo));
    const CodeMapping* m = nullptr;
    for (const CodeMapping& c : map_)
        if (c.analyzerCode.compare(r.testCode.trimmed(), Qt::CaseInsensitive) == 0) m = &c;
    if (!m)
        return queue(messageId, r, received,
                     QStringLiteral("unmapped code %1").arg(r.testCode.trimmed()));
    const ParameterKey key{invNo, m->code, m->hsno, m->dsno};
    // The left join brings the parameter's default result, NULL when the parameter has no `TDes`
    // row, to tell a default from a typed value.
    QSqlQuery line = db_.query(
        QStringLiteral("SELECT LabTest.Result, TDes.RESULT FROM LabTest LEFT JOIN TDes ON "
                       "TDes.CODE = LabTest.Code AND TDes.HSNO = LabTest.HSNO AND TDes.DSNO = "
                       "LabTest.DSNO WHERE LabTest.Invno=? AND LabTest.Code=? AND LabTest.HSNO=? "
                       "AND LabTest.DSNO=?"),
        {key.invNo, key.code, key.hsno, key.dsno});
    if (!line.next())
        return queue(
            messageId, r, received,
            QStringLiteral("test %1 is not ordered on invoice %2").arg(m->code).arg(invNo));
    QVariant current = line.value(0);
    // Reception fills a new line with the parameter's default; nobody typed that.
    const bool untouched = current.toString().trimmed().isEmpty() ||
                           current.toString().trimmed() == line.value(1).toString().trimmed();
    // The query is finished before other statements run on the same connection.
    line.finish();
    if (!m->unit.isEmpty() && !r.unit.trimmed().isEmpty() &&
        m->unit.compare(r.unit.trimmed(), Qt::CaseInsensitive) != 0)
        return queue(messageId, r, received,
                     QStringLiteral("unit %1 of %2 where the map expects %3")
                         .arg(r.unit.trimmed(), r.testCode.trimmed(), m->unit));
    QString reason;
    const QString value = convert(r, *m, &reason);
    if (!reason.isEmpty()) return queue(messageId, r, received, reason);

    const QString now = current.toString().trimmed();
    // A typed result equal to the new value is left alone; an untouched line holding the default
    // goes on to be written even if the value matches.
    if (!untouched && now == value)
        return {r, PlacedResult::Kind::Unchanged,
                QStringLiteral("unchanged: the line holds %1 already").arg(value)};
    // A value this or another instrument wrote, not yet released, gives way to a new run.
    const bool ownEarlier = !untouched && !AnalyzerReview(db_).sourceOf(key, current).isEmpty();
    // Only an unreleased line that is untouched or holds an instrument's value is overwritten;
    // `current` is passed as the result expected, and on `Changed` the line's new result becomes
    // `current` and the value goes on to wait beside it.
    if (!released && (untouched || ownEarlier)) {
        ResultOrigin origin;
        origin.source = ResultOrigin::Source::Instrument;
        origin.workstation = instrument_.workstation;
        origin.instrument = instrument_.name;
        QVariant storedNow;
        const ResultStore::Outcome o =
            ResultStore(db_).saveResult(key, current, value, &storedNow, origin);
        if (o == ResultStore::Outcome::Saved) {
            addValue(messageId, key, value, QStringLiteral("stored"), received);
            return {r, PlacedResult::Kind::Stored, QStringLiteral("stored")};
        }
        if (o == ResultStore::Outcome::Cancelled)
            return queue(messageId, r, received,
                         QStringLiteral("invoice %1 is cancelled").arg(invNo));
        // Any outcome other than Saved, Cancelled or Changed is reported as the test not being
        // ordered.
        if (o != ResultStore::Outcome::Changed)
            return queue(
                messageId, r, received,
                QStringLiteral("test %1 is not ordered on invoice %2").arg(m->code).arg(invNo));
        current = storedNow;
    }
    // A value already waiting for this line with the same text is not added again; `|| ''` makes
    // the comparison textual.
    if (db_.scalar(QStringLiteral("SELECT 1 FROM AnValue WHERE Invno=? AND CODE=? AND HSNO=? AND "
                                  "DSNO=? AND State='waiting' AND (Value || '')=?"),
                   {key.invNo, key.code, key.hsno, key.dsno, value})
            .isValid())
        return {r, PlacedResult::Kind::Unchanged,
                QStringLiteral("unchanged: %1 waits beside the line already").arg(value)};
    addValue(messageId, key, value, QStringLiteral("waiting"), received);
    // The text names why it waits, e.g. "waiting: the line holds 5.2, typed" when a person's 5.2
    // stays on the line.
    return {r, PlacedResult::Kind::Waiting,
            released ? QStringLiteral("waiting: invoice %1 is released").arg(invNo)
                     : QStringLiteral("waiting: the line holds %1, typed")
                           .arg(current.toString().trimmed())};
}

AnalyzerReview::AnalyzerReview(Database& db) : db_(db) {}

// Rows of every instrument still queued, oldest first; the left join leaves the instrument name
// empty when its row is gone.
QList<QueuedResult> AnalyzerReview::queued() {
    QList<QueuedResult> out;
    QSqlQuery q = db_.query(QStringLiteral(
        "SELECT AnQueue.QID, AnInstrument.Name, AnQueue.Received, AnQueue.SampleNo, "
        "AnQueue.ACode, AnQueue.Value, AnQueue.Unit, AnQueue.Flags, AnQueue.Reason, AnQueue.MsgID "
        "FROM AnQueue LEFT JOIN AnInstrument ON AnInstrument.InstrID = AnQueue.InstrID "
        "WHERE AnQueue.State='queued' ORDER BY AnQueue.QID"));
    while (q.next())
        out.append({q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toDateTime(),
                    q.value(3).toString(), q.value(4).toString(), q.value(5).toString(),
                    q.value(6).toString(), q.value(7).toString(), q.value(8).toString(),
                    q.value(9).toLongLong()});
    return out;
}

// Works in one transaction: it reads the queued row, refuses a line that holds anything but empty
// or its default, writes through `saveResult` marked as instrument-sourced with the queue row's
// instrument, then claims the row and records an accepted value.
QString AnalyzerReview::assign(long long queueId, const ParameterKey& key,
                               const ResultOrigin& origin) {
    Transaction tx = db_.transaction(true);
    QSqlQuery q = db_.query(QStringLiteral("SELECT Value, InstrID FROM AnQueue WHERE QID=? AND "
                                           "State='queued'"),
                            {queueId});
    if (!q.next()) return QStringLiteral("The result is no longer in the queue.");
    // The queued value is written trimmed; the queue row keeps it as received.
    const QString value = q.value(0).toString().trimmed();
    const long long instrId = q.value(1).toLongLong();
    q.finish();
    ResultOrigin o = origin;
    o.source = ResultOrigin::Source::Instrument;
    // `source` is forced to Instrument and the instrument name taken from the queue row, whatever
    // `origin` said; the user and the rest of `origin` are kept.
    if (auto instr = InstrumentStore(db_).byId(instrId)) o.instrument = instr->name;
    QSqlQuery line = db_.query(
        QStringLiteral("SELECT LabTest.Result, TDes.RESULT FROM LabTest LEFT JOIN TDes ON "
                       "TDes.CODE = LabTest.Code AND TDes.HSNO = LabTest.HSNO AND TDes.DSNO = "
                       "LabTest.DSNO WHERE LabTest.Invno=? AND LabTest.Code=? AND LabTest.HSNO=? "
                       "AND LabTest.DSNO=?"),
        {key.invNo, key.code, key.hsno, key.dsno});
    if (!line.next())
        return QStringLiteral("Invoice %1 has no such line; nothing was written.").arg(key.invNo);
    const QVariant current = line.value(0);
    if (!current.toString().trimmed().isEmpty() &&
        current.toString().trimmed() != line.value(1).toString().trimmed())
        return QStringLiteral("The line holds %1 already; nothing was written.")
            .arg(current.toString());
    line.finish();
    QVariant storedNow;
    // `current` is the result expected on the line; a `Changed` outcome means someone wrote it
    // between the read and the save.
    switch (ResultStore(db_).saveResult(key, current, value, &storedNow, o)) {
        case ResultStore::Outcome::Saved:
            break;
        case ResultStore::Outcome::Changed:
            return QStringLiteral("The line holds %1 already; nothing was written.")
                .arg(storedNow.toString());
        case ResultStore::Outcome::Cancelled:
            return QStringLiteral("Invoice %1 is cancelled; nothing was written.").arg(key.invNo);
        default:
            return QStringLiteral("Invoice %1 has no such line; nothing was written.")
                .arg(key.invNo);
    }
    const QDateTime now = QDateTime::currentDateTime();
    // Another workstation may have assigned or discarded it since it was read: then nothing
    // of this one is kept.
    if (db_.exec(QStringLiteral("UPDATE AnQueue SET State='assigned', Invno=?, CODE=?, HSNO=?, "
                                "DSNO=?, DoneBy=?, DoneAt=? WHERE QID=? AND State='queued'"),
                 {key.invNo, key.code, key.hsno, key.dsno, origin.user, now, queueId}) == 0)
        return QStringLiteral("The result is no longer in the queue.");
    // Locked before the number is drawn, as in `place`, so a receiver placing a message at the
    // same time cannot take the same value number.
    LockTable(db_, QStringLiteral("AnValue"));
    const long long id = NextNumber(db_, QStringLiteral("AnValue"), QStringLiteral("VID"));
    // The accepted value copies instrument, message and arrival time from the queue row, so
    // `sourceOf` and `values` treat it like a value the instrument stored.
    db_.exec(QStringLiteral("INSERT INTO AnValue (VID, InstrID, MsgID, Invno, CODE, HSNO, DSNO, "
                            "Value, State, Received, DoneBy, DoneAt) SELECT ?, InstrID, MsgID, ?, "
                            "?, ?, ?, ?, 'accepted', Received, ?, ? FROM AnQueue WHERE QID=?"),
             {id, key.invNo, key.code, key.hsno, key.dsno, value, origin.user, now, queueId});
    tx.commit();
    return {};
}

// Acts only on a row still queued; 0 rows changed means it was assigned, discarded or never
// existed.
QString AnalyzerReview::discardQueued(long long queueId, const QString& user) {
    const int n =
        db_.exec(QStringLiteral("UPDATE AnQueue SET State='discarded', DoneBy=?, DoneAt=? "
                                "WHERE QID=? AND State='queued'"),
                 {user, QDateTime::currentDateTime(), queueId});
    return n == 0 ? QStringLiteral("The result is no longer in the queue.") : QString();
}

// Every state is returned, newest value number first, for all lines of the invoice.
QList<InstrumentValue> AnalyzerReview::values(long long invNo) {
    QList<InstrumentValue> out;
    QSqlQuery q = db_.query(
        QStringLiteral("SELECT AnValue.VID, AnInstrument.Name, AnValue.Invno, AnValue.CODE, "
                       "AnValue.HSNO, AnValue.DSNO, AnValue.Value, AnValue.State, "
                       "AnValue.Received, AnValue.DoneBy FROM AnValue LEFT JOIN "
                       "AnInstrument ON AnInstrument.InstrID = AnValue.InstrID WHERE "
                       "AnValue.Invno=? ORDER BY AnValue.VID DESC"),
        {invNo});
    while (q.next())
        out.append({q.value(0).toLongLong(), q.value(1).toString(),
                    ParameterKey{q.value(2).toLongLong(), q.value(3).toString(),
                                 q.value(4).toLongLong(), q.value(5).toLongLong()},
                    q.value(6).toString(), q.value(7).toString(), q.value(8).toDateTime(),
                    q.value(9).toString()});
    return out;
}

// Only stored and accepted values count, and only the newest one per line; its value must equal
// the line's trimmed result.
QString AnalyzerReview::sourceOf(const ParameterKey& key, const QVariant& result) {
    const QString now = result.toString().trimmed();
    if (now.isEmpty()) return {};
    // The newest value written to the line decides: a person typing over it afterwards leaves
    // a line whose result is no longer that value.
    QSqlQuery q = db_.query(QStringLiteral("SELECT AnValue.Value, AnInstrument.Name FROM AnValue "
                                           "LEFT JOIN AnInstrument ON AnInstrument.InstrID = "
                                           "AnValue.InstrID WHERE AnValue.Invno=? AND "
                                           "AnValue.CODE=? AND AnValue.HSNO=? AND AnValue.DSNO=? "
                                           "AND AnValue.State IN ('stored', 'accepted') ORDER BY "
                                           "AnValue.VID DESC"),
                            {key.invNo, key.code, key.hsno, key.dsno});
    if (!q.next() || q.value(0).toString().trimmed() != now) return {};
    const QString name = q.value(1).toString();
    // A value whose instrument row is gone still counts as an instrument's, so a non-empty answer
    // always means an instrument wrote the line.
    return name.isEmpty() ? QStringLiteral("an instrument") : name;
}

// The line's result is read fresh and passed as the expected one, so a result changed since the
// value was shown makes `saveResult` report Changed and nothing is written.
QString AnalyzerReview::accept(long long valueId, const ResultOrigin& origin) {
    Transaction tx = db_.transaction(true);
    QSqlQuery q = db_.query(QStringLiteral("SELECT Invno, CODE, HSNO, DSNO, Value, InstrID FROM "
                                           "AnValue WHERE VID=? AND State='waiting'"),
                            {valueId});
    if (!q.next()) return QStringLiteral("The value is no longer waiting.");
    const ParameterKey key{q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toLongLong(),
                           q.value(3).toLongLong()};
    const QString value = q.value(4).toString();
    const long long instrId = q.value(5).toLongLong();
    q.finish();
    const QVariant current = db_.scalar(
        QStringLiteral("SELECT Result FROM LabTest WHERE Invno=? AND Code=? AND HSNO=? AND DSNO=?"),
        {key.invNo, key.code, key.hsno, key.dsno});
    ResultOrigin o = origin;
    o.source = ResultOrigin::Source::Instrument;
    if (auto instr = InstrumentStore(db_).byId(instrId)) o.instrument = instr->name;
    // A caller's own reason is kept; only an empty one gets this default.
    if (o.reason.isEmpty()) o.reason = QStringLiteral("instrument value accepted");
    QVariant storedNow;
    switch (ResultStore(db_).saveResult(key, current, value, &storedNow, o)) {
        case ResultStore::Outcome::Saved:
            break;
        case ResultStore::Outcome::Cancelled:
            return QStringLiteral("Invoice %1 is cancelled; nothing was written.").arg(key.invNo);
        case ResultStore::Outcome::Changed:
            return QStringLiteral("The line changed meanwhile; nothing was written.");
        default:
            return QStringLiteral("Invoice %1 has no such line; nothing was written.")
                .arg(key.invNo);
    }
    // The value is claimed only if still waiting, so a concurrent accept or discard makes this one
    // fail with nothing committed here.
    if (db_.exec(QStringLiteral("UPDATE AnValue SET State='accepted', DoneBy=?, DoneAt=? WHERE "
                                "VID=? AND State='waiting'"),
                 {origin.user, QDateTime::currentDateTime(), valueId}) == 0)
        return QStringLiteral("The value is no longer waiting.");
    tx.commit();
    return {};
}

// Like `discardQueued`: only a value still waiting is discarded, and 0 rows changed gives the
// refusal.
QString AnalyzerReview::discardValue(long long valueId, const QString& user) {
    const int n =
        db_.exec(QStringLiteral("UPDATE AnValue SET State='discarded', DoneBy=?, DoneAt=? "
                                "WHERE VID=? AND State='waiting'"),
                 {user, QDateTime::currentDateTime(), valueId});
    return n == 0 ? QStringLiteral("The value is no longer waiting.") : QString();
}

}  // namespace analyzers
