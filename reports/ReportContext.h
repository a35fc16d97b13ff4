#pragma once

#include <QHash>
#include <QPointer>
#include <QString>
#include <memory>

#include "reports/PrintTarget.h"
#include "reports/engine/Layouts.h"

class ReportPreview;
class Session;

namespace report {

/// Turns prints to landscape for one print and back; code 0 never touches it.
class PrinterOrientation {
  public:
    void ChngOrientationLandscape() { landscape_ = true; }
    void ChngOrientationPortrait() { landscape_ = false; }
    /// Whether a print started now goes out in landscape.
    bool isLandscape() const { return landscape_; }

  private:
    bool landscape_ = false;
};

/// The printing state of one running program: the live layout instances, the open previews
/// (one per layout), where direct prints go and the orientation of the print under way. The
/// program's Session carries it, so two sessions (two tests) never share a preview or a layout.
class ReportContext {
  public:
    ReportContext() = default;
    /// Closes the previews still open: they print through this context.
    ~ReportContext();
    ReportContext(const ReportContext&) = delete;
    ReportContext& operator=(const ReportContext&) = delete;

    LayoutRegistry layouts;
    PrinterOrientation orientation;

    /// The open preview of a layout, or nullptr.
    ReportPreview* openPreview(const QString& layoutName) const;
    /// Makes `preview` the open preview of its layout.
    void keepPreview(const QString& layoutName, ReportPreview* preview);
    /// Once closed, the next print of the layout starts again from the design: the preview is
    /// forgotten and `instance` released while it is still the layout's live one.
    void forgetPreview(const ReportPreview* preview, const std::shared_ptr<Report>& instance);

    /// Where prints without a dialog go: the recorder installed last, else the default printer.
    PrintTarget& printTarget();
    /// Sends prints to `target` (nullptr: the default printer); gives the one it replaces.
    PrintTarget* redirectPrints(PrintTarget* target);

  private:
    QHash<QString, QPointer<ReportPreview>> previews_;
    DefaultPrinterTarget printer_;
    PrintTarget* redirected_ = nullptr;
};

/// The context `session` carries, made at its first use.
ReportContext& contextOf(Session& session);

}  // namespace report
