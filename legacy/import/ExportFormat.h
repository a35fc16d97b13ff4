#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringConverter>
#include <QStringList>
#include <functional>
#include <stdexcept>

/// An export that cannot be moved, with the reason in words fit for the user. Nothing has been
/// written when it is thrown.
class ImportError : public std::runtime_error {
  public:
    explicit ImportError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const { return message_; }

  private:
    QString message_;
};

/// One value as an export wrote it, before it is given the type of its column.
struct RawValue {
    enum class Kind { Null, Text, Number, Binary };
    Kind kind = Kind::Null;
    QString text;      // Text and Number; a Binary decoded from a date cast carries the date
    QByteArray bytes;  // Binary
};

/// A table as an export's CREATE TABLE gives it.
struct ExportTable {
    QString name;
    QStringList columns;
};

/// What a reader hands on as it goes through an export, in file order.
class ExportSink {
  public:
    virtual ~ExportSink() = default;
    /// USE [name]
    virtual void database(const QString& name) = 0;
    virtual void table(const ExportTable& table) = 0;
    /// One row of `table`; `columns` is the same list object for the rows of one statement run.
    virtual void row(const QString& table, const QStringList& columns,
                     const QList<RawValue>& values) = 0;
};

/// Bytes read so far and in all, for a progress bar.
using ProgressFn = std::function<void(qint64 done, qint64 total)>;

/// A text file read a piece at a time in the encoding it was written in: UTF-16 LE with or
/// without its byte-order mark, or UTF-8 with or without it. Anything else, or bytes that are
/// not valid in the encoding found, is refused: reading on would change characters.
class TextSource {
  public:
    explicit TextSource(const QString& path);
    /// The next character, or -1 at the end.
    int get() {
        if (pos_ == buf_.size() && !fill()) return -1;
        const char16_t c = buf_.at(pos_++).unicode();
        if (c == u'\n') ++line_;
        return c;
    }
    int peek() {
        if (pos_ == buf_.size() && !fill()) return -1;
        return buf_.at(pos_).unicode();
    }
    qint64 line() const { return line_; }
    qint64 bytesRead() const { return read_; }
    qint64 size() const { return size_; }
    const QString& path() const { return path_; }
    QString encodingName() const;

  private:
    bool fill();

    QString path_;
    QFile file_;
    QStringConverter::Encoding encoding_ = QStringConverter::Utf8;
    QStringDecoder decoder_;
    QString buf_;
    qsizetype pos_ = 0;
    qint64 line_ = 1;
    qint64 read_ = 0;
    qint64 size_ = 0;
};

/// Bytes from hexadecimal digits as the tools write binary values; `ok` is false for anything
/// else.
QByteArray hexBytes(const QString& digits, bool* ok);
