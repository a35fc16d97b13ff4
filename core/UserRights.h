#pragma once

#include <QString>

#include "core/Session.h"

class Database;

/// Loads the rights of one user from UsrRight into `rights`. A user without any row leaves
/// `rights` as they were; otherwise every section takes the flags of its own row (a section
/// without a row gets no right), any non-zero flag counting as granted.
void UserRights(Database& db, int userId, SectionRights& rights);

/// The common refusal text of the rights gates.
QString rightsDeniedText();
/// The wording the "Test Printing" menu entry uses instead.
QString testPrintingDeniedText();
