/*
 * Parses a SQL Server script in one streaming pass: the Lexer pulls characters from a TextSource
 * and yields tokens, noting when a word starts a line so that GO batch separators are recognised,
 * and the Parser reads those tokens with one token of lookahead. USE names, the column names of
 * each CREATE TABLE and every INSERT row go to the ExportSink in the order they appear; other
 * statements are skipped token by token. Row values become RawValues, with binary date casts
 * turned into ISO text. Any malformed or truncated input ends in an ImportError naming the file
 * and line.
 */
#include "ScriptReader.h"

#include <QDateTime>
#include <QFileInfo>
#include <optional>

namespace {

// Word is unquoted text, Ident a [bracketed] or "quoted" name, Go a batch separator line, and End,
// the default, the end of input.
enum class Tok { End, Word, Ident, String, Number, Hex, Punct, Go };

struct Token {
    Tok kind = Tok::End;
    QString text;
    // Keywords match in any case, so "insert" and "INSERT" are the same.
    bool is(Tok k, QLatin1String t) const {
        return kind == k && text.compare(t, Qt::CaseInsensitive) == 0;
    }
    bool word(const char* w) const { return is(Tok::Word, QLatin1String(w)); }
    bool punct(char c) const { return kind == Tok::Punct && text == QLatin1Char(c); }
};

// @, # and $ belong to words, so variables and temporary names read as one token.
bool isWordChar(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '@' || c == '#' || c == '$';
}
bool isDigit(int c) {
    return c >= '0' && c <= '9';
}
bool isHexDigit(int c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

class Lexer {
  public:
    explicit Lexer(TextSource& source) : s_(source) {}

    // Never returns; the line reported is where the source has read to, which may be past the
    // start of the bad statement.
    [[noreturn]] void cutOff(const QString& where) const {
        throw ImportError(QStringLiteral("The script %1 is cut off or damaged at line %2: %3.")
                              .arg(QFileInfo(s_.path()).fileName())
                              .arg(s_.line())
                              .arg(where));
    }

    // Loops past blanks, byte-order marks and both comment styles until it can return a token; at
    // end of input it returns the default End token.
    Token next() {
        for (;;) {
            const int c = s_.get();
            if (c < 0) return {};
            if (c == '\n') {
                // Only a newline sets lineStart_, so only a token that begins a line can be a GO.
                lineStart_ = true;
                continue;
            }
            if (c == ' ' || c == '\t' || c == '\r' || c == 0xFEFF) continue;
            // Read before it is cleared, so a GO indented with spaces still counts as being at the
            // start of its line.
            const bool atStart = lineStart_;
            lineStart_ = false;
            // The newline itself is left unread, so it still marks the next line's start.
            if (c == '-' && s_.peek() == '-') {
                int d;
                while ((d = s_.peek()) >= 0 && d != '\n') s_.get();
                continue;
            }
            if (c == '/' && s_.peek() == '*') {
                s_.get();
                skipComment();
                continue;
            }
            if (c == '[') return quoted(']', Tok::Ident);
            if (c == '"') return quoted('"', Tok::Ident);
            // N'...' Unicode text reads the same as '...'.
            if ((c == 'N' || c == 'n') && s_.peek() == '\'') {
                s_.get();
                return quoted('\'', Tok::String);
            }
            if (c == '\'') return quoted('\'', Tok::String);
            // The token holds only the digits after 0x; a bare "0x" gives an empty Hex token.
            if (c == '0' && (s_.peek() == 'x' || s_.peek() == 'X')) {
                s_.get();
                Token t{Tok::Hex, {}};
                while (isHexDigit(s_.peek())) t.text += QChar(s_.get());
                return t;
            }
            // ".5" starts a number as well as "5"; signs are left to the Parser.
            if (isDigit(c) || (c == '.' && isDigit(s_.peek()))) return number(c);
            if (isWordChar(c)) {
                Token t{Tok::Word, QString(QChar(c))};
                while (isWordChar(s_.peek())) t.text += QChar(s_.get());
                // GO counts only at a line start and when followed by nothing but blanks or a
                // repeat count to the end of the line: "GO" and "GO 5" are separators, while "GO;"
                // is returned as a Word; the count is dropped.
                if (atStart && t.text.compare(QLatin1String("GO"), Qt::CaseInsensitive) == 0) {
                    int d;
                    while ((d = s_.peek()) == ' ' || d == '\t' || isDigit(d)) s_.get();
                    if (d < 0 || d == '\r' || d == '\n') return {Tok::Go, t.text};
                }
                return t;
            }
            // Anything else is a one-character Punct, such as ( ) , . or +.
            return {Tok::Punct, QString(QChar(c))};
        }
    }

  private:
    void skipComment() {
        int depth = 1;
        for (;;) {
            const int c = s_.get();
            if (c < 0) cutOff(QStringLiteral("a comment is not closed"));
            if (c == '*' && s_.peek() == '/') {
                s_.get();
                if (--depth == 0) return;
            } else if (c == '/' && s_.peek() == '*') {
                s_.get();
                ++depth;
            }
        }
    }

    // Text between quotes; the closing quote written twice stands for itself.
    Token quoted(char close, Tok kind) {
        // For example 'O''Brien' gives O'Brien and [a]]b] gives a]b; line breaks inside are kept
        // as they are.
        Token t{kind, {}};
        for (;;) {
            const int c = s_.get();
            if (c < 0) cutOff(QStringLiteral("the file ends inside a text or name"));
            if (c == close) {
                if (s_.peek() != close) return t;
                s_.get();
            }
            t.text += QChar(char16_t(c));
        }
    }

    Token number(int first) {
        // Takes digits and dots, then an optional exponent with its sign, e.g. "1.5E-3"; the text
        // is passed on unchecked.
        Token t{Tok::Number, QString(QChar(first))};
        while (isDigit(s_.peek()) || s_.peek() == '.') t.text += QChar(s_.get());
        if (s_.peek() == 'e' || s_.peek() == 'E') {
            t.text += QChar(s_.get());
            if (s_.peek() == '+' || s_.peek() == '-') t.text += QChar(s_.get());
            while (isDigit(s_.peek())) t.text += QChar(s_.get());
        }
        return t;
    }

    TextSource& s_;
    bool lineStart_ = true;
};

// SQL Server's binary forms of its date types, as older versions of the tools scripted them.
QString binaryDate(const QByteArray& b, const QString& type) {
    // Reads `count` bytes from `from` as one big-endian unsigned number.
    auto be = [&](int from, int count) {
        quint32 v = 0;
        for (int i = 0; i < count; ++i) v = (v << 8) | quint8(b.at(from + i));
        return v;
    };
    const QDate base(1900, 1, 1);
    // Four signed bytes of days since 1900-01-01, then four of 1/300 s ticks; milliseconds are
    // ticks*10/3 rounded, e.g. 300 ticks gives (3000+1)/3 = 1000 ms.
    if (type == QLatin1String("datetime") && b.size() == 8) {
        const qint32 days = qint32(be(0, 4));
        const qint64 ticks = be(4, 4);  // 1/300 of a second
        const QDateTime at(base.addDays(days), QTime(0, 0).addMSecs(int((ticks * 10 + 1) / 3)));
        return at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    }
    // Two bytes of days and two of minutes since midnight: bytes 00 01 00 3C give
    // 1900-01-02T01:00:00.000.
    if (type == QLatin1String("smalldatetime") && b.size() == 4) {
        const QDateTime at(base.addDays(be(0, 2)), QTime(0, 0).addSecs(int(be(2, 2)) * 60));
        return at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    }
    if (type == QLatin1String("date") && b.size() == 3) {
        // Three little-endian bytes of days since 0001-01-01.
        const qint64 days = quint8(b.at(0)) | (quint8(b.at(1)) << 8) | (quint8(b.at(2)) << 16);
        return QDate(1, 1, 1).addDays(days).toString(Qt::ISODate);
    }
    // Any other type or byte count yields "", which tells cast to keep the bytes.
    return {};
}

class Parser {
  public:
    Parser(TextSource& source, ExportSink& sink, const ProgressFn& progress)
        : s_(source), lx_(source), sink_(sink), progress_(progress) {}

    void run() {
        // True while anything has been read since the last GO; the script must end on a GO.
        bool sinceGo = false;
        Token t = take();
        while (t.kind != Tok::End) {
            // Progress is reported after each further MiB read and once more, at the full size,
            // when parsing ends.
            if (progress_ && s_.bytesRead() - reported_ >= (1 << 20)) {
                reported_ = s_.bytesRead();
                progress_(reported_, s_.size());
            }
            if (t.kind == Tok::Go) {
                sinceGo = false;
                t = take();
                continue;
            }
            sinceGo = true;
            if (t.word("USE")) {
                // The name's own token text, bracketed or not; a dotted name is not joined here.
                const Token name = take();
                sink_.database(name.text);
                t = take();
            } else if (t.word("CREATE")) {
                t = take();
                if (t.word("TABLE")) {
                    t = createTable();
                } else if (t.word("VIEW") || t.word("PROCEDURE") || t.word("PROC") ||
                           t.word("FUNCTION") || t.word("TRIGGER") || t.word("OR")) {
                    // Their bodies may hold INSERTs of their own; they end at GO.
                    while (t.kind != Tok::Go && t.kind != Tok::End) t = take();
                }
            } else if (t.word("INSERT")) {
                t = insert();
            } else {
                // SET, ALTER and the like are passed over a token at a time until a known keyword
                // appears.
                t = take();
            }
        }
        if (sinceGo)
            throw ImportError(QStringLiteral("The script %1 does not end with a GO line, as the "
                                             "scripts of SQL Server Management Studio do: it is "
                                             "cut off after line %2.")
                                  .arg(QFileInfo(s_.path()).fileName())
                                  .arg(s_.line()));
        if (progress_) progress_(s_.size(), s_.size());
    }

  private:
    // A token peeked earlier is handed out before the Lexer is asked for another.
    Token take() {
        if (pending_) {
            Token t = std::move(*pending_);
            pending_.reset();
            return t;
        }
        return lx_.next();
    }
    const Token& peek() {
        if (!pending_) pending_ = lx_.next();
        return *pending_;
    }
    void expect(char c, const QString& where) {
        const Token t = take();
        if (!t.punct(c)) broken(t, where);
    }
    [[noreturn]] void broken(const Token& t, const QString& where) {
        // At end of input the message says the file ends inside `where`; otherwise it quotes at
        // most 40 characters of the unexpected token.
        if (t.kind == Tok::End) lx_.cutOff(QStringLiteral("the file ends inside %1").arg(where));
        lx_.cutOff(QStringLiteral("\"%1\" where %2 goes on").arg(t.text.left(40), where));
    }

    // [dbo].[Lab] or Lab: the last part; `t` is its first token. Returns the token after it.
    Token name(Token t, QString* out) {
        // Follows dots to the last part: [db].[dbo].[Lab] stores "Lab" and returns the token after
        // it.
        for (;;) {
            if (t.kind != Tok::Ident && t.kind != Tok::Word) broken(t, QStringLiteral("a name"));
            *out = t.text;
            if (!peek().punct('.')) return take();
            take();
            t = take();
        }
    }

    Token createTable() {
        ExportTable table;
        Token t = name(take(), &table.name);
        if (!t.punct('(')) broken(t, QStringLiteral("CREATE TABLE %1").arg(table.name));
        const QString where = QStringLiteral("CREATE TABLE %1").arg(table.name);
        // Each pass reads one element up to a comma or closing parenthesis at depth 0; an element
        // is a column unless it opens with a constraint keyword.
        for (;;) {
            Token e = take();
            if (e.punct(')')) break;
            const bool constraint = e.word("CONSTRAINT") || e.word("PRIMARY") || e.word("UNIQUE") ||
                                    e.word("FOREIGN") || e.word("CHECK") || e.word("INDEX") ||
                                    e.word("PERIOD");
            if (!constraint && (e.kind == Tok::Ident || e.kind == Tok::Word))
                table.columns << e.text;
            // Parentheses inside an element, as in [numeric](18, 0) or PRIMARY KEY ([InvNo]),
            // raise depth, so their commas do not end it; ")" at depth 0 closes the column list.
            int depth = 0;
            for (;;) {
                e = take();
                if (e.kind == Tok::End || e.kind == Tok::Go) broken(e, where);
                if (e.punct('(')) ++depth;
                if (e.punct(')') && depth-- == 0) break;
                if (e.punct(',') && depth == 0) break;
            }
            if (e.punct(')')) break;
        }
        sink_.table(table);
        // The token after the closing parenthesis, e.g. ON [PRIMARY], goes back to run, which
        // skips it.
        return take();
    }

    Token insert() {
        Token t = take();
        // INTO is optional, as in INSERT [dbo].[Lab] (...).
        if (t.word("INTO")) t = take();
        QString table;
        t = name(t, &table);
        const QString where = QStringLiteral("a row of table %1").arg(table);
        if (t.punct('(')) {
            QStringList columns;
            for (;;) {
                const Token c = take();
                if (c.kind != Tok::Ident && c.kind != Tok::Word) broken(c, where);
                columns << c.text;
                const Token sep = take();
                if (sep.punct(')')) break;
                if (!sep.punct(',')) broken(sep, where);
            }
            // One list object for the rows of one table, so the sink can tell it is the same.
            if (columns != columns_ || table != columnsTable_) {
                columns_ = columns;
                columnsTable_ = table;
            }
            t = take();
        } else {
            // Without a column list the sink gets an empty list, and no value count is checked.
            columns_.clear();
            columnsTable_ = table;
        }
        if (!t.word("VALUES")) broken(t, where);
        // Reads one or more (...) rows; a comma after a row means another follows, as in VALUES
        // (1, N'a'), (2, N'b').
        for (;;) {
            expect('(', where);
            values_.clear();
            for (;;) {
                values_.append(value(where));
                const Token sep = take();
                if (sep.punct(')')) break;
                if (!sep.punct(',')) broken(sep, where);
            }
            // A row whose value count differs from its column list is refused as damaged.
            if (!columns_.isEmpty() && values_.size() != columns_.size())
                lx_.cutOff(QStringLiteral("a row of table %1 has %2 values for %3 columns")
                               .arg(table)
                               .arg(values_.size())
                               .arg(columns_.size()));
            sink_.row(table, columns_, values_);
            if (!peek().punct(',')) return take();
            take();
        }
    }

    RawValue value(const QString& where) {
        // Parts joined with + are concatenated; a NULL part makes the whole value NULL, e.g. N'a'
        // + CHAR(13) + N'b' gives "a", carriage return, "b".
        RawValue v = term(where);
        while (peek().punct('+')) {
            take();
            const RawValue w = term(where);
            if (v.kind == RawValue::Kind::Null || w.kind == RawValue::Kind::Null)
                v = RawValue{};
            else
                v.text += w.text;
        }
        return v;
    }

    RawValue term(const QString& where) {
        Token t = take();
        if (t.punct('(')) {
            RawValue v = value(where);
            expect(')', where);
            return v;
        }
        // A sign is accepted only before a number: "-12.5" becomes Number "-12.5" and a leading +
        // is dropped.
        if (t.punct('-') || t.punct('+')) {
            const Token n = take();
            if (n.kind != Tok::Number) broken(n, where);
            return {RawValue::Kind::Number, t.punct('-') ? QLatin1Char('-') + n.text : n.text, {}};
        }
        switch (t.kind) {
            case Tok::Number:
                return {RawValue::Kind::Number, t.text, {}};
            case Tok::String:
                return {RawValue::Kind::Text, t.text, {}};
            case Tok::Hex: {
                bool ok = false;
                RawValue v{RawValue::Kind::Binary, {}, hexBytes(t.text, &ok)};
                // The value is refused when hexBytes reports that the digits could not be read.
                if (!ok) broken(t, where);
                return v;
            }
            default:
                break;
        }
        if (t.word("NULL")) return {};
        if (t.word("CAST")) {
            expect('(', where);
            RawValue v = value(where);
            // CAST(value AS type): the type is read only after the value.
            if (!take().word("AS")) broken(t, where);
            const QString type = typeName(where);
            expect(')', where);
            return cast(std::move(v), type);
        }
        if (t.word("CONVERT")) {
            // CONVERT(type, value[, style]): the style, one token, is read and dropped.
            expect('(', where);
            const QString type = typeName(where);
            expect(',', where);
            RawValue v = value(where);
            if (peek().punct(',')) {
                take();
                take();
            }
            expect(')', where);
            return cast(std::move(v), type);
        }
        // CHAR(13) and NCHAR(13) both give the one character with that code.
        if (t.word("CHAR") || t.word("NCHAR")) {
            expect('(', where);
            const Token n = take();
            expect(')', where);
            return {RawValue::Kind::Text, QString(QChar(char16_t(n.text.toUInt()))), {}};
        }
        broken(t, where);
    }

    // numeric(18, 0), [nvarchar](max), DateTime: the name in lower case.
    QString typeName(const QString& where) {
        // Arguments such as (18, 0) or (max) are skipped; the name comes back in lower case, the
        // form binaryDate compares against.
        const Token t = take();
        if (t.kind != Tok::Word && t.kind != Tok::Ident) broken(t, where);
        if (peek().punct('(')) {
            take();
            while (!peek().punct(')')) {
                if (peek().kind == Tok::End) broken(peek(), where);
                take();
            }
            take();
        }
        return t.text.toLower();
    }

    static RawValue cast(RawValue v, const QString& type) {
        // Only binary values with a known date type and byte count change; CAST(N'1' AS int) stays
        // Text "1".
        if (v.kind == RawValue::Kind::Binary) {
            const QString date = binaryDate(v.bytes, type);
            if (!date.isEmpty()) return {RawValue::Kind::Text, date, {}};
        }
        return v;
    }

    TextSource& s_;
    Lexer lx_;
    ExportSink& sink_;
    // A reference to the caller's function, so it must outlive the Parser, as it does inside
    // readScript.
    const ProgressFn& progress_;
    // At most one token read ahead by peek() and not yet taken.
    std::optional<Token> pending_;
    // The last column list seen and its table; kept across INSERTs so equal lists stay one object
    // for the sink.
    QStringList columns_;
    QString columnsTable_;
    QList<RawValue> values_;
    // Bytes read at the last progress report.
    qint64 reported_ = 0;
};

}  // namespace

void readScript(const QString& path, ExportSink& sink, const ProgressFn& progress) {
    // The whole file is parsed here; an ImportError from the Lexer or Parser reaches the caller
    // unchanged.
    TextSource source(path);
    Parser(source, sink, progress).run();
}
