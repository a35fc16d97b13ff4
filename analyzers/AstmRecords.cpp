/*
 * Parses one LIS2-A2 (ASTM) message into results, queried sample numbers and notes on anything
 * skipped. The text is split into records on CR and LF, and each record on the current field
 * delimiter. The H record may redefine the delimiters, and an O record sets the sample number that
 * the following R records take. C records right after a result add to its comment, and an L record
 * marks the message terminated. The helpers pick fields and components by the standard's 1-based
 * numbers, so a missing field gives an empty string rather than an error.
 */
#include "analyzers/AstmRecords.h"

namespace analyzers {

namespace {

struct Delimiters {
    // The standard's delimiters, used until a readable H record replaces them.
    QChar field = u'|', repeat = u'\\', component = u'^', escape = u'&';
};

// Delimiters as the H record declares them: H, then field, repeat, component and escape.
bool readDelimiters(const QString& record, Delimiters& d) {
    // H followed by the four delimiter characters needs at least five characters.
    if (record.size() < 5) return false;
    const QString set = record.mid(1, 4);
    for (int i = 0; i < 4; ++i) {
        // Each delimiter must be punctuation-like and used once. For example, "H|\^&" passes,
        // while "H||^&" fails because indexOf finds the second '|' at position 0.
        if (set[i].isLetterOrNumber() || set[i].isSpace() || set.indexOf(set[i]) != i) return false;
    }
    d = {set[0], set[1], set[2], set[3]};
    return true;
}

QString unescape(const QString& text, const Delimiters& d) {
    // Text with no escape character is returned unchanged, without copying.
    if (!text.contains(d.escape)) return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // An escape character with no closing partner is copied as an ordinary character.
        const qsizetype end = text[i] == d.escape ? text.indexOf(d.escape, i + 1) : -1;
        if (end < 0) {
            out += text[i];
            continue;
        }
        const QStringView code = QStringView(text).sliced(i + 1, end - i - 1);
        if (code == u"F")
            out += d.field;
        else if (code == u"S")
            out += d.component;
        else if (code == u"R")
            out += d.repeat;
        else if (code == u"E")
            out += d.escape;
        else
            out += QStringView(text).sliced(i, end - i + 1);  // kept as sent
        // Jumps to the closing escape character; the loop's ++i then moves past it.
        i = end;
    }
    return out;
}

// One field of a record split on the field delimiter: field n of the standard is fields[n - 1].
QString field(const QStringList& fields, int n) {
    // n counts from 1 as the standard does. A field past the end of the record gives an empty
    // string, so short records never go out of range.
    return n - 1 < fields.size() ? fields[n - 1] : QString();
}

// Component k (from 1) of the first repeat of a field, escapes decoded.
QString component(const QString& f, int k, const Delimiters& d) {
    if (k < 1) return {};  // a setting of 0 means no component, never the last one
    // Only the first repeat is read; later repeats of the field are ignored.
    const QString first = f.section(d.repeat, 0, 0);
    return unescape(first.section(d.component, k - 1, k - 1), d);
}

// A value some instruments send with components (^12.3): the first one that holds something.
QString value(const QString& f, const Delimiters& d) {
    const QString first = f.section(d.repeat, 0, 0);
    // For example, "^12.3" gives "12.3", and an empty or all-blank field gives an empty string.
    for (const QString& c : first.split(d.component)) {
        if (!c.trimmed().isEmpty()) return unescape(c, d).trimmed();
    }
    return {};
}

}  // namespace

