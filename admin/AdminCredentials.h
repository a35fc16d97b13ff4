#pragma once

#include <QString>

/// The administrator window's own log-in, kept per workstation in "LBQT/ADM.mmc": line 1 the
/// administrator's name, line 2 the hash of his password. The file is readable by its owner
/// only; a password line written as plain text by an older program is accepted and rewritten
/// as a hash the first time the file is read.
class AdminCredentials {
  public:
    static QString defaultName() { return QStringLiteral("Admin"); }
    static QString defaultPassword() { return QStringLiteral("Quvel"); }

    /// Reads the file in `lbqtFolder`, creating the folder and the file with the default name
    /// and password when they are missing. Throws std::runtime_error when the file cannot be
    /// written.
    static AdminCredentials load(const QString& lbqtFolder);

    static QString filePath(const QString& lbqtFolder);

    const QString& name() const { return name_; }
    bool accepts(const QString& typed) const;
    /// True while the password is still the one the program ships with.
    bool isDefaultPassword() const { return accepts(defaultPassword()); }

    /// Replaces name and password in the file (the password hashed). Throws std::runtime_error
    /// when the file cannot be written.
    void change(const QString& name, const QString& password);

  private:
    void write() const;
    QString path_;
    QString name_;
    QString passwordHash_;
};
