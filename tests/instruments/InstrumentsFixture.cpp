/*
 * Builds the shared instrument test data: a catalogue with invoices, a HemaOne instrument whose
 * map ties blood count codes to CBC parameters, an ASTM message carrying those codes, and its
 * LIS1-A framing. One code list sets the order that links all of these: the code at index n is
 * parameter n+1 in the map and result n+1 in the message. resultOf and flagOf read a line back
 * from LabTest.
 */
#include "InstrumentsFixture.h"

#include "analyzers/Lis1Receiver.h"
#include "db/Database.h"
#include "tests/fixtures/Builders.h"

using namespace analyzers;

QStringList bloodCountCodes() {
    return {QStringLiteral("WBC"),    QStringLiteral("RBC"),  QStringLiteral("HGB"),
            QStringLiteral("HCT"),    QStringLiteral("MCV"),  QStringLiteral("MCH"),
            QStringLiteral("MCHC"),   QStringLiteral("PLT"),  QStringLiteral("RDW-CV"),
            QStringLiteral("RDW-SD"), QStringLiteral("MPV"),  QStringLiteral("PDW"),
            QStringLiteral("PCT"),    QStringLiteral("NEU%"), QStringLiteral("LYM%"),
            QStringLiteral("MON%"),   QStringLiteral("EOS%"), QStringLiteral("BAS%"),
            QStringLiteral("NEU#"),   QStringLiteral("LYM#"), QStringLiteral("MON#"),
            QStringLiteral("EOS#"),   QStringLiteral("BAS#")};
}

void addBloodCountLab(Database& db) {
    addSimpleTest(db, QStringLiteral("CBC"), QStringLiteral("Blood count"), 500, 23);
    addSimpleTest(db, QStringLiteral("GLU"), QStringLiteral("Glucose"), 100, 1);
    db.exec(
        QStringLiteral("INSERT INTO TRefRange (RID, CODE, HSNO, DSNO, Sex, Low, High) VALUES "
                       "(1, 'CBC', 1, 1, '', 4.0, 11.0)"));
    addDoctor(db, 1, QStringLiteral("Dr One"));
    addPatient(db, 1, QStringLiteral("Jane Doe"));
    const QDate day(2026, 12, 13);
    addInvoice(db, 1001, 1, 1, day, {{QStringLiteral("CBC"), 500}});
    addInvoice(db, 1002, 1, 1, day, {{QStringLiteral("GLU"), 100}});
    addInvoice(db, 1003, 1, 1, day, {{QStringLiteral("CBC"), 500}});
    db.exec(QStringLiteral("UPDATE Lab SET CNCL=1 WHERE InvNo=1003"));
}

Instrument addHemaOne(Database& db, int port) {
    Instrument i;
    i.name = QStringLiteral("HemaOne");
    i.protocol = Protocol::Astm;
    i.port = port;
    i.workstation = QStringLiteral("LAB1");
    InstrumentStore store(db);
    // add returns an error text; on any error a default Instrument comes back and no map is
    // loaded.
    if (!store.add(i).isEmpty()) return {};
    QString csv = InstrumentStore::mapHeader() + QLatin1Char('\n');
    const QStringList codes = bloodCountCodes();
    for (int n = 0; n < codes.size(); ++n)
        csv += QStringLiteral("%1,CBC,1,%2,,\n").arg(codes[n]).arg(n + 1);
    csv += QStringLiteral("GLU,GLU,1,1,,\n");
    store.importMap(i.id, csv);
    return i;
}

QByteArray bloodCountMessage(const QString& sample, bool withStrays) {
    QByteArray m =
        "H|\\^&|||HemaOne^2.1^SN42|||||||P|LIS2-A2|20261213101500\r"
        "P|1||PID77||Doe^Jane^^^Ms||19800101|F|||||Dr^Who\r";
    // The sample is the third field of the order record.
    m += "O|1|" + sample.toLatin1() + "||^^^CBC|R||||||N||||Blood|||||||||F\r";
    const QStringList codes = bloodCountCodes();
    for (int n = 0; n < codes.size(); ++n) {
        // WBC gets 12.5, above its 4.0 to 11.0 range; the code at index n otherwise gets n+1
        // followed by .1, so RBC gets 2.1 and BAS# gets 23.1.
        const QByteArray value = n == 0 ? "12.5" : QByteArray::number(n + 1) + ".1";
        m += "R|" + QByteArray::number(n + 1) + "|^^^" + codes[n].toLatin1() + "|" + value +
             "|unit|||N||F||||20261213101000\r";
    }
    // RET% has no map entry, and sample 9999999 belongs to no invoice of the catalogue.
    if (withStrays) {
        m += "R|24|^^^RET%|1.2|%||||F\r";
        m += "O|2|9999999||^^^CBC|R\r";
        m += "R|1|^^^WBC|6.0|10^3/uL||||F\r";
    }
    m += "L|1|N\r";
    return m;
}

QList<QByteArray> lis1Frames(const QByteArray& records) {
    QList<QByteArray> out{QByteArray(1, Lis1Receiver::ENQ)};
    int fn = 1;
    // Splitting on CR leaves an empty piece after the last record, which is skipped; the CR is
    // added back so each frame carries a whole record, and frame numbers count up from 1.
    for (const QByteArray& record : records.split('\r')) {
        if (record.isEmpty()) continue;
        out << Lis1Receiver::frame(fn++, record + '\r', true);
    }
    out << QByteArray(1, Lis1Receiver::EOT);
    return out;
}

QString resultOf(Database& db, long long invNo, const QString& code, int dsno) {
    // Values are bound as parameters, and a NULL result reads as an empty string.
    return db
        .scalar(QStringLiteral("SELECT Result FROM LabTest WHERE Invno=? AND Code=? AND DSNO=?"),
                {invNo, code, dsno})
        .toString();
}

QString flagOf(Database& db, long long invNo, const QString& code, int dsno) {
    return db
        .scalar(QStringLiteral("SELECT Flag FROM LabTest WHERE Invno=? AND Code=? AND DSNO=?"),
                {invNo, code, dsno})
        .toString();
}
