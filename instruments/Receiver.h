#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>

#include "instruments/InstrumentStore.h"
#include "instruments/ResultPlacement.h"

class Database;
class QIODevice;
class QTcpServer;
class QTcpSocket;

namespace analyzers {

/// Runs one instrument's line: listens on its TCP port (several connections at once), connects
/// to an instrument that is the server, or opens its serial port. Bytes go through the
/// instrument's protocol layer, finished messages are placed, and the answer (ACK/NAK, HL7 ACK)
/// goes back. Every connection, message and refusal is logged with the time. Nothing a sender
/// does stops the receiver: bad bytes are noted, a dropped connection keeps what was complete.
class Receiver : public QObject {
    Q_OBJECT
  public:
    using Log = std::function<void(const QString&)>;
    using Placed = std::function<void(const PlacedMessage&)>;

    Receiver(Database& db, Instrument instrument, Log log, QObject* parent = nullptr);
    ~Receiver() override;

    /// Starts the line; `portOverride` replaces the stored TCP port. The refusal in words, empty
    /// when running.
    QString start(int portOverride = 0);
    /// The TCP port listened on (0 when not listening).
    quint16 port() const;
    const Instrument& instrument() const { return instrument_; }
    /// Called after each placed message (tests, the benchmark).
    void onPlaced(Placed placed) { placed_ = std::move(placed); }

  private:
    struct Link;
    void attach(QIODevice* device, const QString& peer);
    void readLink(Link* link);
    void closeLink(Link* link);
    void tick();
    void handleNotes(const Link& link, const QStringList& notes);
    void handleAstm(Link& link, const QByteArray& text, bool complete);
    QByteArray handleHl7(Link& link, const MllpMessage& message);
    void log(const QString& text);
    void connectToInstrument();

    Database& db_;
    Instrument instrument_;
    Log log_;
    Placed placed_;
    QTcpServer* server_ = nullptr;
    QTcpSocket* client_ = nullptr;
    QTimer tick_;
    QElapsedTimer clock_;
    std::vector<std::unique_ptr<Link>> links_;
};

}  // namespace analyzers
