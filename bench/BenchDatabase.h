#pragma once

#include <QFile>
#include <QTemporaryDir>

#include "core/Session.h"
#include "db/Database.h"
#include "db/Schema.h"
#include "db/SchemaUpgrade.h"

/// Opens the large database a benchmark measures into the session: the PostgreSQL database named
/// by CLINLAB_BENCH_PG (key=value ..., filled beforehand by clinlab-datagen) when `postgres`, or
/// else a private copy in `dir` of the SQLite file named by CLINLAB_BENCH_DB (default
/// /work/benchdata/lab300k.db), so the original is never written. Either gets the search indexes
/// a login's upgrade gives an older database (the SQLite copy is upgraded as a login does).
inline void openBenchDatabase(Session& session, const QTemporaryDir& dir, bool postgres) {
    if (postgres) {
        session.setDatabase(
            Database::open(ConnectionSpec::postgres(qEnvironmentVariable("CLINLAB_BENCH_PG"))));
        Schema::ensureSearchIndex(session.db());
        return;
    }
    const QString source =
        qEnvironmentVariable("CLINLAB_BENCH_DB", QStringLiteral("/work/benchdata/lab300k.db"));
    ConnectionSpec spec;
    spec.sqlitePath = dir.filePath(QStringLiteral("VUro.db"));
    if (!QFile::copy(source, spec.sqlitePath)) qFatal("cannot copy %s", qPrintable(source));
    session.setDatabase(Database::open(spec));
    // As a login upgrades it: tables and columns added since the file was made (the history).
    SchemaUpgrade::run(session.db());
    for (const QString& index : Schema::indexStatements()) session.db().exec(index);
    Schema::ensureSearchIndex(session.db());
}

/// The same, PostgreSQL whenever CLINLAB_BENCH_PG is set. True when it is PostgreSQL.
inline bool openBenchDatabase(Session& session, const QTemporaryDir& dir) {
    const bool postgres = !qEnvironmentVariableIsEmpty("CLINLAB_BENCH_PG");
    openBenchDatabase(session, dir, postgres);
    return postgres;
}
