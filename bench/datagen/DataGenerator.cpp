/*
 * Fills a database with synthetic catalogue tests, patients, doctors and invoices, reproducibly
 * from a seed. Each table is written through a RowWriter, which uses a prepared statement on
 * SQLite and COPY on PostgreSQL. run() drops the bulk tables' indexes unless told to keep them,
 * writes the catalogue and people in one transaction, then commits invoices in batches. Each batch
 * flushes the Lab writer before the writers whose rows refer to Lab. New keys continue after the
 * largest existing SNO, PID, DID and InvNo, so data can be added to a filled database. Indexes are
 * rebuilt at the end, and the counts of what was written are returned.
 */
#include "DataGenerator.h"

#include <libpq-fe.h>
#include <sqlite3.h>
#include <QDateTime>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>

#include <QHash>
#include <QRegularExpression>
#include <QSqlDriver>
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "db/Database.h"
#include "db/Schema.h"

namespace {

/// Rows of one table, written through the database's own C interface on the program's
/// connection (inside its transaction): one prepared single-row INSERT stepped per row on
/// SQLite, `COPY ... FROM STDIN` on PostgreSQL. Qt's driver looks every placeholder up by name,
/// which made a multi-row INSERT quadratic in its values.
class RowWriter {
  public:
    virtual ~RowWriter() = default;
    // Chooses the writer by the database's kind. The columns fix the order in which every row
    // passed to add must list its values.
    static std::unique_ptr<RowWriter> make(Database& db, const QString& table,
                                           const QStringList& columns);
    /// Rows of `parent` are sent before any of ours, so the cascading keys find them.
    void setParent(RowWriter* parent) { parent_ = parent; }
    virtual void add(const QVariantList& row) = 0;
    /// Sends what is buffered (PostgreSQL); SQLite writes each row as it comes.
    virtual void flush() {}

  protected:
    // This pointer is set only through setParent and read only by CopyRows::flush.
    RowWriter* parent_ = nullptr;
};

// Both writers turn dates into the same ISO text: a QDate gives the date alone, and anything else
// is converted as a date-time with milliseconds.
QString dateText(const QVariant& v) {
    if (v.typeId() == QMetaType::QDate) return v.toDate().toString(Qt::ISODate);
    return v.toDateTime().toString(Qt::ISODateWithMs);
}

class SqliteRows final : public RowWriter {
  public:
    SqliteRows(Database& db, const QString& table, const QStringList& columns) : table_(table) {
        const QVariant handle = db.connection().driver()->handle();
        // The Qt driver's handle must carry the type name sqlite3*; otherwise DbError is thrown
        // before anything is written.
        if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
            throw DbError(QStringLiteral("no SQLite handle"), table);
        db_ = *static_cast<sqlite3* const*>(handle.constData());
        // One placeholder per column, so three columns give "VALUES (?,?,?)".
        const QByteArray sql =
            QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                .arg(table, columns.join(QLatin1Char(',')),
                     QStringList(columns.size(), QStringLiteral("?")).join(QLatin1Char(',')))
                .toUtf8();
        // SQLITE_PREPARE_PERSISTENT tells SQLite the statement will be reused for many rows.
        if (sqlite3_prepare_v3(db_, sql.constData(), -1, SQLITE_PREPARE_PERSISTENT, &stmt_,
                               nullptr) != SQLITE_OK)
            fail();
    }
    ~SqliteRows() override { sqlite3_finalize(stmt_); }

