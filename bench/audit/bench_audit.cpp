// bench_audit save            storing one result with its history row on a copy of the 300,000
//                             invoice database, its history filled to one row per stored result
// bench_audit fill FILE N     a new SQLite file FILE whose history holds an intact chain of N rows
// bench_audit check FILE      --check-audit's walk over FILE: time, rows and peak memory
//
// CLINLAB_BENCH_DB names the source of `save` (default /work/benchdata/lab300k.db).

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <cstdio>

#include "audit/AuditTrail.h"
#include "db/Database.h"
#include "db/Schema.h"
#include "db/SchemaUpgrade.h"
#include "lab/ResultStore.h"

namespace {

// Times the audit trail on large histories through three commands that share fillHistory. `save`
// copies a source database, fills its history with one chained row per stored result, times
// ResultStore::saveResult on the 400 newest lines and then walks the chain. `fill` writes a fresh
// file holding only a synthetic chain. `check` times checkAuditChain on a file and reports peak
// memory around it. Every report goes to standard output through out.
QTextStream out(stdout);

/// Peak resident memory of this process in MB (VmHWM).
double peakMb() {
    // VmHWM is the high-water mark in kB. For example, "VmHWM:   204800 kB" loses its label, is
    // trimmed and split, keeps "204800" and becomes 200 MB. A result of -1 means the file could
    // not be opened or had no such line.
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    return -1;
}

/// Appends `n` chained rows straight into the table, in transactions of 50,000, as the program
/// would have written them over the years (invoices and lines taken from `lines`).
void fillHistory(Database& db, long long n, const QList<ParameterKey>& lines) {
    // The newest row's number and hash seed hno and prev, so the appended rows extend the existing
    // chain rather than starting another; on an empty table numbering starts at 1 and prev keeps
    // its default.
    QSqlQuery head =
        db.query(QStringLiteral("SELECT HNo, Hash FROM AuditTrail ORDER BY HNo DESC "
                                "LIMIT 1"));
    AuditEntry e;
    QString prev;
    long long hno = 0;
    if (head.next()) {
        hno = head.value(0).toLongLong();
        prev = head.value(1).toString();
    }
    head.finish();
    const QDateTime start(QDate(2020, 1, 1), QTime(8, 0));
    QSqlQuery insert(db.connection());
    insert.prepare(QStringLiteral(
        "INSERT INTO AuditTrail (HNo, InvNo, Code, HSNO, DSNO, Kind, OldValue, NewValue, Unit, "
        "UserName, Workstation, At, Source, Instrument, Reason, PrevHash, Hash) VALUES (?, ?, ?, "
        "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    for (long long i = 0; i < n; ++i) {
        // One transaction spans 50,000 rows: at i = 50,000 the first is committed and the next is
        // opened, and the last, possibly partial, one is committed after the loop.
        if (i % 50000 == 0) {
            if (i > 0) db.connection().commit();
            db.connection().transaction();
        }
        // Without source lines each synthetic invoice gets eight parameters, so i = 9 gives
        // invoice 2, DSNO 2; otherwise row i reuses line i modulo the list size.
        const ParameterKey& k = lines.isEmpty()
                                    ? ParameterKey{i / 8 + 1, QStringLiteral("CBC"), 1, i % 8 + 1}
                                    : lines.at(i % lines.size());
        e.hno = ++hno;
        e.invNo = k.invNo;
        e.code = k.code;
        e.hsno = k.hsno;
        e.dsno = k.dsno;
        e.kind = AuditKind::typed();
        e.oldValue = QStringLiteral(".");
        // New values cycle through 4.0 to 8.9: i = 37 gives 4 + 3.7 = 7.7. Rows are 20 seconds
        // apart, so 180 rows cover one hour.
        e.newValue = QString::number(4 + (i % 50) / 10.0);
        e.unit = QStringLiteral("mmol/l");
        e.user = QStringLiteral("TECH%1").arg(i % 7);
        e.workstation = QStringLiteral("[ LAB%1 ]").arg(i % 3);
        e.at = start.addSecs(i * 20);
        e.source = QStringLiteral("typed");
        e.instrument = QString(QLatin1String(""));
        e.reason = QString(QLatin1String(""));
        // prevHash is set before computeHash runs, and the new hash becomes the next row's
        // prevHash; this is what links the rows into one chain.
        e.prevHash = prev;
        e.hash = e.computeHash();
        const QVariantList values{e.hno,         e.invNo,    e.code,     e.hsno,       e.dsno,
                                  e.kind,        e.oldValue, e.newValue, e.unit,       e.user,
                                  e.workstation, e.at,       e.source,   e.instrument, e.reason,
                                  e.prevHash,    e.hash};
        // Values are bound by position, so the list must keep the INSERT's column order.
        for (int v = 0; v < values.size(); ++v) insert.bindValue(v, values.at(v));
        if (!insert.exec()) qFatal("insert failed");
        prev = e.hash;
    }
    db.connection().commit();
}

int save() {
    QTemporaryDir dir;
    const QString source =
        qEnvironmentVariable("CLINLAB_BENCH_DB", QStringLiteral("/work/benchdata/lab300k.db"));
    ConnectionSpec spec;
    spec.sqlitePath = dir.filePath(QStringLiteral("VUro.db"));
    // Only the copy in the temporary folder is upgraded and written, and it goes away with the
    // folder.
    if (!QFile::copy(source, spec.sqlitePath)) qFatal("cannot copy %s", qPrintable(source));
    auto db = Database::open(spec);
    SchemaUpgrade::run(*db);
    // Counts non-null, non-blank results; this number sets how many history rows are written.
    const long long stored =
        db->scalar(QStringLiteral("SELECT count(*) FROM LabTest WHERE Result IS NOT NULL AND "
                                  "trim(Result) <> ''"))
            .toLongLong();
    QList<ParameterKey> lines;
    {
        // The block scope closes the query before fillHistory writes. Up to 200,000 lines supply
        // the keys that the history rows cycle over.
        QSqlQuery q =
            db->query(QStringLiteral("SELECT Invno, Code, HSNO, DSNO FROM LabTest WHERE "
                                     "Result IS NOT NULL ORDER BY Invno LIMIT 200000"));
        while (q.next())
            lines << ParameterKey{q.value(0).toLongLong(), q.value(1).toString(),
                                  q.value(2).toLongLong(), q.value(3).toLongLong()};
    }
    QElapsedTimer fill;
    fill.start();
    fillHistory(*db, stored, lines);
    out << "history filled: " << stored << " rows (one per stored result) in " << fill.elapsed()
        << " ms\n";
    out.flush();
    // Lines of the newest invoices, as the laboratory stores them today.
    QList<ParameterKey> recent;
    QSqlQuery q =
        db->query(QStringLiteral("SELECT Invno, Code, HSNO, DSNO FROM LabTest ORDER BY "
                                 "Invno DESC LIMIT 400"));
    while (q.next())
        recent << ParameterKey{q.value(0).toLongLong(), q.value(1).toString(),
                               q.value(2).toLongLong(), q.value(3).toLongLong()};
    q.finish();
    ResultStore store(*db);
    ResultOrigin origin;
    origin.user = QStringLiteral("BENCH");
    origin.workstation = QStringLiteral("[ BENCH ]");
    origin.reason = QStringLiteral("benchmark");
    QList<double> ms;
    for (int i = 0; i < recent.size(); ++i) {
        const ParameterKey& k = recent.at(i);
        // The current result is read before the timer starts, so each timing covers only
        // saveResult with its history row. The new values cycle from 5 to 14.
        const QVariant read = db->scalar(
            QStringLiteral("SELECT Result FROM LabTest WHERE Invno=? AND Code=? AND HSNO=? AND "
                           "DSNO=?"),
            {k.invNo, k.code, k.hsno, k.dsno});
        QElapsedTimer t;
        t.start();
        const auto outcome =
            store.saveResult(k, read, QString::number(5 + i % 10), nullptr, origin);
        ms << t.nsecsElapsed() / 1e6;
        if (outcome != ResultStore::Outcome::Saved) qFatal("not saved");
    }
    // With 400 saves, the median is element 200 and p95 is element 380 (400 × 95 / 100).
    std::sort(ms.begin(), ms.end());
    out << "saveResult with its history row, " << ms.size() << " saves: median "
        << ms.at(ms.size() / 2) << " ms, p95 " << ms.at(ms.size() * 95 / 100) << " ms, max "
        << ms.last() << " ms\n";
    // The exit status stays 0 whether or not the chain is intact.
    const AuditCheckResult check = checkAuditChain(*db);
    out << "chain after the saves: " << (check.intact ? "intact" : "BROKEN") << ", "
        << check.rowsChecked << " rows\n";
    return 0;
}

int fill(const QString& file, long long n) {
    // Deleting any old file makes Database::open start from an empty file, which Schema::ensure
    // then fills with tables; the empty list selects fillHistory's synthetic keys.
    QFile::remove(file);
    ConnectionSpec spec;
    spec.sqlitePath = file;
    auto db = Database::open(spec);
    Schema::ensure(*db);
    QElapsedTimer t;
    t.start();
    fillHistory(*db, n, {});
    out << n << " history rows written in " << t.elapsed() << " ms\n";
    return 0;
}

int check(const QString& file) {
    ConnectionSpec spec;
    spec.sqlitePath = file;
    auto db = Database::open(spec);
    // Because VmHWM is a high-water mark, the after value shows whether the walk pushed the peak
    // above the earlier one.
    const double before = peakMb();
    QElapsedTimer t;
    t.start();
    const AuditCheckResult r = checkAuditChain(*db);
    out << "check: " << (r.intact ? "intact" : "BROKEN") << ", " << r.rowsChecked << " rows in "
        << t.elapsed() << " ms; peak memory " << before << " MB before, " << peakMb()
        << " MB after\n";
    // Exit status 1 for a broken chain lets scripts test the result.
    return r.intact ? 0 : 1;
}

}  // namespace

// N is parsed with toLongLong, which yields 0 for text that is not a number. Unknown or incomplete
// commands print the usage and exit with 2.
int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() >= 2 && a.at(1) == QLatin1String("save")) return save();
    if (a.size() >= 4 && a.at(1) == QLatin1String("fill"))
        return fill(a.at(2), a.at(3).toLongLong());
    if (a.size() >= 3 && a.at(1) == QLatin1String("check")) return check(a.at(2));
    std::fputs("usage: bench_audit save | fill FILE N | check FILE\n", stderr);
    return 2;
}
