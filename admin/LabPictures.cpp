#include "LabPictures.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSaveFile>

#include "core/Paths.h"
#include "db/Database.h"
#include "db/PrivateFiles.h"

namespace {
int nbr(LabPicture picture) {
    return static_cast<int>(picture);
}
}  // namespace

LabPictures::LabPictures(Database& db, const Paths& paths) : db_(db), paths_(paths) {}

QString LabPictures::file(LabPicture picture) const {
    return paths_.picture(pictureFileName(picture));
}

LabPictures::StoreResult LabPictures::store(LabPicture picture, const QString& chosenFile,
                                            QString* error) {
    QFile in(chosenFile);
    const QString shown = QFileInfo(chosenFile).fileName();
    if (in.size() > kMaxFileBytes) {
        if (error)
            *error = QStringLiteral(
                         "%1 is %2 MB; a picture may be at most %3 MB, because every "
                         "workstation keeps a copy and every printed card carries "
                         "it. Save it smaller (a logo or a signature needs far less) "
                         "and choose it again. Nothing was changed.")
                         .arg(shown)
                         .arg(static_cast<double>(in.size()) / (1024 * 1024), 0, 'f', 1)
                         .arg(kMaxFileBytes / (1024 * 1024));
        return StoreResult::Refused;
    }
    if (!in.open(QIODevice::ReadOnly)) {
        if (error) *error = in.errorString();
        return StoreResult::Failed;
    }
    const QByteArray bytes = in.readAll();
    if (in.error() != QFileDevice::NoError) {
        if (error) *error = in.errorString();
        return StoreResult::Failed;
    }
    in.close();
    if (bytes.isEmpty()) return StoreResult::EmptyFile;
    {
        // Read whole, by content: a text file named .jpg, or a cut one, is refused here rather
        // than printed as a blank box.
        QBuffer buffer;
        buffer.setData(bytes);
        QImageReader reader(&buffer);
        reader.setDecideFormatFromContent(true);
        if (reader.read().isNull()) {
            if (error)
                *error = QStringLiteral(
                             "%1 is not a picture this program can read (%2). Choose "
                             "a JPEG, PNG or BMP picture. Nothing was changed.")
                             .arg(shown, reader.errorString());
            return StoreResult::Refused;
        }
    }

    try {
        Transaction tx = db_.transaction(true);
        // The settings rows are made with the database; an older one may lack a picture row.
        if (!db_.scalar(QStringLiteral("SELECT COUNT(*) FROM Info WHERE NBR=?"), {nbr(picture)})
                 .toLongLong())
            db_.exec(QStringLiteral("INSERT INTO Info (NBR, SNO) VALUES (?, ?)"),
                     {nbr(picture), nbr(picture)});
        db_.exec(QStringLiteral("UPDATE Info SET Picture=?, FileLength=? WHERE NBR=?"),
                 {bytes, static_cast<qlonglong>(bytes.size()), nbr(picture)});
        if (picture == LabPicture::Monogram)
            db_.exec(QStringLiteral("UPDATE Info SET Description='Logo' WHERE NBR=?"),
                     {nbr(picture)});
        tx.commit();
    } catch (const DbError& e) {
        if (error) *error = e.message();
        return StoreResult::Failed;
    }
    // Written from the stored bytes, never by renaming the chosen file: a file that already
    // bears the fixed name, or other pictures whose names contain the chosen one, stay intact.
    if (!SavePicture(picture, error)) return StoreResult::Failed;
    return StoreResult::Stored;
}

QByteArray LabPictures::stored(LabPicture picture) {
    return db_.scalar(QStringLiteral("SELECT Picture FROM Info WHERE NBR=?"), {nbr(picture)})
        .toByteArray();
}

long long LabPictures::storedLength(LabPicture picture) {
    return db_.scalar(QStringLiteral("SELECT FileLength FROM Info WHERE NBR=?"), {nbr(picture)})
        .toLongLong();
}

bool LabPictures::SavePicture(LabPicture picture, QString* error) {
    const QByteArray bytes = stored(picture);
    if (bytes.isEmpty()) return false;
    // Signatures are personal: the folder and its files are the user's alone.
    if (!PrivateFiles::ensureFolder(paths_.pictureFolder())) {
        if (error)
            *error = QStringLiteral("The folder %1 cannot be created.").arg(paths_.pictureFolder());
        return false;
    }
    QSaveFile out(file(picture));
    if (!out.open(QIODevice::WriteOnly)) {
        if (error) *error = out.errorString();
        return false;
    }
    (void)out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (out.write(bytes) != bytes.size() || !out.commit() ||
        !PrivateFiles::restrictFile(file(picture))) {
        if (error) *error = out.errorString();
        return false;
    }
    return true;
}

QList<LabPicture> LabPictures::writeMissing() {
    QList<LabPicture> written;
    for (LabPicture p : kLabPictures) {
        if (QFile::exists(file(p))) {
            // An older program left them readable by everyone.
            PrivateFiles::restrictFile(file(p));
            continue;
        }
        // Only the missing ones are read: a login costs nothing when the folder is complete.
        if (SavePicture(p)) written << p;
    }
    return written;
}

void LabPictures::removeHeading() {
    db_.exec(QStringLiteral("UPDATE Info SET Picture=NULL, FileLength=NULL WHERE NBR=?"),
             {nbr(LabPicture::Heading)});
    QFile::remove(file(LabPicture::Heading));
}
