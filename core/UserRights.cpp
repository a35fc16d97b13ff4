#include "UserRights.h"

#include <array>

#include "db/Database.h"
#include "db/Helpers.h"

void UserRights(Database& db, int userId, SectionRights& rights) {
    // The login reads the rights before it upgrades an older database, which has no Vrf yet.
    const bool verifyKept = db.columnsOf(QStringLiteral("UsrRight"))
                                .contains(QStringLiteral("Vrf"), Qt::CaseInsensitive);
    QSqlQuery q = OpenRecordset(
        db,
        QStringLiteral("select Sect, Viw, Sav, Edt, Dlt, Rpt, %1 from UsrRight where UsrID=? "
                       "order by Sect")
            .arg(verifyKept ? QStringLiteral("Vrf") : QStringLiteral("0")),
        {userId});
    SectionRights loaded;
    bool any = false;
    std::array<bool, 10> seen{};
    while (q.next()) {
        any = true;
        const long long sect = q.value(0).toLongLong();
        if (sect < SectReception || sect > SectGeneral) continue;
        // Rows go by their section number, not their position, so a user with a missing row
        // cannot receive the next section's rights.
        if (seen[static_cast<size_t>(sect)]) continue;
        seen[static_cast<size_t>(sect)] = true;
        SectionRight& r = loaded[static_cast<int>(sect)];
        r.View = q.value(1).toLongLong() != 0;
        r.Save = q.value(2).toLongLong() != 0;
        r.Edit = q.value(3).toLongLong() != 0;
        r.Delete = q.value(4).toLongLong() != 0;
        r.Report = q.value(5).toLongLong() != 0;
        r.Verify = sect == SectLaboratory && q.value(6).toLongLong() != 0;
    }
    if (any) rights = loaded;
}

QString rightsDeniedText() {
    return QStringLiteral("User Rights Limitaions. Cannot display.");
}

QString testPrintingDeniedText() {
    return QStringLiteral("User Rights Limitations. Cannot display.");
}
