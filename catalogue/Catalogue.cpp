/*
 * Reads and writes the test catalogue. TMain holds tests, THeading holds a test's headings, TDes
 * holds the parameters under a heading, and TestRepHeading holds report departments; single-line
 * tests are read back from QTestMain. The writers open `db_.transaction(true)`, and those that
 * take a next number first call `LockTable` on the table they number. `saveSingleLineTest` calls
 * `saveTest` inside its own transaction. The two deletes check whether the row is in use within
 * the DELETE statement itself. `updatePrices` is a single UPDATE with no transaction.
 */
#include "Catalogue.h"

#include <QRegularExpression>

#include "db/Database.h"
#include "db/Helpers.h"

namespace {

long long toLong(const QVariant& v) {
    return v.isNull() ? 0 : static_cast<long long>(v.toDouble());
}

}  // namespace

// After optional leading spaces, takes a sign and then digits with an optional point and fraction,
// or a point followed by digits. Examples: "  -3.5 mg" gives -3.5, ".5" gives 0.5, "12." gives 12,
// "1e3" gives 1. Text that starts with no number gives 0.
double Catalogue::numericValue(const QString& text) {
    static const QRegularExpression number(QStringLiteral("^\\s*([+-]?(\\d+\\.?\\d*|\\.\\d+))"));
    const auto m = number.match(text);
    return m.hasMatch() ? m.captured(1).toDouble() : 0.0;
}

// Case-insensitive, so "c" and "d" count too.
bool Catalogue::isSingleLineType(const QString& pop) {
    return pop.compare(QLatin1String("C"), Qt::CaseInsensitive) == 0 ||
           pop.compare(QLatin1String("D"), Qt::CaseInsensitive) == 0;
}

long long Catalogue::nextSno() {
    return NextNumber(db_, QStringLiteral("TMain"), QStringLiteral("SNO"));
}

// Takes the first row with this code; nullopt when there is none. Null cells become 0 or an empty
// string.
std::optional<TestRecord> Catalogue::findTest(const QString& code) {
    QSqlQuery q = db_.query(
        QStringLiteral("SELECT SNO, CODE, NAME, Price, POP, HID FROM TMain WHERE CODE=?"), {code});
    if (!q.next()) return std::nullopt;
    TestRecord t;
    t.sno = toLong(q.value(0));
    t.code = q.value(1).toString();
    t.name = q.value(2).toString();
    t.price = q.value(3).toDouble();
    t.pop = q.value(4).toString();
    t.hid = toLong(q.value(5));
    return t;
}

bool Catalogue::reportHeadingExists(long long hid) {
    return CountRecords(db_, QStringLiteral("TestRepHeading"), QStringLiteral("HID=?"), {hid}) > 0;
}

QString Catalogue::reportHeadingName(long long hid) {
    return LookupValue(db_, QStringLiteral("TestRepHeading"), QStringLiteral("HeadName"),
                       QStringLiteral("HID=?"), {hid})
        .toString();
}

// `LockTable` runs before the lookup and before `nextSno`, so both happen under it. A new code
// gets a row with only SNO and CODE. The same UPDATE then writes the other fields for new and
// existing tests alike, and MSNO is left untouched.
long long Catalogue::saveTest(const TestRecord& test) {
    Transaction tx = db_.transaction(true);
    LockTable(db_, QStringLiteral("TMain"));
    long long sno = 0;
    if (auto existing = findTest(test.code)) {
        sno = existing->sno;
    } else {
        sno = nextSno();
        db_.exec(QStringLiteral("INSERT INTO TMain (SNO, CODE) VALUES (?, ?)"), {sno, test.code});
    }
    db_.exec(QStringLiteral("UPDATE TMain SET NAME=?, POP=?, Price=?, HID=? WHERE CODE=?"),
             {test.name, test.pop, test.price, test.hid, test.code});
    tx.commit();
    return sno;
}

