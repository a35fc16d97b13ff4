/*
 * Keeps a hash-chained history of results. Each row's SHA-256 covers its own fields and the
 * previous row's hash, and append numbers a row one past the current highest while the table is
 * locked. The recording methods for results, notes, prints and the purge build AuditEntry values
 * and pass them to append, so every write shares its numbering and hashing. The bulk purge removes
 * rows and declares their numbers in a purged row. checkAuditChain reads those declarations first,
 * then streams every row in number order to check numbering, hashes and links, accepting gaps only
 * where a purge declares them.
 */
#include "AuditTrail.h"

#include <sodium.h>

#include "Verification.h"

#include <QSqlQuery>

#include "core/InvoiceFlags.h"
#include "db/Database.h"
#include "db/Helpers.h"

namespace {

// Column order here matches entryFrom's indexes 0 to 16, checkAuditChain's indexes and the
// INSERT's seventeen placeholders, so a column added must be placed the same way in all of them.
const char* const kColumns =
    "HNo, InvNo, Code, HSNO, DSNO, Kind, OldValue, NewValue, Unit, UserName, Workstation, At, "
    "Source, Instrument, Reason, PrevHash, Hash";

// Text is bound as text even when empty: a NULL would read back the same but say otherwise.
QVariant text(const QString& s) {
    return s.isNull() ? QVariant(QString(QLatin1String(""))) : QVariant(s);
}

// Reads a row selected with kColumns by position.
AuditEntry entryFrom(const QSqlQuery& q) {
    AuditEntry e;
    e.hno = q.value(0).toLongLong();
    e.invNo = q.value(1).toLongLong();
    e.code = q.value(2).toString();
    e.hsno = q.value(3).toLongLong();
    e.dsno = q.value(4).toLongLong();
    e.kind = q.value(5).toString();
    e.oldValue = q.value(6).toString();
    e.newValue = q.value(7).toString();
    e.unit = q.value(8).toString();
    e.user = q.value(9).toString();
    e.workstation = q.value(10).toString();
    e.at = q.value(11).toDateTime();
    e.source = q.value(12).toString();
    e.instrument = q.value(13).toString();
    e.reason = q.value(14).toString();
    e.prevHash = q.value(15).toString();
    e.hash = q.value(16).toString();
    return e;
}

/// Row numbers as ranges: "3-7,9,12-15".
QString ranges(const QList<long long>& numbers) {
    // Expects ascending numbers; each pass extends j over a run of consecutive values, e.g.
    // 4,5,6,9 gives "4-6" then "9", joined as "4-6,9".
    QStringList parts;
    for (qsizetype i = 0; i < numbers.size();) {
        qsizetype j = i;
        while (j + 1 < numbers.size() && numbers.at(j + 1) == numbers.at(j) + 1) ++j;
        parts << (i == j ? QString::number(numbers.at(i))
                         : QStringLiteral("%1-%2").arg(numbers.at(i)).arg(numbers.at(j)));
        i = j + 1;
    }
    return parts.join(QLatin1Char(','));
}

}  // namespace

QString AuditEntry::computeHash() const {
    // A function-local static calls sodium_init once, on the first hash, before any SHA-256 is
    // taken.
    static const int ready = sodium_init();
    Q_UNUSED(ready)
    // Each field with its length, so no two different rows read as the same bytes.
    QByteArray data;
    // With a length prefix, the fields "ab" then "" encode as "2:ab;0:;" while "a" then "b" give
    // "1:a;1:b;", so moving text between adjacent fields changes the hash.
    auto add = [&data](const QString& field) {
        const QByteArray bytes = field.toUtf8();
        data += QByteArray::number(bytes.size()) + ':' + bytes + ';';
    };
    add(QString::number(hno));
    add(QString::number(invNo));
    add(code);
    add(QString::number(hsno));
    add(QString::number(dsno));
    add(kind);
    add(oldValue);
    add(newValue);
    add(unit);
    add(user);
    add(workstation);
    // The time is hashed with milliseconds, so a row checks later only if the database returns the
    // same milliseconds it was given.
    add(at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
    add(source);
    add(instrument);
    add(reason);
    add(prevHash);
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(data.constData()),
                       static_cast<unsigned long long>(data.size()));
    // The 32-byte digest becomes 64 lowercase hex characters.
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(digest), sizeof digest).toHex());
}

