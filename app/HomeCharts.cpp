#include "HomeCharts.h"

#include <QDate>
#include <QLocale>
#include <QMap>

#include "db/Database.h"

QList<MonthTotal> monthlyTotals(Database& db) {
    QList<MonthTotal> out;
    // The latest date is the end of the date index; no date at all leaves the charts empty.
    const QDate latest = db.scalar(QStringLiteral("select max(Dat) from Lab")).toDate();
    if (!latest.isValid()) return out;
    const QDate from = QDate(latest.year(), latest.month(), 1).addMonths(1 - kChartMonths);
    // One row per day over a range of the date index; months are formed here so that the
    // statement is the same on every back end.
    QSqlQuery q = db.query(
        QStringLiteral("select Dat, sum(Rec), count(InvNo) from Lab where Dat >= ? group by Dat"),
        {from});
    QMap<int, MonthTotal> months;
    while (q.next()) {
        const QDate day = q.value(0).toDate();
        if (!day.isValid()) continue;
        MonthTotal& m = months[day.year() * 12 + day.month() - 1];
        m.year = day.year();
        m.month = day.month();
        m.received += q.value(1).toDouble();
        m.invoices += q.value(2).toLongLong();
    }
    const QLocale locale;
    for (MonthTotal m : months) {
        m.label = locale.standaloneMonthName(m.month, QLocale::LongFormat) + QLatin1Char('-') +
                  QString::number(m.year);
        out.append(m);
    }
    return out;
}
