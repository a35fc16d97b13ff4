#include "AuditCardHistory.h"

#include <QSqlQuery>

#include "audit/AuditTrail.h"
#include "db/Database.h"
#include "db/Helpers.h"

namespace {

// The kinds that change what a card prints. "released" is written by the print itself, so it
// is not one of them.
QStringList changeKinds() {
    return {AuditKind::typed(), AuditKind::changed(), AuditKind::note(), AuditKind::verified(),
            AuditKind::unverified()};
}

QString marks(qsizetype n) {
    return QStringList(n, QStringLiteral("?")).join(QLatin1Char(','));
}

// Bound values per IN list.
constexpr qsizetype kChunk = 500;

}  // namespace

QHash<long long, CardHistory::Times> AuditCardHistory::times(const QList<long long>& invoices) {
    QHash<long long, Times> out;
    const QStringList kinds = changeKinds();
    const QString changes = QStringLiteral("Kind IN (%1)").arg(marks(kinds.size()));
    for (qsizetype i = 0; i < invoices.size(); i += kChunk) {
        const QList<long long> part = invoices.mid(i, kChunk);
        QVariantList values;
        for (int k = 0; k < 2; ++k)
            for (const QString& kind : kinds) values << kind;
        for (long long n : part) values << n;
        values << AuditKind::printed();
        for (const QString& kind : kinds) values << kind;
        QSqlQuery q = db_.query(
            QStringLiteral(
                "SELECT InvNo, max(CASE WHEN Kind='printed' THEN HNo END), "
                "max(CASE WHEN Kind='printed' THEN At END), max(CASE WHEN %1 THEN HNo END), "
                "max(CASE WHEN %1 THEN At END) FROM AuditTrail WHERE InvNo IN (%2) AND "
                "(Kind=? OR %1) GROUP BY InvNo")
                .arg(changes, marks(part.size())),
            values);
        while (q.next()) {
            Times t;
            t.printedOrder = q.value(1).toLongLong();
            t.lastPrinted = q.value(2).toDateTime();
            t.changedOrder = q.value(3).toLongLong();
            t.lastChanged = q.value(4).toDateTime();
            out.insert(q.value(0).toLongLong(), t);
        }
    }
    return out;
}

QVariant AuditCardHistory::mark() {
    return db_.scalar(QStringLiteral("SELECT coalesce(max(HNo), 0) FROM AuditTrail"));
}

QSet<long long> AuditCardHistory::changedAfter(const QVariant& mark) {
    const QStringList kinds = changeKinds();
    QVariantList values{mark.isValid() ? mark.toLongLong() : 0};
    for (const QString& kind : kinds) values << kind;
    QSqlQuery q = db_.query(QStringLiteral("SELECT DISTINCT InvNo FROM AuditTrail WHERE HNo>? AND "
                                           "Kind IN (%1)")
                                .arg(marks(kinds.size())),
                            values);
    QSet<long long> out;
    while (q.next()) out.insert(q.value(0).toLongLong());
    return out;
}

void AuditCardHistory::lock() {
    // The lock every writer of the history takes: no result lands between a print's check and
    // its record.
    LockTable(db_, QStringLiteral("AuditTrail"));
}

void AuditCardHistory::recordPrinted(long long invNo, const QString& user,
                                     const QString& workstation, const QDateTime&) {
    AuditTrail(db_).recordPrint(invNo, user, workstation);
}

QString AuditCardHistory::printableCondition() const {
    // As Verification counts it: the most any test of the invoice asks for (at most two), each
    // given by a different person since the last change.
    return QStringLiteral(
        "(SELECT count(*) FROM LabVerify WHERE LabVerify.InvNo=Lab.InvNo) >= "
        "(SELECT CASE WHEN max(coalesce(TMain.Verifiers, 0)) > 2 THEN 2 "
        "ELSE coalesce(max(coalesce(TMain.Verifiers, 0)), 0) END FROM TMain WHERE TMain.CODE IN "
        "(SELECT Code FROM LabTest WHERE LabTest.Invno=Lab.InvNo))");
}
