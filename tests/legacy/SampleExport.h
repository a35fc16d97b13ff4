#pragma once

// A small laboratory as the older program's database held it at a given schema version, for
// writing exports of it.

#include "ExportWriter.h"

namespace SampleExport {

/// Every table of version `version` (0 to 4) with rows: Arabic and Urdu names, quotes, line
/// breaks, NULLs and empty texts, dates with and without a time, amounts with fractions.
QList<ExportWriter::Table> tables(int version);

ExportWriter::Table* find(QList<ExportWriter::Table>& tables, const QString& name);

/// Writes the export of `tables` into `folder`: the script `VUro.sql`, or the bcp files with a
/// schema-only `schema.sql`. Returns the path to import.
enum class Format { ScriptUtf16, ScriptUtf8, BcpUtf8, BcpUtf16 };
QString write(const QList<ExportWriter::Table>& tables, Format format, const QString& folder);

}  // namespace SampleExport
