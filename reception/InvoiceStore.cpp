#include "InvoiceStore.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>
#include <cmath>
#include <tuple>

#include "core/InvoiceFlags.h"
#include "core/WorklistSignal.h"
#include "db/Database.h"
#include "db/Helpers.h"
#include "db/InvoiceNumbers.h"
#include "db/Settings.h"

InvoiceStore::InvoiceStore(Database& db, QString workstation, QString instance)
    : db_(db), workstation_(std::move(workstation)), instance_(std::move(instance)) {}

QString InvoiceStore::newInstanceTag() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

std::optional<QString> InvoiceStore::amountProblem(double rate, double disc) {
    // Written so that NaN fails every comparison.
    if (!(rate >= 0 && rate <= MaxAmount))
        return QStringLiteral("The rate must be a number from 0 to %1.")
            .arg(static_cast<long long>(MaxAmount));
    if (!std::isfinite(disc)) return QStringLiteral("The discount must be a number.");
    if (disc < 0) return QStringLiteral("Discount should not be negative.");
    if (disc > rate) return QStringLiteral("Discount should not be greater than total price.");
    return std::nullopt;
}

namespace {

// The lines of invoice `invNo` (an expression) that the day totals count: the rows
// QTestInvGroup gives for it, counted over the joins the view is made of.
QString lineCountSql(const QString& invNo) {
    return QStringLiteral(
               "SELECT count(*) FROM LabTest INNER JOIN TMain ON TMain.CODE = LabTest.Code "
               "INNER JOIN LabTestRate ON LabTestRate.Invno = LabTest.Invno "
               "AND LabTestRate.Code = LabTest.Code WHERE LabTest.Invno = %1")
        .arg(invNo);
}

// Whether Patient's numbers are its primary key (the upgrade could not add it where two
// patients share a number).
bool patientTableKeyed(Database& db) {
    if (db.kind() == Dialect::Kind::Sqlite)
        return db
            .scalar(QStringLiteral("SELECT 1 FROM pragma_table_info('Patient') WHERE pk > 0 "
                                   "AND lower(name) = 'pid'"))
            .isValid();
    return db
        .scalar(QStringLiteral(
            "SELECT 1 FROM pg_constraint con JOIN pg_class c ON c.oid = con.conrelid "
            "JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = current_schema() "
            "AND c.relname = 'patient' AND con.contype = 'p'"))
        .isValid();
}

}  // namespace

long long InvoiceStore::nextInvoiceNumber() {
    return InvoiceNumbers::peek(db_);
}

long long InvoiceStore::nextToken(const QDate& day) {
    return InvoiceNumbers::peekToken(db_, day);
}

long long InvoiceStore::nextPatientId() {
    return NextNumber(db_, QStringLiteral("Patient"), QStringLiteral("PID"));
}

void InvoiceStore::clearStaging(long long proposedInvNo) {
    Transaction tx = db_.scratchTransaction();
    // Another workstation may save under the proposed number at any moment; only rows without
    // an invoice are leftovers.
    db_.exec(QStringLiteral("DELETE FROM LabTest WHERE Invno=? AND NOT EXISTS "
                            "(SELECT 1 FROM Lab WHERE Lab.InvNo=?)"),
             {proposedInvNo, proposedInvNo});
    const int removed =
        db_.exec(QStringLiteral("DELETE FROM TempLabTest WHERE CompN=? AND Instance=?"),
                 {workstation_, instance_});
    tx.commit();
    tidyStaging(removed);
}

void InvoiceStore::tidyStaging(int removed) {
    // PostgreSQL leaves removed rows to its background vacuum, which comes round once a minute;
    // with several busy workstations that minute's rows make every staging statement walk
    // thousands of dead index entries (a third of the server's time at eight). The table is
    // small, so a workstation that has removed enough vacuums it; one that may not (not the
    // owner) or finds another at it leaves it to the server.
    constexpr int kRemovedBetweenTidies = 400;
    if (db_.kind() != Dialect::Kind::Postgres || db_.inTransaction() || !mayTidy_) return;
    removedSinceTidy_ += removed;
    if (removedSinceTidy_ < kRemovedBetweenTidies) return;
    removedSinceTidy_ = 0;
    mayTidy_ = db_.scalar(QStringLiteral("SELECT pg_has_role(relowner, 'USAGE') FROM pg_class "
                                         "WHERE oid = 'templabtest'::regclass"))
                   .toBool();
    if (!mayTidy_) return;
    // Another workstation at it is no news: its warning would only reach the terminal.
    db_.tryExec(QStringLiteral("SET client_min_messages TO ERROR"));
    db_.tryExec(QStringLiteral("VACUUM (SKIP_LOCKED) TempLabTest"));
    db_.tryExec(QStringLiteral("SET client_min_messages TO WARNING"));
}

