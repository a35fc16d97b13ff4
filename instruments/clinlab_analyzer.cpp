/*
 * Command-line entry point: names the Qt application and its version, then returns
 * runAnalyzerCommand's result for the process arguments, writing through streams on stdout and
 * stderr.
 */
#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

#include "instruments/AnalyzerCommand.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("clinlab-analyzer"));
    QCoreApplication::setApplicationVersion(QStringLiteral(CLINLAB_VERSION));
    QTextStream out(stdout);
    QTextStream err(stderr);
    return runAnalyzerCommand(QCoreApplication::arguments(), out, err);
}