// An empty range is stored as ".". The TMain, THeading and TDes writes all happen inside this one
// outer transaction.
long long Catalogue::saveSingleLineTest(const SingleLineTest& t) {
    const QString range = t.range.isEmpty() ? QStringLiteral(".") : t.range;
    Transaction tx = db_.transaction(true);
    const long long sno = saveTest({0, t.code, t.name, t.price, t.pop, t.hid});
    // A code with no heading gets heading 1 at print position 1. Otherwise every heading of the
    // code is renamed after the test.
    if (CountRecords(db_, QStringLiteral("THeading"), QStringLiteral("CODE=?"), {t.code}) == 0)
        db_.exec(
            QStringLiteral("INSERT INTO THeading (CODE, HSNO, HEADING, HPNo) VALUES (?, 1, ?, 1)"),
            {t.code, t.name});
    else
        db_.exec(QStringLiteral("UPDATE THeading SET HEADING=? WHERE CODE=?"), {t.name, t.code});
    // The parameter goes under the heading that prints first: either the heading 1 just inserted
    // or the one already there.
    const long long hsno = toLong(db_.scalar(
        QStringLiteral("SELECT HSNO FROM THeading WHERE CODE=? ORDER BY HPNo, HSNO"), {t.code}));
    // Likewise, the first parameter is DSNO 1 at position 1. On a later save every parameter of
    // the code is rewritten with the same values.
    if (CountRecords(db_, QStringLiteral("TDes"), QStringLiteral("CODE=?"), {t.code}) == 0)
        db_.exec(QStringLiteral("INSERT INTO TDes (CODE, HSNO, DSNO, DES, UNIT, RESULT, DPNO, "
                                "Range) VALUES (?, ?, 1, ?, ?, ?, 1, ?)"),
                 {t.code, hsno, t.name, t.unit, t.result, range});
    else
        db_.exec(QStringLiteral("UPDATE TDes SET DES=?, UNIT=?, RESULT=?, Range=? WHERE CODE=?"),
                 {t.name, t.unit, t.result, range, t.code});
    tx.commit();
    return sno;
}

// Counts every row but fills `test` and `sno` from the first one only. With no rows, both are left
// as the caller passed them. `Range` is column 7 and `Price` is column 5, which is why the
// constructor arguments are out of query order.
int Catalogue::singleLineRows(const QString& code, SingleLineTest& test, long long& sno) {
    QSqlQuery q = db_.query(QStringLiteral("SELECT SNO, CODE, NAME, UNIT, RESULT, Price, POP, "
                                           "Range, HID FROM QTestMain WHERE CODE=?"),
                            {code});
    int count = 0;
    while (q.next()) {
        if (count++ > 0) continue;
        sno = toLong(q.value(0));
        test = SingleLineTest{q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                              q.value(4).toString(), q.value(7).toString(), q.value(5).toDouble(),
                              q.value(6).toString(), toLong(q.value(8))};
    }
    return count;
}

bool Catalogue::testInUse(const QString& code) {
    return CountRecords(db_, QStringLiteral("LabTest"), QStringLiteral("Code=?"), {code}) > 0;
}

bool Catalogue::deleteTest(const QString& code) {
    // The in-use check is part of the delete itself: an invoice saved by another workstation
    // since the window asked still keeps the test (its rows would otherwise cascade away).
    Transaction tx = db_.transaction(true);
    const int deleted =
        db_.exec(QStringLiteral("DELETE FROM TMain WHERE CODE=? AND NOT EXISTS "
                                "(SELECT 1 FROM LabTest WHERE LabTest.Code=TMain.CODE)"),
                 {code});
    // A code with no TMain row that is also unused still goes on: its leftover headings and
    // parameters are cleared and the call returns true.
    if (deleted == 0 && testInUse(code)) return false;
    // Headings and parameters have no cascading key; a later test under the same code would
    // otherwise inherit them.
    db_.exec(QStringLiteral("DELETE FROM TDes WHERE CODE=?"), {code});
    db_.exec(QStringLiteral("DELETE FROM THeading WHERE CODE=?"), {code});
    tx.commit();
    return true;
}

// Ordered by print position, then by heading number when positions are equal.
QList<HeadingRow> Catalogue::headings(const QString& code) {
    QSqlQuery q = db_.query(
        QStringLiteral(
            "SELECT CODE, HSNO, HEADING, HPNo FROM THeading WHERE CODE=? ORDER BY HPNo, HSNO"),
        {code});
    QList<HeadingRow> rows;
    while (q.next())
        rows << HeadingRow{q.value(0).toString(), toLong(q.value(1)), q.value(2).toString(),
                           toLong(q.value(3))};
    return rows;
}

