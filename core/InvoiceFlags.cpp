/*
 * Builds SQL conditions on an invoice's cancel and entry flags from the caller's column text, so a
 * NULL flag counts as not cancelled and pending.
 */
#include "InvoiceFlags.h"

namespace InvoiceFlags {

QString cancelled(const QString& cncl) {
    return QStringLiteral("%1 <> 0").arg(cncl);
}

QString notCancelled(const QString& cncl) {
    return QStringLiteral("(%1 = 0 OR %1 IS NULL)").arg(cncl);
}

QString pending(const QString& edt) {
    return QStringLiteral("(%1 = 0 OR %1 IS NULL)").arg(edt);
}

QString entered(const QString& edt) {
    return QStringLiteral("%1 <> 0").arg(edt);
}

}  // namespace InvoiceFlags