    void add(const QVariantList& row) override {
        // SQLite numbers parameters from 1, hence i + 1.
        for (int i = 0; i < row.size(); ++i) {
            const QVariant& v = row.at(i);
            int rc = SQLITE_OK;
            switch (v.typeId()) {
                case QMetaType::Int:
                case QMetaType::UInt:
                case QMetaType::LongLong:
                case QMetaType::ULongLong:
                    rc = sqlite3_bind_int64(stmt_, i + 1, v.toLongLong());
                    break;
                case QMetaType::Double:
                    rc = sqlite3_bind_double(stmt_, i + 1, v.toDouble());
                    break;
                case QMetaType::QDate:
                case QMetaType::QDateTime: {
                    const QByteArray text = dateText(v).toUtf8();
                    // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because text
                    // is destroyed at the end of this case.
                    rc = sqlite3_bind_text(stmt_, i + 1, text.constData(),
                                           static_cast<int>(text.size()), SQLITE_TRANSIENT);
                    break;
                }
                default: {
                    // Every other type, including an invalid QVariant, is bound as the UTF-8 text
                    // of toString.
                    const QByteArray text = v.toString().toUtf8();
                    rc = sqlite3_bind_text(stmt_, i + 1, text.constData(),
                                           static_cast<int>(text.size()), SQLITE_TRANSIENT);
                }
            }
            if (rc != SQLITE_OK) fail();
        }
        // A single-row INSERT must end with SQLITE_DONE. reset then readies the same statement for
        // the next row, whose positions are all bound again.
        if (sqlite3_step(stmt_) != SQLITE_DONE) fail();
        sqlite3_reset(stmt_);
    }

  private:
    // The error carries SQLite's message and the table name.
    [[noreturn]] void fail() { throw DbError(QString::fromUtf8(sqlite3_errmsg(db_)), table_); }

    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    QString table_;
};

class CopyRows final : public RowWriter {
  public:
    CopyRows(Database& db, const QString& table, const QStringList& columns)
        : sql_(QStringLiteral("COPY %1 (%2) FROM STDIN")
                   .arg(table, columns.join(QLatin1Char(',')))
                   .toUtf8()) {
        const QVariant handle = db.connection().driver()->handle();
        // Two handle type names are accepted for the libpq connection; any other type throws.
        if (!handle.isValid() || (qstrcmp(handle.typeName(), "pg_conn*") != 0 &&
                                  qstrcmp(handle.typeName(), "PGconn*") != 0))
            throw DbError(QStringLiteral("no PostgreSQL handle"), table);
        conn_ = *static_cast<PGconn* const*>(handle.constData());
    }

    void add(const QVariantList& row) override {
        for (int i = 0; i < row.size(); ++i) {
            // Fields are tab-separated and each row ends with a newline, as COPY's text format
            // requires.
            if (i > 0) buffer_ += '\t';
            const QVariant& v = row.at(i);
            switch (v.typeId()) {
                case QMetaType::Double:
                    // 17 significant digits let every double read back as exactly the same value.
                    buffer_ += QByteArray::number(v.toDouble(), 'g', 17);
                    break;
                case QMetaType::QDate:
                case QMetaType::QDateTime:
                    buffer_ += dateText(v).toUtf8();
                    break;
                default:
                    // Integers and text take this path and are escaped.
                    appendEscaped(v.toString().toUtf8());
            }
        }
        buffer_ += '\n';
        // Buffering more than 4 MiB (4 << 20 = 4,194,304 bytes) triggers a flush, which bounds
        // memory during large loads.
        if (buffer_.size() > (4 << 20)) flush();
    }

    void flush() override {
        // An empty buffer starts no COPY, so flushing twice or flushing an unused writer sends
        // nothing.
        if (buffer_.isEmpty()) return;
        // The parent is flushed first so that rows referring to it find their parent rows already
        // in the table.
        if (parent_) parent_->flush();
        // The server must answer with PGRES_COPY_IN before data may be sent. The whole buffer then
        // goes in one call, and the copy is ended.
        PGresult* begin = PQexec(conn_, sql_.constData());
        const bool copying = PQresultStatus(begin) == PGRES_COPY_IN;
        PQclear(begin);
        if (!copying ||
            PQputCopyData(conn_, buffer_.constData(), static_cast<int>(buffer_.size())) != 1 ||
            PQputCopyEnd(conn_, nullptr) != 1)
            fail();
        bool ok = true;
        // libpq needs results read until it returns null before the connection takes another
        // command; every one of them must be COMMAND_OK.
        while (PGresult* r = PQgetResult(conn_)) {
            ok = ok && PQresultStatus(r) == PGRES_COMMAND_OK;
            PQclear(r);
        }
        if (!ok) fail();
        // The buffer is cleared only after a successful copy; a failure throws with it intact.
        buffer_.clear();
    }

