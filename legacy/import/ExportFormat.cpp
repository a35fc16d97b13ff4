/*
 * Reads export text files. TextSource opens a file and picks its encoding from a byte-order mark,
 * or from a UTF-16 LE guess on the first 64 KiB. It then decodes one chunk at a time, as get and
 * peek use up the buffer. UTF-32, undecodable bytes and read errors become ImportError. hexBytes
 * turns digit text into bytes.
 */
#include "ExportFormat.h"

#include <QFileInfo>

namespace {

// 64 KiB: both the sample that decides the encoding and each read.
constexpr qint64 kChunk = 1 << 16;

// Without a byte-order mark, UTF-16 LE shows itself by the zero high byte of its ASCII
// characters (digits, tabs, line ends, brackets), which UTF-8 text hardly ever holds.
bool looksLikeUtf16Le(const QByteArray& sample) {
    // More than a fifth of the byte pairs must end in zero, with four times fewer zeros at even
    // positions: 1000 bytes of ASCII in UTF-16 LE have 500 odd zeros and none even.
    qint64 oddZeros = 0;
    qint64 evenZeros = 0;
    for (qsizetype i = 0; i < sample.size(); ++i)
        if (sample.at(i) == 0) ++(i % 2 ? oddZeros : evenZeros);
    const qint64 half = sample.size() / 2;
    return half > 0 && oddZeros * 5 > half && evenZeros * 4 < oddZeros;
}

}  // namespace

TextSource::TextSource(const QString& path) : path_(path), file_(path) {
    if (!file_.open(QIODevice::ReadOnly))
        throw ImportError(QStringLiteral("%1 cannot be read: %2").arg(path, file_.errorString()));
    size_ = file_.size();
    const QByteArray head = file_.peek(kChunk);
    auto starts = [&](std::initializer_list<unsigned char> bytes) {
        qsizetype i = 0;
        for (unsigned char b : bytes)
            if (i >= head.size() || static_cast<unsigned char>(head.at(i++)) != b) return false;
        return true;
    };
    // The UTF-32 LE mark begins with the UTF-16 LE one, so it is tested first.
    if (starts({0xFF, 0xFE, 0x00, 0x00}) || starts({0x00, 0x00, 0xFE, 0xFF}))
        throw ImportError(QStringLiteral("%1 is written in UTF-32, which SQL Server's tools do not "
                                         "write: make the export again (the script as Unicode, "
                                         "bcp with -w or -c -C 65001).")
                              .arg(QFileInfo(path).fileName()));
    // With no mark and no UTF-16 LE pattern, the encoding stays UTF-8.
    if (starts({0xFF, 0xFE}))
        encoding_ = QStringConverter::Utf16LE;
    else if (starts({0xFE, 0xFF}))
        encoding_ = QStringConverter::Utf16BE;
    else if (starts({0xEF, 0xBB, 0xBF}))
        encoding_ = QStringConverter::Utf8;
    else if (looksLikeUtf16Le(head))
        encoding_ = QStringConverter::Utf16LE;
    // One decoder serves the whole file and keeps its state between chunks, so a character split
    // across two reads comes out whole.
    decoder_ = QStringDecoder(encoding_);
}

QString TextSource::encodingName() const {
    switch (encoding_) {
        case QStringConverter::Utf16LE:
            return QStringLiteral("UTF-16 LE");
        case QStringConverter::Utf16BE:
            return QStringLiteral("UTF-16 BE");
        default:
            return QStringLiteral("UTF-8");
    }
}

// Loops because a short chunk holding only part of a character decodes to nothing; returns false
// only at the end of the file.
bool TextSource::fill() {
    for (;;) {
        // A character cut at the very end leaves a row unfinished, which its reader refuses.
        if (file_.atEnd()) return false;
        const QByteArray bytes = file_.read(kChunk);
        if (bytes.isEmpty() && file_.error() != QFileDevice::NoError)
            throw ImportError(
                QStringLiteral("%1 cannot be read: %2").arg(path_, file_.errorString()));
        // The byte offset where this chunk began, given in the message as the position of the bad
        // bytes.
        const qint64 at = read_;
        read_ += bytes.size();
        buf_ = decoder_(bytes);
        pos_ = 0;
        if (decoder_.hasError())
            throw ImportError(
                QStringLiteral("%1 is not in a known encoding: the bytes near position %2 are not "
                               "valid %3. Make the export again in Unicode (the script saved as "
                               "Unicode or UTF-8, bcp with -w or with -c -C 65001).")
                    .arg(QFileInfo(path_).fileName())
                    .arg(at)
                    .arg(encodingName()));
        if (!buf_.isEmpty()) return true;
    }
}

QByteArray hexBytes(const QString& digits, bool* ok) {
    *ok = digits.size() % 2 == 0;
    if (!*ok) return {};
    // fromHex skips characters that are not hex digits, so a result shorter than half the digit
    // count exposes them.
    QByteArray out = QByteArray::fromHex(digits.toLatin1());
    *ok = out.size() * 2 == digits.size();
    return out;
}
