#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>

#include "ReportModel.h"

namespace report {

/// Reads a layout from its JSON text; throws ReportError on a malformed file.
Report parseLayout(const QByteArray& json);
/// The design of a named layout from the program's resources ("rptPt"); throws ReportError
/// when no such layout exists.
Report loadLayout(const QString& name);
/// Names of every layout the program carries.
QStringList layoutNames();

/// Keeps one instance per layout name: a print reuses the instance whose preview is still open
/// and starts from the design values once that instance has been released. One per running
/// program, in its report context.
class LayoutRegistry {
  public:
    /// The live instance of `name`, created from the design when there is none.
    std::shared_ptr<Report> acquire(const QString& name);
    /// Whether `name` has a live instance.
    bool isLive(const QString& name) const;
    /// Forgets the instance (its preview closed); the next acquire starts afresh.
    void release(const QString& name);

  private:
    QHash<QString, std::shared_ptr<Report>> live_;
};

}  // namespace report
