/*
 * Runs the instrument command line: it parses options, opens and upgrades the database, then does
 * exactly one action. It can add an instrument, load an instrument's code map from CSV, place the
 * results of one capture file, or run receivers for instruments until the event loop ends. Capture
 * messages are parsed per protocol (ASTM or HL7) and each goes through ResultPlacement, which
 * reports what was stored or queued. Every error line goes to err through fail, which returns exit
 * status 1.
 */
#include "AnalyzerCommand.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <memory>
#include <vector>

#include "analyzers/CaptureFile.h"
#include "core/Paths.h"
#include "db/DataSource.h"
#include "db/Database.h"
#include "db/SchemaUpgrade.h"
#include "instruments/InstrumentStore.h"
#include "instruments/Receiver.h"
#include "instruments/ResultPlacement.h"

using namespace analyzers;

namespace {

// Flushes at once so the message appears before the process exits with the returned 1.
int fail(QTextStream& err, const QString& text) {
    err << text << '\n';
    err.flush();
    return 1;
}

// Only a value inside low..high is written to *value, so "70000" for a port or "12a" fails and
// leaves it unchanged.
bool wholeNumber(const QString& text, int low, int high, int* value) {
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || n < low || n > high) return false;
    *value = n;
    return true;
}

/// Prints one line per result and counts them; the capture's messages each in a transaction.
int readCapture(Database& db, const Instrument& instrument, const QString& path, QTextStream& out,
                QTextStream& err) {
    // A capture that cannot be read stops before any message is placed.
    const Capture capture = readCaptureFile(path, instrument.protocol);
    if (!capture.error.isEmpty())
        return fail(err, QStringLiteral("Nothing was read: ") + capture.error);
    for (const QString& note : capture.notes) err << "note: " << note << '\n';
    int stored = 0, queued = 0;
    for (const QByteArray& message : capture.messages) {
        QList<AnalyzerResult> results;
        QString refusal;
        QStringList notes;
        // Only HL7 parsing yields a refusal; for ASTM it stays empty when passed to place.
        if (instrument.protocol == Protocol::Astm) {
            const AstmMessage m = parseAstm(message, instrument.astmOptions());
            results = m.results;
            notes = m.notes;
        } else {
            const Hl7Message m = parseOru(message, instrument.hl7Options());
            results = m.results;
            notes = m.notes;
            refusal = m.refusal;
        }
        for (const QString& note : notes) err << "note: " << note << '\n';
        const PlacedMessage placed =
            ResultPlacement(db, instrument)
                .place(message, results, QDateTime::currentDateTime(), refusal);
        if (!refusal.isEmpty()) out << "message refused: " << refusal << '\n';
        // A non-zero repeatOf names the earlier message; the result lines are still printed below.
        if (placed.repeatOf)
            out << "message received before (message " << placed.repeatOf << "): nothing changed\n";
        for (const PlacedResult& r : placed.results) out << r.text << '\n';
        stored += placed.stored;
        queued += placed.queued;
    }
    // The totals add up all messages of the capture.
    out << stored << " stored, " << queued << " queued\n";
    out.flush();
    err.flush();
    // The status is 0 even when some messages were refused.
    return 0;
}

}  // namespace

