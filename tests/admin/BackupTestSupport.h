#pragma once

// A small lab for the backup and maintenance tests: a catalogue, patients, doctors and invoices
// with results, and a fingerprint of the data to compare a restored database with.

#include <QString>
#include <QStringList>

class Database;

/// Two tests, three patients, two doctors, four invoices with results and a user.
void buildSmallLab(Database& db);

/// Row counts of every table plus a digest of every invoice and every result row.
QString dataFingerprint(Database& db);

/// Names of the schemas the restore set aside next to `schema` (PostgreSQL).
QStringList asideSchemas(Database& db, const QString& schema);
