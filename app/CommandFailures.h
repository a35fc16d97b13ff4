#pragma once

#include <QString>
#include <QTextStream>
#include <stdexcept>

/// Runs a command-line action and gives its exit code; a failure is printed after `failed` and
/// gives 1. Every error the program raises (DbError, StartupError, BackupError, ImportError)
/// carries its words for the user in what().
template <class Work>
int reportFailures(QTextStream& err, const QString& failed, Work work) {
    try {
        return work();
    } catch (const std::runtime_error& e) {
        err << failed << QString::fromStdString(e.what()) << '\n';
    }
    err.flush();
    return 1;
}
