// A workstation that dies in the middle of a restore: runs Backup::restore and kills itself
// (SIGKILL: no destructor, no rollback of its own) when the restore reaches the step named.
//   restore_victim sqlite PATH BACKUP STEP
//   restore_victim pg "host=... dbname=..." SCHEMA BACKUP STEP
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTextStream>

#include "admin/Backup.h"

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const bool pg = args.value(1) == QLatin1String("pg");
    if (args.size() != (pg ? 6 : 5)) return 2;
    ConnectionSpec spec;
    if (pg) {
        spec = ConnectionSpec::postgres(args[2]);
        spec.schema = args[3];
    } else {
        spec.kind = Dialect::Kind::Sqlite;
        spec.sqlitePath = args[2];
    }
    const int stopAt = args.value(pg ? 5 : 4).toInt();
    try {
        auto db = Database::open(spec);
        Backup::RestoreOptions options;
        options.atStep = [&](Backup::RestoreStep reached) {
            if (static_cast<int>(reached) == stopAt) ::kill(::getpid(), SIGKILL);
        };
        Backup::restore(*db, args.value(pg ? 4 : 3), options);
    } catch (const BackupError& e) {
        QTextStream(stderr) << e.message() << '\n';
        return 1;
    } catch (const DbError& e) {
        QTextStream(stderr) << e.message() << '\n';
        return 1;
    }
    return 0;
}
