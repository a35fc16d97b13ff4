#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class Database;

/// The catalogue exchange file: tests, headings, parameters and their reference ranges, one
/// line per range row, UTF-8, RFC 4180 quoting. A parameter without range rows has one line
/// whose range columns are empty; its `range_text` is then the parameter's free-text Range.
/// Numbers use a point. The header is a contract with other programs and must not change.
namespace CatalogueCsv {

/// The header line, exactly.
QString header();

/// The starter catalogue shipped with the program (a Qt resource).
QString starterPath();

/// RFC 4180 records of `text` (quoted fields may hold commas, quotes and line breaks). A quote
/// left open is refused by returning false with `error` set.
bool parse(const QString& text, QList<QStringList>& records, QString* error);
/// One record, quoting a field only when it needs it.
QString line(const QStringList& fields);

struct ImportReport {
    /// "CODE  Name: n parameters, m ranges" per test added.
    QStringList added;
    /// "CODE  Name: already in the catalogue" per test left alone.
    QStringList skipped;
    /// Set when the file was refused as a whole; nothing was written then.
    QString error;
    bool ok() const { return error.isEmpty(); }
};

/// Adds the tests of the file whose code the catalogue does not have, with their headings,
/// parameters and range rows, and report departments missing by name; never changes a test
/// that exists. A file with a wrong header or a line that cannot be read is refused whole,
/// naming the line. One transaction.
ImportReport importText(Database& db, const QString& text);
/// importText of a file; a file that cannot be read is refused.
ImportReport importFile(Database& db, const QString& path);

/// The whole catalogue in the exchange format, tests in catalogue order.
QString exportText(Database& db);
/// Writes exportText to `path`; false with `error` set when the file cannot be written.
bool exportFile(Database& db, const QString& path, QString* error);

}  // namespace CatalogueCsv
