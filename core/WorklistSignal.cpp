#include "WorklistSignal.h"

#include "db/Database.h"
#include "db/Settings.h"

namespace WorklistSignal {

QString raiseStatement() {
    // ltrim(x, digits) = '' holds only for digits on both back ends; the length cap keeps the
    // cast inside a 64-bit number.
    return QStringLiteral(
        "UPDATE Info SET Valu1 = CAST(CASE WHEN length(Valu1) BETWEEN 1 AND 17 "
        "AND ltrim(Valu1, '0123456789') = '' THEN CAST(Valu1 AS BIGINT) + 1 "
        "ELSE 1 END AS VARCHAR(20)) WHERE NBR = ?");
}

int raisedRow() {
    return static_cast<int>(Settings::ResultsChanged);
}

void raise(Database& db) {
    if (db.exec(raiseStatement(), {raisedRow()}) == 0)
        db.exec(QStringLiteral("INSERT INTO Info (NBR, SNO, Valu1) VALUES (?, ?, '1')"),
                {raisedRow(), raisedRow()});
}

long long read(Database& db) {
    const QVariant v = db.scalar(QStringLiteral("SELECT Valu1 FROM Info WHERE NBR = ?"),
                                 {static_cast<int>(Settings::ResultsChanged)});
    bool ok = false;
    const long long n = v.toString().trimmed().toLongLong(&ok);
    return ok ? n : 0;
}

}  // namespace WorklistSignal
