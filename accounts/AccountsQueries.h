#pragma once

// The accounts reports without their window: the criteria the user picked, the titles a print
// carries and the four statements with their values bound. Windows fill AccountsCriteria from
// their controls and read everything else from here.

#include <QDate>
#include <QString>
#include <QVariantList>

#include "db/Dialect.h"

struct AccountsCriteria {
    bool byDate = true;
    QDate from;
    QDate to;
    bool byDoctor = false;
    QString doctorEntry;  // the selected two-column list entry, "12345      Name"
    bool byPatient = false;
    QString patientEntry;
    bool byTest = false;
    QString testEntry;
};

struct BoundSql {
    QString sql;
    QVariantList values;
};

struct AccountsQueries {
    QString PeriodText;
    QString PatientText;
    QString TestText;
    BoundSql list;      // invoices of the period; a cancelled one received 0
    BoundSql general;   // invoices with their tests, cancelled ones left out
    BoundSql accounts;  // one line per charged test, cancelled invoices included
    BoundSql summary;   // one line per invoice with its totals and status
};

/// The number that leads a two-column list entry, up to the first blank; -1 when it has none
/// (filters then match nothing rather than everything).
long long entryNumber(const QString& entry);

/// Titles and statements for `c` on a database of `kind`. A period covers whole days, `from`
/// and `to` included.
AccountsQueries BuildReportQueries(const AccountsCriteria& c, Dialect::Kind kind);
