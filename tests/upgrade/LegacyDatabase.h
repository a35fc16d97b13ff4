#pragma once

// Databases as older versions of the program left them, for the upgrade's tests and benchmark.

#include <QDate>

class Database;

namespace Legacy {

/// Creates, in an empty database, the tables of schema version `version` (0 to 3) with the
/// columns they had then, and Info rows 1 to 16 with row 9 holding the version. Version 0 still
/// has TRange and Lab.Specimen; TestSpecimen appears at 3. Versions 0 to 2 have no keys at all;
/// version 3 has the primary keys its TestSpecimen's cascading keys point at.
void createTables(Database& db, int version);

/// A catalogue of five tests (CBC, LFT and URE complete; NOHEAD without headings and NOPAR
/// without parameters), three patients, a doctor, one staged reception row and five visits:
/// invoices 1, 2 and 4 on 06-Jan-2025 and 3 and 5 on 07-Jan-2025, with the specimens Blood,
/// Urine, Blood, Serum and Plasma, filled in the shape of `version`.
void addSampleData(Database& db, int version);

/// The dates of the sample visits.
inline const QDate kFirstDay(2025, 1, 6);
inline const QDate kSecondDay(2025, 1, 7);

}  // namespace Legacy
