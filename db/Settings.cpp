/*
 * Reads and writes Valu1 or Valu2 of a row of table Info, chosen by NBR, and stores every value as
 * text.
 */
#include "Settings.h"

#include "Database.h"
#include "Helpers.h"

namespace {
QString fieldName(Settings::Field f) {
    return f == Settings::Field::Valu1 ? QStringLiteral("Valu1") : QStringLiteral("Valu2");
}
}  // namespace

QString Settings::text(int nbr, Field field) const {
    return LookupValue(db_, QStringLiteral("Info"), fieldName(field), QStringLiteral("NBR=?"),
                       {nbr})
        .toString();
}

long long Settings::number(int nbr, Field field) const {
    bool ok = false;
    const QString t = text(nbr, field).trimmed();
    const long long whole = t.toLongLong(&ok);
    // An integer is tried first, then a decimal truncated toward zero: "12.9" gives 12 and "-3.7"
    // gives -3.
    if (ok) return whole;
    const double d = t.toDouble(&ok);
    return ok ? static_cast<long long>(d) : 0;
}

bool Settings::set(int nbr, Field field, const QVariant& value) {
    // NULL stays NULL; anything else is stored as its string form.
    const QVariant stored = value.isNull() ? QVariant() : QVariant(value.toString());
    // No row is inserted. When the NBR matches nothing, zero rows change and the result is false.
    return db_.exec(QStringLiteral("UPDATE Info SET %1=? WHERE NBR=?").arg(fieldName(field)),
                    {stored, nbr}) > 0;
}
