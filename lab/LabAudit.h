#pragma once

#include <QString>
#include <functional>

class QWidget;
class Session;

/// Asks why a result of a finalised or printed invoice changes: a short box that cannot be left
/// empty. Empty when the user cancels.
QString askChangeReason(QWidget* parent);

/// While set, askChangeReason shows nothing and returns what this gives (tests).
void setChangeReasonScript(std::function<QString()> script);

/// The refusal of an unverified invoice's card.
QString unverifiedCardText();
/// Says so and gives true when the options forbid printing the card of an unverified invoice.
bool cardRefusedUnverified(Session& session, long long invNo, QWidget* parent);

/// Records in the history that the user printed a card of `invNo`; a failure is said, the card
/// is already out.
void recordCardPrinted(Session& session, long long invNo, QWidget* parent);
