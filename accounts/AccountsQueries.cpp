#include "accounts/AccountsQueries.h"

#include "core/InvoiceFlags.h"

#include <QStringList>

#include "db/Helpers.h"

long long entryNumber(const QString& entry) {
    const QString t = entry.trimmed();
    qsizetype end = 0;
    while (end < t.size() && !t.at(end).isSpace()) ++end;
    bool ok = false;
    const long long n = t.left(end).toLongLong(&ok);
    return ok ? n : -1;
}

namespace {

// The conditions every statement shares, in the order their values are bound.
struct Filters {
    QString text;
    QVariantList values;
};

Filters commonFilters(const AccountsCriteria& c) {
    Filters f;
    if (c.byDate) {
        // The day after `to` as an open bound keeps the whole last day whatever the stored form.
        f.text += QStringLiteral(" AND Lab.Dat>=? AND Lab.Dat<?");
        f.values << c.from << c.to.addDays(1);
    }
    if (c.byDoctor) {
        f.text += QStringLiteral(" AND Lab.Did=?");
        f.values << entryNumber(c.doctorEntry);
    }
    if (c.byPatient) {
        f.text += QStringLiteral(" AND Lab.PID=?");
        f.values << entryNumber(c.patientEntry);
    }
    return f;
}

// Patient and doctor come from their own tables: the invoice view has a row per specimen,
// which would repeat an invoice and its money. The filters, all on Lab's columns, select the
// invoices before the joins, so the period is read by the date index on both back ends.
QString invoiceJoins(const Filters& f) {
    return QStringLiteral(" FROM ") +
           LabRowsWhere(QStringLiteral("1=1") + f.text, QStringLiteral("Lab.InvNo")) +
           QStringLiteral(
               " INNER JOIN Patient ON Lab.PID = Patient.PID"
               " INNER JOIN Doctor ON Lab.Did = Doctor.DID");
}

}  // namespace

AccountsQueries BuildReportQueries(const AccountsCriteria& c, Dialect::Kind kind) {
    AccountsQueries q;

    QString period;
    if (c.byDate)
        period = QStringLiteral(" from : ") + c.from.toString(QStringLiteral("dd-MMM-yyyy")) +
                 QStringLiteral("    To:") + c.to.toString(QStringLiteral("dd-MMM-yyyy"));
    if (c.byDoctor) period += QStringLiteral(", Doctor : ") + c.doctorEntry;
    if (c.byPatient) q.PatientText = QStringLiteral("Patient Name : ") + c.patientEntry;
    if (c.byTest) q.TestText = QStringLiteral("Test : ") + c.testEntry;
    if (period.isEmpty() && q.PatientText.isEmpty()) period = QStringLiteral("All Records");
    period = period.trimmed();
    if (period.startsWith(QLatin1Char(','))) period = period.mid(1).trimmed();
    q.PeriodText = period;

    const Filters f = commonFilters(c);
    const long long test = c.byTest ? entryNumber(c.testEntry) : 0;
    // The test list offers catalogue numbers; an invoice's test rows are matched by their code.
    const QString testFilter = c.byTest ? QStringLiteral(" AND TMain.SNO=?") : QString();

    const QString standing = InvoiceFlags::notCancelled(QStringLiteral("Lab.CNCL"));
    Filters listed = f;
    if (c.byDate && kind == Dialect::Kind::Sqlite) {
        // SQLite sorts a period by number only after joining every invoice of it to its patient
        // (11 ms for a month at a million invoices). Between the period's first and last
        // numbers, read by the date index, it walks the numbers in order and joins only what
        // the grid reads, so the first screen no longer grows with the month or the register.
        // PostgreSQL plans the bounds badly and starts at the range already.
        listed.text += QStringLiteral(
            " AND Lab.InvNo BETWEEN (SELECT min(InvNo) FROM Lab WHERE Dat>=? AND Dat<?) "
            "AND (SELECT max(InvNo) FROM Lab WHERE Dat>=? AND Dat<?)");
        listed.values << c.from << c.to.addDays(1) << c.from << c.to.addDays(1);
    }
    q.list.sql = QStringLiteral(
                     "SELECT Lab.InvNo, Lab.Dat, Patient.Name, Doctor.DName, Lab.CNCL, "
                     "CASE WHEN %1 THEN Lab.Rec ELSE 0 END AS Received")
                     .arg(standing) +
                 invoiceJoins(listed) + QStringLiteral(" ORDER BY Lab.InvNo");
    q.list.values = listed.values;

    // LabTest has a row per parameter; grouping gives each test of an invoice once.
    q.general.sql = QStringLiteral(
                        "SELECT Lab.InvNo, Lab.Dat, Patient.Name, Doctor.DName, "
                        "TMain.NAME AS TestName, Lab.Rec") +
                    invoiceJoins(f) +
                    QStringLiteral(
                        " INNER JOIN LabTest ON Lab.InvNo = LabTest.Invno"
                        " INNER JOIN TMain ON LabTest.Code = TMain.CODE"
                        " WHERE ") +
                    standing + testFilter +
                    QStringLiteral(
                        " GROUP BY Lab.InvNo, Lab.Dat, Patient.Name, Doctor.DName, "
                        "TMain.NAME, LabTest.Code, LabTest.TSNO, Lab.Rec"
                        " ORDER BY Lab.InvNo, LabTest.TSNO");
    q.general.values = f.values;
    if (c.byTest) q.general.values << test;

    // One line per charged test: LabTestRate holds exactly the money, so the footer equals it.
    q.accounts.sql = QStringLiteral(
                         "SELECT Lab.InvNo, Lab.Dat, Patient.Name, Doctor.DName, "
                         "TMain.NAME AS TestName, LabTestRate.Rate, LabTestRate.Disc, "
                         "LabTestRate.NetRate") +
                     invoiceJoins(f) +
                     QStringLiteral(
                         " INNER JOIN LabTestRate ON Lab.InvNo = LabTestRate.Invno"
                         " INNER JOIN TMain ON LabTestRate.Code = TMain.CODE"
                         " WHERE 1=1") +
                     testFilter +
                     QStringLiteral(" ORDER BY Lab.InvNo, LabTestRate.TSNO, LabTestRate.Code");
    q.accounts.values = f.values;
    if (c.byTest) q.accounts.values << test;

    q.summary.sql = QStringLiteral(
                        "SELECT Lab.InvNo, Lab.Dat, Patient.Name, Doctor.DName, "
                        "CASE WHEN %1 THEN 'OK' ELSE 'CANCELED' END AS CNC, "
                        "SUM(LabTestRate.Rate) AS SRate, SUM(LabTestRate.Disc) AS SDisc, "
                        "SUM(LabTestRate.NetRate) AS SNR")
                        .arg(standing) +
                    invoiceJoins(f) +
                    QStringLiteral(
                        " INNER JOIN LabTestRate ON Lab.InvNo = LabTestRate.Invno"
                        " INNER JOIN TMain ON LabTestRate.Code = TMain.CODE WHERE 1=1") +
                    testFilter +
                    QStringLiteral(
                        " GROUP BY Lab.InvNo, Lab.Dat, Patient.Name, Doctor.DName, Lab.CNCL"
                        " ORDER BY Lab.InvNo");
    q.summary.values = q.accounts.values;
    return q;
}
