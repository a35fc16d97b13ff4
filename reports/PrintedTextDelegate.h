#pragma once

#include <QStyledItemDelegate>

#include "reports/engine/Renderer.h"

namespace report {

/// Shows a grid column's values as the printouts show them (dates as "dd-MMM-yyyy"), while the
/// grid keeps the values the database gave.
class PrintedTextDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QString displayText(const QVariant& value, const QLocale&) const override {
        return report::displayText(value);
    }
};

}  // namespace report
