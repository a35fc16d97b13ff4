#pragma once

#include <QTemporaryDir>
#include <memory>

#include "core/Session.h"
#include "tests/fixtures/TestDatabase.h"

// A session over a fresh test database with its own picture folder.
struct ReportSession {
    explicit ReportSession(Dialect::Kind kind)
        : tdb(kind), session(Paths::under(home.path()), QStringLiteral("[ TEST ]")) {
        session.paths().ensureFolders();
        session.setDatabase(tdb.openAnother());
    }
    Database& db() { return session.db(); }

    QTemporaryDir home;
    TestDatabase tdb;
    Session session;
};
