/*
 * Reads HL7 v2 ORU^R01 results and answers them. MllpReader cuts messages out of a VT … FS CR
 * stream fed in arbitrary pieces, keeping its framing state between calls. parseOru takes the
 * delimiters from MSH, checks version and message type, then walks the segments, attaching each
 * OBX result to the OBR group it follows and giving the whole group its sample number when the
 * group closes. buildAck answers with the same delimiters and MSH-3 to MSH-6 swapped: AA when
 * nothing was refused, AE with the refusal otherwise.
 */
#include "analyzers/Hl7.h"

namespace analyzers {

namespace {

// How much of an oversized MLLP message is kept, and how much of a message's start parseOru
// searches for an encoding name.
constexpr qsizetype refusedHeadBytes = 1024;

// The defaults are the standard HL7 delimiters; parseOru and buildAck overwrite them from MSH-1
// and MSH-2.
struct Delimiters {
    QChar field = u'|', component = u'^', repeat = u'~', escape = u'\\', sub = u'&';
};

QString unescape(const QString& text, const Delimiters& d) {
    // Without any escape character the text is returned untouched.
    if (!text.contains(d.escape)) return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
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
        else if (code == u"T")
            out += d.sub;
        else if (code == u"R")
            out += d.repeat;
        else if (code == u"E")
            out += d.escape;
        else if (code == u".br")
            out += u'\n';
        else
            out += QStringView(text).sliced(i, end - i + 1);  // kept as sent
        // Jumping to the closing escape makes the loop resume just after it.
        i = end;
    }
    return out;
}

// The inverse of unescape, for text written into the ACK; CR and LF become spaces so a value
// cannot split a segment.
QString escape(QString text, const Delimiters& d) {
    QString out;
    for (QChar c : text) {
        if (c == d.escape)
            out += QString(d.escape) + u'E' + d.escape;
        else if (c == d.field)
            out += QString(d.escape) + u'F' + d.escape;
        else if (c == d.component)
            out += QString(d.escape) + u'S' + d.escape;
        else if (c == d.repeat)
            out += QString(d.escape) + u'R' + d.escape;
        else if (c == d.sub)
            out += QString(d.escape) + u'T' + d.escape;
        else if (c == u'\r' || c == u'\n')
            out += u' ';
        else
            out += c;
    }
    return out;
}

// Component k (from 1) of the first repeat of a field, escapes decoded.
QString component(const QString& f, int k, const Delimiters& d) {
    if (k < 1) return {};  // a setting of 0 means no component, never the last one
    // Only the first repeat is looked at: for 123^ABC~9 and k = 2 the result is ABC.
    return unescape(f.section(d.repeat, 0, 0).section(d.component, k - 1, k - 1), d).trimmed();
}

QString obxValue(const QString& type, const QString& f, const Delimiters& d, QStringList& notes,
                 qsizetype number) {
    const QString first = f.section(d.repeat, 0, 0);
    // NM, ST and untyped values keep the whole first repeat, components included, so a stray ^
    // stays in the value.
    if (type == u"NM" || type == u"ST" || type.isEmpty()) return unescape(first, d).trimmed();
    if (type == u"SN") {
        // comparator ^ number ^ separator or suffix ^ number: "^182", "<^0.5", "^1^:^128"
        QString out;
        // At most four components are joined without separators: ^1^:^128 gives 1:128 and <^0.5
        // gives <0.5.
        for (const QString& c : first.split(d.component).mid(0, 4)) out += unescape(c, d).trimmed();
        return out;
    }
    if (type == u"TX" || type == u"FT") {
        QStringList lines;
        // Text types keep each repeat as its own line.
        for (const QString& r : f.split(d.repeat)) lines << unescape(r, d);
        return lines.join(u'\n').trimmed();
    }
    // Other types fall back to component 1; number is the segment's position, counting MSH as 1.
    notes << QStringLiteral("Segment %1: value type %2 read as text").arg(number).arg(type);
    return component(f, 1, d);
}

bool supportedVersion(const QString& v) {
    // The trailing dot keeps 2.30 or 2.51 out while 2.3.1 and 2.5.1 pass.
    return v == u"2.3" || v.startsWith(u"2.3.") || v == u"2.4" || v.startsWith(u"2.4.") ||
           v == u"2.5" || v.startsWith(u"2.5.");
}

}  // namespace