// Maps ResultChange::source codes; any value other than 1 or 2, including 0, gives "typed".
QString AuditTrail::sourceName(int source) {
    switch (source) {
        case 1:
            return QStringLiteral("instrument");
        case 2:
            return QStringLiteral("import");
        default:
            return QStringLiteral("typed");
    }
}

AuditEntry AuditTrail::append(AuditEntry e) {
    Transaction tx = db_.transaction(true);
    // The chain's head is read and extended under the history's lock, so two workstations
    // appending at once queue instead of both following the same row.
    LockTable(db_, QStringLiteral("AuditTrail"));
    QSqlQuery head =
        db_.query(QStringLiteral("SELECT HNo, Hash FROM AuditTrail ORDER BY HNo DESC LIMIT 1"));
    // An empty table starts at 1 with no previous hash; otherwise the new row is one past the
    // highest HNo and links to that row's hash.
    e.hno = head.next() ? head.value(0).toLongLong() + 1 : 1;
    e.prevHash = e.hno > 1 ? head.value(1).toString() : QString();
    // The head query is finished before the INSERT runs on the same database.
    head.finish();
    // A time the caller set is kept; resultStored and recordPrint rely on this to give a second
    // row the first row's time.
    if (!e.at.isValid()) e.at = QDateTime::currentDateTime();
    // Hashed only after hno, prevHash and at are final, since all three are part of the hash.
    e.hash = e.computeHash();
    db_.exec(QStringLiteral("INSERT INTO AuditTrail (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                            "?, ?, ?, ?, ?, ?)")
                 .arg(QLatin1String(kColumns)),
             {e.hno, e.invNo, text(e.code), e.hsno, e.dsno, text(e.kind), text(e.oldValue),
              text(e.newValue), text(e.unit), text(e.user), text(e.workstation), e.at,
              text(e.source), text(e.instrument), text(e.reason), text(e.prevHash), e.hash});
    tx.commit();
    return e;
}

void AuditTrail::resultStored(const ResultChange& c) {
    // An unchanged value returns before any query, so saving a line again writes no history and
    // keeps its verifications.
    if (c.oldValue == c.newValue) return;
    AuditEntry e;
    e.invNo = c.invNo;
    e.code = c.code;
    e.hsno = c.hsno;
    e.dsno = c.dsno;
    // The first result on a line is typed over the catalogue's default; later ones change it.
    const bool before =
        db_.scalar(QStringLiteral("SELECT 1 FROM AuditTrail WHERE InvNo=? AND Code=? AND HSNO=? "
                                  "AND DSNO=? AND Kind IN (?, ?) LIMIT 1"),
                   {c.invNo, c.code, c.hsno, c.dsno, AuditKind::typed(), AuditKind::changed()})
            .isValid();
    // Only earlier typed or changed rows on the same invoice, code, HSNO and DSNO count, so other
    // kinds of row on the line do not make the next result a change.
    e.kind = before ? AuditKind::changed() : AuditKind::typed();
    e.oldValue = c.oldValue;
    e.newValue = c.newValue;
    // The unit is copied from the TDes row at write time; when no row matches, the invalid scalar
    // converts to an empty string.
    e.unit = db_.scalar(QStringLiteral("SELECT UNIT FROM TDes WHERE CODE=? AND HSNO=? AND DSNO=?"),
                        {c.code, c.hsno, c.dsno})
                 .toString();
    e.user = c.user;
    e.workstation = c.workstation;
    e.source = sourceName(c.source);
    e.instrument = c.instrument;
    // The reason is stored trimmed, so a reason of only whitespace is recorded as empty.
    e.reason = c.reason.trimmed();
    e = append(e);
    // A verified invoice whose result changed goes back to entered.
    QStringList verifiers;
    // Verifier names are collected in time, then name, order before their rows are deleted, so the
    // unverified row can list them, e.g. two verifiers join as "name1, name2".
    QSqlQuery q = db_.query(
        QStringLiteral("SELECT UserName FROM LabVerify WHERE InvNo=? ORDER BY At, UserName"),
        {c.invNo});
    while (q.next()) verifiers << q.value(0).toString();
    // An invoice nobody verified stops here with only the result row.
    if (verifiers.isEmpty()) return;
    db_.exec(QStringLiteral("DELETE FROM LabVerify WHERE InvNo=?"), {c.invNo});
    AuditEntry back;
    back.invNo = c.invNo;
    back.kind = AuditKind::unverified();
    back.oldValue = verifiers.join(QStringLiteral(", "));
    back.user = c.user;
    back.workstation = c.workstation;
    // The unverified row takes the result row's time and has no code or line numbers, so it reads
    // as about the whole invoice.
    back.at = e.at;
    append(back);
}

