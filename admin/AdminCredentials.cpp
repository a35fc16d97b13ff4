#include "AdminCredentials.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSqlQuery>
#include <QStringList>
#include <stdexcept>

#include "Passwords.h"
#include "db/Database.h"
#include "db/Helpers.h"
#include "db/PrivateFiles.h"

QString AdminCredentials::filePath(const QString& lbqtFolder) {
    return QDir(lbqtFolder).filePath(QStringLiteral("ADM.mmc"));
}

AdminCredentials AdminCredentials::load(Database& db, const QString& lbqtFolder) {
    // A database that predates the table (the administration icon opens the window before
    // any upgrade) has no credential yet.
    if (db.tableExists(QStringLiteral("AdminLogin"))) {
        QSqlQuery q = db.query(QStringLiteral("SELECT Name, PW FROM AdminLogin WHERE ID=1"), {});
        if (q.next() && Passwords::isHash(q.value(1).toString())) {
            AdminCredentials c;
            c.source_ = Source::Database;
            c.path_ = filePath(lbqtFolder);
            c.name_ = q.value(0).toString();
            c.passwordHash_ = q.value(1).toString();
            return c;
        }
    }
    return loadFile(lbqtFolder);
}

AdminCredentials AdminCredentials::loadFile(const QString& lbqtFolder) {
    AdminCredentials c;
    c.path_ = filePath(lbqtFolder);
    // The configuration folder above it is made owner-only when missing; an existing one is the
    // login's to tighten (it may be a folder this program does not own, such as /tmp in a test).
    if (!PrivateFiles::createFolder(QFileInfo(lbqtFolder).absolutePath()) ||
        !PrivateFiles::ensureFolder(lbqtFolder))
        throw std::runtime_error("Cannot create the folder " + lbqtFolder.toStdString());
    QFile file(c.path_);
    if (!file.exists()) {
        c.name_ = defaultName();
        c.passwordHash_ = Passwords::hash(defaultPassword());
        c.writeFile();
        return c;
    }
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("Cannot read " + c.path_.toStdString());
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    file.close();
    auto line = [&lines](qsizetype i) {
        QString l = i < lines.size() ? lines[i] : QString();
        if (l.endsWith(QLatin1Char('\r'))) l.chop(1);
        return l;
    };
    c.name_ = line(0);
    const QString stored = line(1);
    if (Passwords::isHash(stored)) {
        c.passwordHash_ = stored;
        // An older program may have left the file readable by others.
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                          QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
        if (file.permissions() & others) c.writeFile();
    } else {
        c.passwordHash_ = Passwords::hash(stored);
        c.writeFile();
    }
    return c;
}

bool AdminCredentials::accepts(const QString& typed) const {
    return Passwords::matches(passwordHash_, typed);
}

void AdminCredentials::change(Database& db, const QString& name, const QString& password) {
    const QString hashed = Passwords::hash(password);
    Transaction tx = db.transaction(true);
    // One row for the lab; two workstations saving at once queue here and the later one wins.
    LockTable(db, QStringLiteral("AdminLogin"));
    db.exec(QStringLiteral("DELETE FROM AdminLogin"));
    db.exec(QStringLiteral("INSERT INTO AdminLogin (ID, Name, PW) VALUES (1, ?, ?)"),
            {name, hashed});
    tx.commit();
    source_ = Source::Database;
    name_ = name;
    passwordHash_ = hashed;
}

void AdminCredentials::writeFile() const {
    const QFileDevice::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("Cannot write " + path_.toStdString());
    // Narrow the new file before the hash goes in; the final call below is the one relied on.
    (void)file.setPermissions(ownerOnly);
    file.write((name_ + QStringLiteral("\r\n") + passwordHash_ + QStringLiteral("\r\n")).toUtf8());
    if (!file.commit() || !QFile::setPermissions(path_, ownerOnly))
        throw std::runtime_error("Cannot write " + path_.toStdString());
}