QStringList InvoiceStore::matchingTestCodes(const QString& text, int limit) {
    QSqlQuery q =
        db_.query(QStringLiteral("SELECT CODE FROM TMain WHERE CODE=? OR NAME LIKE ? ESCAPE '\\' "
                                 "ORDER BY CODE LIMIT ?"),
                  {text, StartsWithPattern(text), limit});
    QStringList codes;
    while (q.next()) codes << q.value(0).toString();
    return codes;
}

QString InvoiceStore::testName(const QString& code) {
    return db_.scalar(QStringLiteral("SELECT NAME FROM TMain WHERE CODE=?"), {code}).toString();
}

double InvoiceStore::testPrice(const QString& code) {
    return db_.scalar(QStringLiteral("SELECT Price FROM TMain WHERE CODE=?"), {code}).toDouble();
}

std::optional<double> InvoiceStore::singleStagedRate(const QString& code) {
    QSqlQuery q = db_.query(
        QStringLiteral(
            "SELECT Rate FROM TempLabTest WHERE CompN=? AND Instance=? AND Code=? LIMIT 2"),
        {workstation_, instance_, code});
    if (!q.next()) return std::nullopt;
    const double rate = q.value(0).toDouble();
    if (q.next()) return std::nullopt;
    return rate;
}

void InvoiceStore::addTest(const QString& code, long long invNo, const StagedValues& given) {
    if (const auto problem = amountProblem(given.rate, given.disc)) throw DbError(*problem);
    StagedValues v = given;
    // std::nearbyint rounds halves to even under the default rounding mode, as the totals do.
    v.rate = std::nearbyint(v.rate);
    v.disc = std::nearbyint(v.disc);
    v.net = v.rate - v.disc;
    v.specimen = v.specimen.trimmed();
    if (v.specimen.isNull()) v.specimen = QStringLiteral("");  // stored empty, not NULL
    // Every parameter of the test in two statements: staged rows get the new amounts and keep
    // a result that differs from the catalogue's default (case counts: "neg" is not "NEG"),
    // then the parameters not staged yet are added with the default result.
    const QString catalogueRow = QStringLiteral(
        "FROM QTestMain c WHERE c.CODE=? AND c.HSNO=TempLabTest.HSNO AND c.DSNO=TempLabTest.DSNO");
    Transaction tx = db_.scratchTransaction();
    db_.exec(QStringLiteral("UPDATE TempLabTest SET Specimen=?, Rate=?, Disc=?, NetRate=?, "
                            "Result=(SELECT CASE WHEN TempLabTest.Result IS NOT NULL AND "
                            "(TempLabTest.Result || '') <> (coalesce(c.RESULT, '') || '') "
                            "THEN TempLabTest.Result WHEN c.RESULT IS NOT NULL THEN c.RESULT "
                            "ELSE ' ' END ") +
                 catalogueRow +
                 QStringLiteral(") WHERE Code=? AND Invno=? AND CompN=? AND Instance=? AND "
                                "EXISTS (SELECT 1 ") +
                 catalogueRow + QLatin1Char(')'),
             {v.specimen, v.rate, v.disc, v.net, code, code, invNo, workstation_, instance_, code});
    db_.exec(QStringLiteral("INSERT INTO TempLabTest (Invno, TSNO, Code, HSNO, DSNO, Result, "
                            "CompN, Rate, Disc, NetRate, Specimen, Instance) "
                            "SELECT ?, c.SNO, ?, c.HSNO, c.DSNO, coalesce(c.RESULT, ' '), ?, ?, ?, "
                            "?, ?, ? FROM QTestMain c WHERE c.CODE=? AND NOT EXISTS (SELECT 1 "
                            "FROM TempLabTest t WHERE t.Code=? AND t.HSNO=c.HSNO AND "
                            "t.DSNO=c.DSNO AND t.Invno=? AND t.CompN=? AND t.Instance=?)"),
             {invNo, code, workstation_, v.rate, v.disc, v.net, v.specimen, instance_, code, code,
              invNo, workstation_, instance_});
    tx.commit();
}

