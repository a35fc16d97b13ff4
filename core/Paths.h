#pragma once

#include <QString>

/// Where this workstation keeps its files: the configuration folder (with `LAB` and `LBQT`), the
/// data folder of the embedded database and the picture folder. `CLINLAB_HOME` moves all three
/// under one folder, for portable installs and tests.
class Paths {
  public:
    /// Reads CLINLAB_HOME or the user's standard locations.
    static Paths standard();
    /// All three folders under `home`.
    static Paths under(const QString& home);

    /// The original program's "system folder": parent of `LAB` and `LBQT`.
    QString systemFolder() const { return systemFolder_; }
    QString labFolder() const;
    QString lbqtFolder() const;
    QString dataFolder() const { return dataFolder_; }
    QString pictureFolder() const { return pictureFolder_; }
    /// A file in the picture folder ("LabMono.jpg").
    QString picture(const QString& fileName) const;

    /// Creates every folder that is missing; false when one cannot be made.
    bool ensureFolders() const;

    /// The computer's name as the operating system reports it.
    static QString computerName();
    /// "[ " + computer name + " ]": the value of every CompN column this workstation writes.
    static QString workstationName();

  private:
    QString systemFolder_;
    QString dataFolder_;
    QString pictureFolder_;
};