// inMessage_, afterFs_ and tooLong_ survive between calls, so an FS at the end of one piece and
// its CR at the start of the next still close the message.
MllpReader::Step MllpReader::feed(QByteArrayView bytes) {
    Step step;
    qsizetype ignored = 0;
    for (char c : bytes) {
        if (inMessage_ && afterFs_) {
            afterFs_ = false;
            if (c == FS) continue;
            // FS without its CR still ends the message; anything else is outside it.
            finish(step);
            // Any other byte after FS is handled as outside a message, so a VT there opens the
            // next message at once.
            if (c == CR) continue;
        }
        if (!inMessage_) {
            if (c == VT) {
                inMessage_ = true;
                tooLong_ = false;
                buffer_.clear();
            } else if (c != CR && c != '\n') {
                ++ignored;
            }
            continue;
        }
        if (c == FS) {
            afterFs_ = true;
        } else if (c == VT) {
            step.notes << QStringLiteral("Message cut short by a new start block; dropped");
            buffer_.clear();
            tooLong_ = false;
        } else if (!tooLong_) {
            buffer_ += c;
            // Past maxMessageBytes only the first 1024 bytes are kept, enough for the MSH an AE
            // answer needs, and later bytes are dropped until FS.
            if (buffer_.size() > maxMessageBytes) {
                tooLong_ = true;
                buffer_.truncate(refusedHeadBytes);
            }
        }
    }
    if (ignored > 0)
        step.notes << QStringLiteral("%1 bytes outside a message ignored").arg(ignored);
    return step;
}

void MllpReader::finish(Step& step) {
    // buffer_ is left empty for the next message.
    MllpMessage m{std::exchange(buffer_, {}), {}};
    if (tooLong_)
        m.refusal = QStringLiteral("Message refused: longer than %1 bytes").arg(maxMessageBytes);
    step.messages.append(m);
    inMessage_ = tooLong_ = false;
}

QByteArray MllpReader::wrap(QByteArrayView message) {
    // VT, the message, FS and CR: the framing feed expects.
    return VT + message.toByteArray() + FS + CR;
}