  private:
    [[noreturn]] void fail() {
        throw DbError(QString::fromUtf8(PQerrorMessage(conn_)), QString::fromUtf8(sql_));
    }
    // COPY's text format: backslash, tab, newline and carriage return are escaped.
    void appendEscaped(const QByteArray& text) {
        // Escaping works byte by byte on UTF-8. Bytes of multi-byte characters all have the high
        // bit set, so they never match the four escaped ASCII characters.
        for (const char c : text) {
            switch (c) {
                case '\\':
                    buffer_ += "\\\\";
                    break;
                case '\t':
                    buffer_ += "\\t";
                    break;
                case '\n':
                    buffer_ += "\\n";
                    break;
                case '\r':
                    buffer_ += "\\r";
                    break;
                default:
                    buffer_ += c;
            }
        }
    }

    PGconn* conn_ = nullptr;
    QByteArray sql_;
    QByteArray buffer_;
};

std::unique_ptr<RowWriter> RowWriter::make(Database& db, const QString& table,
                                           const QStringList& columns) {
    if (db.kind() == Dialect::Kind::Postgres) return std::make_unique<CopyRows>(db, table, columns);
    return std::make_unique<SqliteRows>(db, table, columns);
}

/// The indexes of indexStatements() on the tables the generator fills in bulk, by name.
QStringList bulkIndexes() {
    // Captures the index name and its table from each statement. Statements without the pattern
    // are skipped, and only indexes on the five listed tables are returned.
    static const QRegularExpression def(QStringLiteral("EXISTS (\\w+) ON (\\w+)"));
    static const QStringList bulkTables = {"Lab", "LabTest", "LabTestRate", "TestSpecimen",
                                           "Patient"};
    QStringList names;
    for (const QString& sql : Schema::indexStatements()) {
        const auto m = def.match(sql);
        if (m.hasMatch() && bulkTables.contains(m.captured(2))) names << m.captured(1);
    }
    return names;
}

const char* const kTestNames[] = {"Complete Blood Count",
                                  "Liver Function Test",
                                  "Renal Function Test",
                                  "Lipid Profile",
                                  "Blood Sugar Fasting",
                                  "Blood Sugar Random",
                                  "HbA1c",
                                  "Thyroid Profile",
                                  "Urine Routine",
                                  "Stool Routine",
                                  "Serum Electrolytes",
                                  "Serum Calcium",
                                  "Serum Uric Acid",
                                  "ESR",
                                  "Widal Test",
                                  "Typhidot",
                                  "HBsAg",
                                  "Anti HCV",
                                  "HIV Screening",
                                  "Dengue NS1",
                                  "Malaria Parasite",
                                  "Blood Group",
                                  "Prothrombin Time",
                                  "APTT",
                                  "Serum Iron",
                                  "Ferritin",
                                  "Vitamin D",
                                  "Vitamin B12",
                                  "CRP",
                                  "RA Factor",
                                  "ASO Titre",
                                  "Semen Analysis",
                                  "Sputum For AFB",
                                  "Urine Culture",
                                  "Blood Culture",
                                  "Serum Amylase",
                                  "Serum Lipase",
                                  "CK-MB",
                                  "Troponin I",
                                  "PSA"};
const char* const kFirstNames[] = {
    "MUHAMMAD", "AHMED", "ALI",  "FATIMA", "AYESHA", "HASSAN", "ZAINAB", "USMAN",  "SANA",  "BILAL",
    "MARIA",    "IMRAN", "HINA", "KAMRAN", "SADIA",  "TARIQ",  "NADIA",  "FAISAL", "RABIA", "OMAR"};
const char* const kLastNames[] = {"KHAN",  "AHMED",   "SHAH",     "MALIK",   "HUSSAIN", "RAZA",
                                  "IQBAL", "BUTT",    "CHAUDHRY", "QURESHI", "SHEIKH",  "ABBASI",
                                  "MIRZA", "D'SOUZA", "O'CONNOR", "JAVED",   "ANWAR",   "SIDDIQUI"};
const char* const kUnits[] = {"mg/dl", "g/dl", "U/L", "mmol/L", "%",
                              "/cumm", "fl",   "pg",  "ng/ml",  "IU/L"};
const char* const kSpecimens[] = {"Blood", "Serum", "Plasma", "Urine", "Stool", "Swab"};

template <size_t N>
QString pick(QRandomGenerator& rng, const char* const (&list)[N]) {
    // bounded(N) returns 0 to N−1, with N taken from the array's type, so each entry is equally
    // likely.
    return QString::fromLatin1(list[rng.bounded(static_cast<quint32>(N))]);
}

// Holds what invoices need from a test: its code, its price, and each parameter's heading, number
// and result value.
struct CatalogueTest {
    QString code;
    double price;
    struct Param {
        int hsno, dsno;
        QString result;
    };
    std::vector<Param> params;
};

}  // namespace