void AuditTrail::noteStored(long long invNo, const QString& before, const QString& after,
                            const QString& user, const QString& workstation) {
    AuditEntry e;
    e.invNo = invNo;
    e.kind = AuditKind::note();
    e.oldValue = before;
    e.newValue = after;
    e.user = user;
    e.workstation = workstation;
    append(e);
}

bool AuditTrail::reasonNeeded(long long invNo, const QString& oldValue, const QString& newValue) {
    // A store of the same value never needs a reason, which matches resultStored writing nothing
    // for it.
    if (oldValue == newValue) return false;
    // True only when a Lab row for the invoice exists and either the entered condition on EDT, as
    // InvoiceFlags builds it, holds, or some printed row exists for it; invNo is bound twice, once
    // for each check.
    return db_
        .scalar(QStringLiteral("SELECT 1 FROM Lab WHERE InvNo=? AND (%1 OR EXISTS (SELECT 1 FROM "
                               "AuditTrail WHERE AuditTrail.InvNo=? AND Kind=?))")
                    .arg(InvoiceFlags::entered(QStringLiteral("EDT"))),
                {invNo, invNo, AuditKind::printed()})
        .isValid();
}

QList<AuditEntry> AuditTrail::entriesOf(long long invNo) {
    QSqlQuery q = db_.query(
        QStringLiteral("SELECT %1 FROM AuditTrail WHERE InvNo=? ORDER BY HNo").arg(kColumns),
        {invNo});
    QList<AuditEntry> out;
    while (q.next()) out << entryFrom(q);
    return out;
}

std::optional<AuditEntry> AuditTrail::lastOf(long long invNo, const QStringList& kinds) {
    // An empty list returns at once instead of building an SQL IN list with no items.
    if (kinds.isEmpty()) return std::nullopt;
    QStringList marks;
    QVariantList values{invNo};
    // One placeholder per kind after invNo, e.g. typed and changed give IN (?,?) with the values
    // invNo, "typed", "changed".
    for (const QString& k : kinds) {
        marks << QStringLiteral("?");
        values << k;
    }
    QSqlQuery q = db_.query(QStringLiteral("SELECT %1 FROM AuditTrail WHERE InvNo=? AND Kind IN "
                                           "(%2) ORDER BY HNo DESC LIMIT 1")
                                .arg(QLatin1String(kColumns), marks.join(QLatin1Char(','))),
                            values);
    if (!q.next()) return std::nullopt;
    return entryFrom(q);
}

