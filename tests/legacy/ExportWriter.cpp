/*
 * Builds the files a T-SQL export would produce, for the legacy tests. script() writes a CREATE
 * TABLE for each table and, when asked, INSERT lines for its rows, rendering each value with
 * scriptValue(). bcpFile() writes one table's rows as tab-separated lines. Both build the whole
 * text as a QString and only turn it into bytes at the end through encode(), as UTF-8 or UTF-16LE
 * with or without a byte order mark; writeFile() then stores the bytes.
 */
#include "ExportWriter.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QStringEncoder>

namespace ExportWriter {

namespace {

// Utf8 gives UTF-8 with no byte order mark. Any other value gives UTF-16LE, and only Utf16LeBom
// prepends the bytes FF FE.
QByteArray encode(const QString& text, Encoding encoding) {
    if (encoding == Encoding::Utf8) return text.toUtf8();
    QStringEncoder enc(QStringConverter::Utf16LE);
    QByteArray out = enc(text);
    if (encoding == Encoding::Utf16LeBom) out.prepend("\xFF\xFE", 2);
    return out;
}

// Only the first character is changed, so "numeric(18, 0)" becomes "Numeric(18, 0)".
QString castType(const QString& sqlType) {
    // "numeric(18, 0)" -> "Numeric(18, 0)", as the script spells the type of a CAST.
    QString t = sqlType;
    if (!t.isEmpty()) t[0] = t[0].toUpper();
    return t;
}

}  // namespace

// Turns one value into a T-SQL literal, chosen by the value's type and, for numbers, by the
// column's SQL type. For example, 12.5 in a money column gives 12.5000, 12.5 in "numeric(18, 2)"
// gives CAST(12.50 AS Numeric(18, 2)), and the text it's gives N'it''s'.
QString scriptValue(const QVariant& v, const QString& sqlType) {
    if (v.isNull()) return QStringLiteral("NULL");
    // The comparison uses a lowercased copy, but castType() gets the type as written.
    const QString type = sqlType.toLower();
    switch (v.typeId()) {
        case QMetaType::QDate:
            return QStringLiteral("CAST(N'%1T00:00:00.000' AS DateTime)")
                .arg(v.toDate().toString(Qt::ISODate));
        case QMetaType::QDateTime:
            return QStringLiteral("CAST(N'%1' AS DateTime)")
                .arg(v.toDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
        case QMetaType::Bool:
            return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
        case QMetaType::Double:
            if (type.startsWith(QLatin1String("money")))
                return QString::number(v.toDouble(), 'f', 4);
            return QStringLiteral("CAST(%1 AS %2)")
                .arg(QString::number(v.toDouble(), 'f', 2), castType(sqlType));
        case QMetaType::LongLong:
        case QMetaType::Int:
            // An integer in a numeric column is cast, so 5 with "numeric(18, 0)" gives CAST(5 AS
            // Numeric(18, 0)); other integers are written bare.
            if (type.startsWith(QLatin1String("numeric")))
                return QStringLiteral("CAST(%1 AS %2)").arg(v.toLongLong()).arg(castType(sqlType));
            return QString::number(v.toLongLong());
        case QMetaType::QByteArray:
            // Bytes become a 0x literal in uppercase hex.
            return QStringLiteral("0x") + QString::fromLatin1(v.toByteArray().toHex().toUpper());
        default: {
            QString text = v.toString();
            text.replace(QLatin1Char('\''), QStringLiteral("''"));
            return QStringLiteral("N'%1'").arg(text);
        }
    }
}

QByteArray script(const QList<Table>& tables, Encoding encoding, const QString& database,
                  bool withData) {
    QString s;
    // USE selects the database, and each GO ends a batch.
    s += QStringLiteral("USE [%1]\r\nGO\r\n").arg(database);
    for (const Table& t : tables) {
        s += QStringLiteral(
                 "/****** Object:  Table [dbo].[%1]    Script Date: 05/01/2025 "
                 "10:00:00 ******/\r\nSET ANSI_NULLS ON\r\nGO\r\nSET "
                 "QUOTED_IDENTIFIER ON\r\nGO\r\nCREATE TABLE [dbo].[%1](\r\n")
                 .arg(t.name);
        for (qsizetype i = 0; i < t.columns.size(); ++i) {
            const Column& c = t.columns.at(i);
            QString type = c.sqlType;
            // Only the type name is bracketed, so "numeric(18, 0)" gives "[numeric](18, 0)" and
            // "int" gives "[int]".
            const qsizetype paren = type.indexOf(QLatin1Char('('));
            type = paren < 0 ? QStringLiteral("[%1]").arg(type)
                             : QStringLiteral("[%1]%2").arg(type.left(paren), type.mid(paren));
            // The first column is NOT NULL because the primary key below is built on it; all other
            // columns allow NULL.
            s += QStringLiteral("\t[%1] %2 %3NULL,\r\n")
                     .arg(c.name, type, i == 0 ? QStringLiteral("NOT ") : QString());
        }
        // Uses columns.first(), so each table needs at least one column.
        s += QStringLiteral(
                 " CONSTRAINT [PK_%1] PRIMARY KEY CLUSTERED \r\n(\r\n\t[%2] ASC\r\n)"
                 "WITH (PAD_INDEX = OFF, STATISTICS_NORECOMPUTE = OFF) ON "
                 "[PRIMARY]\r\n) ON [PRIMARY]\r\nGO\r\n")
                 .arg(t.name, t.columns.first().name);
    }
    // All INSERTs follow all CREATE TABLEs. Tables without rows are skipped, and each table's
    // INSERTs end with one GO.
    if (withData) {
        for (const Table& t : tables) {
            if (t.rows.isEmpty()) continue;
            QStringList names;
            for (const Column& c : t.columns) names << QStringLiteral("[%1]").arg(c.name);
            const QString head = QStringLiteral("INSERT [dbo].[%1] (%2) VALUES (")
                                     .arg(t.name, names.join(QStringLiteral(", ")));
            for (const QVariantList& row : t.rows) {
                QStringList values;
                // Values are matched to columns by position, and the row's length decides how many
                // are written.
                for (qsizetype i = 0; i < row.size(); ++i)
                    values << scriptValue(row.at(i), t.columns.at(i).sqlType);
                s += head + values.join(QStringLiteral(", ")) + QStringLiteral(")\r\n");
            }
            s += QStringLiteral("GO\r\n");
        }
    }
    // This line ends every script, whatever tables were passed.
    s += QStringLiteral("ALTER TABLE [dbo].[Lab] ADD  DEFAULT ((0)) FOR [EDT]\r\nGO\r\n");
    return encode(s, encoding);
}

// Writes one line per row, with fields separated by tabs and lines ended by CRLF. NULL becomes an
// empty field, while an empty string becomes a single NUL character, so the two stay distinct.
// Doubles get four decimals, dates use a space before the time, and bytes are written as hex
// without 0x.
QByteArray bcpFile(const Table& table, Encoding encoding) {
    QString s;
    for (const QVariantList& row : table.rows) {
        QStringList fields;
        for (const QVariant& v : row) {
            if (v.isNull()) {
                fields << QString();
                continue;
            }
            switch (v.typeId()) {
                case QMetaType::QDate:
                    fields << v.toDate().toString(Qt::ISODate) + QStringLiteral(" 00:00:00.000");
                    break;
                case QMetaType::QDateTime:
                    fields << v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
                    break;
                case QMetaType::Bool:
                    fields << (v.toBool() ? "1" : "0");
                    break;
                case QMetaType::Double:
                    fields << QString::number(v.toDouble(), 'f', 4);
                    break;
                case QMetaType::QByteArray:
                    fields << QString::fromLatin1(v.toByteArray().toHex().toUpper());
                    break;
                default: {
                    const QString text = v.toString();
                    fields << (text.isEmpty() ? QString(QChar(u'\0')) : text);
                }
            }
        }
        s += fields.join(QLatin1Char('\t')) + QStringLiteral("\r\n");
    }
    return encode(s, encoding);
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // qFatal() stops the process when the file cannot be opened.
    if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
    f.write(bytes);
}

}  // namespace ExportWriter