bool InvoiceStore::applyDiscount(const QString& code, double given) {
    // Checked against the largest rate first; each staged rate is checked below.
    if (const auto problem = amountProblem(MaxAmount, given)) throw DbError(*problem);
    const double disc = std::nearbyint(given);
    Transaction tx = db_.scratchTransaction();
    if (CountRecords(db_, QStringLiteral("TempLabTest"),
                     QStringLiteral("Code=? AND CompN=? AND Instance=? AND NOT (Rate>=?)"),
                     {code, workstation_, instance_, disc}) > 0)
        throw DbError(QStringLiteral("Discount should not be greater than total price."));
    const bool changed = db_.exec(QStringLiteral("UPDATE TempLabTest SET Disc=?, NetRate=Rate-? "
                                                 "WHERE Code=? AND CompN=? AND Instance=?"),
                                  {disc, disc, code, workstation_, instance_}) > 0;
    tx.commit();
    return changed;
}

void InvoiceStore::removeTest(const QString& code) {
    db_.exec(QStringLiteral("DELETE FROM TempLabTest WHERE Code=? AND CompN=? AND Instance=?"),
             {code, workstation_, instance_});
}

long long InvoiceStore::stagedRowCount() {
    return CountRecords(db_, QStringLiteral("TempLabTest"),
                        QStringLiteral("CompN=? AND Instance=?"), {workstation_, instance_});
}

long long InvoiceStore::stagedRowCount(long long invNo) {
    return CountRecords(db_, QStringLiteral("TempLabTest"),
                        QStringLiteral("Invno=? AND CompN=? AND Instance=?"),
                        {invNo, workstation_, instance_});
}

QString InvoiceStore::stagedTestsSql() const {
    return QStringLiteral(
        "SELECT DISTINCT TempLabTest.TSNO, TempLabTest.Code, TMain.NAME, TempLabTest.Specimen, "
        "TempLabTest.Rate, TempLabTest.Disc, TempLabTest.NetRate "
        "FROM TempLabTest INNER JOIN TMain ON TempLabTest.Code = TMain.CODE "
        "WHERE TempLabTest.CompN=? AND TempLabTest.Instance=? ORDER BY TempLabTest.TSNO, "
        "TempLabTest.Code");
}

long long InvoiceStore::roundedSum(const QList<double>& values) {
    double sum = 0;
    // std::nearbyint rounds halves to even under the default rounding mode.
    for (double v : values) sum = std::nearbyint(sum + v);
    return static_cast<long long>(sum);
}

QList<StagedTest> InvoiceStore::stagedTests() {
    QSqlQuery q = db_.query(stagedTestsSql(), stagedTestsValues());
    QList<StagedTest> tests;
    while (q.next())
        tests << StagedTest{q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString(),
                            q.value(3).toString(),   q.value(4).toDouble(), q.value(5).toDouble(),
                            q.value(6).toDouble()};
    return tests;
}

StagedTotals InvoiceStore::totalsOf(const QList<StagedTest>& tests) {
    QList<double> rates, discs;
    for (const StagedTest& t : tests) {
        rates << t.rate;
        discs << t.disc;
    }
    return {roundedSum(rates), roundedSum(discs)};
}

StagedTotals InvoiceStore::stagedTotals() {
    return totalsOf(stagedTests());
}

SaveRefusal InvoiceStore::completeVisit(InvoiceInput& v) {
    if (v.pid <= 0) return SaveRefusal::PatientId;
    if (v.name.trimmed().isEmpty()) return SaveRefusal::Name;
    if (v.age.trimmed().isEmpty()) return SaveRefusal::Age;
    if (v.contact.trimmed().isEmpty()) v.contact = QStringLiteral("000");
    if (v.address.trimmed().isEmpty()) v.address = QStringLiteral("Local");
    if (v.did <= 0) return SaveRefusal::Doctor;
    return SaveRefusal::None;
}

