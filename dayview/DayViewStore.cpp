#include "DayViewStore.h"

#include "core/InvoiceFlags.h"

#include <QSqlQuery>
#include <cmath>

#include "db/Database.h"
#include "db/Helpers.h"

namespace {

// Every statement reads Lab rows of the day; patient and doctor come by scalar subqueries, so a
// row missing (or repeated in an older database) neither hides an invoice nor repeats it.
const char* const kDay = "Lab.Dat >= ? AND Lab.Dat < ?";
const char* const kPatientName =
    "coalesce((SELECT min(Name) FROM Patient WHERE Patient.PID = Lab.PID), '')";

long long whole(const QVariant& sum) {
    // std::nearbyint rounds halves to even under the default rounding mode.
    return sum.isNull() ? 0 : static_cast<long long>(std::nearbyint(sum.toDouble()));
}

}  // namespace

DayViewStore::DayViewStore(Database& db) : db_(db) {}

QVariantList DayViewStore::dayValues(const QDate& day) {
    return {day, day.addDays(1)};
}

QString DayViewStore::dayListSql() const {
    // Quoted names keep the headers' spelling on PostgreSQL; a missing row shows blank, not 0.
    return QStringLiteral(
               "SELECT Lab.InvNo AS \"LabNo\", Lab.Dat AS \"Dat\", Lab.PID AS \"PID\", "
               "%1 AS \"Name\", "
               "coalesce((SELECT min(Age) FROM Patient WHERE Patient.PID = Lab.PID), '') AS "
               "\"Age\", "
               "coalesce((SELECT min(DName) FROM Doctor WHERE Doctor.DID = Lab.Did), '') "
               "AS \"Doctor\", Lab.BillT AS \"Total\", Lab.Rec AS \"Rec\", "
               "Lab.Bal AS \"Balance\" FROM %2 ORDER BY Lab.InvNo DESC")
        .arg(QLatin1String(kPatientName),
             LabRowsWhere(QLatin1String(kDay), QStringLiteral("Lab.InvNo DESC")));
}

QString DayViewStore::worklistSql(const QString& entered) const {
    const QString specimens =
        db_.dialect().joinedValuesExpr(QStringLiteral("TestSpecimen"), QStringLiteral("Specimen"),
                                       QStringLiteral("TestSpecimen.InvNo = Lab.InvNo"));
    // The unary plus keeps SQLite's planner on the day's index: on InvNo or EDT it walks every
    // pending invoice, or the whole table, in invoice order.
    return QStringLiteral(
               "SELECT Lab.InvNo AS \"LabNo\", Lab.PID AS \"PID\", %1 AS \"Name\", "
               "coalesce(%2, '') AS \"Specimen\" "
               "FROM Lab WHERE %3 AND +Lab.InvNo > 0 AND %4 "
               "ORDER BY Lab.InvNo")
        .arg(QLatin1String(kPatientName), specimens, QLatin1String(kDay), entered);
}

QString DayViewStore::pendingSql() const {
    return worklistSql(InvoiceFlags::pending(QStringLiteral("+Lab.EDT")));
}

QString DayViewStore::conductedSql() const {
    return worklistSql(InvoiceFlags::entered(QStringLiteral("+Lab.EDT")));
}

DayMoney DayViewStore::totals(const QDate& day) {
    QSqlQuery q =
        db_.query(QStringLiteral("SELECT sum(BillT), sum(Rec), sum(Bal) FROM Lab WHERE %1")
                      .arg(QLatin1String(kDay)),
                  dayValues(day));
    DayMoney m;
    if (q.next()) {
        m.billTotal = whole(q.value(0));
        m.received = whole(q.value(1));
        m.balance = whole(q.value(2));
    }
    return m;
}
