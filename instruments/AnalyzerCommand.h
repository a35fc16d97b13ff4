#pragma once

#include <QStringList>
#include <QTextStream>

/// The clinlab-analyzer program without its main(): adds instruments, loads code maps, reads a
/// capture, or runs the receivers until stopped. `arguments` include the program name. Returns
/// the exit code; what went wrong is written to `err` in words.
int runAnalyzerCommand(const QStringList& arguments, QTextStream& out, QTextStream& err);
