#pragma once

#include "reports/engine/Renderer.h"
#include "ui/FlexGrid.h"

namespace report {

/// Shows a grid column's values as the printouts show them (dates as "dd-MMM-yyyy"), while the
/// grid keeps the values the database gave; painted as the grid paints its other cells.
class PrintedTextDelegate : public FlexGridDelegate {
  public:
    using FlexGridDelegate::FlexGridDelegate;
    QString displayText(const QVariant& value, const QLocale&) const override {
        return report::displayText(value);
    }
};

}  // namespace report
