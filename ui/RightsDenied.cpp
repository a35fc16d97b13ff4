/*
 * Shows a critical box titled "User Rights" with the given text.
 */
#include "RightsDenied.h"

#include "Messages.h"

void ShowRightsDenied(QWidget* parent, const QString& text) {
    Messages::critical(parent, text, QStringLiteral("User Rights"));
}