void AuditTrail::recordPrint(long long invNo, const QString& user, const QString& workstation) {
    Transaction tx = db_.transaction(true);
    LockTable(db_, QStringLiteral("AuditTrail"));
    // The status is read after the lock is taken and before the printed row is added, inside the
    // same transaction as both appends.
    const bool releases = Verification(db_).status(invNo).state == Verification::State::Verified;
    AuditEntry e;
    e.invNo = invNo;
    e.kind = AuditKind::printed();
    e.user = user;
    e.workstation = workstation;
    e = append(e);
    // The first card of a verified invoice releases it.
    if (releases) {
        // The released row reuses e, which now holds the printed row's time; append gives it the
        // next number and links it to the printed row.
        e.kind = AuditKind::released();
        append(e);
    }
    tx.commit();
}

long long AuditTrail::purgeInvoicesInLab(const QString& user, const QString& workstation) {
    Transaction tx = db_.transaction(true);
    LockTable(db_, QStringLiteral("AuditTrail"));
    // AuditPurge is emptied first and again at the end, so it only ever holds this call's invoice
    // numbers, copied from every row in Lab.
    db_.exec(QStringLiteral("DELETE FROM AuditPurge"));
    db_.exec(QStringLiteral("INSERT INTO AuditPurge (InvNo) SELECT InvNo FROM Lab"));
    QList<long long> numbers;
    // Numbers are collected in ascending order before the delete, as ranges() needs for its runs.
    QSqlQuery q =
        db_.query(QStringLiteral("SELECT HNo FROM AuditTrail WHERE InvNo IN (SELECT "
                                 "InvNo FROM AuditPurge) ORDER BY HNo"));
    while (q.next()) numbers << q.value(0).toLongLong();
    q.finish();
    db_.exec(
        QStringLiteral("DELETE FROM AuditTrail WHERE InvNo IN (SELECT InvNo FROM AuditPurge)"));
    // Verifications of these invoices are removed along with their history.
    db_.exec(QStringLiteral("DELETE FROM LabVerify WHERE InvNo IN (SELECT InvNo FROM AuditPurge)"));
    db_.exec(QStringLiteral("DELETE FROM AuditPurge"));
    // When nothing was removed no purged row is written; otherwise the row records the count in
    // OldValue and the ranges in NewValue, e.g. rows 4,5,6,9 give "4" and "4-6,9".
    if (!numbers.isEmpty()) {
        AuditEntry e;
        e.kind = AuditKind::purged();
        e.oldValue = QString::number(numbers.size());
        e.newValue = ranges(numbers);
        e.user = user;
        e.workstation = workstation;
        e.reason = QStringLiteral("Delete Result and Reports");
        append(e);
    }
    tx.commit();
    // Returns the count of history rows removed, not the count of invoices.
    return numbers.size();
}

namespace {

/// Row numbers the bulk delete removed, as the "purged" rows declare them.
class PurgedRows {
  public:
    void add(const QString& declared) {
        // Each comma part is a single number or a from-to pair, e.g. "3-5,7" adds (3,5) and (7,7);
        // the spans are sorted again after every add so covers can walk them in order.
        for (const QString& part : declared.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const QStringList ends = part.split(QLatin1Char('-'));
            const long long from = ends.first().toLongLong();
            spans_.append({from, ends.size() > 1 ? ends.at(1).toLongLong() : from});
        }
        std::sort(spans_.begin(), spans_.end());
    }
    /// Whether every number from `from` to `to` was removed by a declared purge.
    bool covers(long long from, long long to) const {
        // Walks the sorted spans, moving next past each one that starts at or before it; with
        // spans (3,7),(9,9), covers(3,7) is true, while covers(3,9) stops at next 8 because (9,9)
        // starts after it.
        long long next = from;
        for (const auto& s : spans_) {
            if (s.first > next) break;
            if (s.second >= next) next = s.second + 1;
            if (next > to) return true;
        }
        return next > to;
    }

  private:
    QList<std::pair<long long, long long>> spans_;
};

}  // namespace

