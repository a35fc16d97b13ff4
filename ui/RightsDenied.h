#pragma once

#include "core/UserRights.h"

class QWidget;

/// The rights-denied message box ("User Rights", critical); `text` defaults to the common text.
void ShowRightsDenied(QWidget* parent, const QString& text = rightsDeniedText());