QList<ParameterRow> Catalogue::parameters(const QString& code, long long hsno) {
    QSqlQuery q = db_.query(QStringLiteral("SELECT CODE, HSNO, DSNO, DES, UNIT, RESULT, Range, "
                                           "DPNO FROM TDes WHERE CODE=? AND HSNO=? "
                                           "ORDER BY DPNO, DSNO"),
                            {code, hsno});
    QList<ParameterRow> rows;
    while (q.next())
        rows << ParameterRow{q.value(0).toString(), toLong(q.value(1)),    toLong(q.value(2)),
                             q.value(3).toString(), q.value(4).toString(), q.value(5).toString(),
                             q.value(6).toString(), toLong(q.value(7))};
    return rows;
}

// Numbers are taken under the table lock. A new HSNO is the next number within this code, and an
// empty position takes `listRows`. The numbers are written back into `row`, so the caller sees
// them. A row whose HSNO is set but not yet stored is inserted with that HSNO.
void Catalogue::storeHeading(HeadingRow& row, int listRows) {
    Transaction tx = db_.transaction(true);
    LockTable(db_, QStringLiteral("THeading"));
    if (row.hsno <= 0)
        row.hsno = NextNumberWhere(db_, QStringLiteral("THeading"), QStringLiteral("HSNO"),
                                   QStringLiteral("CODE=?"), {row.code});
    if (row.hpno <= 0) row.hpno = listRows;
    const int updated =
        db_.exec(QStringLiteral("UPDATE THeading SET HEADING=?, HPNo=? WHERE CODE=? AND HSNO=?"),
                 {row.heading, row.hpno, row.code, row.hsno});
    if (updated == 0)
        db_.exec(
            QStringLiteral("INSERT INTO THeading (CODE, HSNO, HEADING, HPNo) VALUES (?, ?, ?, ?)"),
            {row.code, row.hsno, row.heading, row.hpno});
    tx.commit();
}