Hl7Message parseOru(QByteArrayView bytes, const Hl7Options& options) {
    Hl7Message m;
    // MSH-18 may declare UTF-8; anything else is read byte for byte, which never fails.
    QByteArrayView head = bytes.first(qMin<qsizetype>(bytes.size(), refusedHeadBytes));
    // Only the start up to the first CR, and at most 1024 bytes, is searched, so UTF-8 must be
    // named in MSH itself.
    if (const qsizetype cr = head.indexOf('\r'); cr >= 0) head = head.first(cr);
    const bool utf8 = head.toByteArray().toUpper().contains("UTF-8");
    const QString text = utf8 ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
    QStringList segments;
    // Splitting on CR and then on LF accepts CR, LF and CRLF alike, and empty pieces are dropped.
    for (QStringView s : QStringView(text).tokenize(u'\r', Qt::SkipEmptyParts))
        for (QStringView t : s.tokenize(u'\n', Qt::SkipEmptyParts)) segments << t.toString();

    Delimiters d;
    // Eight characters is the least that holds MSH, the field separator and four encoding
    // characters, as in MSH|^~\&.
    if (segments.isEmpty() || !segments[0].startsWith(u"MSH") || segments[0].size() < 8) {
        m.refusal = QStringLiteral("The message does not start with an MSH segment");
        return m;
    }
    const QString& msh = segments[0];
    d.field = msh[3];
    // MSH-2 runs from after the separator to the next one; only its first four characters are
    // used.
    const QString enc = msh.mid(4).section(d.field, 0, 0);
    if (enc.size() < 4 || d.field.isLetterOrNumber()) {
        m.refusal = QStringLiteral("MSH-1 and MSH-2 do not hold the delimiters");
        return m;
    }
    d.component = enc[0];
    d.repeat = enc[1];
    d.escape = enc[2];
    d.sub = enc[3];
    m.fieldSeparator = d.field;
    m.encoding = enc.left(4);

    const QStringList h = msh.split(d.field);
    // MSH-1 is the separator itself, so after the split h[0] is MSH and field n sits at h[n - 1];
    // missing fields read as empty.
    auto mshField = [&](int n) { return n - 1 < h.size() ? h[n - 1] : QString(); };
    // MSH-3 to MSH-6 are kept as sent, not unescaped, so the ACK echoes them unchanged.
    m.sendingApp = mshField(3);
    m.sendingFacility = mshField(4);
    m.receivingApp = mshField(5);
    m.receivingFacility = mshField(6);
    // messageType keeps all components of the first repeat and is used only in the refusal text.
    m.messageType = unescape(mshField(9).section(d.repeat, 0, 0), d).trimmed();
    m.controlId = component(mshField(10), 1, d);
    m.processingId = component(mshField(11), 1, d);
    m.version = component(mshField(12), 1, d);
    // The version is checked before the type, so an unsupported version is what gets reported even
    // when the type is also wrong.
    if (!supportedVersion(m.version)) {
        m.refusal =
            QStringLiteral("HL7 version \"%1\" is not handled (2.3 to 2.5 are)").arg(m.version);
        return m;
    }
    const QString event = component(mshField(9), 2, d);
    if (component(mshField(9), 1, d) != u"ORU" || event != u"R01") {
        m.refusal =
            QStringLiteral("Message type \"%1\" is not handled (ORU^R01 is)").arg(m.messageType);
        return m;
    }
    if (m.controlId.isEmpty()) m.notes << QStringLiteral("MSH-10 holds no message control ID");

    // lastWasResult tells whether the previous segment was an OBX or one of its NTEs; groupStart
    // is the index of the first result of the current OBR group.
    bool sawObr = false, lastWasResult = false;
    qsizetype groupStart = 0;
    QString obr2, obr3, spm2;
    // The sample number is chosen only when the group closes, so an SPM placed after the group's
    // OBX segments is still used. Example: OBR, three OBX, then OBR sets sampleId on results 0 to
    // 2 and moves groupStart to 3.
    auto closeGroup = [&] {
        QString sample;
        switch (options.sampleField) {
            case Hl7Options::SampleField::OBR2:
                sample = obr2;
                break;
            case Hl7Options::SampleField::OBR3:
                sample = obr3;
                break;
            case Hl7Options::SampleField::SPM2:
                sample = spm2;
                break;
        }
        // The note is added only for groups that hold results.
        if (sample.isEmpty() && groupStart < m.results.size())
            m.notes << QStringLiteral(
                           "No sample number where the instrument puts it for %1 results")
                           .arg(m.results.size() - groupStart);
        for (qsizetype i = groupStart; i < m.results.size(); ++i) m.results[i].sampleId = sample;
        groupStart = m.results.size();
        obr2.clear();
        obr3.clear();
        spm2.clear();
    };
    // Segments in this list are passed over silently; any other name not handled below gets a
    // note.
    static const QStringList known = {"MSH", "SFT", "PID", "PD1", "NK1", "NTE", "PV1", "PV2", "ORC",
                                      "OBR", "OBX", "SPM", "TQ1", "TQ2", "CTD", "FT1", "CTI", "EVN",
                                      "TXA", "AL1", "DG1", "ROL", "PRT", "IN1", "GT1", "BLG"};
    for (qsizetype n = 1; n < segments.size(); ++n) {
        const QStringList f = segments[n].split(d.field);
        // f[0] is the segment name, so field(k) is segment field k, unlike mshField.
        auto field = [&](int k) { return k < f.size() ? f[k] : QString(); };
        // split always returns at least one element, so f[0] exists even for a segment without a
        // separator.
        const QString name = f[0].trimmed();
        // Clearing lastWasResult here means an NTE attaches only to an OBX directly before it, or
        // to one whose NTEs it follows.
        const bool wasResult = std::exchange(lastWasResult, false);
        if (name == u"OBR") {
            // A new OBR closes the group before it, so each result takes the sample number of the
            // OBR above it.
            if (sawObr) closeGroup();
            sawObr = true;
            obr2 = component(field(2), options.sampleComponent, d);
            obr3 = component(field(3), options.sampleComponent, d);
        } else if (name == u"SPM") {
            spm2 = component(field(2), options.sampleComponent, d);
        } else if (name == u"OBX") {
            // An OBX before any OBR refuses the whole message and discards the results already
            // read.
            if (!sawObr) {
                m.refusal = QStringLiteral(
                    "Results come before any OBR segment, so they belong to "
                    "no sample");
                m.results.clear();
                return m;
            }
            AnalyzerResult r;
            r.valueType = component(field(2), 1, d).toUpper();
            r.testCode = component(field(3), options.codeComponent, d);
            // n + 1 is the segment's number, counting MSH as 1.
            r.value = obxValue(r.valueType, field(5), d, m.notes, n + 1);
            r.unit = component(field(6), 1, d);
            QStringList flags;
            // OBX-8 repeats are joined with commas, with empty repeats dropped.
            for (const QString& x : field(8).split(d.repeat, Qt::SkipEmptyParts))
                flags << unescape(x, d).trimmed();
            r.flags = flags.join(u',');
            r.status = component(field(11), 1, d);
            r.time = component(field(14), 1, d);
            if (r.testCode.isEmpty())
                m.notes << QStringLiteral("Segment %1: OBX-3 holds no test code in component %2")
                               .arg(n + 1)
                               .arg(options.codeComponent);
            m.results.append(r);
            lastWasResult = true;
        } else if (name == u"NTE" && wasResult) {
            QString& c = m.results.last().comment;
            const QString t = unescape(field(3).section(d.repeat, 0, 0), d).trimmed();
            // Several NTEs on one result join with newlines; only the first repeat of NTE-3 is
            // read.
            c += (c.isEmpty() ? QString() : QStringLiteral("\n")) + t;
            lastWasResult = true;
        } else if (!known.contains(name)) {
            m.notes << QStringLiteral("Segment %1 \"%2\" skipped").arg(n + 1).arg(name.left(8));
        }
    }
    // A message without OBR is refused even when it holds no results.
    if (!sawObr) {
        m.refusal = QStringLiteral("The message has no OBR segment");
        return m;
    }
    // Closes the last group, which no following OBR closed.
    closeGroup();
    return m;
}

