/*
 * Tests ResultStore on each backend. A write passes the value the caller last saw and gets back
 * Saved, Changed, Cancelled, Missing or NoTests. Also covered: finalising an invoice with its
 * note, removing empty invoices, and the WorklistSignal counter kept in Info row NBR=14.
 * Concurrency tests use further connections from tdb.openAnother() on their own threads or as a
 * second workstation. Every test starts from the shared lab catalogue.
 */
#include <gtest/gtest.h>

#include <QSqlQuery>
#include <atomic>
#include <thread>

#include "core/WorklistSignal.h"
#include "db/Helpers.h"
#include "lab/ResultStore.h"
#include "reception/InvoiceStore.h"
#include "tests/fixtures/Builders.h"
#include "tests/fixtures/TestDatabase.h"
#include "tests/lab/LabFixture.h"

namespace {

const QDate kDay(2026, 12, 12);
// The result a line is given when its invoice is made.
const QString kDefault = QStringLiteral(".");

class ResultStoreTest : public ::testing::TestWithParam<Dialect::Kind> {
  protected:
    // tdb is declared before store, so it is built first and store is given a live database.
    ResultStoreTest() : tdb(GetParam()), store(tdb.db()) { addLabCatalogue(db()); }

    Database& db() { return tdb.db(); }
    // Reads one line's result by invoice, code and dsno; hsno is not filtered.
    QString result(long long invNo, const QString& code, int dsno) {
        return db()
            .scalar(QStringLiteral("SELECT Result FROM LabTest WHERE Invno=? AND Code=? "
                                   "AND DSNO=?"),
                    {invNo, code, dsno})
            .toString();
    }
    // Reads one column of an invoice's Lab row.
    QVariant labField(long long invNo, const char* field) {
        return LookupValue(db(), QStringLiteral("Lab"), QString::fromLatin1(field),
                           QStringLiteral("InvNo=?"), {invNo});
    }
    // Runs a GridQuery and collects its first column as text.
    QStringList listed(const GridQuery& list) {
        QStringList out;
        QSqlQuery q = db().query(list.sql, list.values);
        while (q.next()) out << q.value(0).toString();
        return out;
    }

