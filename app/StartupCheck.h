#pragma once

#include <QSet>
#include <QString>

#include "core/Paths.h"

class QTextStream;
class Session;
class WindowRegistry;

/// What `clinlab --smoke-test` reports: whether a normal start reached the login window, which
/// workstation files and database it created, and whether the database it points to opens. It
/// lets an installation be checked without anyone at the keyboard.
class StartupCheck {
  public:
    /// Remembers the files that exist before the start, to tell created ones apart.
    explicit StartupCheck(const Paths& paths);

    /// Writes the report to `out`; 0 when the login window is up and the embedded database (when
    /// the server box names it) opens, otherwise 1.
    int report(Session& session, const WindowRegistry& registry, QTextStream& out) const;

  private:
    QStringList filesNow() const;

    Paths paths_;
    QSet<QString> before_;
};
