/*
 * Reads and writes the options window's settings as Settings rows of the Info table, with a fresh
 * Settings object over the shared database in each call. Each check box maps to a row number and a
 * value column: the two boxes of a pair share one column, and the result-flags row is stored
 * inverted. Numbers are clamped to the header's bounds before they are written, and two writers
 * insert the row when Settings::set returns false. The lab's five lines are checked in order, then
 * written together in one transaction.
 */
#include "OptionsStore.h"

#include <QtGlobal>
#include <algorithm>

#include "core/ReportOptions.h"
#include "db/Database.h"
#include "db/Settings.h"

namespace {

struct FlagRow {
    int nbr;
    Settings::Field field;
};

FlagRow rowOf(OptionFlag flag) {
    switch (flag) {
        case OptionFlag::DoctorSign:
        case OptionFlag::ConsultantSignature:
            return {Settings::DoctorSign, Settings::Field::Valu2};
        case OptionFlag::TechnicianSign:
        case OptionFlag::TechnicianSignature:
            return {Settings::LabAddress, Settings::Field::Valu2};
        case OptionFlag::PrintHeading:
            return {Settings::PrintHeading, Settings::Field::Valu1};
        case OptionFlag::PrintDirectly:
            return {Settings::PrintReceiptDirectly, Settings::Field::Valu1};
        case OptionFlag::CombinedResults:
            return {Settings::CombinedResults, Settings::Field::Valu1};
        case OptionFlag::PrintFlags:
            return {Settings::CardFlagsOff, Settings::Field::Valu1};
    }
    // Every enumerator returns above; this line only covers a value outside the enum.
    return {0, Settings::Field::Valu1};
}

bool isBlank(const QString& s) {
    return s.trimmed().isEmpty();
}

}  // namespace

bool OptionsStore::flag(OptionFlag flag) {
    const FlagRow row = rowOf(flag);
    const bool set = Settings(db_).number(row.nbr, row.field) != 0;
    // PrintFlags holds 1 for "off", so the result is inverted: a stored 1 gives false and a stored
    // 0 gives true.
    return flag == OptionFlag::PrintFlags ? !set : set;
}

void OptionsStore::setFlag(OptionFlag flag, bool checked, ReportOptions& options) {
    const FlagRow row = rowOf(flag);
    if (flag == OptionFlag::PrintFlags) {
        // The row holds "off", so a database without it prints flags.
        if (!Settings(db_).set(row.nbr, row.field, checked ? 0 : 1))
            db_.exec(QStringLiteral("INSERT INTO Info (NBR, SNO, Valu1) VALUES (?, ?, ?)"),
                     {row.nbr, row.nbr, checked ? 0 : 1});
    } else {
        // Other flags store 1 for checked and 0 for unchecked; unlike PrintFlags, no row is
        // inserted if set returns false.
        Settings(db_).set(row.nbr, row.field, checked ? 1 : 0);
    }
    switch (flag) {
        // The two boxes of a pair share one stored value: both print options follow it.
        case OptionFlag::DoctorSign:
        case OptionFlag::ConsultantSignature:
            options.useDoctorSign = options.consultantSignature = checked;
            break;
        case OptionFlag::TechnicianSign:
        case OptionFlag::TechnicianSignature:
            options.useTechnicianSign = options.technicianSignature = checked;
            break;
        case OptionFlag::PrintHeading:
            options.printLabHeading = checked;
            break;
        case OptionFlag::CombinedResults:
            options.combinedResults = checked;
            break;
        case OptionFlag::PrintFlags:
            options.printFlags = checked;
            break;
        case OptionFlag::PrintDirectly:
            break;  // the receipts read the row itself
    }
}

int OptionsStore::receiptCopies() {
    return static_cast<int>(Settings(db_).number(Settings::ReceiptCopies));
}

// Clamped to 0..255, e.g. 300 is stored as 255 and -2 as 0.
void OptionsStore::setReceiptCopies(int copies) {
    Settings(db_).set(Settings::ReceiptCopies, Settings::Field::Valu1,
                      qBound(kMinCopies, copies, kMaxCopies));
}

int OptionsStore::headingHeight() {
    return static_cast<int>(Settings(db_).number(Settings::HeadingHeight));
}

void OptionsStore::setHeadingHeight(int twips, ReportOptions& options) {
    // One bounded value goes to both the row and the print options, e.g. 9000 becomes 7200 in
    // both.
    const int bounded = qBound(kMinHeadingHeight, twips, kMaxHeadingHeight);
    Settings(db_).set(Settings::HeadingHeight, Settings::Field::Valu1, bounded);
    options.headingHeight = bounded;
}

int OptionsStore::idleLockMinutes() {
    const long long stored = Settings(db_).number(Settings::IdleLockMinutes);
    // Unlike the copies and height readers, this clamps on read, so a stored -5 gives 0 and 1000
    // gives 720.
    return static_cast<int>(std::clamp<long long>(stored, 0, kMaxIdleLockMinutes));
}

void OptionsStore::setIdleLockMinutes(int minutes) {
    const int bounded = qBound(0, minutes, kMaxIdleLockMinutes);
    if (!Settings(db_).set(Settings::IdleLockMinutes, Settings::Field::Valu1, bounded))
        db_.exec(QStringLiteral("INSERT INTO Info (NBR, SNO, Valu1) VALUES (?, ?, ?)"),
                 {Settings::IdleLockMinutes, Settings::IdleLockMinutes, bounded});
}

QString OptionsStore::specialNumberText() {
    return Settings(db_).text(Settings::ReceiptSize, Settings::Field::Valu2);
}

std::optional<int> OptionsStore::storeSpecialNumber(const QString& text) {
    if (isBlank(text)) return std::nullopt;
    QString digits;
    // Keeps the first three digit characters and skips all others, e.g. "a12b345" gives "123".
    for (QChar c : text)
        if (c.isDigit() && digits.size() < kMaxSpecialNumberDigits) digits += c;
    // Text with no digits, e.g. "abc", leaves digits empty; toInt then gives 0, which is stored
    // and returned.
    const int number = digits.toInt();
    Settings(db_).set(Settings::ReceiptSize, Settings::Field::Valu2, number);
    return number;
}

LabInformation OptionsStore::LoadBasic() {
    Settings s(db_);
    return {s.text(Settings::LabName), s.text(Settings::LabAddress), s.text(Settings::Contacts),
            s.text(Settings::ExtraInfo), s.text(Settings::Consultant)};
}

OptionsStore::SaveProblem OptionsStore::save(LabInformation& info) {
    // The checks run in field order and the first blank one is reported. The blank extra line is
    // set to "." in the caller's object before the consultant check, so it changes even when
    // Doctor is returned.
    if (isBlank(info.name)) return SaveProblem::Name;
    if (isBlank(info.address)) return SaveProblem::Address;
    if (isBlank(info.contacts)) return SaveProblem::Contacts;
    if (isBlank(info.extra)) info.extra = QStringLiteral(".");
    if (isBlank(info.consultant)) return SaveProblem::Doctor;
    Transaction tx = db_.transaction(true);
    Settings s(db_);
    s.set(Settings::LabName, Settings::Field::Valu1, info.name);
    s.set(Settings::LabAddress, Settings::Field::Valu1, info.address);
    s.set(Settings::Contacts, Settings::Field::Valu1, info.contacts);
    s.set(Settings::ExtraInfo, Settings::Field::Valu1, info.extra);
    s.set(Settings::Consultant, Settings::Field::Valu1, info.consultant);
    tx.commit();
    return SaveProblem::None;
}