std::pair<QString, QString> InvoiceStore::refusalMessage(SaveRefusal refusal) {
    switch (refusal) {
        case SaveRefusal::None:
            break;
        case SaveRefusal::PatientId:
            return {QStringLiteral("Enter Code of Patient Please"), QStringLiteral("Code")};
        case SaveRefusal::Name:
            return {QStringLiteral("Enter Name of Patient Please"), QStringLiteral("Name")};
        case SaveRefusal::Age:
            return {QStringLiteral("Enter Age Please"), QStringLiteral("Age")};
        case SaveRefusal::Doctor:
            return {QStringLiteral("Enter Name of Doctor Please"), QStringLiteral("Doctor")};
        case SaveRefusal::Tests:
            return {QStringLiteral("Enter test Please"), QStringLiteral("Test")};
        case SaveRefusal::EarlierDayTests:
            return {QStringLiteral("Tests of an invoice from an earlier day cannot be removed."),
                    QStringLiteral("Save")};
    }
    return {};
}

bool InvoiceStore::earlierDay(const QDate& invoiceDate, const QDate& today) {
    return invoiceDate.isValid() && today.isValid() && invoiceDate != today;
}

SaveResult InvoiceStore::save(const InvoiceInput& input, bool correcting, long long shownInvNo) {
    RequireTextFits(QStringLiteral("Patient"), {{QStringLiteral("Name"), input.name},
                                                {QStringLiteral("Age"), input.age},
                                                {QStringLiteral("Gender"), input.gender},
                                                {QStringLiteral("Contact"), input.contact},
                                                {QStringLiteral("Address"), input.address}});
    Transaction tx = db_.transaction(true);
    InvoiceNumbers::waitForTableLockers(db_);

    // Staging rows may come from an older program or a hand edit; none of them is billed
    // outside the amounts a test may carry.
    if (CountRecords(db_, QStringLiteral("TempLabTest"),
                     QStringLiteral("CompN=? AND Instance=? AND (Rate<0 OR Rate>? OR Disc<0 OR "
                                    "Disc>Rate OR NetRate<0)"),
                     {workstation_, instance_, MaxAmount}) > 0)
        throw DbError(QStringLiteral("A staged test has a rate or discount out of range "
                                     "(rates run from 0 to %1, discounts from 0 to the rate); "
                                     "correct it and save again.")
                          .arg(static_cast<long long>(MaxAmount)));

    SaveResult r;
    r.visit = input;
    const InvoiceInput& in = r.visit;
    r.refused = completeVisit(r.visit);
    if (r.refused == SaveRefusal::None && stagedRowCount(shownInvNo) == 0)
        r.refused = SaveRefusal::Tests;
    if (r.refused == SaveRefusal::None && correcting &&
        earlierDay(
            db_.scalar(QStringLiteral("SELECT Dat FROM Lab WHERE InvNo=?"), {shownInvNo}).toDate(),
            in.today) &&
        CountRecords(db_, QStringLiteral("LabTest"),
                     QStringLiteral("Invno=? AND NOT EXISTS (SELECT 1 FROM TempLabTest t WHERE "
                                    "t.CompN=? AND t.Instance=? AND t.Code=LabTest.Code)"),
                     {shownInvNo, workstation_, instance_}) > 0)
        r.refused = SaveRefusal::EarlierDayTests;
    if (r.refused != SaveRefusal::None) return r;

    const StagedTotals totals = stagedTotals();
    // Read once per store: only the login's upgrade adds the key, and windows are built after it.
    if (!patientKeyed_) patientKeyed_ = patientTableKeyed(db_);
    const bool keyed = *patientKeyed_;
    if (!correcting) {
        // Numbers shown while staging were a preview; the counters make these final. Taken
        // before the patient: savers then queue on the counters in turn, and a patient number
        // taken by the saver before is already stored when this one looks (taken after, savers
        // proposing the same new number wait on each other's inserts over and over).
        std::tie(r.invNo, r.token) = InvoiceNumbers::takeBoth(db_, in.dat);
    }

    r.pid = in.pid;
    const QString insertPatient = QStringLiteral(
        "INSERT INTO Patient (PID, Name, RefTag, RefName, Age, Gender, Address, "
        "Contact, RDate) VALUES (?, ?, '0', '0', ?, ?, ?, ?, ?)");
    const auto patientValues = [&](long long pid) {
        return QVariantList{pid, in.name, in.age, in.gender, in.address, in.contact, in.dat};
    };
    // A free number goes in under the key alone, so saves do not queue on the Patient table's
    // lock; the patient register's lock still waits for this insert, and it for the register.
    // A table left without its key (an older database with two patients under one number) has
    // nothing to conflict on: there the table's lock keeps two savers apart, as before.
    if (!keyed && !db_.dialect().lockTableStatement(QStringLiteral("Patient")).isEmpty())
        db_.exec(db_.dialect().lockTableStatement(QStringLiteral("Patient")));
    const auto insertIfFree = [&](long long pid) {
        if (keyed)
            return db_.exec(insertPatient + QStringLiteral(" ON CONFLICT (PID) DO NOTHING"),
                            patientValues(pid)) > 0;
        if (db_.scalar(QStringLiteral("SELECT 1 FROM Patient WHERE PID=?"), {pid}).isValid())
            return false;
        db_.exec(insertPatient, patientValues(pid));
        return true;
    };
    if (insertIfFree(in.pid)) {
        r.patientWritten = true;
    } else if (in.newPatient &&
               db_.scalar(QStringLiteral("SELECT Name FROM Patient WHERE PID=?"), {in.pid})
                       .toString()
                       .compare(in.name, Qt::CaseInsensitive) != 0) {
        // Two workstations registered different people under the same proposed number: the
        // next free one. Not under the Patient table's lock: this save holds the table's row
        // lock from its insert, and two savers raising theirs would deadlock; a number another
        // transaction takes meanwhile is stepped over instead.
        for (int attempt = 0;; ++attempt) {
            r.pid = NextNumber(db_, QStringLiteral("Patient"), QStringLiteral("PID"));
            if (insertIfFree(r.pid)) break;
            if (attempt == 50)
                throw DbError(QStringLiteral("No free patient number could be taken."));
        }
        r.patientWritten = true;
    }

    if (!correcting && db_.kind() == Dialect::Kind::Postgres) {
        storeNewAtOnce(r, totals);
        tx.commit();
        return r;
    }
    if (correcting) {
        r.invNo = shownInvNo;
        r.token = in.token;
        if (r.token == 0)
            r.token =
                db_.scalar(QStringLiteral("SELECT Token FROM Lab WHERE InvNo=?"), {shownInvNo})
                    .toLongLong();
        if (CountRecords(db_, QStringLiteral("Lab"), QStringLiteral("InvNo=?"), {r.invNo}) == 0)
            db_.exec(QStringLiteral("INSERT INTO Lab (InvNo, CNCL, EdtLock, Result, Note) "
                                    "VALUES (?, 0, 0, 0, '..')"),
                     {r.invNo});
        db_.exec(QStringLiteral("UPDATE Lab SET PID=?, Dat=?, Did=?, Token=?, DelDat=?, BillT=?, "
                                "Disc=?, Rec=?, Bal=0, Operator=?, EDT=0 WHERE InvNo=?"),
                 {r.pid, in.dat, in.did, r.token, in.delDat, totals.total, totals.disc,
                  totals.net(), workstation_, r.invNo});
    } else {
        db_.exec(QStringLiteral("INSERT INTO Lab (InvNo, PID, Dat, Did, Token, DelDat, BillT, "
                                "Disc, Rec, Bal, Operator, EDT, CNCL, EdtLock, Result, Note) "
                                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, 0, 0, 0, 0, '..')"),
                 {r.invNo, r.pid, in.dat, in.did, r.token, in.delDat, totals.total, totals.disc,
                  totals.net(), workstation_});
    }
    // Staged under the preview number; they belong to the number the invoice finally gets.
    db_.exec(QStringLiteral("UPDATE TempLabTest SET Invno=? WHERE CompN=? AND Instance=?"),
             {r.invNo, workstation_, instance_});

    const QString staged =
        QStringLiteral(" FROM TempLabTest WHERE Invno=? AND CompN=? AND Instance=? ");
    const QVariantList mine{r.invNo, workstation_, instance_};
    // Results are the laboratory's: a line that stays on a corrected invoice keeps the result
    // stored now, not the copy staged when it was opened. A line of a test no longer staged
    // goes; its removal was confirmed when it was made.
    if (correcting)
        db_.exec(QStringLiteral("DELETE FROM LabTest WHERE Invno=? AND NOT EXISTS (SELECT 1 "
                                "FROM TempLabTest t WHERE t.Invno=LabTest.Invno AND t.CompN=? "
                                "AND t.Instance=? AND t.Code=LabTest.Code AND "
                                "t.HSNO=LabTest.HSNO AND t.DSNO=LabTest.DSNO)"),
                 mine);
    else
        db_.exec(QStringLiteral("DELETE FROM LabTest WHERE Invno=?"), {r.invNo});
    db_.exec(QStringLiteral("INSERT INTO LabTest (Invno, TSNO, Code, HSNO, DSNO, Result) "
                            "SELECT Invno, TSNO, Code, HSNO, DSNO, Result") +
                 staged +
                 QStringLiteral("AND NOT EXISTS (SELECT 1 FROM LabTest l WHERE "
                                "l.Invno=TempLabTest.Invno AND l.Code=TempLabTest.Code AND "
                                "l.HSNO=TempLabTest.HSNO AND l.DSNO=TempLabTest.DSNO) "
                                "GROUP BY Invno, TSNO, Code, HSNO, DSNO, Specimen, Result, Rate, "
                                "Disc, NetRate"),
             mine);
    // A test keeps the specimen it was first saved with.
    db_.exec(QStringLiteral("INSERT INTO TestSpecimen (InvNo, Code, Specimen) "
                            "SELECT Invno, Code, min(Specimen)") +
                 staged +
                 QStringLiteral("AND NOT EXISTS (SELECT 1 FROM TestSpecimen s WHERE "
                                "s.InvNo=TempLabTest.Invno AND s.Code=TempLabTest.Code) "
                                "GROUP BY Invno, Code"),
             mine);
    // Every staged row of a test carries the same amounts.
    const QString amount = QStringLiteral(
        "(SELECT max(t.%1) FROM TempLabTest t WHERE t.Invno=? AND t.CompN=? AND t.Instance=? "
        "AND t.Code=LabTestRate.Code)");
    // A new number has no rates yet.
    if (correcting)
        db_.exec(QStringLiteral("UPDATE LabTestRate SET Rate=%1, Disc=%2, NetRate=%3 WHERE Invno=? "
                                "AND Code IN (SELECT Code FROM TempLabTest WHERE Invno=? AND "
                                "CompN=? AND Instance=?)")
                     .arg(amount.arg(QStringLiteral("Rate")), amount.arg(QStringLiteral("Disc")),
                          amount.arg(QStringLiteral("NetRate"))),
                 QVariantList{} << mine << mine << mine << r.invNo << mine);
    db_.exec(QStringLiteral("INSERT INTO LabTestRate (Invno, TSNO, Code, Rate, Disc, NetRate) "
                            "SELECT Invno, min(TSNO), Code, max(Rate), max(Disc), max(NetRate)") +
                 staged +
                 QStringLiteral("AND NOT EXISTS (SELECT 1 FROM LabTestRate l WHERE "
                                "l.Invno=TempLabTest.Invno AND l.Code=TempLabTest.Code) "
                                "GROUP BY Invno, Code"),
             mine);
    // The day totals read this count instead of the invoice's lines.
    db_.exec(QStringLiteral("INSERT INTO InvoiceLines (InvNo, Lines) VALUES (?, (%1)) "
                            "ON CONFLICT (InvNo) DO UPDATE SET Lines = excluded.Lines")
                 .arg(lineCountSql(QStringLiteral("?"))),
             {r.invNo, r.invNo});
    // New and corrected invoices (back to pending) change every open worklist.
    WorklistSignal::raise(db_);
    tx.commit();
    return r;
}

