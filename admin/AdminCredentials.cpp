#include "AdminCredentials.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStringList>
#include <stdexcept>

#include "Passwords.h"

QString AdminCredentials::filePath(const QString& lbqtFolder) {
    return QDir(lbqtFolder).filePath(QStringLiteral("ADM.mmc"));
}

AdminCredentials AdminCredentials::load(const QString& lbqtFolder) {
    AdminCredentials c;
    c.path_ = filePath(lbqtFolder);
    if (!QDir().mkpath(lbqtFolder))
        throw std::runtime_error("Cannot create the folder " + lbqtFolder.toStdString());
    QFile file(c.path_);
    if (!file.exists()) {
        c.name_ = defaultName();
        c.passwordHash_ = Passwords::hash(defaultPassword());
        c.write();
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
        if (file.permissions() & others) c.write();
    } else {
        c.passwordHash_ = Passwords::hash(stored);
        c.write();
    }
    return c;
}

bool AdminCredentials::accepts(const QString& typed) const {
    return Passwords::matches(passwordHash_, typed);
}

void AdminCredentials::change(const QString& name, const QString& password) {
    AdminCredentials next = *this;
    next.name_ = name;
    next.passwordHash_ = Passwords::hash(password);
    next.write();
    *this = next;
}

void AdminCredentials::write() const {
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
