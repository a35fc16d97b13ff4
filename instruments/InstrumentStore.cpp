/*
 * Reads and writes instruments in AnInstrument and their code maps in AnCodeMap, turning rows into
 * Instrument values and back through one shared column order. add and update open a write
 * transaction, lock the table, then run check, so the name test and the write happen under the
 * same lock; a refusal returns before commit. importMap parses a CSV, checks its header and then
 * each line against the catalogue table TDes, and replaces the whole map inside one transaction;
 * exportMap writes the map back with the same header plus a words column. astmOptions and
 * hl7Options turn the stored field and component settings into parser options.
 */
#include "InstrumentStore.h"

#include <QSet>
#include <QSqlQuery>

#include "db/Database.h"
#include "db/Helpers.h"
#include "ranges/CatalogueCsv.h"

namespace analyzers {

namespace {

// fromRow reads these columns by position. add inserts InstrID first and then values() in this
// same order, and the SET list in update repeats the order by hand. Reordering any one of them
// breaks the others.
const char* const kColumns =
    "InstrID, Name, Protocol, Transport, Host, Port, SerialPort, Baud, Parity, DataBits, "
    "StopBits, SampleField, SampleComp, CodeComp, CompN";

Instrument fromRow(const QSqlQuery& q) {
    Instrument i;
    i.id = q.value(0).toLongLong();
    i.name = q.value(1).toString();
    // Any protocol text other than "hl7", in any case, reads as ASTM.
    i.protocol = q.value(2).toString().compare(QLatin1String("hl7"), Qt::CaseInsensitive) == 0
                     ? Protocol::Hl7
                     : Protocol::Astm;
    i.transport = q.value(3).toString();
    i.host = q.value(4).toString();
    i.port = q.value(5).toInt();
    i.serialPort = q.value(6).toString();
    i.baud = q.value(7).toInt();
    i.parity = q.value(8).toString();
    i.dataBits = q.value(9).toInt();
    i.stopBits = q.value(10).toInt();
    i.sampleField = q.value(11).toString();
    // A stored component below 1, such as 0 or NULL read as 0, reads as 1.
    i.sampleComponent = qMax(1, q.value(12).toInt());
    i.codeComponent = q.value(13).toInt();
    // The CompN column holds the workstation.
    i.workstation = q.value(14).toString();
    return i;
}

// Fourteen values in kColumns order, without InstrID. The name is trimmed and the sample field
// upper-cased, so the stored text is the same text that check compared and that byName looks up.
QVariantList values(const Instrument& i) {
    return {i.name.trimmed(),
            Instrument::protocolName(i.protocol),
            i.transport,
            i.host,
            i.port,
            i.serialPort,
            i.baud,
            i.parity,
            i.dataBits,
            i.stopBits,
            i.sampleField.toUpper(),
            i.sampleComponent,
            i.codeComponent,
            i.workstation};
}

}  // namespace

QString Instrument::protocolName(Protocol p) {
    return p == Protocol::Hl7 ? QStringLiteral("hl7") : QStringLiteral("astm");
}

AstmOptions Instrument::astmOptions() const {
    AstmOptions o;
    // Only "O-4", in any case, changes the field; empty, "O-3" or anything else keeps AstmOptions'
    // default.
    if (sampleField.compare(QLatin1String("O-4"), Qt::CaseInsensitive) == 0)
        o.sampleField = AstmOptions::SampleField::O4;
    o.sampleComponent = qMax(1, sampleComponent);
    // A code component of 0 keeps the option's own default.
    if (codeComponent > 0) o.codeComponent = codeComponent;
    return o;
}

Hl7Options Instrument::hl7Options() const {
    Hl7Options o;
    // Upper-cased once, so "obr-2" matches. A text that is neither OBR-2 nor SPM-2 keeps the
    // default field.
    const QString f = sampleField.toUpper();
    if (f == QLatin1String("OBR-2")) o.sampleField = Hl7Options::SampleField::OBR2;
    if (f == QLatin1String("SPM-2")) o.sampleField = Hl7Options::SampleField::SPM2;
    o.sampleComponent = qMax(1, sampleComponent);
    if (codeComponent > 0) o.codeComponent = codeComponent;
    return o;
}

InstrumentStore::InstrumentStore(Database& db) : db_(db) {}

QList<Instrument> InstrumentStore::all() {
    QList<Instrument> out;
    QSqlQuery q = db_.query(
        QStringLiteral("SELECT %1 FROM AnInstrument ORDER BY Name").arg(QLatin1String(kColumns)));
    while (q.next()) out.append(fromRow(q));
    return out;
}

std::optional<Instrument> InstrumentStore::byName(const QString& name) {
    // The name is trimmed because add stores names trimmed.
    QSqlQuery q = db_.query(
        QStringLiteral("SELECT %1 FROM AnInstrument WHERE Name=?").arg(QLatin1String(kColumns)),
        {name.trimmed()});
    if (!q.next()) return std::nullopt;
    return fromRow(q);
}

std::optional<Instrument> InstrumentStore::byId(long long id) {
    QSqlQuery q = db_.query(
        QStringLiteral("SELECT %1 FROM AnInstrument WHERE InstrID=?").arg(QLatin1String(kColumns)),
        {id});
    if (!q.next()) return std::nullopt;
    return fromRow(q);
}

// Returns the text of the first rule broken, or empty when every rule holds. exceptId lets update
// skip its own row in the name test; add passes 0. The length is counted after trimming, so "  X
// " has 1 character.
QString InstrumentStore::check(const Instrument& i, long long exceptId) {
    if (i.name.trimmed().isEmpty()) return QStringLiteral("An instrument needs a name.");
    if (i.name.trimmed().size() > 50)
        return QStringLiteral("An instrument's name has 50 characters at most.");
    // Any row found yields a valid value, which means another instrument already uses the name.
    if (db_.scalar(QStringLiteral("SELECT 1 FROM AnInstrument WHERE Name=? AND InstrID<>?"),
                   {i.name.trimmed(), exceptId})
            .isValid())
        return QStringLiteral("An instrument named %1 exists already.").arg(i.name.trimmed());
    const QString field = i.sampleField.toUpper();
    // Each list starts with an empty string, so an empty field passes and means the protocol's
    // first field. fields.mid(1) leaves it out of the message, for example "O-3 or O-4".
    const QStringList fields =
        i.protocol == Protocol::Astm
            ? QStringList{QString(), QStringLiteral("O-3"), QStringLiteral("O-4")}
            : QStringList{QString(), QStringLiteral("OBR-3"), QStringLiteral("OBR-2"),
                          QStringLiteral("SPM-2")};
    if (!fields.contains(field))
        return QStringLiteral("The sample number of a %1 instrument stands in %2, not %3.")
            .arg(i.protocol == Protocol::Astm ? QStringLiteral("ASTM") : QStringLiteral("HL7"),
                 fields.mid(1).join(QStringLiteral(" or ")), i.sampleField);
    // The code component may be 0, meaning the protocol's usual one, but the sample component must
    // be at least 1.
    if (i.sampleComponent < 1 || i.sampleComponent > 20 || i.codeComponent < 0 ||
        i.codeComponent > 20)
        return QStringLiteral("A component is a number from 1 to 20.");
    if (i.transport == QLatin1String("tcp") || i.transport == QLatin1String("tcp-client")) {
        if (i.port < 1 || i.port > 65535)
            return QStringLiteral("The TCP port is a number from 1 to 65535.");
        if (i.transport == QLatin1String("tcp-client") && i.host.trimmed().isEmpty())
            return QStringLiteral("Connecting to an instrument needs its address.");
    } else if (i.transport == QLatin1String("serial")) {
        if (i.serialPort.trimmed().isEmpty())
            return QStringLiteral("A serial instrument needs its port.");
        // Baud has only a lower bound of 50. Data bits must be 5 to 8 and stop bits 1 or 2.
        if (i.baud < 50 || i.dataBits < 5 || i.dataBits > 8 || (i.stopBits != 1 && i.stopBits != 2))
            return QStringLiteral(
                       "The serial settings cannot work: baud %1, %2 data bits, %3 stop bits.")
                .arg(i.baud)
                .arg(i.dataBits)
                .arg(i.stopBits);
        static const QStringList parities{QStringLiteral("none"), QStringLiteral("even"),
                                          QStringLiteral("odd"), QStringLiteral("mark"),
                                          QStringLiteral("space")};
        // The match is case-sensitive, so "None" is refused.
        if (!parities.contains(i.parity))
            return QStringLiteral("Parity is none, even, odd, mark or space.");
    } else {
        return QStringLiteral("The transport is tcp, tcp-client or serial, not %1.")
            .arg(i.transport);
    }
    return {};
}

QString InstrumentStore::add(Instrument& instrument) {
    Transaction tx = db_.transaction(true);
    // The lock is taken before check and NextNumber, so the name test, the new id and the insert
    // all happen under it.
    LockTable(db_, QStringLiteral("AnInstrument"));
    const QString why = check(instrument, 0);
    if (!why.isEmpty()) return why;
    const long long id = NextNumber(db_, QStringLiteral("AnInstrument"), QStringLiteral("InstrID"));
    QVariantList v{id};
    v << values(instrument);
    db_.exec(QStringLiteral("INSERT INTO AnInstrument (%1) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)")
                 .arg(QLatin1String(kColumns)),
             v);
    tx.commit();
    // The caller's id is set only after commit, so a refused add leaves it unchanged.
    instrument.id = id;
    return {};
}

QString InstrumentStore::update(const Instrument& instrument) {
    Transaction tx = db_.transaction(true);
    LockTable(db_, QStringLiteral("AnInstrument"));
    // The instrument's own id is excluded, so keeping its own name is not taken for a duplicate.
    const QString why = check(instrument, instrument.id);
    if (!why.isEmpty()) return why;
    QVariantList v = values(instrument);
    v << instrument.id;
    const int changed = db_.exec(
        QStringLiteral("UPDATE AnInstrument SET Name=?, Protocol=?, Transport=?, Host=?, Port=?, "
                       "SerialPort=?, Baud=?, Parity=?, DataBits=?, StopBits=?, SampleField=?, "
                       "SampleComp=?, CodeComp=?, CompN=? WHERE InstrID=?"),
        v);
    // Zero rows changed means the id is gone. The method returns before commit.
    if (changed == 0) return QStringLiteral("The instrument is no longer there.");
    tx.commit();
    return {};
}

void InstrumentStore::remove(long long id) {
    Transaction tx = db_.transaction(true);
    // The map rows go first, in the same transaction as the instrument. A missing id deletes
    // nothing and raises no refusal.
    db_.exec(QStringLiteral("DELETE FROM AnCodeMap WHERE InstrID=?"), {id});
    db_.exec(QStringLiteral("DELETE FROM AnInstrument WHERE InstrID=?"), {id});
    tx.commit();
}

QList<CodeMapping> InstrumentStore::map(long long instrumentId) {
    QList<CodeMapping> out;
    QSqlQuery q =
        db_.query(QStringLiteral("SELECT ACode, CODE, HSNO, DSNO, Factor, Unit, Words FROM "
                                 "AnCodeMap WHERE InstrID=? ORDER BY ACode"),
                  {instrumentId});
    while (q.next()) {
        CodeMapping m{q.value(0).toString(),   q.value(1).toString(), q.value(2).toLongLong(),
                      q.value(3).toLongLong(), std::nullopt,          q.value(5).toString(),
                      q.value(6).toString()};
        // A NULL factor stays nullopt, which means no conversion, rather than becoming 0.
        if (!q.value(4).isNull()) m.factor = q.value(4).toDouble();
        out.append(m);
    }
    return out;
}

QString InstrumentStore::mapHeader() {
    // Import requires these columns, and export writes them first. words is optional, so it is
    // left out here and appended by exportMap.
    return QStringLiteral("analyzer_code,test_code,hsno,dsno,factor,unit");
}

QString InstrumentStore::importMap(long long instrumentId, const QString& text, int* loaded) {
    QList<QStringList> records;
    QString error;
    if (!CatalogueCsv::parse(text, records, &error))
        return QStringLiteral("The map cannot be read: %1").arg(error);
    if (records.isEmpty()) return QStringLiteral("The map file is empty.");
    QStringList header;
    // Header names are trimmed and lower-cased, so " HSNO" matches. Columns may come in any order
    // because col finds them by name.
    for (const QString& h : records.first()) header << h.trimmed().toLower();
    const QStringList needed = mapHeader().split(QLatin1Char(','));
    QStringList missing;
    for (const QString& n : needed)
        if (!header.contains(n)) missing << n;
    if (!missing.isEmpty())
        return QStringLiteral("The map's header lacks the column%1 %2; it must read %3.")
            .arg(missing.size() > 1 ? QStringLiteral("s") : QString(),
                 missing.join(QStringLiteral(", ")), mapHeader());
    // Returns empty for a column the header lacks (after the check above only words can be
    // missing) or for a row shorter than the header.
    const auto col = [&](const QStringList& r, const QString& name) {
        const int i = header.indexOf(name);
        return i < 0 ? QString() : r.value(i).trimmed();
    };
    Transaction tx = db_.transaction(true);
    // The instrument is checked inside the transaction. The old map is deleted before the new
    // rows, so a bad line returns before commit.
    if (!db_.scalar(QStringLiteral("SELECT 1 FROM AnInstrument WHERE InstrID=?"), {instrumentId})
             .isValid())
        return QStringLiteral("The instrument is no longer there.");
    db_.exec(QStringLiteral("DELETE FROM AnCodeMap WHERE InstrID=?"), {instrumentId});
    QSet<QString> seen;
    int rows = 0;
    for (int n = 1; n < records.size(); ++n) {
        const QStringList& r = records[n];
        // A blank line parses as one empty field and is skipped.
        if (r.size() == 1 && r.first().trimmed().isEmpty()) continue;
        const QString line = QStringLiteral("Line %1: ").arg(n + 1);
        const QString aCode = col(r, QStringLiteral("analyzer_code"));
        const QString code = col(r, QStringLiteral("test_code"));
        if (aCode.isEmpty() || code.isEmpty())
            return line + QStringLiteral("the analyzer code and the test code are needed.");
        // Codes are compared upper-cased, so "glu" and "GLU" count as the same code.
        if (seen.contains(aCode.toUpper()))
            return line + QStringLiteral("the analyzer code %1 is mapped twice.").arg(aCode);
        seen.insert(aCode.toUpper());
        bool okH = false, okD = false;
        const long long hsno = col(r, QStringLiteral("hsno")).toLongLong(&okH);
        const long long dsno = col(r, QStringLiteral("dsno")).toLongLong(&okD);
        // Whole numbers only: "12.0" or an empty cell is refused.
        if (!okH || !okD) return line + QStringLiteral("hsno and dsno are whole numbers.");
        if (!db_.scalar(QStringLiteral("SELECT 1 FROM TDes WHERE CODE=? AND HSNO=? AND DSNO=?"),
                        {code, hsno, dsno})
                 .isValid())
            return line + QStringLiteral("the catalogue has no parameter %1 %2/%3.")
                              .arg(code)
                              .arg(hsno)
                              .arg(dsno);
        // An empty factor stays a null QVariant and is stored as NULL. A non-empty one must parse
        // and be above 0, so "0" and "abc" are refused.
        QVariant factor;
        const QString factorText = col(r, QStringLiteral("factor"));
        if (!factorText.isEmpty()) {
            bool ok = false;
            const double f = factorText.toDouble(&ok);
            if (!ok || f <= 0)
                return line +
                       QStringLiteral("the factor %1 is not a positive number.").arg(factorText);
            factor = f;
        }
        RequireTextFits(QStringLiteral("AnCodeMap"),
                        {{QStringLiteral("ACode"), aCode},
                         {QStringLiteral("Unit"), col(r, QStringLiteral("unit"))}});
        db_.exec(QStringLiteral("INSERT INTO AnCodeMap (InstrID, ACode, CODE, HSNO, DSNO, Factor, "
                                "Unit, Words) VALUES (?,?,?,?,?,?,?,?)"),
                 {instrumentId, aCode, code, hsno, dsno, factor, col(r, QStringLiteral("unit")),
                  col(r, QStringLiteral("words"))});
        ++rows;
    }
    // Commit happens only after every line has passed, and loaded is set only on success.
    tx.commit();
    if (loaded) *loaded = rows;
    return {};
}

QString InstrumentStore::exportMap(long long instrumentId) {
    // words follows the header columns so that importMap reads it back. The factor is written with
    // 12 significant digits and left empty when there is none.
    QString out = mapHeader() + QStringLiteral(",words\n");
    for (const CodeMapping& m : map(instrumentId))
        out += CatalogueCsv::line(
                   {m.analyzerCode, m.code, QString::number(m.hsno), QString::number(m.dsno),
                    m.factor ? QString::number(*m.factor, 'g', 12) : QString(), m.unit, m.words}) +
               QLatin1Char('\n');
    return out;
}

}  // namespace analyzers