void InvoiceStore::storeNewAtOnce(SaveResult& r, const StagedTotals& totals) {
    // What save() writes for a new invoice after its numbers, as one statement: savers hold the
    // counters' rows from taking a number to their commit, now three round trips instead of
    // ten. Every part reads the rows as they stood before the statement, so the staged rows are
    // read once, by workstation, and the lines counted are those the statement inserts.
    const InvoiceInput& in = r.visit;
    const QString sql =
        QStringLiteral(
            "WITH st AS MATERIALIZED (SELECT ctid AS Row, TSNO, Code, HSNO, DSNO, Result, "
            "Specimen, Rate, Disc, NetRate FROM TempLabTest WHERE CompN=? AND Instance=?), "
            "l AS (INSERT INTO Lab (InvNo, PID, Dat, Did, Token, DelDat, BillT, Disc, Rec, "
            "Bal, Operator, EDT, CNCL, EdtLock, Result, Note) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, 0, 0, 0, 0, '..')), "
            // Staged under the preview number; they belong to the number the invoice gets.
            "s AS (UPDATE TempLabTest SET Invno=? WHERE ctid = ANY (ARRAY(SELECT Row FROM st))), "
            // Lines an unfinished save left under the number are not this invoice's.
            "d AS (DELETE FROM LabTest WHERE Invno=?), "
            "lt AS (INSERT INTO LabTest (Invno, TSNO, Code, HSNO, DSNO, Result) "
            "SELECT ?, TSNO, Code, HSNO, DSNO, Result FROM st "
            "GROUP BY TSNO, Code, HSNO, DSNO, Specimen, Result, Rate, Disc, NetRate "
            "RETURNING Code), "
            "ts AS (INSERT INTO TestSpecimen (InvNo, Code, Specimen) SELECT ?, Code, "
            "min(Specimen) FROM st WHERE NOT EXISTS (SELECT 1 FROM TestSpecimen x WHERE "
            "x.InvNo=? AND x.Code=st.Code) GROUP BY Code), "
            "lr AS (INSERT INTO LabTestRate (Invno, TSNO, Code, Rate, Disc, NetRate) "
            "SELECT ?, min(TSNO), Code, max(Rate), max(Disc), max(NetRate) FROM st "
            "WHERE NOT EXISTS (SELECT 1 FROM LabTestRate x WHERE x.Invno=? AND "
            "x.Code=st.Code) GROUP BY Code), "
            // The count the day totals read: the lines of tests the catalogue still has.
            "il AS (INSERT INTO InvoiceLines (InvNo, Lines) VALUES (?, (SELECT count(*) FROM lt "
            "INNER JOIN TMain ON TMain.CODE = lt.Code)) ON CONFLICT (InvNo) DO UPDATE "
            "SET Lines = excluded.Lines), "
            "w AS (%1 RETURNING 1) "
            "SELECT count(*) FROM w")
            .arg(WorklistSignal::raiseStatement());
    QVariantList values{workstation_, instance_};
    values << QVariantList{r.invNo,   r.pid,        in.dat,      in.did,       r.token,
                           in.delDat, totals.total, totals.disc, totals.net(), workstation_};
    for (int i = 0; i < 8; ++i) values << r.invNo;  // s, d, lt, ts (2), lr (2), il
    values << WorklistSignal::raisedRow();
    // New invoices change every open worklist; the counter's row is made at its first use.
    if (db_.scalar(sql, values).toLongLong() == 0) WorklistSignal::raise(db_);
}