int runAnalyzerCommand(const QStringList& arguments, QTextStream& out, QTextStream& err) {
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Receives results from laboratory instruments (ASTM over LIS1-A, HL7 over MLLP) and\n"
        "places them on their invoices.\n\n"
        "  --server NAME --add-instrument NAME --protocol astm|hl7 [--tcp-port N]\n"
        "        [--sample-field O-3|O-4|OBR-3|OBR-2|SPM-2] [--sample-component K]\n"
        "        [--code-component K] [--host ADDRESS] [--serial DEVICE --baud N\n"
        "        --parity none|even|odd|mark|space --data-bits N --stop-bits 1|2]\n"
        "  --server NAME --instrument NAME --import-map FILE.csv\n"
        "  --server NAME --instrument NAME --file CAPTURE\n"
        "  --server NAME [--instrument NAME [--port N]] --listen"));
    p.addHelpOption();
    p.addVersionOption();
    // Each option is registered on the parser and returned, so isSet and value can be asked with
    // the same object.
    const auto opt = [&](const char* name, const char* desc, const char* value = nullptr) {
        QCommandLineOption o(QString::fromLatin1(name), QString::fromLatin1(desc));
        if (value) o.setValueName(QString::fromLatin1(value));
        p.addOption(o);
        return o;
    };
    const auto server = opt("server",
                            "Data server, as the login's \"Data Server:\" box takes it "
                            "(sqlite:/path/file.db included).",
                            "NAME");
    const auto add = opt("add-instrument", "Adds an instrument.", "NAME");
    const auto protocol = opt("protocol", "astm or hl7.", "PROTOCOL");
    const auto tcpPort = opt("tcp-port", "TCP port of the instrument.", "N");
    const auto host = opt("host", "The instrument's address when it is the TCP server.", "ADDRESS");
    const auto serial = opt("serial", "Serial port device of the instrument.", "DEVICE");
    const auto baud = opt("baud", "Serial speed.", "N");
    const auto parity = opt("parity", "Serial parity.", "PARITY");
    const auto dataBits = opt("data-bits", "Serial data bits.", "N");
    const auto stopBits = opt("stop-bits", "Serial stop bits.", "N");
    const auto sampleField = opt("sample-field", "Where the sample number stands.", "FIELD");
    const auto sampleComponent = opt("sample-component", "Its component.", "K");
    const auto codeComponent = opt("code-component", "Component of the test code.", "K");
    const auto instrumentOpt = opt("instrument", "The instrument acted on.", "NAME");
    const auto importMap =
        opt("import-map", "Loads the instrument's code map from a CSV file.", "FILE");
    const auto file = opt("file", "Reads one capture file and exits.", "CAPTURE");
    const auto listen = opt("listen", "Runs the receivers until stopped.");
    const auto port = opt("port", "Overrides the instrument's TCP port.", "N");
    // Parse errors such as unknown options end with status 1 and the parser's text.
    if (!p.parse(arguments)) return fail(err, p.errorText());
    if (p.isSet(QStringLiteral("help"))) {
        out << p.helpText();
        out.flush();
        return 0;
    }
    if (p.isSet(QStringLiteral("version"))) {
        out << "clinlab-analyzer " << QCoreApplication::applicationVersion() << '\n';
        out.flush();
        return 0;
    }
    // Exactly one action is allowed, and --server is always needed.
    const int actions =
        int(p.isSet(add)) + int(p.isSet(importMap)) + int(p.isSet(file)) + int(p.isSet(listen));
    if (actions != 1 || !p.isSet(server))
        return fail(err, QStringLiteral("Give --server NAME and one of --add-instrument, "
                                        "--import-map, --file or --listen (see --help)."));
    if ((p.isSet(importMap) || p.isSet(file)) && !p.isSet(instrumentOpt))
        return fail(err, QStringLiteral("--import-map and --file need --instrument NAME."));
    // --port is accepted only together with --listen and --instrument, so an override applies to a
    // single receiver.
    if (p.isSet(port) && !(p.isSet(listen) && p.isSet(instrumentOpt)))
        return fail(err, QStringLiteral("--port overrides the port of one instrument: give it "
                                        "with --instrument NAME --listen."));

    try {
        auto db = DataSource::openAndPrepare(DataSource::fromServerName(
            p.value(server), Paths::computerName(), Paths::standard().dataFolder(), true));
        // A database an older program left gets this program's tables, as at a login.
        SchemaUpgrade::Options upgrade;
        // The upgrade is skipped when the schema is already current.
        upgrade.skipWhenCurrent = true;
        SchemaUpgrade::run(*db, upgrade);
        InstrumentStore store(*db);

        if (p.isSet(add)) {
            Instrument i;
            i.name = p.value(add).trimmed();
            // The protocol name ignores case, so "HL7" is taken as hl7.
            const QString proto = p.value(protocol).toLower();
            if (proto != QLatin1String("astm") && proto != QLatin1String("hl7"))
                return fail(err, QStringLiteral("Nothing was added: --protocol is astm or hl7."));
            i.protocol = proto == QLatin1String("hl7") ? Protocol::Hl7 : Protocol::Astm;
            // The instrument belongs to this computer, which is how --listen without --instrument
            // picks it up later.
            i.workstation = Paths::computerName();
            i.sampleField = p.value(sampleField);
            if (p.isSet(serial)) {
                i.transport = QStringLiteral("serial");
                i.serialPort = p.value(serial);
                // Parity is stored lowercased when given.
                if (p.isSet(parity)) i.parity = p.value(parity).toLower();
                // Ranges: baud 50 to 4000000, data bits 5 to 8, stop bits 1 or 2. Any out of range
                // stops before anything is stored.
                if ((p.isSet(baud) && !wholeNumber(p.value(baud), 50, 4000000, &i.baud)) ||
                    (p.isSet(dataBits) && !wholeNumber(p.value(dataBits), 5, 8, &i.dataBits)) ||
                    (p.isSet(stopBits) && !wholeNumber(p.value(stopBits), 1, 2, &i.stopBits)))
                    return fail(err, QStringLiteral("Nothing was added: --baud, --data-bits and "
                                                    "--stop-bits are numbers (5 to 8 data bits, 1 "
                                                    "or 2 stop bits)."));
            } else {
                // With --host the instrument is the TCP server, so the transport is tcp-client.
                // Without it the transport is tcp, and a port is needed in both cases.
                i.transport = p.isSet(host) ? QStringLiteral("tcp-client") : QStringLiteral("tcp");
                i.host = p.value(host);
                if (!p.isSet(tcpPort) || !wholeNumber(p.value(tcpPort), 1, 65535, &i.port))
                    return fail(err, QStringLiteral("Nothing was added: --tcp-port N (1 to 65535) "
                                                    "is needed for a TCP instrument."));
            }
            if ((p.isSet(sampleComponent) &&
                 !wholeNumber(p.value(sampleComponent), 1, 20, &i.sampleComponent)) ||
                (p.isSet(codeComponent) &&
                 !wholeNumber(p.value(codeComponent), 1, 20, &i.codeComponent)))
                return fail(err, QStringLiteral("Nothing was added: a component is a number from 1 "
                                                "to 20."));
            // add returns the reason for a refusal, or an empty string when it stored the
            // instrument.
            const QString why = store.add(i);
            if (!why.isEmpty()) return fail(err, QStringLiteral("Nothing was added: ") + why);
            out << "Instrument " << i.name << " added (" << Instrument::protocolName(i.protocol)
                << ", "
                << (i.transport == QLatin1String("serial")
                        ? i.serialPort
                        : QStringLiteral("TCP port %1").arg(i.port))
                << ", workstation " << i.workstation << ").\n";
            out.flush();
            return 0;
        }

        std::vector<Instrument> chosen;
        if (p.isSet(instrumentOpt)) {
            const auto i = store.byName(p.value(instrumentOpt));
            // A name that is not stored stops the command before any action.
            if (!i)
                return fail(
                    err,
                    QStringLiteral("There is no instrument named %1.").arg(p.value(instrumentOpt)));
            chosen.push_back(*i);
        }

        if (p.isSet(importMap)) {
            QFile f(p.value(importMap));
            if (!f.open(QIODevice::ReadOnly))
                return fail(err, QStringLiteral("Nothing was loaded: %1 cannot be read: %2")
                                     .arg(p.value(importMap), f.errorString()));
            int loaded = 0;
            // chosen holds exactly one instrument here, because --import-map needs --instrument
            // and an unknown name has already failed.
            const QString why =
                store.importMap(chosen.front().id, QString::fromUtf8(f.readAll()), &loaded);
            if (!why.isEmpty()) return fail(err, QStringLiteral("Nothing was loaded: ") + why);
            out << loaded << " codes loaded for " << chosen.front().name << ".\n";
            out.flush();
            return 0;
        }

        // As with the map, chosen.front() is the named instrument; the capture's own status is
        // returned.
        if (p.isSet(file)) return readCapture(*db, chosen.front(), p.value(file), out, err);

        // --listen
        if (chosen.empty())
            for (const Instrument& i : store.all())
                if (i.workstation.compare(Paths::computerName(), Qt::CaseInsensitive) == 0)
                    chosen.push_back(i);
        if (chosen.empty())
            return fail(err, QStringLiteral("No instrument is stored for workstation %1.")
                                 .arg(Paths::computerName()));
        // 0 is passed to start when no --port was given.
        int portOverride = 0;
        if (p.isSet(port) && !wholeNumber(p.value(port), 1, 65535, &portOverride))
            return fail(err, QStringLiteral("--port is a number from 1 to 65535."));
        // Each log line is flushed, so receiver output appears as it happens.
        const auto log = [&out](const QString& line) {
            out << line << '\n';
            out.flush();
        };
        std::vector<std::unique_ptr<Receiver>> receivers;
        for (const Instrument& i : chosen) {
            auto r = std::make_unique<Receiver>(*db, i, log);
            // A receiver that cannot start is reported and skipped; the others still run.
            const QString why = r->start(portOverride);
            if (!why.isEmpty()) {
                err << why << '\n';
                err.flush();
                continue;
            }
            // The receivers stay owned by this vector, and so alive, until the event loop returns.
            receivers.push_back(std::move(r));
        }
        if (receivers.empty()) return fail(err, QStringLiteral("No receiver could start."));
        // Blocks in the application's event loop, and its exit code becomes the command's status.
        return QCoreApplication::exec();
    } catch (const std::runtime_error& e) {
        // A std::runtime_error thrown while opening or using the database ends the command with
        // status 1.
        return fail(err, QStringLiteral("Stopped: ") + QString::fromStdString(e.what()));
    }
}
