#pragma once

#include <QString>
#include <QStringList>
#include <stdexcept>

#include "core/Paths.h"

/// An error on the way to the login window; shown as number, two blanks and description
/// under "Data Validation" before the program ends.
struct StartupError : std::runtime_error {
    StartupError(int number, const QString& description)
        : std::runtime_error(description.toStdString()), number(number), description(description) {}
    int number;
    QString description;
};

/// The small text files of this workstation in the LAB folder: one or two CR LF ended lines,
/// always written whole.
class WorkstationFiles {
  public:
    static constexpr const char* kServer = "DServr.sys";
    static constexpr const char* kUserName = "UserN.sys";
    static constexpr const char* kLogType = "logType.sys";
    static constexpr const char* kMaintenance = "Apadm.sys";
    /// "Client" log-ins: line 1 the PostgreSQL role, line 2 its password. Never created here,
    /// so no password ships with the program.
    static constexpr const char* kClientLogin = "PgLogin.sys";

    explicit WorkstationFiles(const Paths& paths) : paths_(paths) {}

    QString path(const char* file) const;
    bool exists(const char* file) const;
    /// Creates the LAB folder when missing; StartupError when it cannot.
    void ensureFolder() const;
    /// Creates or truncates the file and writes `lines`, each ended by CR LF.
    void write(const char* file, const QStringList& lines) const;
    /// Writes `lines` only when the file is missing.
    void createIfMissing(const char* file, const QStringList& lines) const;
    /// Line `n` (1-based) without its line end; StartupError when the file has no such line.
    QString line(const char* file, int n) const;

  private:
    Paths paths_;
};