AstmMessage parseAstm(QByteArrayView text, const AstmOptions& options) {
    AstmMessage m;
    Delimiters d;
    bool sawHeader = false, haveOrder = false, lastWasResult = false;
    QString sample;
    // Latin-1 maps each byte to one character, so any byte sequence converts without loss.
    const QString all = QString::fromLatin1(text);
    qsizetype number = 0;
    // Splitting on CR and then on LF accepts CR, LF and CRLF alike. Skipping empty parts means
    // every record has at least one character, so record[0] is always valid.
    for (QStringView line : QStringView(all).tokenize(u'\r', Qt::SkipEmptyParts)) {
        for (QStringView part : line.tokenize(u'\n', Qt::SkipEmptyParts)) {
            ++number;
            const QString record = part.toString();
            // Record kinds are matched without regard to case.
            const QChar kind = record[0].toUpper();
            if (kind == u'H') {
                sawHeader = true;
                // An unreadable header restores the standard delimiters rather than keeping those
                // of an earlier header.
                if (!readDelimiters(record, d)) {
                    d = {};
                    m.notes << QStringLiteral(
                                   "Header record %1: delimiters unreadable; | \\ ^ & assumed")
                                   .arg(number);
                }
            } else if (!sawHeader) {
                // The note is written only once; sawHeader then stays true for the rest of the
                // message.
                sawHeader = true;
                m.notes << QStringLiteral("No header record before record %1; | \\ ^ & assumed")
                               .arg(number);
            }
            const QStringList fields = record.split(d.field);
            // lastWasResult is cleared for every record, so a C record attaches only directly
            // after an R record or another C record.
            const bool wasResult = std::exchange(lastWasResult, false);
            switch (kind.unicode()) {
                case 'H':
                    m.sender = component(field(fields, 5), 1, d).trimmed();
                    break;
                case 'P':  // patient fields are not used: whatever they hold is left alone
                    // A new patient clears the order, so its results need their own O record.
                    haveOrder = false;
                    break;
                case 'O': {
                    // O-3 is the specimen ID and O-4 the instrument specimen ID; the component
                    // comes from the options.
                    const int n = options.sampleField == AstmOptions::SampleField::O3 ? 3 : 4;
                    sample = component(field(fields, n), options.sampleComponent, d).trimmed();
                    haveOrder = true;
                    // The order still counts when the sample number is empty; its results get an
                    // empty sampleId and a note.
                    if (sample.isEmpty())
                        m.notes << QStringLiteral(
                                       "Order record %1 has no sample number in O-%2 "
                                       "component %3")
                                       .arg(number)
                                       .arg(n)
                                       .arg(options.sampleComponent);
                    break;
                }
                case 'R': {
                    // Without an order there is no sample to assign, so the result is dropped with
                    // a note.
                    if (!haveOrder) {
                        m.notes << QStringLiteral(
                                       "Result record %1 comes before any order record; "
                                       "skipped")
                                       .arg(number);
                        break;
                    }
                    AnalyzerResult r;
                    r.sampleId = sample;
                    r.testCode = component(field(fields, 3), options.codeComponent, d).trimmed();
                    r.value = value(field(fields, 4), d);
                    r.unit = component(field(fields, 5), 1, d).trimmed();
                    QStringList flags;
                    // Each repeat of R-7 is one flag. For example, "H\A" gives "H,A".
                    for (const QString& x : field(fields, 7).split(d.repeat, Qt::SkipEmptyParts))
                        flags << unescape(x, d).trimmed();
                    r.flags = flags.join(u',');  // as the HL7 reader gives repeated flags
                    r.status = component(field(fields, 9), 1, d).trimmed();
                    r.time = component(field(fields, 13), 1, d).trimmed();
                    // Uses R-13 and falls back to R-12 when R-13 is empty.
                    if (r.time.isEmpty()) r.time = component(field(fields, 12), 1, d).trimmed();
                    // A result without a test code is still kept; the note lets the storing layer
                    // see why.
                    if (r.testCode.isEmpty())
                        m.notes << QStringLiteral(
                                       "Result record %1 has no test code in R-3 "
                                       "component %2")
                                       .arg(number)
                                       .arg(options.codeComponent);
                    m.results.append(r);
                    lastWasResult = true;
                    break;
                }
                case 'C':
                    if (wasResult) {
                        // wasResult is true only after a result was appended, so results is not
                        // empty here.
                        QString& c = m.results.last().comment;
                        QStringList parts =
                            field(fields, 4).section(d.repeat, 0, 0).split(d.component);
                        for (QString& p : parts) p = unescape(p, d);
                        const QString t = parts.join(u' ').trimmed();
                        // Successive comments are joined by newlines. For example, two C records
                        // "A" and "B" give "A\nB".
                        c += (c.isEmpty() ? QString() : QStringLiteral("\n")) + t;
                        lastWasResult = true;  // several comments may follow one result
                    }
                    break;
                case 'Q': {
                    // Q-3 component 2 holds the sample number; component 1 is used when it is
                    // empty.
                    const QString asked = component(field(fields, 3), 2, d).trimmed();
                    m.queries << (asked.isEmpty() ? component(field(fields, 3), 1, d).trimmed()
                                                  : asked);
                    break;
                }
                case 'M':
                case 'S':
                    break;  // manufacturer and scientific records carry nothing this program uses
                case 'L':
                    // Records after the L record are still read; the flag only records that one
                    // was seen.
                    m.terminated = true;
                    break;
                default:
                    m.notes << QStringLiteral("Record %1 of unknown kind \"%2\" skipped")
                                   .arg(number)
                                   .arg(record.left(1));
            }
        }
    }
    // Missing termination is noted, but the results read so far are still returned.
    if (!m.terminated) m.notes << QStringLiteral("Message has no terminator record");
    return m;
}

}  // namespace analyzers