// The same steps as `storeHeading`, but the next DSNO is counted within this code and heading.
void Catalogue::storeParameter(ParameterRow& row, int listRows) {
    Transaction tx = db_.transaction(true);
    LockTable(db_, QStringLiteral("TDes"));
    if (row.dsno <= 0)
        row.dsno = NextNumberWhere(db_, QStringLiteral("TDes"), QStringLiteral("DSNO"),
                                   QStringLiteral("CODE=? AND HSNO=?"), {row.code, row.hsno});
    if (row.dpno <= 0) row.dpno = listRows;
    const int updated = db_.exec(
        QStringLiteral("UPDATE TDes SET DES=?, UNIT=?, RESULT=?, Range=?, DPNO=? "
                       "WHERE CODE=? AND HSNO=? AND DSNO=?"),
        {row.des, row.unit, row.result, row.range, row.dpno, row.code, row.hsno, row.dsno});
    if (updated == 0)
        db_.exec(
            QStringLiteral("INSERT INTO TDes (CODE, HSNO, DSNO, DES, UNIT, RESULT, DPNO, "
                           "Range) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
            {row.code, row.hsno, row.dsno, row.des, row.unit, row.result, row.dpno, row.range});
    tx.commit();
}

// Both positions are read before either is written, so B receives A's original value. For example,
// positions 2 and 5 become 5 and 2.
void Catalogue::swapHeadingPositions(const QString& code, long long hsnoA, long long hsnoB) {
    Transaction tx = db_.transaction(true);
    const QString read = QStringLiteral("SELECT HPNo FROM THeading WHERE CODE=? AND HSNO=?");
    const QVariant a = db_.scalar(read, {code, hsnoA});
    const QVariant b = db_.scalar(read, {code, hsnoB});
    const QString write = QStringLiteral("UPDATE THeading SET HPNo=? WHERE CODE=? AND HSNO=?");
    db_.exec(write, {b, code, hsnoA});
    db_.exec(write, {a, code, hsnoB});
    tx.commit();
}

void Catalogue::swapParameterPositions(const QString& code, long long hsno, long long dsnoA,
                                       long long dsnoB) {
    Transaction tx = db_.transaction(true);
    const QString read = QStringLiteral("SELECT DPNO FROM TDes WHERE CODE=? AND HSNO=? AND DSNO=?");
    const QVariant a = db_.scalar(read, {code, hsno, dsnoA});
    const QVariant b = db_.scalar(read, {code, hsno, dsnoB});
    const QString write =
        QStringLiteral("UPDATE TDes SET DPNO=? WHERE CODE=? AND HSNO=? AND DSNO=?");
    db_.exec(write, {b, code, hsno, dsnoA});
    db_.exec(write, {a, code, hsno, dsnoB});
    tx.commit();
}

// The MSNO values come from the caller and are not read here, so they must be the two tests'
// current orders.
void Catalogue::swapTestOrder(long long snoA, long long msnoA, long long snoB, long long msnoB) {
    Transaction tx = db_.transaction(true);
    const QString write = QStringLiteral("UPDATE TMain SET MSNO=? WHERE SNO=?");
    db_.exec(write, {msnoB, snoA});
    db_.exec(write, {msnoA, snoB});
    tx.commit();
}

// Walks the used numbers in order. With 1, 2 and 4 in use, the candidate goes from 1 to 2 to 3,
// then 4 is bigger than 3 and the walk stops at 3. A repeated number is skipped. With all of 1 to
// 100 in use the candidate reaches 101, and the method returns 0.
long long Catalogue::lowestFreeReportHeading() {
    QSqlQuery q = db_.query(
        QStringLiteral("SELECT HID FROM TestRepHeading WHERE HID BETWEEN 1 AND 100 ORDER BY HID"));
    long long candidate = 1;
    while (q.next() && candidate <= 100) {
        const long long hid = toLong(q.value(0));
        if (hid == candidate)
            ++candidate;
        else if (hid > candidate)
            break;
    }
    return candidate <= 100 ? candidate : 0;
}

void Catalogue::saveReportHeading(long long hid, const QString& name) {
    Transaction tx = db_.transaction(true);
    // Updates first and inserts only when no row has this HID.
    if (db_.exec(QStringLiteral("UPDATE TestRepHeading SET HeadName=? WHERE HID=?"), {name, hid}) ==
        0)
        db_.exec(QStringLiteral("INSERT INTO TestRepHeading (HID, HeadName) VALUES (?, ?)"),
                 {hid, name});
    tx.commit();
}

bool Catalogue::reportHeadingInUse(long long hid) {
    return CountRecords(db_, QStringLiteral("TMain"), QStringLiteral("HID=?"), {hid}) > 0;
}

bool Catalogue::deleteReportHeading(long long hid) {
    // One statement: the department's tests cascade into their invoices, so a test filed under
    // it meanwhile must stop the delete.
    Transaction tx = db_.transaction(true);
    const int deleted =
        db_.exec(QStringLiteral("DELETE FROM TestRepHeading WHERE HID=? AND NOT EXISTS "
                                "(SELECT 1 FROM TMain WHERE TMain.HID=TestRepHeading.HID)"),
                 {hid});
    // The transaction commits even when the delete is refused, since that DELETE removed nothing.
    // A HID that does not exist is not in use, so the method reports success for it.
    const bool refused = deleted == 0 && reportHeadingInUse(hid);
    tx.commit();
    return !refused;
}

// Only the prices given go into SET. A given price that holds a null QVariant is passed as a null
// value. With only `marketPrice` given, the statement is "UPDATE TMain SET MrktPr=? WHERE CODE=?"
// with values {market price, code}.
void Catalogue::updatePrices(const QString& code, const PriceEdit& price,
                             const PriceEdit& marketPrice) {
    QStringList set;
    QVariantList values;
    if (price) {
        set << QStringLiteral("Price=?");
        values << *price;
    }
    if (marketPrice) {
        set << QStringLiteral("MrktPr=?");
        values << *marketPrice;
    }
    if (set.isEmpty()) return;
    // The code is added last because the WHERE placeholder follows every SET placeholder.
    values << code;
    db_.exec(QStringLiteral("UPDATE TMain SET %1 WHERE CODE=?").arg(set.join(QStringLiteral(", "))),
             values);
}
