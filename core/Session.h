#pragma once

#include <QString>
#include <array>
#include <functional>
#include <memory>

#include "core/Paths.h"
#include "core/ReportOptions.h"
#include "db/Database.h"

namespace report {
class ReportContext;
}

/// The nine sections that rights are given for, numbered as stored in UsrRight.Sect.
enum Section : int {
    SectReception = 1,
    SectLaboratory = 2,
    SectLabReports = 3,
    SectTestManagement = 4,
    SectDoctor = 5,
    SectPatient = 6,
    SectAccount = 7,
    SectAdministration = 8,
    SectGeneral = 9,
};

/// The five rights of one section.
struct SectionRight {
    bool View = false;
    bool Save = false;
    bool Edit = false;
    bool Delete = false;
    bool Report = false;
    /// Laboratory only: verify other people's results.
    bool Verify = false;
};

/// The rights in force, indexed by section number 1..9 (index 0 unused); all false at start.
struct SectionRights {
    std::array<SectionRight, 10> sections{};
    SectionRight& operator[](int section) { return sections.at(static_cast<size_t>(section)); }
    const SectionRight& operator[](int section) const {
        return sections.at(static_cast<size_t>(section));
    }
};

/// The state of one running program: who is logged in, on which workstation, to which
/// database. One object, handed to every window's constructor.
class Session {
  public:
    Session(Paths paths, QString workstationName)
        : paths_(std::move(paths)), workstationName_(std::move(workstationName)) {}

    const Paths& paths() const { return paths_; }
    /// "[ computer ]": the value of every CompN column and of Lab.Operator.
    const QString& workstationName() const { return workstationName_; }

    bool isConnected() const { return db_ != nullptr; }
    /// The shared connection; only valid once connected.
    Database& db() const { return *db_; }
    void setDatabase(std::unique_ptr<Database> db) { db_ = std::move(db); }
    std::unique_ptr<Database> takeDatabase() { return std::move(db_); }

    int currentUserId = 0;
    QString currentUserName;
    QString currentUserPassword;
    SectionRights rights;
    int defaultPrinterSno = 0;
    QString defaultPrinterName;
    int labSpecialNumber = 0;
    QString serverVersionTag;
    QString maintenancePassword;
    bool isServerLogin = true;
    /// Minutes without input before the workstation locks (0: never); the options window sets
    /// it at load and when changed.
    int idleLockMinutes = 0;
    /// The options window's print boxes as they stand; see ReportOptions.
    ReportOptions reportOptions;
    /// Set by the main window; a window that stores a new labSpecialNumber calls it so that the
    /// "Special" menu follows at once. May be empty (tests without a main window).
    std::function<void()> labSpecialNumberChanged;
    /// The report engine's state for this program (layouts in use, open previews, where prints
    /// go); reports/ makes it at the first print (`report::contextOf`), so it stays opaque here.
    std::shared_ptr<report::ReportContext> reportContext;

  private:
    Paths paths_;
    QString workstationName_;
    std::unique_ptr<Database> db_;
};
