#pragma once

class Database;

/// The print options the test report applies, as the options window's boxes stand. The options
/// window fills it from the settings rows when it loads and keeps it in step with every click;
/// the test report reads it at every print (loading it from the settings when no options window
/// has done so yet). Rows: 2 Valu2, 3 Valu2, 15 Valu1, 11 Valu1, 16 Valu1.
struct ReportOptions {
    bool loaded = false;
    bool useDoctorSign = false;        // "Use Doctor Sign on Reports" (Check1, row 2)
    bool consultantSignature = false;  // "Put Consultant Signature on Report" (Check6, row 2)
    bool useTechnicianSign = false;    // "Use Lab Technician Sign on Test Report" (Check2, row 3)
    bool technicianSignature = false;  // "Put Lab Technician Signature on Report" (Check3, row 3)
    bool printLabHeading = false;      // "Print Lab Heading on Report" (Check5, row 15)
    bool combinedResults = false;      // "Print Test Reult on Combined Report" (Check7, row 11)
    /// Result cards print each result's flag after it ("Print Result Flags on Test Report",
    /// row 20, on unless set off).
    bool printFlags = true;
    int headingHeight = 1200;  // "Test Report Heading Height:" in twips (Text6, row 16)

    /// The options as the settings rows hold them; `loaded` is true.
    static ReportOptions fromSettings(Database& db);
};
