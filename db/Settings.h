#pragma once

#include <QString>
#include <QVariant>

class Database;

/// The numbered rows of table Info shared by every workstation; a missing row reads as "" or 0.
class Settings {
  public:
    enum class Field { Valu1, Valu2 };

    /// Rows with a fixed meaning.
    enum Row : int {
        LabName = 1,
        DoctorSign = 2,
        LabAddress = 3,
        Contacts = 4,  // Valu2: backup folder
        ExtraInfo = 5,
        Consultant = 6,
        PrintReceiptDirectly = 7,
        ReceiptCopies = 8,
        SchemaVersion = 9,
        CombinedResults = 11,
        ReceiptSize = 13,  // Valu2: LabSpecialNumber
        ResultsChanged = 14,
        PrintHeading = 15,
        HeadingHeight = 16,
        // Valu1 1: result cards print no flags. Made when first set; missing reads as 0.
        CardFlagsOff = 20,
        // Valu1: minutes without input before a workstation locks; 0 or missing: never. Made
        // when first set.
        IdleLockMinutes = 24,
    };

    explicit Settings(Database& db) : db_(db) {}

    QString text(int nbr, Field field = Field::Valu1) const;
    /// The value as a whole number; empty or not a number reads as 0.
    long long number(int nbr, Field field = Field::Valu1) const;
    /// Writes one value of an existing row; returns false when the row is missing.
    bool set(int nbr, Field field, const QVariant& value);

  private:
    Database& db_;
};