    TestDatabase tdb;
    ResultStore store;
};

TEST_P(ResultStoreTest, CounterRisesFromAnyStoredValue) {
    struct Case {
        QVariant stored;
        long long before;
        long long after;
    };
    // What is stored in Info.Valu1, what read() should return, and what it should return after one
    // raise. Null, empty, non-numeric or beyond long long (9999999999999999999 >
    // 9223372036854775807) read as 0, and a raise then gives 1.
    const Case cases[] = {
        {QStringLiteral("0"), 0, 1},
        {QStringLiteral("1"), 1, 2},
        {QStringLiteral("41"), 41, 42},
        {QVariant(), 0, 1},
        {QStringLiteral(""), 0, 1},
        {QStringLiteral("x1"), 0, 1},
        {QStringLiteral("99999999999999999"), 99999999999999999LL, 100000000000000000LL},
        {QStringLiteral("9999999999999999999"), 0, 1},
    };
    for (const Case& c : cases) {
        // A missing stored value is written as a null of string type.
        db().exec(QStringLiteral("UPDATE Info SET Valu1=? WHERE NBR=14"),
                  {c.stored.isValid() ? c.stored : QVariant(QMetaType(QMetaType::QString))});
        EXPECT_EQ(WorklistSignal::read(db()), c.before) << c.stored.toString().toStdString();
        WorklistSignal::raise(db());
        EXPECT_EQ(WorklistSignal::read(db()), c.after) << c.stored.toString().toStdString();
    }
    // With the row deleted the counter reads 0, and raising it again brings it to 1.
    db().exec(QStringLiteral("DELETE FROM Info WHERE NBR=14"));
    EXPECT_EQ(WorklistSignal::read(db()), 0);
    WorklistSignal::raise(db());
    EXPECT_EQ(WorklistSignal::read(db()), 1);
}

// Workstations raising together each count: no change goes unseen.
TEST_P(ResultStoreTest, ConcurrentRaisesAreAllCounted) {
    // Two threads each raise 30 times, each raise in its own committed transaction on its own
    // connection, so exactly 60 raises must be counted.
    constexpr int kEach = 30;
    auto raiser = [&] {
        std::unique_ptr<Database> other = tdb.openAnother();
        for (int i = 0; i < kEach; ++i) {
            Transaction tx = other->transaction(true);
            WorklistSignal::raise(*other);
            tx.commit();
        }
    };
    const long long before = WorklistSignal::read(db());
    std::thread a(raiser), b(raiser);
    a.join();
    b.join();
    EXPECT_EQ(WorklistSignal::read(db()), before + 2 * kEach);
}

TEST_P(ResultStoreTest, CleanUpRemovesOnlyPendingInvoicesWithoutTests) {
    // Invoices 2 and 4 have no tests; 1 and 3 do.
    addInvoice(db(), 1, 1, 1, kDay, {{QStringLiteral("CBC")}});
    addInvoice(db(), 2, 2, 1, kDay, {});
    addInvoice(db(), 3, 3, 1, kDay, {{QStringLiteral("GLU")}});
    addInvoice(db(), 4, 1, 1, kDay, {});
    const long long counter = WorklistSignal::read(db());

    // Two invoices removed; lastInvoiceNumber then reports 3, the highest number left.
    EXPECT_EQ(store.removeEmptyInvoices(), 2);
    QStringList left;
    QSqlQuery q = db().query(QStringLiteral("SELECT InvNo FROM Lab ORDER BY InvNo"));
    while (q.next()) left << q.value(0).toString();
    EXPECT_EQ(left, (QStringList{QStringLiteral("1"), QStringLiteral("3")}));
    EXPECT_EQ(store.lastInvoiceNumber(), 3);
    EXPECT_GT(WorklistSignal::read(db()), counter);

    const long long quiet = WorklistSignal::read(db());
    // A second clean-up finds nothing, returns 0 and leaves the counter alone.
    EXPECT_EQ(store.removeEmptyInvoices(), 0);
    EXPECT_EQ(WorklistSignal::read(db()), quiet) << "nothing removed, nothing to reload";
}

// Reception saves invoices while a laboratory window opens again and again on another
// workstation: no saved invoice may lose its row.
TEST_P(ResultStoreTest, CleanUpNeverRemovesAnInvoiceBeingSaved) {
    // The lab thread removes empty invoices in a loop while reception saves 20 invoices; any
    // DbError there is counted.
    constexpr int kSaves = 20;
    std::atomic<bool> saving{true};
    std::atomic<int> errors{0};
    std::thread lab([&] {
        std::unique_ptr<Database> other = tdb.openAnother();
        ResultStore labStore(*other);
        while (saving) {
            try {
                labStore.removeEmptyInvoices();
            } catch (const DbError&) {
                ++errors;
            }
        }
    });
    {
        std::unique_ptr<Database> rec = tdb.openAnother();
        InvoiceStore reception(*rec, QStringLiteral("[ REC ]"));
        for (int i = 0; i < kSaves; ++i) {
            // Reception's sequence: propose a number, clear its staging for it, stage CBC, then
            // save under that number.
            const long long proposed = reception.nextInvoiceNumber();
            reception.clearStaging(proposed);
            reception.addTest(QStringLiteral("CBC"), proposed,
                              {500, 0, 500, QStringLiteral("Blood")});
            InvoiceInput in;
            in.pid = 1;
            in.did = 1;
            in.name = QStringLiteral("ALI");
            in.age = QStringLiteral("30");
            in.gender = QStringLiteral("Male");
            in.dat = kDay;
            in.delDat = QDateTime(kDay, QTime(18, 0));
            EXPECT_EQ(reception.save(in, false, proposed).refused, SaveRefusal::None);
        }
    }
    saving = false;
    lab.join();
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(db().scalar(QStringLiteral("SELECT count(*) FROM Lab")).toInt(), kSaves);
    // Every saved invoice kept its row, along with its three CBC lines.
    EXPECT_EQ(db().scalar(QStringLiteral("SELECT count(*) FROM LabTest")).toInt(), 3 * kSaves);
}

TEST_P(ResultStoreTest, ResultGoesToExactlyOneLineWithTheInvoiceMark) {
    addInvoice(db(), 1, 1, 1, kDay, {{QStringLiteral("CBC")}, {QStringLiteral("GLU")}});
    addInvoice(db(), 2, 2, 1, kDay, {{QStringLiteral("CBC")}});
    // With every result null, the count below shows exactly one line was written.
    db().exec(QStringLiteral("UPDATE LabTest SET Result=NULL"));

    // Padded text with an apostrophe, µ, ≥ and Arabic letters, stored trimmed; the lower-case key
    // "cbc" still finds the CBC line.
    const QString typed = QStringLiteral("  O'Neil \u00b5g \u2265 5 \u0645\u062b\u0628\u062a  ");
    EXPECT_EQ(store.saveResult({1, QStringLiteral("cbc"), 1, 2}, QVariant(), typed),
              ResultStore::Outcome::Saved);
    EXPECT_EQ(result(1, QStringLiteral("CBC"), 2), typed.trimmed());
    EXPECT_EQ(db().scalar(QStringLiteral("SELECT count(*) FROM LabTest WHERE Result IS NOT NULL"))
                  .toInt(),
              1);
    // Only invoice 1 gains the has-results mark.
    EXPECT_EQ(labField(1, "Result").toInt(), 1);
    EXPECT_EQ(labField(2, "Result").toInt(), 0);

    // An empty result still marks the invoice as having results.
    EXPECT_EQ(store.saveResult({2, QStringLiteral("CBC"), 1, 3}, QVariant(), QString()),
              ResultStore::Outcome::Saved);
    // An empty result is written and still sets the mark on invoice 2.
    EXPECT_EQ(result(2, QStringLiteral("CBC"), 3), QString());
    EXPECT_EQ(labField(2, "Result").toInt(), 1);
}

TEST_P(ResultStoreTest, ResultRefusedOnCancelledOrVanishedLines) {
    addInvoice(db(), 1, 1, 1, kDay, {{QStringLiteral("CBC")}});
    addInvoice(db(), 2, 2, 1, kDay, {{QStringLiteral("GLU")}});
    db().exec(QStringLiteral("UPDATE Lab SET CNCL=1 WHERE InvNo=2"));

    // Invoice 2 is cancelled, invoice 1 has no GLU, and invoice 9 does not exist; none of them is
    // written, and no invoice gains the mark.
    EXPECT_EQ(store.saveResult({2, QStringLiteral("GLU"), 1, 1}, kDefault, QStringLiteral("5")),
              ResultStore::Outcome::Cancelled);
    EXPECT_EQ(store.saveResult({1, QStringLiteral("GLU"), 1, 1}, kDefault, QStringLiteral("5")),
              ResultStore::Outcome::Missing);
    EXPECT_EQ(store.saveResult({9, QStringLiteral("CBC"), 1, 1}, kDefault, QStringLiteral("5")),
              ResultStore::Outcome::Missing);
    EXPECT_EQ(db().scalar(QStringLiteral("SELECT count(*) FROM LabTest WHERE Result='5'")).toInt(),
              0);
    EXPECT_EQ(db().scalar(QStringLiteral("SELECT count(*) FROM Lab WHERE Result<>0")).toInt(), 0);
}

// The line and the invoice's mark are written together or not at all.
TEST_P(ResultStoreTest, RefusedWriteLeavesResultsAsTheyWere) {
    // The trigger makes the invoice mark's UPDATE fail, so saveResult throws with the database's
    // reason.
    addInvoice(db(), 1, 1, 1, kDay, {{QStringLiteral("CBC")}});
    refuseUpdates(db(), QStringLiteral("Lab"), QStringLiteral("read only"));
    try {
        store.saveResult({1, QStringLiteral("CBC"), 1, 1}, kDefault, QStringLiteral("12"));
        ADD_FAILURE() << "the refused write was reported as saved";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("read only"))) << e.message().toStdString();
    }
    // The line keeps its default and no transaction is left open, so the line's write was rolled
    // back together with the mark's.
    EXPECT_EQ(result(1, QStringLiteral("CBC"), 1), QStringLiteral("."));
    EXPECT_FALSE(db().inTransaction());
}

