#pragma once

#include <QString>
#include <optional>

class Database;
struct ReportOptions;

/// The laboratory's name and address lines ("General").
struct LabInformation {
    QString name;        // row 1
    QString address;     // row 3
    QString contacts;    // row 4
    QString extra;       // row 5
    QString consultant;  // row 6
};

/// A print option that a check box of the options window stores.
enum class OptionFlag {
    DoctorSign,           // "Use Doctor Sign on Reports": row 2 Valu2
    ConsultantSignature,  // "Put Consultant Signature on Report": row 2 Valu2 as well
    TechnicianSign,       // "Use Lab Technician Sign on Test Report": row 3 Valu2
    TechnicianSignature,  // "Put Lab Technician Signature on Report": row 3 Valu2 as well
    PrintHeading,         // "Print Lab Heading on Report": row 15
    PrintDirectly,        // "Print Directly (Lab Receipts)": row 7
    CombinedResults,      // "Print Test Reult on Combined Report": row 11
    PrintFlags,           // "Print Result Flags on Test Report": row 20 (1 when off)
};

/// The settings the options window edits; every change is stored at once.
class OptionsStore {
  public:
    /// Bounds of the two up-down values.
    static constexpr int kMinCopies = 0;
    static constexpr int kMaxCopies = 255;
    static constexpr int kMinHeadingHeight = 0;
    static constexpr int kMaxHeadingHeight = 7200;  // twips: five inches
    static constexpr int kHeadingHeightStep = 100;
    /// "Lab Special Number:" holds at most three digits.
    static constexpr int kMaxSpecialNumberDigits = 3;
    /// Idle minutes before the lock; 0 never locks. Up to a working day.
    static constexpr int kMaxIdleLockMinutes = 720;

    explicit OptionsStore(Database& db) : db_(db) {}

    bool flag(OptionFlag flag);
    /// Stores the state and, for the print options of test reports, keeps `options` in step.
    void setFlag(OptionFlag flag, bool checked, ReportOptions& options);

    int receiptCopies();
    void setReceiptCopies(int copies);
    int headingHeight();
    void setHeadingHeight(int twips, ReportOptions& options);

    int idleLockMinutes();
    /// Stores the minutes (bounded), adding the row on its first use.
    void setIdleLockMinutes(int minutes);

    /// Row 13 Valu2 as stored (the box shows it as it is).
    QString specialNumberText();
    /// Stores the digits of `text` as the lab special number; nothing is stored for a box of
    /// blanks. Returns the number stored.
    std::optional<int> storeSpecialNumber(const QString& text);

    LabInformation LoadBasic();
    enum class SaveProblem { None, Name, Address, Contacts, Doctor };
    /// Writes the five lines as typed (not trimmed) in one transaction; a blank extra line is
    /// saved as ".". The first blank required line is reported and nothing is written.
    SaveProblem save(LabInformation& info);

  private:
    Database& db_;
};
