/*
 * Reads the print options straight from the settings rows, as the options window would show them
 * before any click.
 */
#include "ReportOptions.h"

#include "db/Settings.h"

ReportOptions ReportOptions::fromSettings(Database& db) {
    Settings settings(db);
    ReportOptions o;
    o.loaded = true;
    o.useDoctorSign = settings.number(Settings::DoctorSign, Settings::Field::Valu2) != 0;
    // Each signature box starts from the same row as its "use sign" box.
    o.consultantSignature = o.useDoctorSign;
    o.useTechnicianSign = settings.number(Settings::LabAddress, Settings::Field::Valu2) != 0;
    o.technicianSignature = o.useTechnicianSign;
    o.printLabHeading = settings.number(Settings::PrintHeading) != 0;
    o.combinedResults = settings.number(Settings::CombinedResults) != 0;
    // The row is inverted: zero, or a missing value, means flags print.
    o.printFlags = settings.number(Settings::CardFlagsOff) == 0;
    o.headingHeight = static_cast<int>(settings.number(Settings::HeadingHeight));
    return o;
}
