#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QStringList>

namespace analyzers {

/// The record text of one LIS1-A transfer (frames joined, records ending in CR). `complete` is
/// false when the sender stopped before EOT: the text then holds only the records whose last
/// frame arrived.
struct Lis1Message {
    QByteArray text;
    bool complete = true;
};

/// What one call to the receiver produced: the bytes to answer with, the messages finished and
/// what went wrong on the line, in words.
struct Lis1Step {
    QByteArray reply;
    QList<Lis1Message> messages;
    QStringList notes;
};

/// The receiving side of the CLSI LIS1-A low level, driven by bytes and by the caller's clock so
/// it runs the same behind a socket, a serial port, a file or a test.
class Lis1Receiver {
  public:
    static constexpr char ENQ = 0x05, ACK = 0x06, NAK = 0x15, EOT = 0x04, STX = 0x02, ETX = 0x03,
                          ETB = 0x17, CR = 0x0D, LF = 0x0A;
    static constexpr qint64 timeoutMs = 15000;

    /// Handles the bytes that arrived at `nowMs` (any clock in milliseconds that only grows).
    Lis1Step feed(QByteArrayView bytes, qint64 nowMs);
    /// Gives up on a sender silent for `timeoutMs` mid-transfer, keeping its complete records.
    Lis1Step checkTimeout(qint64 nowMs);

    bool idle() const { return state_ == State::Idle; }
    /// Bytes held for the transfer in progress; never much above `maxMessageBytes`.
    qsizetype bufferedBytes() const { return frame_.size() + record_.size() + message_.size(); }

    /// The two upper-case hex digits of the modulo-256 sum of `bytes` (FN through ETB/ETX).
    static QByteArray checksum(QByteArrayView bytes);
    /// A whole frame as a sender writes it: STX FN text ETB|ETX C1 C2 CR LF.
    static QByteArray frame(int number, QByteArrayView text, bool last);

  private:
    enum class State { Idle, Receiving };
    void endFrame(Lis1Step& step);
    void finish(Lis1Step& step, bool complete);
    void reset();

    State state_ = State::Idle;
    bool inFrame_ = false;
    bool frameTooLong_ = false;
    bool messageTooLong_ = false;
    int expected_ = 1;
    qint64 lastByteMs_ = 0;
    QByteArray frame_;    // after STX, up to LF
    QByteArray record_;   // intermediate (ETB) frames of the record in progress
    QByteArray message_;  // records whose last frame arrived
};

}  // namespace analyzers
