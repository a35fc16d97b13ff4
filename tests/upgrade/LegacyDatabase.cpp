/*
 * Builds databases laid out as older program versions had them, for upgrade tests. createTables
 * makes the tables a given version had, from the LegacySchema table list, and fills the sixteen
 * Info rows. addSampleData must then run with the same version and fills a small test catalogue,
 * patients, a doctor, a user, five invoices with their results and one staged test row. Both
 * functions vary columns and tables by version. The data is irregular on purpose: invoices out of
 * order, a parameter under a missing heading, a heading without parameters, and range lines under
 * mixed-case codes.
 */
#include "LegacyDatabase.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "db/Database.h"
#include "db/Schema.h"
#include "legacy/import/LegacySchema.h"

namespace {

using LegacySchema::has;
using LegacySchema::OldColumn;
using LegacySchema::OldTable;
using LegacySchema::oldTables;

// Builds one "?" per column and binds the values in order, so the values must match the columns in
// count and order. The table and column names are put into the SQL text itself, and come only from
// this file.
void insert(Database& db, const QString& table, const QStringList& columns,
            const QVariantList& values) {
    QStringList marks;
    for (qsizetype i = 0; i < columns.size(); ++i) marks << QStringLiteral("?");
    db.exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                .arg(table, columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
            values);
}

// One invoice: its number, patient, visit date, specimen and the codes of the tests ordered on it.
struct Visit {
    long long invNo;
    long long pid;
    QDate date;
    QString specimen;
    QStringList tests;
};

// One catalogue parameter, keyed by test code, heading number (hsno) and number within the heading
// (dsno), with its description and unit.
struct Param {
    const char* code;
    int hsno;
    int dsno;
    const char* des;
    const char* unit;
};

// The parameters of the sample catalogue; NOHEAD keeps one parameter of a heading deleted long
// ago, NOPAR a heading without parameters.
const Param kParams[] = {
    {"CBC", 1, 1, "  Haemoglobin ", "g/dl"},
    {"CBC", 1, 2, "WBC", "/cmm"},
    {"CBC", 1, 3, "Platelets", "/cmm"},
    {"LFT", 1, 1, "ALT", "U/L"},
    {"LFT", 1, 2, "AST", "U/L"},
    {"LFT", 2, 1, "Total Bilirubin", "mg/dl"},
    {"URE", 1, 1, "Colour", ""},
    {"NOHEAD", 1, 1, "Stale", ""},
};

// The normal-range lines of parameter CBC 1/1. From version 1 they are stored joined in
// TDes.Range, and in version 0 as separate TRange rows.
const QStringList kRangeLinesHb = {QStringLiteral("M: 13-17"), QStringLiteral("F: 12-15"),
                                   QStringLiteral("Child: 11-14")};

}  // namespace

