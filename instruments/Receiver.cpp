/*
 * Runs one instrument's receiver. start opens its transport: a listening TCP server, an outgoing
 * TCP client or a serial port. Each open device becomes a Link with its own LIS1 and MLLP readers,
 * and incoming bytes go to the reader matching the instrument's protocol. Whole ASTM and HL7
 * messages are parsed with the instrument's options and given to ResultPlacement, and the outcome
 * is logged and passed to the placed_ callback. A one-second timer drives LIS1 timeouts and
 * reconnects a lost tcp-client connection. links_ owns the Links, while devices are children of
 * the Receiver removed with deleteLater.
 */
#include "Receiver.h"

#include <QDateTime>
#include <QHostAddress>
#include <QSerialPort>
#include <QTcpServer>
#include <QTcpSocket>

#include "analyzers/Lis1Receiver.h"
#include "db/Database.h"

namespace analyzers {

struct Receiver::Link {
    // A QPointer becomes null if the device is destroyed, which readLink and handleHl7 check
    // before writing.
    QPointer<QIODevice> device;
    QString peer;
    Lis1Receiver lis1;
    MllpReader mllp;
};

Receiver::Receiver(Database& db, Instrument instrument, Log log, QObject* parent)
    : QObject(parent), db_(db), instrument_(std::move(instrument)), log_(std::move(log)) {
    // clock_ supplies the milliseconds the LIS1 reader measures its timeouts against.
    clock_.start();
    tick_.setInterval(1000);
    connect(&tick_, &QTimer::timeout, this, &Receiver::tick);
}

Receiver::~Receiver() = default;

void Receiver::log(const QString& text) {
    // Without a log function, nothing is written.
    if (log_)
        log_(QStringLiteral("%1 %2: %3")
                 .arg(QDateTime::currentDateTime().toString(Qt::ISODateWithMs), instrument_.name,
                      text));
}

QString Receiver::start(int portOverride) {
    // A positive override replaces the stored port for tcp and tcp-client only. The return is the
    // failure text, or empty on success; the timer starts only on success.
    const int port = portOverride > 0 ? portOverride : instrument_.port;
    if (instrument_.transport == QLatin1String("tcp")) {
        server_ = new QTcpServer(this);
        if (!server_->listen(QHostAddress::Any, static_cast<quint16>(port)))
            return QStringLiteral("%1 cannot listen on TCP port %2: %3")
                .arg(instrument_.name)
                .arg(port)
                .arg(server_->errorString());
        connect(server_, &QTcpServer::newConnection, this, [this] {
            // Drains every pending connection on each signal, because several can queue before it
            // runs.
            while (QTcpSocket* s = server_->nextPendingConnection()) {
                // An IPv4 sender reaches a dual-stack socket as ::ffff:a.b.c.d; logs name it
                // plainly.
                bool v4 = false;
                const quint32 ip = s->peerAddress().toIPv4Address(&v4);
                const QString address =
                    v4 ? QHostAddress(ip).toString() : s->peerAddress().toString();
                attach(s, QStringLiteral("%1:%2").arg(address).arg(s->peerPort()));
            }
        });
        // serverPort() is logged rather than the requested port; with port 0, Qt picks a free port
        // and this reports it.
        log(QStringLiteral("listening on TCP port %1 (%2)")
                .arg(server_->serverPort())
                .arg(Instrument::protocolName(instrument_.protocol)));
    } else if (instrument_.transport == QLatin1String("tcp-client")) {
        // The port is stored so that both the first connection and every reconnect use the
        // override.
        instrument_.port = port;
        connectToInstrument();
    } else if (instrument_.transport == QLatin1String("serial")) {
        auto* serial = new QSerialPort(instrument_.serialPort, this);
        serial->setBaudRate(instrument_.baud);
        serial->setDataBits(static_cast<QSerialPort::DataBits>(instrument_.dataBits));
        // A stop-bit count other than 2 becomes one, and an unknown parity becomes none.
        serial->setStopBits(instrument_.stopBits == 2 ? QSerialPort::TwoStop
                                                      : QSerialPort::OneStop);
        const QString p = instrument_.parity;
        serial->setParity(p == QLatin1String("even")    ? QSerialPort::EvenParity
                          : p == QLatin1String("odd")   ? QSerialPort::OddParity
                          : p == QLatin1String("mark")  ? QSerialPort::MarkParity
                          : p == QLatin1String("space") ? QSerialPort::SpaceParity
                                                        : QSerialPort::NoParity);
        serial->setFlowControl(QSerialPort::NoFlowControl);
        if (!serial->open(QIODevice::ReadWrite))
            return QStringLiteral("%1 cannot open serial port %2: %3")
                .arg(instrument_.name, instrument_.serialPort, serial->errorString());
        log(QStringLiteral("serial port %1 open at %2 baud, %3 data bits, parity %4, %5 stop bits")
                .arg(instrument_.serialPort)
                .arg(instrument_.baud)
                .arg(instrument_.dataBits)
                .arg(instrument_.parity)
                .arg(instrument_.stopBits));
        // A serial port is attached at once, named by its port. It never gets a disconnected
        // handler, so its Link stays until the Receiver goes.
        attach(serial, instrument_.serialPort);
    } else {
        return QStringLiteral("%1 has no transport the receiver knows (%2)")
            .arg(instrument_.name, instrument_.transport);
    }
    tick_.start();
    return {};
}

quint16 Receiver::port() const {
    return server_ && server_->isListening() ? server_->serverPort() : 0;
}

void Receiver::connectToInstrument() {
    // At most one client socket exists. The guard returns while an attempt is pending or
    // connected.
    if (client_) return;
    client_ = new QTcpSocket(this);
    QTcpSocket* s = client_;
    connect(s, &QTcpSocket::connected, this, [this, s] {
        attach(s, QStringLiteral("%1:%2").arg(instrument_.host).arg(instrument_.port));
    });
    connect(s, &QTcpSocket::errorOccurred, this, [this, s] {
        // An error on an established connection is left to the disconnected handler and closeLink.
        if (s->state() == QAbstractSocket::ConnectedState) return;
        log(QStringLiteral("cannot connect to %1:%2: %3; trying again")
                .arg(instrument_.host)
                .arg(instrument_.port)
                .arg(s->errorString()));
        // The failed socket is freed and client_ cleared, so the next tick, about a second later,
        // tries again.
        s->deleteLater();
        if (client_ == s) client_ = nullptr;
    });
    s->connectToHost(instrument_.host, static_cast<quint16>(instrument_.port));
}

void Receiver::attach(QIODevice* device, const QString& peer) {
    auto link = std::make_unique<Link>();
    link->device = device;
    link->peer = peer;
    // The raw pointer captured below stays valid until closeLink erases the Link from links_.
    Link* raw = link.get();
    links_.push_back(std::move(link));
    log(QStringLiteral("connection from %1").arg(peer));
    connect(device, &QIODevice::readyRead, this, [this, raw] { readLink(raw); });
    if (auto* socket = qobject_cast<QAbstractSocket*>(device)) {
        // Answers are single bytes the sender waits for: they go at once, not gathered.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(socket, &QAbstractSocket::disconnected, this, [this, raw] { closeLink(raw); });
    }
}

void Receiver::handleNotes(const Link& link, const QStringList& notes) {
    for (const QString& n : notes) log(QStringLiteral("%1: %2").arg(link.peer, n));
}

void Receiver::readLink(Link* link) {
    if (!link->device) return;
    const QByteArray bytes = link->device->readAll();
    if (instrument_.protocol == Protocol::Astm) {
        // The LIS1 reader gets the current time so it can later judge timeouts.
        const Lis1Step step = link->lis1.feed(bytes, clock_.elapsed());
        // The answer goes before the message is placed: the sender waits for it.
        if (!step.reply.isEmpty()) link->device->write(step.reply);
        handleNotes(*link, step.notes);
        for (const Lis1Message& m : step.messages) handleAstm(*link, m.text, m.complete);
    } else {
        const MllpReader::Step step = link->mllp.feed(bytes);
        handleNotes(*link, step.notes);
        for (const MllpMessage& m : step.messages) {
            // Each HL7 message gets its own ACK, wrapped in MLLP framing, and it is written only
            // if the device still exists.
            const QByteArray ack = handleHl7(*link, m);
            if (link->device) link->device->write(MllpReader::wrap(ack));
        }
    }
}

void Receiver::closeLink(Link* link) {
    log(QStringLiteral("%1 closed the connection").arg(link->peer));
    if (instrument_.protocol == Protocol::Astm && !link->lis1.idle()) {
        // Whatever arrived whole is kept as a timeout would keep it.
        const Lis1Step step = link->lis1.checkTimeout(clock_.elapsed() + Lis1Receiver::timeoutMs);
        handleNotes(*link, step.notes);
        for (const Lis1Message& m : step.messages) handleAstm(*link, m.text, m.complete);
    } else if (instrument_.protocol == Protocol::Hl7 && link->mllp.bufferedBytes() > 0) {
        log(QStringLiteral(
                "%1: a message cut short by the closed connection was dropped (%2 bytes)")
                .arg(link->peer)
                .arg(link->mllp.bufferedBytes()));
    }
    // The device is read before erase, because erase frees the Link.
    QIODevice* device = link->device;
    // Clearing client_ lets tick reconnect.
    if (client_ && device == client_) client_ = nullptr;
    for (auto it = links_.begin(); it != links_.end(); ++it)
        if (it->get() == link) {
            links_.erase(it);
            break;
        }
    // deleteLater is used because this runs from inside the device's own disconnected signal.
    if (device) device->deleteLater();
}

void Receiver::tick() {
    for (auto& link : links_) {
        // The protocol is the same for every link, so an HL7 receiver skips them all.
        if (instrument_.protocol != Protocol::Astm) continue;
        const Lis1Step step = link->lis1.checkTimeout(clock_.elapsed());
        handleNotes(*link, step.notes);
        for (const Lis1Message& m : step.messages) handleAstm(*link, m.text, m.complete);
    }
    if (instrument_.transport == QLatin1String("tcp-client") && !client_) connectToInstrument();
}

void Receiver::handleAstm(Link& link, const QByteArray& text, bool complete) {
    // The raw text is placed, not the parsed form; ResultPlacement reports a repeat through
    // repeatOf. complete is false when the message was cut short.
    const AstmMessage m = parseAstm(text, instrument_.astmOptions());
    handleNotes(link, m.notes);
    try {
        const PlacedMessage placed =
            ResultPlacement(db_, instrument_).place(text, m.results, QDateTime::currentDateTime());
        QString line = placed.repeatOf
                           ? QStringLiteral("message %1 repeats message %2: nothing changed")
                                 .arg(placed.messageId)
                                 .arg(placed.repeatOf)
                           : QStringLiteral("message %1 from %2: %3, %4 waiting, %5 unchanged")
                                 .arg(placed.messageId)
                                 .arg(link.peer, placed.summary())
                                 .arg(placed.waiting)
                                 .arg(placed.unchanged);
        if (!complete) line += QStringLiteral(" (cut short: only its complete records)");
        log(line);
        for (const PlacedResult& r : placed.results)
            if (r.kind == PlacedResult::Kind::Queued || r.kind == PlacedResult::Kind::Waiting)
                log(QStringLiteral("  %1 %2: %3")
                        .arg(r.result.sampleId, r.result.testCode, r.text));
        if (placed_) placed_(placed);
    } catch (const DbError& e) {
        log(QStringLiteral("message from %1 not placed: %2")
                .arg(link.peer, QString::fromStdString(e.what())));
    }
}

QByteArray Receiver::handleHl7(Link& link, const MllpMessage& message) {
    Hl7Message m = parseOru(message.bytes, instrument_.hl7Options());
    // A framing refusal from the MLLP reader replaces the parser's refusal. A refused message is
    // still placed, which gives it the message id used in the log line.
    if (!message.refusal.isEmpty()) m.refusal = message.refusal;
    handleNotes(link, m.notes);
    const QDateTime now = QDateTime::currentDateTime();
    try {
        const PlacedMessage placed =
            ResultPlacement(db_, instrument_).place(message.bytes, m.results, now, m.refusal);
        if (!m.refusal.isEmpty())
            log(QStringLiteral("message %1 from %2 refused: %3")
                    .arg(placed.messageId)
                    .arg(link.peer, m.refusal));
        else if (placed.repeatOf)
            log(QStringLiteral("message %1 (control ID %2) repeats message %3: nothing changed")
                    .arg(placed.messageId)
                    .arg(m.controlId)
                    .arg(placed.repeatOf));
        else
            log(QStringLiteral("message %1 (control ID %2) from %3: %4, %5 waiting, %6 unchanged")
                    .arg(placed.messageId)
                    .arg(m.controlId, link.peer, placed.summary())
                    .arg(placed.waiting)
                    .arg(placed.unchanged));
        for (const PlacedResult& r : placed.results)
            if (r.kind == PlacedResult::Kind::Queued || r.kind == PlacedResult::Kind::Waiting)
                log(QStringLiteral("  %1 %2: %3")
                        .arg(r.result.sampleId, r.result.testCode, r.text));
        if (placed_) placed_(placed);
    } catch (const DbError& e) {
        log(QStringLiteral("message from %1 not placed: %2")
                .arg(link.peer, QString::fromStdString(e.what())));
        // A database failure becomes a refusal in the ACK, asking the sender to resend. The ACK is
        // built from m and now whether or not the placement succeeded.
        m.refusal = QStringLiteral("the laboratory's database failed; send again");
    }
    return buildAck(m, now);
}

}  // namespace analyzers
