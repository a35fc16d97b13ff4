#pragma once

// Writes exports as SQL Server's tools write them, for the import's tests and benchmark.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace ExportWriter {

struct Column {
    QString name;
    QString sqlType;  // as the script's CREATE TABLE writes it: "numeric(18, 0)", "nvarchar(50)"
};

struct Table {
    QString name;
    QList<Column> columns;
    QList<QVariantList> rows;  // null QVariant is NULL; QDate / QDateTime / double / qint64 / text
};

enum class Encoding { Utf16LeBom, Utf16Le, Utf8 };

/// "Generate Scripts" with schema and data: USE, CREATE TABLE, SET IDENTITY_INSERT, one INSERT
/// per row and GO lines.
QByteArray script(const QList<Table>& tables, Encoding encoding,
                  const QString& database = QStringLiteral("VUro"), bool withData = true);

/// One table's bcp file: -c -C 65001 (Utf8) or -w (Utf16Le..).
QByteArray bcpFile(const Table& table, Encoding encoding);

/// One value as a script's INSERT writes it.
QString scriptValue(const QVariant& value, const QString& sqlType);

void writeFile(const QString& path, const QByteArray& bytes);

}  // namespace ExportWriter