std::optional<LoadedInvoice> InvoiceStore::loadInvoice(long long invNo) {
    QSqlQuery q =
        db_.query(QStringLiteral("SELECT Dat, DelDat, PID, Name, Age, Gender, Specimen, DID, DName "
                                 "FROM QLabMain WHERE InvNo=? LIMIT 1"),
                  {invNo});
    if (!q.next()) return std::nullopt;
    LoadedInvoice inv;
    inv.invNo = invNo;
    inv.dat = q.value(0).toDate();
    inv.delDat = q.value(1).toDateTime();
    inv.pid = q.value(2).toLongLong();
    inv.name = q.value(3).toString();
    inv.age = q.value(4).toString();
    inv.gender = q.value(5).toString();
    inv.specimen = q.value(6).toString();
    inv.did = q.value(7).toLongLong();
    inv.doctorName = q.value(8).toString();
    q.finish();
    inv.token =
        db_.scalar(QStringLiteral("SELECT Token FROM Lab WHERE InvNo=?"), {invNo}).toLongLong();

    Transaction tx = db_.scratchTransaction();
    db_.exec(QStringLiteral("DELETE FROM TempLabTest WHERE CompN=? AND Instance=?"),
             {workstation_, instance_});
    db_.exec(QStringLiteral("INSERT INTO TempLabTest (Invno, TSNO, Code, HSNO, DSNO, Result, "
                            "CompN, Rate, Disc, NetRate, Specimen, Instance) "
                            "SELECT InvNo, TSNO, Code, HSNO, DSNO, Result, ?, Rate, Disc, "
                            "NetRate, Specimen, ? FROM QTestInvGroup WHERE InvNo=?"),
             {workstation_, instance_, invNo});
    tx.commit();
    return inv;
}

