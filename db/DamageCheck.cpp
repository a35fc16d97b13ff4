/*
 * Runs SQLite's quick check on a file through a throwaway connection and reports the result as
 * text for the user. Each call opens its own named connection in query-only mode and keeps at most
 * the first three complaints. It then closes the connection and removes it.
 */
#include "DamageCheck.h"

#include <QAtomicInteger>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace DamageCheck {

QString findDamage(const QString& sqlitePath) {
    static QAtomicInteger<int> counter;
    // The atomic counter gives each call a connection name of its own, so calls on several threads
    // never share or replace a connection.
    const QString name = QStringLiteral("clinlab_damage_%1").arg(counter.fetchAndAddRelaxed(1));
    QString found;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(sqlitePath);
        // The busy timeout is in milliseconds: the check waits up to fifteen seconds on another
        // connection's lock rather than failing at once.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=15000"));
        if (!QFileInfo::exists(sqlitePath)) {
            found = QStringLiteral("the file is missing");
        } else if (!db.open()) {
            found = db.lastError().text().trimmed();
        } else {
            QSqlQuery q(db);
            // The check only reads.
            q.exec(QStringLiteral("PRAGMA query_only = ON"));
            if (!q.exec(QStringLiteral("PRAGMA quick_check(20)"))) {
                found = q.lastError().text().trimmed();
            } else {
                QStringList problems;
                while (q.next()) problems << q.value(0).toString();
                // A sound file yields exactly one row, "ok". Otherwise up to three of the at most
                // twenty rows are joined with "; ".
                if (!(problems.size() == 1 && problems.first() == QLatin1String("ok")))
                    found = problems.mid(0, 3).join(QStringLiteral("; "));
            }
        }
        db.close();
    }
    // The QSqlDatabase handle has already left its scope here, which Qt requires before a
    // connection can be removed.
    QSqlDatabase::removeDatabase(name);
    return found;
}

QString message(const QString& sqlitePath, const QString& damage) {
    return QStringLiteral(
               "The database file %1 is damaged (%2).\n\nSo that the damage does not "
               "spread, nothing more can be saved into it. Restore the last backup of "
               "the database and start the program again.")
        .arg(QDir::toNativeSeparators(sqlitePath), damage);
}

}  // namespace DamageCheck
