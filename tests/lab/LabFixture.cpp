/*
 * Seeds the catalogue, doctor and patients that the lab tests share, and installs update-refusing
 * triggers. Separate SQL is used for SQLite and for the other dialect, which uses PL/pgSQL.
 */
#include "LabFixture.h"

#include "db/Database.h"
#include "tests/fixtures/Builders.h"

void addLabCatalogue(Database& db) {
    addSimpleTest(db, QStringLiteral("CBC"), QStringLiteral("COMPLETE BLOOD COUNT"), 500, 3);
    addSimpleTest(db, QStringLiteral("GLU"), QStringLiteral("GLUCOSE"), 150, 1);
    addDoctor(db, 1, QStringLiteral("DR ONE"));
    addPatient(db, 1, QStringLiteral("ALI"), QStringLiteral("0300"));
    addPatient(db, 2, QStringLiteral("SARA"));
    addPatient(db, 3, QStringLiteral("ZAIN"));
}

void refuseUpdates(Database& db, const QString& table, const QString& reason) {
    // In SQLite, RAISE(ABORT) in a BEFORE UPDATE trigger fails the statement with the given
    // message.
    if (db.kind() == Dialect::Kind::Sqlite) {
        db.exec(QStringLiteral("CREATE TRIGGER refuse_%1 BEFORE UPDATE ON %1 BEGIN "
                               "SELECT RAISE(ABORT, '%2'); END")
                    .arg(table, reason));
        return;
    }
    // The non-SQLite path needs a trigger function first and then a row-level trigger that calls
    // it; both are named after the table, so one table can be refused only once per database.
    db.exec(QStringLiteral("CREATE FUNCTION refuse_%1() RETURNS trigger LANGUAGE plpgsql AS $$ "
                           "BEGIN RAISE EXCEPTION '%2'; END $$")
                .arg(table, reason));
    db.exec(QStringLiteral("CREATE TRIGGER refuse_%1 BEFORE UPDATE ON %1 FOR EACH ROW "
                           "EXECUTE FUNCTION refuse_%1()")
                .arg(table));
}