namespace Legacy {

// A table exists in a version when since <= version < until, and each column is kept only where
// has() allows it for that version. Primary key constraints are added only from version 3.
// Extensions are ensured before the transaction opens.
void createTables(Database& db, int version) {
    Schema::ensureExtensions(db);
    const Dialect& d = db.dialect();
    Transaction tx = db.transaction(true);
    for (const OldTable& t : oldTables()) {
        if (version < t.since || version >= t.until) continue;
        QStringList defs;
        for (const OldColumn& c : t.columns)
            if (has(c, version))
                defs << QStringLiteral("%1 %2").arg(QLatin1String(c.name),
                                                    LegacySchema::columnType(d, c));
        if (t.key && version >= 3)
            defs << QStringLiteral("CONSTRAINT PK_%1 PRIMARY KEY (%2)")
                        .arg(QLatin1String(t.name), QLatin1String(t.key));
        // Each table is created with just the column definitions that survived the version filter.
        db.exec(QStringLiteral("CREATE TABLE %1 (%2)")
                    .arg(QLatin1String(t.name), defs.join(QStringLiteral(", "))));
    }
    // Tables the old program created itself, as it created them.
    if (version >= 2)
        db.exec(Schema::createTableSql(d, *Schema::findTable(QStringLiteral("DefaultPrinter"))));
    // From version 3 TestSpecimen is created from the current schema's definition.
    if (version >= 3)
        db.exec(Schema::createTableSql(d, *Schema::findTable(QStringLiteral("TestSpecimen"))));

    // Info gets rows 1 to 16 with NBR equal to SNO, and only a few values are set; the rest stay
    // NULL. Row 9's Valu2 holds the version as text, for example "2".
    for (int nbr = 1; nbr <= 16; ++nbr) {
        QVariant valu1, valu2;
        if (nbr == 1) valu1 = QStringLiteral("Old Lab");
        if (nbr == 8) valu1 = QStringLiteral("1");
        if (nbr == 9) valu2 = QString::number(version);
        if (nbr == 7 && version >= 3) valu1 = QStringLiteral("0");
        if (nbr == 13 && version >= 2) valu2 = QStringLiteral("0");
        insert(db, QStringLiteral("Info"),
               {QStringLiteral("NBR"), QStringLiteral("SNO"), QStringLiteral("Valu1"),
                QStringLiteral("Valu2")},
               {nbr, nbr, valu1, valu2});
    }
    tx.commit();
}

// Inserts into tables that createTables made for the same version, all in one transaction.
void addSampleData(Database& db, int version) {
    Transaction tx = db.transaction(true);
    struct Test {
        const char* code;
        const char* name;
        double price;
        const char* pop;
    };
    // NOHEAD has a parameter but no THeading row, and NOPAR has a heading but no parameters.
    const Test tests[] = {{"CBC", "Complete Blood Count", 500, "A"},
                          {"LFT", "Liver Function", 800, "B"},
                          {"URE", "Urine Routine", 300, "C"},
                          {"NOHEAD", "Dropped Test", 100, "A"},
                          {"NOPAR", "Empty Heading", 150, "A"}};
    // SNO numbers the tests from 1 in list order.
    int sno = 1;
    for (const Test& t : tests) {
        QStringList cols{QStringLiteral("SNO"), QStringLiteral("CODE"), QStringLiteral("NAME"),
                         QStringLiteral("Price"), QStringLiteral("POP")};
        QVariantList vals{sno++, QString::fromLatin1(t.code), QString::fromLatin1(t.name), t.price,
                          QString::fromLatin1(t.pop)};
        // From version 3 the market price is stored equal to the price.
        if (version >= 3) {
            cols << QStringLiteral("MrktPr");
            vals << t.price;
        }
        insert(db, QStringLiteral("TMain"), cols, vals);
    }
    const QStringList headingCols{QStringLiteral("CODE"), QStringLiteral("HSNO"),
                                  QStringLiteral("HEADING"), QStringLiteral("HPNo")};
    insert(db, QStringLiteral("THeading"), headingCols,
           {QStringLiteral("CBC"), 1, QStringLiteral("Blood Count"), 1});
    insert(db, QStringLiteral("THeading"), headingCols,
           {QStringLiteral("LFT"), 1, QStringLiteral("Enzymes"), 1});
    insert(db, QStringLiteral("THeading"), headingCols,
           {QStringLiteral("LFT"), 2, QStringLiteral("Bilirubin"), 2});
    insert(db, QStringLiteral("THeading"), headingCols,
           {QStringLiteral("URE"), 1, QStringLiteral("Physical"), 1});
    insert(db, QStringLiteral("THeading"), headingCols,
           {QStringLiteral("NOPAR"), 1, QStringLiteral("Nothing"), 1});

    // Every parameter row gets RESULT "Normal" and a DPNO equal to its dsno.
    for (const Param& p : kParams) {
        QStringList cols{QStringLiteral("CODE"), QStringLiteral("HSNO"), QStringLiteral("DSNO"),
                         QStringLiteral("DES"),  QStringLiteral("UNIT"), QStringLiteral("RESULT"),
                         QStringLiteral("DPNO")};
        QVariantList vals{QString::fromLatin1(p.code),
                          p.hsno,
                          p.dsno,
                          QString::fromLatin1(p.des),
                          QString::fromLatin1(p.unit),
                          QStringLiteral("Normal"),
                          p.dsno};
        // From version 1 only CBC 1/1 gets range lines, joined with a trailing newline: "M:
        // 13-17\nF: 12-15\nChild: 11-14\n". Every other parameter gets an empty string.
        if (version >= 1) {
            cols << QStringLiteral("Range");
            const bool hb = QLatin1String(p.code) == QLatin1String("CBC") && p.dsno == 1;
            vals << (hb ? kRangeLinesHb.join(QLatin1Char('\n')) + QLatin1Char('\n') : QString());
        }
        insert(db, QStringLiteral("TDes"), cols, vals);
    }
    // RNO 1 to 3 gives the line order for rows inserted as 3, 1, 2. The single LFT 1/1 line sits
    // under a parameter that does exist.
    if (version == 0) {
        // Lines stored out of order, under a code typed in lower case.
        const QStringList cols{QStringLiteral("Code"), QStringLiteral("HSNO"),
                               QStringLiteral("DSNo"), QStringLiteral("RNO"),
                               QStringLiteral("Range")};
        insert(db, QStringLiteral("TRange"), cols,
               {QStringLiteral("cbc"), 1, 1, 3, kRangeLinesHb[2]});
        insert(db, QStringLiteral("TRange"), cols,
               {QStringLiteral("cbc"), 1, 1, 1, kRangeLinesHb[0]});
        insert(db, QStringLiteral("TRange"), cols,
               {QStringLiteral("CBC"), 1, 1, 2, kRangeLinesHb[1]});
        insert(db, QStringLiteral("TRange"), cols,
               {QStringLiteral("LFT"), 1, 1, 1, QStringLiteral("Up to 40")});
    }

    const QStringList patientCols{QStringLiteral("PID"), QStringLiteral("Name"),
                                  QStringLiteral("Gender"), QStringLiteral("Age"),
                                  QStringLiteral("RDate")};
    insert(
        db, QStringLiteral("Patient"), patientCols,
        {1, QStringLiteral("ALI KHAN"), QStringLiteral("Male"), QStringLiteral("40"), kFirstDay});
    insert(db, QStringLiteral("Patient"), patientCols,
           {2, QStringLiteral("SARA O'NEIL"), QStringLiteral("Female"), QStringLiteral("31"),
            kFirstDay});
    insert(
        db, QStringLiteral("Patient"), patientCols,
        {3, QStringLiteral("JOHN DOE"), QStringLiteral("Male"), QStringLiteral("8"), kSecondDay});
    insert(db, QStringLiteral("Doctor"),
           {QStringLiteral("DID"), QStringLiteral("DName"), QStringLiteral("ACode")},
           {1, QStringLiteral("DR. AHMED"), QStringLiteral("AH")});
    insert(db, QStringLiteral("usr"),
           {QStringLiteral("USRID"), QStringLiteral("Name"), QStringLiteral("PW")},
           {1, QStringLiteral("ADMIN"), QStringLiteral("admin")});

    // Stored in an order that is neither invoice nor date order.
    const QList<Visit> visits = {
        {4, 1, kFirstDay, QStringLiteral("Serum"), {QStringLiteral("CBC")}},
        {1, 1, kFirstDay, QStringLiteral("Blood"), {QStringLiteral("CBC"), QStringLiteral("LFT")}},
        {3, 3, kSecondDay, QStringLiteral("Blood"), {QStringLiteral("LFT")}},
        {2, 2, kFirstDay, QStringLiteral("Urine"), {QStringLiteral("URE")}},
        {5,
         2,
         kSecondDay,
         QStringLiteral("Plasma"),
         {QStringLiteral("CBC"), QStringLiteral("NOHEAD")}},
    };
    // The bill counts CBC as 500, LFT as 800 and any other code as 300. So invoice 1 (CBC and LFT)
    // bills 1300, and invoice 5 (CBC and NOHEAD) bills 800. Rec equals the bill, leaving Bal 0.
    for (const Visit& v : visits) {
        double bill = 0;
        for (const QString& code : v.tests)
            bill += code == QLatin1String("CBC") ? 500 : code == QLatin1String("LFT") ? 800 : 300;
        QStringList cols{
            QStringLiteral("InvNo"),    QStringLiteral("PID"),    QStringLiteral("Did"),
            QStringLiteral("Dat"),      QStringLiteral("DelDat"), QStringLiteral("BillT"),
            QStringLiteral("Disc"),     QStringLiteral("Rec"),    QStringLiteral("Bal"),
            QStringLiteral("Operator"), QStringLiteral("EDT")};
        // Delivery is the next day at 17:00, and EDT is 1 only for invoices 1 and 2.
        QVariantList vals{v.invNo,
                          v.pid,
                          1,
                          v.date,
                          QDateTime(v.date.addDays(1), QTime(17, 0)),
                          bill,
                          0,
                          bill,
                          0,
                          QStringLiteral("[ WS1 ]"),
                          v.invNo <= 2 ? 1 : 0};
        // Before version 3 the specimen lives on the invoice row; from version 3 it is stored per
        // test in TestSpecimen.
        if (version < 3) {
            cols << QStringLiteral("Specimen");
            vals << v.specimen;
        }
        // Tokens count per day: on the first day invoices 1, 2 and 4 get 1, 2 and 3, and on the
        // second day invoices 3 and 5 get 1 and 2. EdtLock is 1 only on first-day invoices.
        if (version >= 2) {
            // Reception of those versions numbered its own tokens.
            const int token =
                v.date == kFirstDay ? (v.invNo == 4 ? 3 : int(v.invNo)) : (v.invNo == 3 ? 1 : 2);
            cols << QStringLiteral("Result") << QStringLiteral("Token") << QStringLiteral("CNCL")
                 << QStringLiteral("EdtLock") << QStringLiteral("Note");
            vals << 1 << token << 0 << (v.date == kFirstDay ? 1 : 0) << QStringLiteral("..");
        }
        insert(db, QStringLiteral("Lab"), cols, vals);

        // TSNO numbers the ordered tests from 1 within an invoice. Each test gets one LabTest row
        // per catalogue parameter with its code, so NOHEAD's stale parameter is stored too.
        int tsno = 1;
        for (const QString& code : v.tests) {
            for (const Param& p : kParams)
                if (QLatin1String(p.code) == code)
                    insert(
                        db, QStringLiteral("LabTest"),
                        {QStringLiteral("Invno"), QStringLiteral("TSNO"), QStringLiteral("Code"),
                         QStringLiteral("HSNO"), QStringLiteral("DSNO"), QStringLiteral("Result")},
                        {v.invNo, tsno, code, p.hsno, p.dsno, QStringLiteral("12")});
            if (version >= 3)
                insert(
                    db, QStringLiteral("TestSpecimen"),
                    {QStringLiteral("InvNo"), QStringLiteral("Code"), QStringLiteral("Specimen")},
                    {v.invNo, code, v.specimen});
            ++tsno;
        }
    }

    // One staged row for invoice 6, which has no Lab row, tagged with a workstation name in CompN.
    // The Specimen and Rate columns exist only from version 3.
    QStringList staged{QStringLiteral("Invno"), QStringLiteral("TSNO"), QStringLiteral("Code"),
                       QStringLiteral("HSNO"),  QStringLiteral("DSNO"), QStringLiteral("Result"),
                       QStringLiteral("CompN")};
    QVariantList stagedValues{
        6, 1, QStringLiteral("URE"), 1, 1, QStringLiteral("Normal"), QStringLiteral("[ WS1 ]")};
    if (version >= 3) {
        staged << QStringLiteral("Specimen") << QStringLiteral("Rate");
        stagedValues << QStringLiteral("Urine") << 300.0;
    }
    insert(db, QStringLiteral("TempLabTest"), staged, stagedValues);
    tx.commit();
}

}  // namespace Legacy