bool InvoiceStore::hasResult(long long invNo) {
    return db_.scalar(QStringLiteral("SELECT Result FROM Lab WHERE InvNo=?"), {invNo}).toInt() != 0;
}

bool InvoiceStore::cancelToken(long long invNo) {
    // The laboratory may have entered results since the question was asked.
    return db_.exec(QStringLiteral("UPDATE Lab SET CNCL=1 WHERE InvNo=? AND "
                                   "(Result IS NULL OR Result=0)"),
                    {invNo}) > 0;
}

QString InvoiceStore::dayListSql() const {
    // The invoices QLabMain shows, once each, read by the day's index in list order: the
    // first screen comes without gathering and sorting every test of the day.
    return QStringLiteral(
               "SELECT Lab.Dat, Lab.InvNo, Lab.Token, Patient.PID, Patient.Name, Lab.CNCL, "
               "Lab.Result FROM %1 INNER JOIN Patient ON Lab.PID = Patient.PID "
               "WHERE EXISTS (SELECT 1 FROM Doctor WHERE Doctor.DID = Lab.Did) "
               "AND EXISTS (SELECT 1 FROM TestSpecimen WHERE TestSpecimen.InvNo = Lab.InvNo) "
               "ORDER BY Lab.InvNo DESC, Lab.Token DESC")
        .arg(LabRowsWhere(QStringLiteral("Lab.Dat=?"), QStringLiteral("Lab.InvNo DESC")));
}

