/*
 * Turns bound QVariants into the text libpq sends and rewrites `?` placeholders as $1, $2 and so
 * on. The constructor keeps each text in texts_ and points pointers_ into it, with a null pointer
 * standing for SQL NULL, so the object must outlive any call that reads values().
 */
#include "PostgresParameters.h"

#include <QDate>
#include <QDateTime>

PostgresParameters::PostgresParameters(const QVariantList& values) {
    texts_.reserve(values.size());
    for (const QVariant& v : values) texts_ << text(v);
    for (qsizetype i = 0; i < values.size(); ++i)
        pointers_.push_back(values[i].isNull() ? nullptr : texts_[i].constData());
}

QByteArray PostgresParameters::text(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::QDate:
            return v.toDate().toString(Qt::ISODate).toUtf8();
        case QMetaType::QDateTime:
            return v.toDateTime().toString(Qt::ISODateWithMs).toUtf8();
        case QMetaType::Bool:
            return v.toBool() ? "1" : "0";
        case QMetaType::Double:
            // Seventeen significant digits are enough to read any double back to the same value.
            return QByteArray::number(v.toDouble(), 'g', 17);
        default:
            return v.toString().toUtf8();
    }
}

// A `?` between single or double quotes is left alone, and a doubled '' closes and reopens the
// quote, so tracking stays in step: "a=? AND b='?' AND c=?" becomes "a=$1 AND b='?' AND c=$2".
QByteArray PostgresParameters::numbered(const QString& sql) {
    QString out;
    out.reserve(sql.size() + 8);
    int n = 0;
    QChar quote;
    for (const QChar ch : sql) {
        if (!quote.isNull()) {
            if (ch == quote) quote = QChar();
        } else if (ch == QLatin1Char('\'') || ch == QLatin1Char('"')) {
            quote = ch;
        } else if (ch == QLatin1Char('?')) {
            out += QLatin1Char('$') + QString::number(++n);
            continue;
        }
        out += ch;
    }
    return out.toUtf8();
}
