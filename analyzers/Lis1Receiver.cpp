/*
 * Receives the LIS1-A low level one byte at a time. An ENQ opens a transfer and is answered with
 * ACK; each STX starts a frame that is collected until CR LF follow an ETX or ETB, then endFrame
 * checks checksum and frame number and appends ACK or NAK to the step's reply. Intermediate (ETB)
 * frames build up a record, and a last (ETX) frame moves it into the message. EOT, a new ENQ or a
 * timeout hands the message over through finish, which then resets the receiver for the next
 * transfer.
 */
#include "analyzers/Lis1Receiver.h"

#include "analyzers/AnalyzerResult.h"

namespace analyzers {

namespace {

// The frame as held, without STX, ends in ETX or ETB, two checksum characters, CR and LF; five
// bytes is the least that can show this.
bool endsFrame(const QByteArray& f) {
    const qsizetype n = f.size();
    return n >= 5 && f[n - 1] == Lis1Receiver::LF && f[n - 2] == Lis1Receiver::CR &&
           (f[n - 5] == Lis1Receiver::ETX || f[n - 5] == Lis1Receiver::ETB);
}

}  // namespace

QByteArray Lis1Receiver::checksum(QByteArrayView bytes) {
    unsigned sum = 0;
    for (char c : bytes) sum += static_cast<unsigned char>(c);
    // Example: for 1 followed by ETX the sum is 0x31 + 0x03 = 0x34, written 34; sums below 16 get
    // a leading 0.
    return QByteArray::number(sum % 256, 16).toUpper().rightJustified(2, '0');
}

QByteArray Lis1Receiver::frame(int number, QByteArrayView text, bool last) {
    // Frame numbers run modulo 8, so frame 9 is sent as 1; the checksum covers FN through ETB or
    // ETX, not STX.
    QByteArray body = QByteArray::number(number % 8);
    body += text;
    body += last ? ETX : ETB;
    return STX + body + checksum(body) + CR + LF;
}

Lis1Step Lis1Receiver::checkTimeout(qint64 nowMs) {
    Lis1Step step;
    // Only a transfer in progress can time out; lastByteMs_ is the time of the last feed call that
    // brought bytes.
    if (state_ == State::Receiving && nowMs - lastByteMs_ >= timeoutMs) {
        step.notes << QStringLiteral(
                          "Sender silent for %1 s in mid-message; %2 complete records kept")
                          .arg(timeoutMs / 1000)
                          .arg(message_.count(CR));
        // The message is handed over marked incomplete.
        finish(step, false);
    }
    return step;
}

Lis1Step Lis1Receiver::feed(QByteArrayView bytes, qint64 nowMs) {
    // The timeout is judged against the earlier bytes first, so a long silence closes the old
    // transfer before the new bytes are read.
    Lis1Step step = checkTimeout(nowMs);
    if (!bytes.isEmpty()) lastByteMs_ = nowMs;
    qsizetype ignored = 0;
    for (char c : bytes) {
        if (inFrame_ && (c == STX || c == EOT || c == ENQ)) {
            // A sender that abandons a frame starts over; what it held is not a frame.
            step.notes << QStringLiteral("Frame cut short by a control character; dropped");
            // The control character itself is then handled below, so an STX opens the next frame
            // at once.
            inFrame_ = false;
            frame_.clear();
        }
        if (inFrame_) {
            // Past the limit only the last bytes are kept, enough to see where the frame ends.
            if (frameTooLong_ && frame_.size() >= 5) frame_.remove(0, frame_.size() - 4);
            frame_ += c;
            if (!frameTooLong_ && frame_.size() > maxMessageBytes) {
                frameTooLong_ = true;
                // From here frame_ holds only its last five bytes: the trim above cuts it to four
                // before each append, so endsFrame still sees the frame's tail.
                frame_ = frame_.right(5);
            }
            // LF alone is not enough, since LF may occur in the text; the frame ends only where
            // the five-byte tail matches.
            if (c == LF && endsFrame(frame_)) endFrame(step);
            continue;
        }
        if (c == ENQ) {
            // A second ENQ mid-transfer hands over what was received as incomplete before starting
            // again.
            if (state_ == State::Receiving) {
                step.notes << QStringLiteral("Sender restarted before EOT");
                finish(step, false);
            }
            state_ = State::Receiving;
            // The first frame of each transfer is numbered 1.
            expected_ = 1;
            step.reply += ACK;
        } else if (state_ == State::Receiving && c == STX) {
            inFrame_ = true;
            frameTooLong_ = false;
            frame_.clear();
        } else if (state_ == State::Receiving && c == EOT) {
            // The message is complete only when no record is waiting for its last frame.
            finish(step, record_.isEmpty());
        } else {
            // Anything else, including STX or EOT while idle, is counted and reported once per
            // call.
            ++ignored;
        }
    }
    if (ignored > 0) step.notes << QStringLiteral("%1 bytes outside a frame ignored").arg(ignored);
    return step;
}

void Lis1Receiver::endFrame(Lis1Step& step) {
    inFrame_ = false;
    const QByteArray f = std::exchange(frame_, {});
    // An oversized frame is refused without any of the checks below.
    if (frameTooLong_) {
        frameTooLong_ = false;
        step.reply += NAK;
        step.notes << QStringLiteral("Frame refused: longer than %1 bytes").arg(maxMessageBytes);
        return;
    }
    const qsizetype n = f.size();
    // FN, ETX or ETB, two checksum characters, CR and LF take six bytes, so anything shorter holds
    // no frame.
    if (n < 6) {
        step.reply += NAK;
        step.notes << QStringLiteral("Frame refused: too short to hold a frame number");
        return;
    }
    // The sent checksum is compared in upper case, so lower-case hex is accepted; the computed one
    // covers f up to and including ETX or ETB.
    const QByteArray sent = f.mid(n - 4, 2).toUpper();
    const QByteArray computed = checksum(QByteArrayView(f).first(n - 4));
    if (sent != computed) {
        step.reply += NAK;
        step.notes << QStringLiteral("Frame refused: checksum %1 received, %2 computed")
                          .arg(QString::fromLatin1(sent), QString::fromLatin1(computed));
        return;
    }
    if (f[0] < '0' || f[0] > '7') {
        step.reply += NAK;
        step.notes << QStringLiteral("Frame refused: frame number is not 0 to 7");
        return;
    }
    const int number = f[0] - '0';
    // The number just before the expected one is a repeat: with expected_ 3 a frame 2 is answered
    // ACK but not stored; with expected_ 1 that is frame 0.
    if (number == (expected_ + 7) % 8) {
        // Our ACK was lost and the sender repeats a frame we already hold.
        step.reply += ACK;
        step.notes << QStringLiteral("Frame %1 received again; kept once").arg(number);
        return;
    }
    if (number != expected_) {
        step.reply += NAK;
        step.notes << QStringLiteral("Frame refused: number %1 where %2 was expected")
                          .arg(number)
                          .arg(expected_);
        return;
    }
    step.reply += ACK;
    expected_ = (expected_ + 1) % 8;
    // Once the message outgrows the limit, frames are still acknowledged so the sender runs on to
    // EOT, but nothing more is kept.
    if (messageTooLong_) return;
    // The text lies between FN and ETX or ETB: one byte in front and five behind are left out.
    const QByteArrayView text = QByteArrayView(f).sliced(1, n - 6);
    if (bufferedBytes() + text.size() > maxMessageBytes) {
        messageTooLong_ = true;
        message_.clear();
        record_.clear();
        return;
    }
    record_ += text;
    if (f[n - 5] == ETX) {
        // A record gets a closing CR if its text lacks one, so the records in message_ stay
        // CR-separated.
        if (!record_.endsWith(CR)) record_ += CR;
        message_ += std::exchange(record_, {});
    }
}

void Lis1Receiver::finish(Lis1Step& step, bool complete) {
    // An oversized message yields only a note, no message.
    if (messageTooLong_) {
        step.notes << QStringLiteral("Message refused: longer than %1 bytes").arg(maxMessageBytes);
    } else {
        if (!record_.isEmpty())
            step.notes << QStringLiteral("A record cut short before its last frame was dropped");
        if (!message_.isEmpty()) step.messages.append({message_, complete});
    }
    // reset returns to Idle and clears every buffer but keeps lastByteMs_.
    reset();
}

void Lis1Receiver::reset() {
    state_ = State::Idle;
    inFrame_ = frameTooLong_ = messageTooLong_ = false;
    expected_ = 1;
    frame_.clear();
    record_.clear();
    message_.clear();
}

}  // namespace analyzers
