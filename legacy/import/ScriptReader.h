#pragma once

#include "ExportFormat.h"

/// Reads the script SQL Server Management Studio writes with "Generate Scripts" (schema, data
/// or both): `USE`, `CREATE TABLE [dbo].[T] (...)` and `INSERT [dbo].[T] ([c], ...) VALUES
/// (...)` statements are handed to the sink; everything else (SET, ALTER, views, procedures) is
/// passed over. Values may be N'' text with doubled quotes and line breaks, numbers, NULL, 0x
/// bytes, CAST(... AS type) and text joined with + and CHAR(n). Reads a piece at a time.
///
/// Throws ImportError when the script is cut off (inside a row or without its closing GO) or a
/// row is not as the format writes it.
void readScript(const QString& path, ExportSink& sink, const ProgressFn& progress = {});
