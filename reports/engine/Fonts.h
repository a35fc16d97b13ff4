#pragma once

#include <QFont>
#include <QString>

#include "ReportModel.h"

namespace report {

/// The installed family that stands in for a layout's family with the same metrics
/// ("Arial" -> "Liberation Sans"), so text fits the boxes it was designed for.
QString installedFamily(const QString& layoutFamily);

/// A font sized in twips: its pixel size is the point size times 20, so a painter or a
/// metrics object working in twips measures and draws it at its designed size.
QFont twipsFont(const FontSpec& spec);

}  // namespace report
