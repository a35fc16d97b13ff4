/*
 * Makes folders and files owner-only and reports whether a file is group- or world-readable.
 * createFolder leaves an existing folder alone and otherwise goes through ensureFolder.
 */
#include "PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace PrivateFiles {

bool ensureFolder(const QString& path) {
    // mkpath also succeeds when the folder already exists, so an existing folder still has its
    // permissions reset here.
    if (!QDir().mkpath(path)) return false;
    return QFile::setPermissions(
        path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

bool createFolder(const QString& path) {
    if (QFileInfo(path).isDir()) return true;
    return ensureFolder(path);
}

bool restrictFile(const QString& path) {
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

bool readableByOthers(const QString& path) {
    const QFileDevice::Permissions p = QFileInfo(path).permissions();
    return p.testAnyFlags(QFileDevice::ReadGroup | QFileDevice::ReadOther);
}

}  // namespace PrivateFiles