DataGenerator::Counts DataGenerator::run(const std::function<void(const QString&)>& progress) {
    // Every random choice comes from this generator, so the same seed, options and starting
    // database give the same data.
    QRandomGenerator rng(options_.seed);
    Counts counts;
    // Progress reporting is optional, and say does nothing without a callback.
    const auto say = [&](const QString& text) {
        if (progress) progress(text);
    };

    // Indexes of the bulk tables are built after the load, from sorted keys, unless kept:
    // inserting 14 lines per invoice into random places of five indexes dominated the time.
    if (!options_.keepIndexes) {
        say(QStringLiteral("dropping the bulk tables' indexes"));
        for (const QString& name : bulkIndexes())
            db_.exec(QStringLiteral("DROP INDEX IF EXISTS %1").arg(name));
    }

    // The transaction is held in an optional so it can be committed, reset and opened again for
    // each invoice batch.
    std::optional<Transaction> tx(db_.transaction(true));
    // Catalogue.
    std::vector<CatalogueTest> catalogue;
    {
        say(QStringLiteral("catalogue"));
        // Numbering continues after the largest SNO, or 0 on an empty table; SNO 7 gives code
        // G0007.
        const long long firstSno =
            db_.scalar(QStringLiteral("SELECT coalesce(max(SNO),0) FROM TMain")).toLongLong();
        const auto tmain =
            RowWriter::make(db_, QStringLiteral("TMain"),
                            {"SNO", "CODE", "NAME", "Price", "POP", "HID", "MSNO", "MrktPr"});
        const auto theading =
            RowWriter::make(db_, QStringLiteral("THeading"), {"CODE", "HSNO", "HEADING", "HPNo"});
        const auto tdes =
            RowWriter::make(db_, QStringLiteral("TDes"),
                            {"CODE", "HSNO", "DSNO", "DES", "UNIT", "RESULT", "DPNO", "Range"});
        for (int t = 1; t <= options_.tests; ++t) {
            const long long sno = firstSno + t;
            CatalogueTest test;
            test.code = QStringLiteral("G%1").arg(sno, 4, 10, QLatin1Char('0'));
            // Prices run from 100 to 4,000 in steps of 100.
            test.price = 100 * (1 + rng.bounded(40));
            // Kinds split into A 60%, B 15%, C 20% and D 5%. C and D tests get one parameter under
            // one heading.
            const quint32 kind = rng.bounded(100);
            const QString pop = kind < 60   ? QStringLiteral("A")
                                : kind < 75 ? QStringLiteral("B")
                                : kind < 95 ? QStringLiteral("C")
                                            : QStringLiteral("D");
            const QString name =
                pick(rng, kTestNames) + (t > 40 ? QStringLiteral(" %1").arg(t) : QString());
            tmain->add({sno, test.code, name, test.price, pop, 1 + static_cast<int>(rng.bounded(8)),
                        sno, test.price * 1.2});
            const bool single = pop == QLatin1String("C") || pop == QLatin1String("D");
            // Most tests have a few parameters, some (a blood count) near the maximum.
            const double u = rng.generateDouble();
            // Cubing u skews parameter counts low: u = 0.5 gives 1 + 0.125 × 40 = 6 parameters
            // when maxParams is 40. Because u stays below 1, the count never exceeds maxParams.
            const int params = single ? 1 : 1 + static_cast<int>(u * u * u * options_.maxParams);
            const int headings = single ? 1 : qMin(params, 1 + static_cast<int>(rng.bounded(3)));
            int dsno = 0, hsno = 1;
            for (int p = 0; p < params; ++p) {
                // A new heading starts every ceil(params / headings) parameters. For 10 parameters
                // under 3 headings, the switches come at p = 4 and 8, giving 4, 4 and 2, with DSNO
                // restarting at 1 under each.
                if (p > 0 && hsno < headings && p % ((params + headings - 1) / headings) == 0) {
                    ++hsno;
                    dsno = 0;
                }
                // Each heading row is written together with its first parameter.
                if (dsno == 0)
                    theading->add({test.code, hsno, QStringLiteral("HEADING %1").arg(hsno), hsno});
                ++dsno;
                // The reference range runs from low (0–49) to between 10 and 99 above it. The
                // stored result is low plus 0–59 and is used on invoices of past days.
                const double low = rng.bounded(50);
                tdes->add({test.code, hsno, dsno, QStringLiteral("PARAMETER %1").arg(p + 1),
                           pick(rng, kUnits), QStringLiteral("."), dsno,
                           QStringLiteral("%1 - %2\n").arg(low).arg(low + 10 + rng.bounded(90))});
                test.params.push_back({hsno, dsno, QString::number(low + rng.bounded(60))});
                ++counts.parameters;
            }
            catalogue.push_back(std::move(test));
            ++counts.tests;
        }
        // These writers have no parent, so this call order (TMain, then headings, then parameters)
        // decides the send order on PostgreSQL.
        tmain->flush();
        theading->flush();
        tdes->flush();
    }

    // People.
    const long long firstPid =
        db_.scalar(QStringLiteral("SELECT coalesce(max(PID),0) FROM Patient")).toLongLong();
    const long long firstDid =
        db_.scalar(QStringLiteral("SELECT coalesce(max(DID),0) FROM Doctor")).toLongLong();
    {
        say(QStringLiteral("patients and doctors"));
        const auto patient = RowWriter::make(
            db_, QStringLiteral("Patient"),
            {"PID", "Name", "RefTag", "RefName", "Gender", "Age", "Contact", "Address", "RDate"});
        // Registration days fall in the window of options_.days days ending at lastDay; with 30
        // days, the window starts 29 days before lastDay.
        const QDate firstDay = options_.lastDay.addDays(-options_.days + 1);
        for (int i = 1; i <= options_.patients; ++i) {
            patient->add(
                {firstPid + i, pick(rng, kFirstNames) + QLatin1Char(' ') + pick(rng, kLastNames),
                 QStringLiteral("0"), QStringLiteral("0"),
                 rng.bounded(2) ? QStringLiteral("Male") : QStringLiteral("Female"),
                 QString::number(1 + rng.bounded(90)),
                 QStringLiteral("03%1").arg(rng.bounded(100000000u), 9, 10, QLatin1Char('0')),
                 QStringLiteral("House %1, Street %2").arg(rng.bounded(900)).arg(rng.bounded(50)),
                 firstDay.addDays(rng.bounded(options_.days))});
            ++counts.patients;
        }
        const auto doctor = RowWriter::make(db_, QStringLiteral("Doctor"),
                                            {"DID", "DName", "Address", "Contact", "ACode"});
        for (int i = 1; i <= options_.doctors; ++i) {
            doctor->add({firstDid + i,
                         QStringLiteral("DR ") + pick(rng, kFirstNames) + QLatin1Char(' ') +
                             pick(rng, kLastNames),
                         QStringLiteral("Clinic %1").arg(i),
                         QStringLiteral("021-%1").arg(1000000 + i),
                         QStringLiteral("D%1").arg(firstDid + i)});
            ++counts.doctors;
        }
        patient->flush();
        doctor->flush();
    }

    // Invoices in date order, tokens running per day.
    if (!catalogue.empty() && options_.invoices > 0) {
        // The people go in with the catalogue; the invoices commit batch by batch.
        tx->commit();
        tx.reset();
        const auto lab =
            RowWriter::make(db_, QStringLiteral("Lab"),
                            {"InvNo", "PID", "Did", "Dat", "DelDat", "BillT", "Disc", "Rec", "Bal",
                             "Operator", "EDT", "Result", "Token", "CNCL", "EdtLock", "Note"});
        const auto labTest = RowWriter::make(db_, QStringLiteral("LabTest"),
                                             {"Invno", "TSNO", "Code", "HSNO", "DSNO", "Result"});
        const auto specimen =
            RowWriter::make(db_, QStringLiteral("TestSpecimen"), {"InvNo", "Code", "Specimen"});
        const auto rate = RowWriter::make(db_, QStringLiteral("LabTestRate"),
                                          {"Invno", "TSNO", "Code", "Rate", "Disc", "NetRate"});
        // Each invoice's line count, as reception's save records it for the day totals.
        const auto lines = RowWriter::make(db_, QStringLiteral("InvoiceLines"), {"InvNo", "Lines"});
        // The four line writers name Lab as their parent, so on PostgreSQL any flush of theirs
        // sends pending Lab rows first.
        labTest->setParent(lab.get());
        specimen->setParent(lab.get());
        rate->setParent(lab.get());
        lines->setParent(lab.get());
        // Closes a batch: Lab is flushed before the rows that refer to it, then the transaction is
        // committed and cleared; the next invoice opens a new one.
        const auto endBatch = [&] {
            lab->flush();
            labTest->flush();
            specimen->flush();
            rate->flush();
            lines->flush();
            tx->commit();
            tx.reset();
        };
        const long long firstInv =
            db_.scalar(QStringLiteral("SELECT coalesce(max(InvNo),0) FROM Lab")).toLongLong();
        const QDate firstDay = options_.lastDay.addDays(-options_.days + 1);
        // Tokens continue after those the days already hold: one read, not one per day.
        QHash<QDate, long long> lastTokens;
        {
            // One query fetches the highest token of every day from firstDay on. A day already
            // holding tokens up to 12 therefore continues at 13.
            QSqlQuery q = db_.query(
                QStringLiteral("SELECT Dat, max(Token) FROM Lab WHERE Dat >= ? GROUP BY Dat"),
                {firstDay});
            while (q.next()) lastTokens.insert(q.value(0).toDate(), q.value(1).toLongLong());
        }
        QDate currentDay;
        long long token = 0;
        const int patients = qMax(1, options_.patients);
        for (int i = 0; i < options_.invoices; ++i) {
            if (!tx) tx.emplace(db_.transaction(true));
            const long long inv = firstInv + i + 1;
            // Invoices spread evenly and in order over the days: with 300,000 invoices over 365
            // days, invoice 822 gives 822 × 365 / 300,000 = 1, the second day. The product is
            // computed in 64 bits.
            const QDate day =
                firstDay.addDays(static_cast<qint64>(i) * options_.days / options_.invoices);
            // Days never decrease, so a change of day resets the token to that day's stored
            // maximum.
            if (day != currentDay) {
                currentDay = day;
                token = lastTokens.value(day, 0);
            }
            ++token;
            // Invoices on the last day get EDT, Result and EdtLock 0 and parameter results ".";
            // earlier days get 1 and the catalogue's result values.
            const bool today = day == options_.lastDay;
            // Each invoice gets one to five distinct tests; a repeated pick is drawn again.
            const int testCount = 1 + static_cast<int>(rng.bounded(5));
            std::vector<const CatalogueTest*> chosen;
            while (static_cast<int>(chosen.size()) < testCount) {
                const CatalogueTest* t =
                    &catalogue[rng.bounded(static_cast<quint32>(catalogue.size()))];
                if (std::find(chosen.begin(), chosen.end(), t) == chosen.end()) chosen.push_back(t);
            }
            // The Lab row goes first: its tests' rows refer to it.
            std::vector<double> discounts;
            double bill = 0, disc = 0;
            for (const CatalogueTest* t : chosen) {
                // One test in ten gets a tenth of its price off. Rec is the bill minus the
                // discounts, and Bal is 0.
                discounts.push_back(rng.bounded(10) == 0 ? t->price / 10 : 0);
                bill += t->price;
                disc += discounts.back();
            }
            // The patient count was clamped to at least 1, so bounded never gets 0. Without
            // doctors, DID is 0.
            const long long pid = firstPid + 1 + rng.bounded(static_cast<quint32>(patients));
            const long long did =
                options_.doctors > 0
                    ? firstDid + 1 + rng.bounded(static_cast<quint32>(options_.doctors))
                    : 0;
            lab->add({inv, pid, did, day, QDateTime(day, QTime(18, 0)), bill, disc, bill - disc, 0,
                      QStringLiteral("[ DATAGEN ]"), today ? 0 : 1, today ? 0 : 1, token, 0,
                      today ? 0 : 1, QStringLiteral("..")});
            long long lineCount = 0;
            for (size_t k = 0; k < chosen.size(); ++k) {
                const CatalogueTest* t = chosen[k];
                // lineCount sums the parameters of every chosen test, and TSNO numbers the tests
                // from 1 in the order they were chosen.
                lineCount += static_cast<long long>(t->params.size());
                const int tsno = static_cast<int>(k) + 1;
                for (const auto& p : t->params) {
                    labTest->add({inv, tsno, t->code, p.hsno, p.dsno,
                                  today ? QStringLiteral(".") : p.result});
                    ++counts.labTests;
                }
                specimen->add({inv, t->code, pick(rng, kSpecimens)});
                rate->add({inv, tsno, t->code, t->price, discounts[k], t->price - discounts[k]});
            }
            lines->add({inv, lineCount});
            ++counts.invoices;
            // Every batchInvoices invoices close a batch, and progress is reported every 50,000.
            if (counts.invoices % options_.batchInvoices == 0) endBatch();
            if (counts.invoices % 50000 == 0)
                say(QStringLiteral("%1 invoices").arg(counts.invoices));
        }
        // A final partial batch is committed here; after an exact multiple of batchInvoices, no
        // transaction is open.
        if (tx) endBatch();
    }
    // Commits the first transaction when the invoice block did not run.
    if (tx) tx->commit();
    if (!options_.keepIndexes) {
        say(QStringLiteral("building indexes"));
        // Runs every index statement of the schema, which recreates the dropped indexes over all
        // loaded rows in one pass each.
        for (const QString& index : Schema::indexStatements()) db_.exec(index);
    }
    return counts;
}