// Writes with the delimiters of the message that was read, so its control id and refusal are
// escaped the way the sender reads them.
QByteArray buildAck(const Hl7Message& m, const QDateTime& now) {
    Delimiters d;
    d.field = m.fieldSeparator;
    // A shorter encoding leaves the default delimiters in d, while m.encoding is still written as
    // MSH-2.
    if (m.encoding.size() >= 4) {
        d.component = m.encoding[0];
        d.repeat = m.encoding[1];
        d.escape = m.encoding[2];
        d.sub = m.encoding[3];
    }
    // An empty or implausibly long version falls back to 2.5.
    const QString version =
        m.version.isEmpty() || m.version.size() > 8 ? QStringLiteral("2.5") : escape(m.version, d);
    // Joining with the field separator puts it right after MSH, where it is MSH-1, so encoding
    // lands in MSH-2. Sending and receiving application and facility are swapped, MSH-8 stays
    // empty and MSH-10 is the time to the millisecond.
    const QStringList msh = {
        QStringLiteral("MSH"),
        m.encoding,
        m.receivingApp,
        m.receivingFacility,
        m.sendingApp,
        m.sendingFacility,
        now.toString(QStringLiteral("yyyyMMddHHmmss")),
        QString(),
        QStringLiteral("ACK") + d.component + QStringLiteral("R01") + d.component +
            QStringLiteral("ACK"),
        now.toString(QStringLiteral("yyyyMMddHHmmsszzz")),
        m.processingId.isEmpty() ? QStringLiteral("P") : escape(m.processingId.left(3), d),
        version};
    QStringList msa = {QStringLiteral("MSA"),
                       m.refusal.isEmpty() ? QStringLiteral("AA") : QStringLiteral("AE"),
                       escape(m.controlId, d)};
    // MSA-3 carries the refusal text only on AE.
    if (!m.refusal.isEmpty()) msa << escape(m.refusal, d);
    // Each segment ends in CR, and the whole answer is encoded as UTF-8.
    return (msh.join(d.field) + u'\r' + msa.join(d.field) + u'\r').toUtf8();
}

}  // namespace analyzers