AuditCheckResult checkAuditChain(Database& db, const std::function<void(long long)>& progress) {
    // Every purge declaration is loaded before the walk, so any gap can be tested against all of
    // them, whichever row declared it.
    PurgedRows purged;
    {
        QSqlQuery q = db.query(QStringLiteral("SELECT NewValue FROM AuditTrail WHERE Kind=?"),
                               {AuditKind::purged()});
        while (q.next()) purged.add(q.value(0).toString());
    }
    AuditCheckResult result;
    bool released = false;
    // The address of this local identifies the reader to openRead and closeRead.
    const int owner = 0;
    // The callback given to openRead sets released; closeRead is skipped once it has run.
    RowReader rows =
        db.openRead(&owner, QStringLiteral("SELECT %1 FROM AuditTrail ORDER BY HNo").arg(kColumns),
                    {}, [&released] { released = true; });
    // Rows arrive 5000 at a time rather than all at once.
    rows.setBatch(5000);
    long long prevHNo = 0;
    QString prevHash;
    auto broken = [&result](long long hno, const QString& why) {
        result.intact = false;
        result.brokenHNo = hno;
        result.problem = why;
    };
    while (rows.next()) {
        AuditEntry e;
        e.hno = rows.value(0).toLongLong();
        e.invNo = rows.value(1).toLongLong();
        e.code = rows.value(2).toString();
        e.hsno = rows.value(3).toLongLong();
        e.dsno = rows.value(4).toLongLong();
        e.kind = rows.value(5).toString();
        e.oldValue = rows.value(6).toString();
        e.newValue = rows.value(7).toString();
        e.unit = rows.value(8).toString();
        e.user = rows.value(9).toString();
        e.workstation = rows.value(10).toString();
        e.at = rows.value(11).toDateTime();
        e.source = rows.value(12).toString();
        e.instrument = rows.value(13).toString();
        e.reason = rows.value(14).toString();
        e.prevHash = rows.value(15).toString();
        e.hash = rows.value(16).toString();
        ++result.rowsChecked;
        // progress, when given, is called every 100000 rows with the count so far.
        if (progress && result.rowsChecked % 100000 == 0) progress(result.rowsChecked);
        // Checks run in this order: numbers strictly rising, then the row's own hash, then its
        // link; the first failure records the row and ends the walk.
        if (e.hno <= prevHNo) {
            broken(e.hno,
                   QStringLiteral("its number repeats or goes back after row %1").arg(prevHNo));
            break;
        }
        if (e.computeHash() != e.hash) {
            broken(e.hno, QStringLiteral("its contents do not match its hash"));
            break;
        }
        // A row directly after the previous one must carry that row's hash; before the first row
        // prevHash is empty, so row 1 must have an empty PrevHash.
        if (e.hno == prevHNo + 1) {
            if (e.prevHash != prevHash) {
                broken(e.hno, prevHNo == 0
                                  ? QStringLiteral("the first row names a row before it")
                                  : QStringLiteral("it does not follow row %1").arg(prevHNo));
                break;
            }
        } else if (!purged.covers(prevHNo + 1, e.hno - 1)) {
            // Reached for a gap whose numbers the purges do not all declare; e.g. after row 7, a
            // row 10 with only 8 declared reports rows 8 to 9 missing. A fully declared gap is
            // accepted without comparing the row's PrevHash.
            broken(e.hno, e.hno - 1 == prevHNo + 1
                              ? QStringLiteral("row %1 before it is missing").arg(prevHNo + 1)
                              : QStringLiteral("rows %1 to %2 before it are missing")
                                    .arg(prevHNo + 1)
                                    .arg(e.hno - 1));
            break;
        }
        // Only a row that passes every check becomes the reference for the next one.
        prevHNo = e.hno;
        prevHash = e.hash;
    }
    if (!released) db.closeRead(&owner);
    return result;
}