QStringList InvoiceStore::labHeading() {
    const Settings settings(db_);
    return {settings.text(Settings::LabName), settings.text(Settings::LabAddress),
            settings.text(Settings::Contacts)};
}

DayTotals InvoiceStore::dayTotals(const QDate& day) {
    // The day's invoices through the date index, each with the line count its save recorded;
    // only an invoice without one (written by other means) has its lines counted here.
    const QString sql =
        QStringLiteral(
            "SELECT count(*), sum(d.Rec), sum(d.Bal), coalesce(sum(d.n), 0), "
            "coalesce(sum(CASE WHEN %1 THEN d.n ELSE 0 END), 0), "
            "coalesce(sum(CASE WHEN %2 THEN d.n ELSE 0 END), 0) FROM "
            "(SELECT Lab.Rec, Lab.Bal, Lab.EDT, coalesce(InvoiceLines.Lines, (%3)) AS n FROM Lab "
            "LEFT JOIN InvoiceLines ON InvoiceLines.InvNo = Lab.InvNo WHERE Lab.Dat=?) d")
            .arg(InvoiceFlags::entered(QStringLiteral("d.EDT")),
                 InvoiceFlags::pending(QStringLiteral("d.EDT")),
                 lineCountSql(QStringLiteral("Lab.InvNo")));
    QSqlQuery q = db_.query(sql, {day});
    DayTotals t;
    if (!q.next()) return t;
    // Format "0": halves round away from zero.
    auto whole = [](const QVariant& v) { return QString::number(std::llround(v.toDouble())); };
    t.invoices = q.value(0).toLongLong();
    t.received = whole(q.value(1));
    t.balance = whole(q.value(2));
    t.testsEntered = q.value(3).toLongLong();
    t.finalized = q.value(4).toLongLong();
    t.pending = q.value(5).toLongLong();
    return t;
}

std::optional<PatientRow> InvoiceStore::patientById(long long pid, int* rows) {
    QSqlQuery q = db_.query(QStringLiteral("SELECT PID, Name, Age, Gender, Contact, Address "
                                           "FROM Patient WHERE PID=?"),
                            {pid});
    std::optional<PatientRow> found;
    int n = 0;
    while (q.next()) {
        if (n++ == 0)
            found =
                PatientRow{q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString(),
                           q.value(3).toString(),   q.value(4).toString(), q.value(5).toString()};
    }
    if (rows) *rows = n;
    return found;
}
