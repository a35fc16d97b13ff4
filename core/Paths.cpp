/*
 * Builds this workstation's three folders, either under CLINLAB_HOME or in the user's standard Qt
 * locations. The LAB, LBQT and picture paths are derived from them, and ensureFolders creates all
 * of them in a fixed order.
 */
#include "Paths.h"

#include <QDir>
#include <QStandardPaths>
#include <QSysInfo>

#include "db/PrivateFiles.h"

Paths Paths::standard() {
    const QString home = qEnvironmentVariable("CLINLAB_HOME");
    // A set CLINLAB_HOME wins over the standard locations; an empty value counts as unset.
    if (!home.isEmpty()) return under(home);
    Paths p;
    p.systemFolder_ = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                      QStringLiteral("/clinlab");
    p.dataFolder_ = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                    QStringLiteral("/clinlab");
    p.pictureFolder_ = p.dataFolder_ + QStringLiteral("/LabPic");
    return p;
}

Paths Paths::under(const QString& home) {
    Paths p;
    // A relative home is fixed against the current folder at the moment of this call.
    const QString root = QDir(home).absolutePath();
    p.systemFolder_ = root + QStringLiteral("/config");
    p.dataFolder_ = root + QStringLiteral("/data");
    p.pictureFolder_ = root + QStringLiteral("/LabPic");
    return p;
}

QString Paths::labFolder() const {
    return systemFolder_ + QStringLiteral("/LAB");
}
QString Paths::lbqtFolder() const {
    return systemFolder_ + QStringLiteral("/LBQT");
}
QString Paths::picture(const QString& fileName) const {
    return QDir(pictureFolder_).filePath(fileName);
}

bool Paths::ensureFolders() const {
    // The && chain stops at the first folder that cannot be made; systemFolder_ comes before LAB
    // and LBQT, which are named inside it.
    return PrivateFiles::ensureFolder(systemFolder_) && PrivateFiles::ensureFolder(labFolder()) &&
           PrivateFiles::ensureFolder(lbqtFolder()) && PrivateFiles::ensureFolder(dataFolder_) &&
           PrivateFiles::ensureFolder(pictureFolder_);
}

QString Paths::computerName() {
    const QString name = QSysInfo::machineHostName();
    // An empty host name falls back to "localhost", so workstationName never reads "[  ]".
    return name.isEmpty() ? QStringLiteral("localhost") : name;
}

QString Paths::workstationName() {
    return QStringLiteral("[ ") + computerName() + QStringLiteral(" ]");
}
