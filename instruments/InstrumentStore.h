#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "analyzers/AstmRecords.h"
#include "analyzers/CaptureFile.h"
#include "analyzers/Hl7.h"

class Database;

namespace analyzers {

/// One instrument as stored in AnInstrument.
struct Instrument {
    long long id = 0;
    QString name;
    Protocol protocol = Protocol::Astm;
    /// "tcp": the program listens on `port`; "tcp-client": it connects to `host`:`port`, the
    /// instrument being the server; "serial": `serialPort` with the line settings below.
    QString transport = QStringLiteral("tcp");
    QString host;
    int port = 0;
    QString serialPort;
    int baud = 9600;
    QString parity = QStringLiteral("none");  // none, even, odd, mark, space
    int dataBits = 8;
    int stopBits = 1;
    /// O-3, O-4 (ASTM) or OBR-3, OBR-2, SPM-2 (HL7); empty for the protocol's first.
    QString sampleField;
    int sampleComponent = 1;
    /// 0 for the protocol's usual component (ASTM R-3's 4th, HL7 OBX-3's 1st).
    int codeComponent = 0;
    /// The workstation whose `clinlab-analyzer --listen` runs its receiver.
    QString workstation;

    AstmOptions astmOptions() const;
    Hl7Options hl7Options() const;
    static QString protocolName(Protocol p);
};

/// One line of an instrument's code map: its code to the catalogue's parameter.
struct CodeMapping {
    QString analyzerCode;
    QString code;
    long long hsno = 0;
    long long dsno = 0;
    /// Multiplies the instrument's number into the catalogue's unit; none leaves it as sent.
    std::optional<double> factor;
    /// The unit the instrument reports in; a result in another unit is queued.
    QString unit;
    /// Qualitative answers as "POS=Positive;NEG=Negative".
    QString words;
};

/// Instruments and their code maps. Every change is one transaction; a refusal is a text in the
/// system's words with nothing written.
class InstrumentStore {
  public:
    explicit InstrumentStore(Database& db);

    QList<Instrument> all();
    std::optional<Instrument> byName(const QString& name);
    std::optional<Instrument> byId(long long id);

    /// Adds `instrument` (its id is filled in); refuses a name in use or settings that cannot
    /// work. Returns the refusal, empty when added.
    QString add(Instrument& instrument);
    /// Saves the settings of an existing instrument, with the same checks.
    QString update(const Instrument& instrument);
    /// Removes the instrument and its map; its messages, queue and values stay for tracing.
    void remove(long long id);

    QList<CodeMapping> map(long long instrumentId);
    /// Replaces the instrument's map by the CSV `text` (header `mapHeader()`, a `words` column
    /// may follow). A missing column, an unknown parameter or a bad number refuses the whole
    /// file, naming the line. Returns the refusal, empty when loaded; `loaded` gets the rows.
    QString importMap(long long instrumentId, const QString& text, int* loaded = nullptr);
    QString exportMap(long long instrumentId);
    static QString mapHeader();

  private:
    QString check(const Instrument& instrument, long long exceptId);
    Database& db_;
};

}  // namespace analyzers
