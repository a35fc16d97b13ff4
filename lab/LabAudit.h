#pragma once

#include <QString>
#include <functional>

class QWidget;

/// Asks why a result of a finalised or printed invoice changes: a short box that cannot be left
/// empty. Empty when the user cancels.
QString askChangeReason(QWidget* parent);

/// While set, askChangeReason shows nothing and returns what this gives (tests).
void setChangeReasonScript(std::function<QString()> script);
