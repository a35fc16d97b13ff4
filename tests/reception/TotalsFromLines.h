#pragma once

#include <QDate>
#include <QSqlQuery>

#include "db/Database.h"
#include "reception/InvoiceStore.h"

/// The day's figures counted the long way, from every line of every invoice of the day, to hold
/// the day totals against.
inline DayTotals totalsFromLines(Database& db, const QDate& day) {
    DayTotals t;
    t.invoices =
        db.scalar(QStringLiteral("SELECT count(*) FROM Lab WHERE Dat=?"), {day}).toLongLong();
    t.received = QString::number(
        db.scalar(QStringLiteral("SELECT coalesce(sum(Rec), 0) FROM Lab WHERE Dat=?"), {day})
            .toLongLong());
    QSqlQuery q = db.query(
        QStringLiteral("SELECT count(*), coalesce(sum(CASE WHEN EDT <> 0 THEN 1 ELSE 0 END), 0) "
                       "FROM QTestInvGroup WHERE Dat=?"),
        {day});
    q.next();
    t.testsEntered = q.value(0).toLongLong();
    t.finalized = q.value(1).toLongLong();
    t.pending = t.testsEntered - t.finalized;
    return t;
}

inline bool sameTotals(const DayTotals& a, const DayTotals& b) {
    return a.invoices == b.invoices && a.received == b.received &&
           a.testsEntered == b.testsEntered && a.finalized == b.finalized && a.pending == b.pending;
}
