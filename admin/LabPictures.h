#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include "core/Pictures.h"

class Database;
class Paths;

/// The laboratory's pictures: each kept whole in its settings row (Info.Picture, with its size
/// in FileLength) and as its fixed-name file in this workstation's picture folder.
class LabPictures {
  public:
    LabPictures(Database& db, const Paths& paths);

    /// The file the windows and printouts load.
    QString file(LabPicture picture) const;

    /// Largest picture file taken: every workstation copies it and every card carries it.
    static constexpr qint64 kMaxFileBytes = 5 * 1024 * 1024;

    enum class StoreResult { Stored, EmptyFile, Refused, Failed };
    /// Stores the chosen file as the picture: its bytes and size in the settings row (added when
    /// missing), then its fixed-name file, written from those bytes. An empty file stores
    /// nothing; a file that is not a readable picture, or is larger than kMaxFileBytes, is
    /// refused (`error` says why in the user's words). On failure the row is as it was and
    /// `error` says why.
    StoreResult store(LabPicture picture, const QString& chosenFile, QString* error);

    /// The stored bytes; empty when none are stored.
    QByteArray stored(LabPicture picture);
    /// The stored FileLength; 0 when none.
    long long storedLength(LabPicture picture);

    /// Writes the stored picture over its file; false when nothing is stored or the file cannot
    /// be written (`error` then says why).
    bool SavePicture(LabPicture picture, QString* error = nullptr);
    /// Writes every stored picture whose file this workstation lacks; the pictures written.
    QList<LabPicture> writeMissing();
    /// "Remove Image Title": forgets the heading picture and deletes its file.
    void removeHeading();

  private:
    Database& db_;
    const Paths& paths_;
};
