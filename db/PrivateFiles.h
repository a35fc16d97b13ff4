#pragma once

#include <QString>

/// Patient data and the workstation's settings files are for the user running the program alone:
/// folders 0700, files 0600. Elsewhere than on Unix-like systems these only create.
namespace PrivateFiles {

/// Creates the folder and any missing parents, and gives the folder itself owner-only access;
/// false when it cannot be made.
bool ensureFolder(const QString& path);
/// Creates a folder the user named (the folder of an `sqlite:` file) owner-only when it is
/// missing, and leaves an existing one as it is: that folder may be /tmp or a shared folder.
bool createFolder(const QString& path);
/// Gives an existing file owner-only access (read and write); false when that fails.
bool restrictFile(const QString& path);
/// True when a group or other users may read the file.
bool readableByOthers(const QString& path);

}  // namespace PrivateFiles
