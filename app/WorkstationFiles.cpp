/*
 * Reads and writes the workstation's small text files, each one a path inside the LAB folder. Each
 * failure becomes a StartupError with a number and a message for the start-up to show. write()
 * stores text in the local 8-bit encoding with CR LF line ends and restricts the file's access.
 * line() reads a file back whether its lines end in LF or CR LF.
 */
#include "WorkstationFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "db/PrivateFiles.h"

QString WorkstationFiles::path(const char* file) const {
    return QDir(paths_.labFolder()).filePath(QString::fromLatin1(file));
}

bool WorkstationFiles::exists(const char* file) const {
    return QFileInfo::exists(path(file));
}

void WorkstationFiles::ensureFolder() const {
    // The configuration folder itself too: mkpath would leave it readable by everyone.
    if (!PrivateFiles::ensureFolder(paths_.systemFolder()) ||
        !PrivateFiles::ensureFolder(paths_.labFolder()))
        throw StartupError(76, QStringLiteral("Path not found: ") + paths_.labFolder());
}

void WorkstationFiles::write(const char* file, const QStringList& lines) const {
    QByteArray bytes;
    // Every line gets CR LF, the last one included: {"Admin"} becomes the bytes Admin\r\n.
    for (const QString& l : lines) bytes += l.toLocal8Bit() + "\r\n";
    QFile f(path(file));
    // A file that already says the same is left alone, so a read-only folder does not stop
    // anyone who changes nothing.
    if (f.open(QIODevice::ReadOnly) && f.readAll() == bytes) return;
    // Closed after the comparison whether or not the read open succeeded, so the same QFile can be
    // opened again for writing.
    f.close();
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw StartupError(75, QStringLiteral("Path/File access error: ") + f.fileName());
    // Access is restricted after the open has created the file and before the contents are
    // written.
    PrivateFiles::restrictFile(f.fileName());
    // A short write is reported with the same number and message as a failed open.
    if (f.write(bytes) != bytes.size())
        throw StartupError(75, QStringLiteral("Path/File access error: ") + f.fileName());
}

void WorkstationFiles::createIfMissing(const char* file, const QStringList& lines) const {
    // An existing file is never rewritten, even when it has fewer lines than these defaults;
    // line() then reports the missing line.
    if (!exists(file)) write(file, lines);
}

QString WorkstationFiles::line(const char* file, int n) const {
    QFile f(path(file));
    if (!f.open(QIODevice::ReadOnly))
        throw StartupError(53, QStringLiteral("File not found: ") + f.fileName());
    const QString text = QString::fromLocal8Bit(f.readAll());
    // Example: "a\r\nb\r\n" splits into "a\r", "b\r" and "". The empty last piece is dropped,
    // which leaves 2 lines.
    QStringList lines = text.split(QLatin1Char('\n'));
    // A final line end does not start another line.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    // n counts from 1, so 0 or a negative number throws just as a number past the end does.
    if (n < 1 || n > lines.size())
        throw StartupError(62, QStringLiteral("Input past end of file: %1 needs %2 line(s) but has "
                                              "%3. Add the missing line, or delete the file and "
                                              "start the program again to have it written with "
                                              "its first values.")
                                   .arg(QDir::toNativeSeparators(f.fileName()))
                                   .arg(n)
                                   .arg(lines.size()));
    QString l = lines.at(n - 1);
    // One trailing CR is removed, so CR LF files and LF files read the same.
    if (l.endsWith(QLatin1Char('\r'))) l.chop(1);
    return l;
}
