#pragma once

#include <QString>
#include <array>

/// The four pictures printouts carry. Each is kept whole in the settings row of its number
/// (Info.Picture) and as a file of a fixed name in the picture folder, which is what the windows
/// and printouts load.
enum class LabPicture : int { Monogram = 1, DoctorSign = 2, AttendantSign = 3, Heading = 4 };

inline constexpr std::array<LabPicture, 4> kLabPictures = {
    LabPicture::Monogram, LabPicture::DoctorSign, LabPicture::AttendantSign, LabPicture::Heading};

/// The file's name without its extension ("LabMono").
inline QString pictureBaseName(LabPicture picture) {
    switch (picture) {
        case LabPicture::Monogram:
            return QStringLiteral("LabMono");
        case LabPicture::DoctorSign:
            return QStringLiteral("Doctor");
        case LabPicture::AttendantSign:
            return QStringLiteral("LabAtt");
        case LabPicture::Heading:
            return QStringLiteral("Heading");
    }
    return {};
}

/// The file's name in the picture folder ("LabMono.jpg"); see Paths::picture.
inline QString pictureFileName(LabPicture picture) {
    return pictureBaseName(picture) + QStringLiteral(".jpg");
}