TEST_P(ResultStoreTest, FinaliseStoresTheNoteAndMovesTheInvoiceToConducted) {
    addInvoice(db(), 1, 1, 1, kDay, {{QStringLiteral("CBC")}});
    addInvoice(db(), 2, 2, 1, kDay, {{QStringLiteral("GLU")}});
    // Both invoices start in the pending list.
    EXPECT_EQ(listed(store.pendingList()), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    const long long counter = WorklistSignal::read(db());

    QString stored;
    // A blank note is stored as "...", reported back through stored; EDT becomes 1 and the counter
    // rises by one.
    EXPECT_EQ(store.finalise(1, QStringLiteral("   "), &stored), ResultStore::Outcome::Saved);
    EXPECT_EQ(stored, QStringLiteral("..."));
    EXPECT_EQ(labField(1, "Note").toString(), QStringLiteral("..."));
    EXPECT_EQ(labField(1, "EDT").toInt(), 1);
    EXPECT_EQ(WorklistSignal::read(db()), counter + 1);

    const QString note = QStringLiteral("Repeat 'fasting' sample \u2014 \u00e9t\u00e9 \u2713");
    EXPECT_EQ(store.finalise(2, note, &stored), ResultStore::Outcome::Saved);
    EXPECT_EQ(labField(2, "Note").toString(), note);
    // Once finalised, both invoices move from the pending list to the conducted list.
    EXPECT_EQ(listed(store.pendingList()), QStringList());
    EXPECT_EQ(listed(store.conductedList()),
              (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
}

TEST_P(ResultStoreTest, FinaliseRefusals) {
    addInvoice(db(), 1, 1, 1, kDay, {{QStringLiteral("CBC")}});
    addInvoice(db(), 2, 2, 1, kDay, {});
    db().exec(QStringLiteral("UPDATE Lab SET CNCL=1 WHERE InvNo=1"));
    const long long counter = WorklistSignal::read(db());

    // Cancelled, testless and unknown invoices are each refused with their own outcome, without
    // writing a note or EDT and without raising the counter.
    EXPECT_EQ(store.finalise(1, QStringLiteral("n")), ResultStore::Outcome::Cancelled);
    EXPECT_EQ(store.finalise(2, QStringLiteral("n")), ResultStore::Outcome::NoTests);
    EXPECT_EQ(store.finalise(7, QStringLiteral("n")), ResultStore::Outcome::Missing);
    EXPECT_EQ(
        db().scalar(QStringLiteral("SELECT count(*) FROM Lab WHERE EDT<>0 OR Note='n'")).toInt(),
        0);
    EXPECT_EQ(WorklistSignal::read(db()), counter);

    // A note is kept whole or refused: 200 characters fit, 201 do not (PostgreSQL would take
    // them).
    db().exec(QStringLiteral("UPDATE Lab SET CNCL=0 WHERE InvNo=1"));
    // A 201-character note throws and leaves EDT 0, the default note ".." and the counter
    // untouched.
    EXPECT_THROW(store.finalise(1, QString(201, QLatin1Char('n'))), DbError);
    EXPECT_EQ(labField(1, "EDT").toInt(), 0);
    EXPECT_EQ(labField(1, "Note").toString(), QStringLiteral(".."));
    EXPECT_EQ(WorklistSignal::read(db()), counter);
    EXPECT_EQ(store.finalise(1, QString(200, QLatin1Char('n'))), ResultStore::Outcome::Saved);
    EXPECT_EQ(labField(1, "Note").toString().size(), 200);
}

// Workstation A shows a line; B stores a result on it. A's store from its stale screen is refused
// and told what is stored, whatever the case of the letters; storing over what it was told
// succeeds. Every stored result raises the counter.
TEST_P(ResultStoreTest, AStaleScreenDoesNotOverwriteANewerResult) {
    addInvoice(db(), 1, 1, 1, kDay, {{QStringLiteral("CBC")}});
    std::unique_ptr<Database> otherDb = tdb.openAnother();
    ResultStore other(*otherDb);
    // The second of CBC's three lines, dsno 2, still holds the default ".".
    const QList<ParameterLine> lines = store.parameterLines(1, QStringLiteral("CBC"));
    ASSERT_EQ(lines.size(), 3);
    const ParameterLine& line = lines[1];
    EXPECT_EQ(line.key.dsno, 2);
    EXPECT_EQ(line.result.toString(), kDefault);

    long long counter = WorklistSignal::read(db());
    // Workstation B stores "neg" over the "." it saw, and the counter rises by one.
    EXPECT_EQ(other.saveResult(line.key, line.result, QStringLiteral("neg")),
              ResultStore::Outcome::Saved);
    EXPECT_EQ(WorklistSignal::read(db()), ++counter);

    QVariant storedNow;
    // A still expects ".", so it is told Changed and given "neg" through storedNow; nothing is
    // written and the counter stays.
    EXPECT_EQ(store.saveResult(line.key, line.result, QStringLiteral("12"), &storedNow),
              ResultStore::Outcome::Changed);
    EXPECT_EQ(storedNow.toString(), QStringLiteral("neg"));
    EXPECT_EQ(result(1, QStringLiteral("CBC"), 2), QStringLiteral("neg"));
    EXPECT_EQ(WorklistSignal::read(db()), counter);

    // B corrects only the case; A, which saw "neg", is told.
    EXPECT_EQ(other.saveResult(line.key, QStringLiteral("neg"), QStringLiteral("NEG")),
              ResultStore::Outcome::Saved);
    // A still expects "neg" while "NEG" is stored, so the comparison tells the two apart by case.
    EXPECT_EQ(store.saveResult(line.key, QStringLiteral("neg"), QStringLiteral("12"), &storedNow),
              ResultStore::Outcome::Changed);
    EXPECT_EQ(storedNow.toString(), QStringLiteral("NEG"));

    counter = WorklistSignal::read(db());
    // Passing what it was just told as the expected value lets A's write succeed and raise the
    // counter.
    EXPECT_EQ(store.saveResult(line.key, storedNow, QStringLiteral("12")),
              ResultStore::Outcome::Saved);
    EXPECT_EQ(result(1, QStringLiteral("CBC"), 2), QStringLiteral("12"));
    EXPECT_EQ(WorklistSignal::read(db()), counter + 1);

    // A line without a result is read as null and stored over as such.
    db().exec(QStringLiteral("UPDATE LabTest SET Result=NULL WHERE DSNO=3"));
    // A null line is read as null and shown as "0"; B's write against null succeeds, then A's
    // against the same null is refused as Changed and the 7 remains.
    const ParameterLine empty = store.parameterLines(1, QStringLiteral("CBC"))[2];
    EXPECT_TRUE(empty.result.isNull());
    EXPECT_EQ(empty.shown(), QStringLiteral("0"));
    EXPECT_EQ(other.saveResult(empty.key, empty.result, QStringLiteral("7")),
              ResultStore::Outcome::Saved);
    EXPECT_EQ(store.saveResult(empty.key, empty.result, QStringLiteral("8")),
              ResultStore::Outcome::Changed);
    EXPECT_EQ(result(1, QStringLiteral("CBC"), 3), QStringLiteral("7"));
}

// Reception reopens an invoice for correction; the laboratory stores a result on another
// workstation; reception removes a test and saves. The stored result stays; the removed test's
// lines go.
TEST_P(ResultStoreTest, ACorrectionKeepsTheResultsStoredMeanwhile) {
    addInvoice(db(), 1, 1, 1, kDay, {{QStringLiteral("CBC"), 500}, {QStringLiteral("GLU"), 150}});
    InvoiceStore reception(db(), QStringLiteral("[ REC ]"));
    // Reception loads invoice 1 before the lab's results are stored, so its copy predates them.
    ASSERT_TRUE(reception.loadInvoice(1));

    std::unique_ptr<Database> labDb = tdb.openAnother();
    ResultStore lab(*labDb);
    EXPECT_EQ(lab.saveResult({1, QStringLiteral("CBC"), 1, 2}, kDefault, QStringLiteral("13.2")),
              ResultStore::Outcome::Saved);
    EXPECT_EQ(lab.saveResult({1, QStringLiteral("GLU"), 1, 1}, kDefault, QStringLiteral("5.4")),
              ResultStore::Outcome::Saved);

    // GLU is removed and CBC restaged with discount 50, then saved as a correction of invoice 1.
    reception.removeTest(QStringLiteral("GLU"));
    reception.addTest(QStringLiteral("CBC"), 1, {500, 50, 450, QStringLiteral("Blood")});
    InvoiceInput in;
    in.pid = 1;
    in.did = 1;
    in.name = QStringLiteral("ALI");
    in.age = QStringLiteral("30");
    in.gender = QStringLiteral("Male");
    in.dat = kDay;
    in.delDat = QDateTime(kDay, QTime(18, 0));
    ASSERT_EQ(reception.save(in, true, 1).refused, SaveRefusal::None);

    // The lab's 13.2 on CBC 2 survives the correction, CBC 1 keeps its default, the GLU line is
    // gone, and the discount is 50.
    EXPECT_EQ(result(1, QStringLiteral("CBC"), 2), QStringLiteral("13.2"));
    EXPECT_EQ(result(1, QStringLiteral("CBC"), 1), kDefault);
    EXPECT_EQ(db().scalar(QStringLiteral("SELECT count(*) FROM LabTest WHERE Invno=1")).toInt(), 3);
    EXPECT_EQ(db().scalar(QStringLiteral("SELECT count(*) FROM LabTest WHERE Code='GLU'")).toInt(),
              0);
    EXPECT_EQ(labField(1, "Disc").toInt(), 50);

    // A test added back in a later correction comes with the catalogue's default again.
    ASSERT_TRUE(reception.loadInvoice(1));
    // A second correction adds GLU back, and its line starts from the default "." again.
    reception.addTest(QStringLiteral("GLU"), 1, {150, 0, 150, QStringLiteral("Blood")});
    ASSERT_EQ(reception.save(in, true, 1).refused, SaveRefusal::None);
    EXPECT_EQ(result(1, QStringLiteral("GLU"), 1), kDefault);
    EXPECT_EQ(result(1, QStringLiteral("CBC"), 2), QStringLiteral("13.2"));
}

TEST_P(ResultStoreTest, HeaderShowsAnInvoiceEvenWithoutItsDoctor) {
    // Invoice 2 names doctor 5, who does not exist.
    addInvoice(db(), 1, 1, 1, kDay, {{QStringLiteral("CBC")}});
    addInvoice(db(), 2, 2, 5, kDay, {{QStringLiteral("CBC")}});
    const auto h = store.header(1);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->pid, 1);
    EXPECT_EQ(h->name, QStringLiteral("ALI"));
    EXPECT_EQ(h->contact, QStringLiteral("0300"));
    EXPECT_EQ(h->doctor, QStringLiteral("DR ONE"));
    EXPECT_EQ(h->dat, kDay);
    EXPECT_EQ(h->delDat, QDateTime(kDay, QTime(18, 0)));
    // ".." is the note an invoice has before finalising.
    EXPECT_EQ(h->note, QStringLiteral(".."));
    EXPECT_FALSE(h->cancelled);
    ASSERT_TRUE(store.header(2));
    // Invoice 2 still has a header despite its missing doctor; invoice 3 does not exist, so
    // header(3) is empty.
    EXPECT_EQ(store.header(2)->name, QStringLiteral("SARA"));
    EXPECT_FALSE(store.header(3));
}

INSTANTIATE_TEST_SUITE_P(Backends, ResultStoreTest, ::testing::ValuesIn(testBackends()),
                         BackendParamName());

}  // namespace
