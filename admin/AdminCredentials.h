#pragma once

#include <QString>

class Database;

/// The administrator window's own log-in: one credential for the whole lab, its name and the
/// hash of its password, in the database (table AdminLogin) once it has been set there. Until
/// then each workstation keeps its own in "LBQT/ADM.mmc" (line 1 the name, line 2 the hash), as
/// older set-ups do; that file is readable by its owner only, and a password line written as
/// plain text by an older program is accepted and rewritten as a hash the first time it is read.
class AdminCredentials {
  public:
    static QString defaultName() { return QStringLiteral("Admin"); }
    static QString defaultPassword() { return QStringLiteral("Quvel"); }

    /// Where the credential in force was read from.
    enum class Source { Database, File };

    /// The credential the database holds; without one (or in a database older than the table),
    /// the workstation's file in `lbqtFolder`, creating the folder and the file with the
    /// default name and password when they are missing. Throws std::runtime_error when the file
    /// cannot be written, DbError when the database cannot be read.
    static AdminCredentials load(Database& db, const QString& lbqtFolder);
    /// The workstation's file alone (see load).
    static AdminCredentials loadFile(const QString& lbqtFolder);

    static QString filePath(const QString& lbqtFolder);

    const QString& name() const { return name_; }
    Source source() const { return source_; }
    bool accepts(const QString& typed) const;

    /// Stores name and password (hashed) as the lab's credential in the database, replacing any
    /// earlier one: from then on no workstation's file is accepted. Throws DbError when the
    /// database refuses (an older database gets the table at its next login's upgrade).
    void change(Database& db, const QString& name, const QString& password);

  private:
    void writeFile() const;
    Source source_ = Source::File;
    QString path_;
    QString name_;
    QString passwordHash_;
};
