/*
 * Builds a fixed small lab in a database that already has the schema, and reduces a database to
 * one comparable string so a restored database can be checked against the one backed up.
 * buildSmallLab writes. dataFingerprint and asideSchemas only read. asideSchemas queries
 * pg_namespace, so it needs a PostgreSQL connection.
 */
#include "BackupTestSupport.h"

#include <QCryptographicHash>
#include <QSqlQuery>
#include <QSqlRecord>

#include "db/Database.h"
#include "db/Schema.h"
#include "tests/fixtures/Builders.h"

void buildSmallLab(Database& db) {
    addCatalogueTest(db, QStringLiteral("CBC"), QStringLiteral("Blood Count"), 500,
                     QStringLiteral("A"),
                     {{QStringLiteral("Count"),
                       {{QStringLiteral("Hb"), QStringLiteral("g/dl"), QStringLiteral("13"),
                         QStringLiteral("12-16")},
                        {QStringLiteral("WBC"), QStringLiteral("/ul"), QStringLiteral("7000"),
                         QStringLiteral("4000-11000")}}}});
    addSimpleTest(db, QStringLiteral("SUG"), QStringLiteral("Sugar"), 150, 1, QStringLiteral("C"));
    addPatient(db, 1, QStringLiteral("O'Brien"));
    addPatient(db, 2, QStringLiteral("Ayesha"));
    addPatient(db, 3, QStringLiteral("Without visits"));
    addDoctor(db, 1, QStringLiteral("Dr. Khan"));
    addDoctor(db, 2, QStringLiteral("Dr. Lee"));
    const QDate day(2026, 12, 10);
    addInvoice(db, 1, 1, 1, day, {{QStringLiteral("CBC"), 500, 50}});
    addInvoice(db, 2, 2, 1, day,
               {{QStringLiteral("CBC"), 500, 0}, {QStringLiteral("SUG"), 150, 0}});
    addInvoice(db, 3, 1, 2, day.addDays(1), {{QStringLiteral("SUG"), 150, 10}});
    addInvoice(db, 4, 2, 2, day.addDays(1), {{QStringLiteral("SUG"), 150, 0}});
    // Appends a semicolon to each result of invoices 1 and 3, so the fingerprint also covers
    // stored text that holds a semicolon.
    db.exec(QStringLiteral("update LabTest set Result = Result || ' ;x' where Invno in (1, 3)"));
    // Gives the database one user whose password is plain text rather than a hash.
    db.exec(QStringLiteral("insert into usr (USRID, Name, PW) values (1, 'Admin', 'not a hash')"));
}

QString dataFingerprint(Database& db) {
    QStringList parts;
    // One "name=count" part per schema table, in the order Schema::tables() lists them; for
    // example, a table of four rows adds "Lab=4".
    for (const Schema::Table& t : Schema::tables())
        parts << QStringLiteral("%1=%2").arg(
            t.name, db.scalar(QStringLiteral("select count(*) from %1").arg(t.name)).toString());
    QCryptographicHash digest(QCryptographicHash::Sha256);
    // Each query orders by its key columns, so the digest does not depend on the order the
    // database returns rows in. Each value adds its text and '|', and each row adds a newline. A
    // NULL converts to empty text, so it adds only the '|'.
    for (const char* sql :
         {"select InvNo, PID, Did, Dat, BillT, Disc, Rec, Token, EDT, Result, Note from Lab "
          "order by InvNo",
          "select Invno, TSNO, Code, HSNO, DSNO, Result from LabTest order by Invno, TSNO, Code, "
          "HSNO, DSNO",
          "select Invno, Code, Rate, Disc, NetRate from LabTestRate order by Invno, Code"}) {
        QSqlQuery q = db.query(QString::fromLatin1(sql));
        while (q.next()) {
            for (int i = 0; i < q.record().count(); ++i)
                digest.addData(q.value(i).toString().toUtf8() + '|');
            digest.addData("\n");
        }
    }
    // The hex digest comes last, after all the counts, and every part is joined with single
    // spaces.
    parts << QString::fromLatin1(digest.result().toHex());
    return parts.join(QLatin1Char(' '));
}

QStringList asideSchemas(Database& db, const QString& schema) {
    QStringList names;
    // Matches the schema name, the restore suffix and any ending, sorted by name; the pattern is
    // bound as a parameter.
    QSqlQuery q = db.query(QStringLiteral("select nspname from pg_namespace where nspname like ? "
                                          "order by nspname"),
                           {schema + QStringLiteral("_before_restore_%")});
    while (q.next()) names << q.value(0).toString();
    return names;
}
