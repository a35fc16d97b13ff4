/*
 * Drives the patient register window through its widgets and checks what reaches the Patient
 * table, the list grid and the captured message boxes, once for each database backend. Each test
 * seeds rows with the builder helpers and constructs frmPatient on the fixture's session. It then
 * works the window by object name (Text1 to Text6, Combo1, Option1 to Option3, Command1 to
 * Command4) through helpers such as retype, click and doubleClickRow. Message boxes are recorded
 * instead of shown, so a question's answer has to be queued with answerNext before the click that
 * asks it. Two tests call PatientRegister directly to reach its delete check and its search SQL.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSet>
#include <QSqlQuery>
#include <QTest>

#include "db/Database.h"
#include "db/Helpers.h"
#include "registers/PatientRegister.h"
#include "registers/frmPatient.h"
#include "reports/ReportContext.h"
#include "reports/ReportPreview.h"
#include "tests/fixtures/Builders.h"
#include "tests/registers/RegisterWindowTest.h"
#include "ui/FlexGrid.h"

namespace {
// Compared whole against the recorded message, so any change to the window's wording has to be
// copied here.
const QString kDeleteRefused =
    QStringLiteral("This Patient can not be deleted because Some records are associated with it.");
// The confirmation question; the tests expect it under the title "Delete" with a question icon.
const QString kConfirm = QStringLiteral("Are you sure to delete this record?");
}  // namespace

// Adds two readers of the Patient table to the shared register-window fixture, so checks go to the
// stored rows rather than to what the window shows.
class PatientWindowTest : public RegisterWindowTest {
  protected:
    // Returns the seven columns as text in this fixed order, so tests index into it: value(0) is
    // Name, value(4) Contact, value(5) RefTag. A NULL reads as "<null>", and a PID with no row
    // gives an empty list.
    QStringList patient(long long pid) {
        return row(QStringLiteral("Patient"),
                   QStringLiteral("Name, Age, Gender, Address, Contact, RefTag, RDate"),
                   QStringLiteral("PID=?"), {pid});
    }
    // The condition 1=1 holds for every row, so this is the table's full row count.
    long long patients() {
        return CountRecords(db(), QStringLiteral("Patient"), QStringLiteral("1=1"));
    }
};

// A row count of 1 on an empty table is the grid's header row alone; row 0 holds the column
// titles.
TEST_P(PatientWindowTest, EmptyTableProposesNumberOneAndSaveNeedsAName) {
    frmPatient w(session());
    show(w);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Patient"));
    EXPECT_EQ(text(w, "Text1"), QStringLiteral("1"));
    EXPECT_EQ(grid(w)->rows(), 1);

    // Spaces alone count as no name: the save is refused, focus returns to the name box and
    // nothing is inserted.
    retype(w, "Text2", QStringLiteral("   "));
    click(w, "Command1");
    EXPECT_EQ(messages().last().text, QStringLiteral("Enter Name of Patient Please"));
    EXPECT_EQ(messages().last().title, QStringLiteral("Patient"));
    EXPECT_EQ(messages().last().icon, Messages::Icon::Critical);
    EXPECT_EQ(w.focusWidget(), w.findChild<QLineEdit*>(QStringLiteral("Text2")));
    EXPECT_EQ(patients(), 0);
    messages().clear();

    // No gender is assumed, and the box takes no typing, only a choice.
    auto* gender = w.findChild<QComboBox*>(QStringLiteral("Combo1"));
    EXPECT_EQ(gender->currentIndex(), -1);
    // Typed letters select nothing, so the index stays -1. From no selection the first Down picks
    // the first item, Male, and the second Down picks Female.
    QTest::keyClicks(gender, QStringLiteral("Female"));
    EXPECT_EQ(gender->currentIndex(), -1);
    QTest::keyClick(gender, Qt::Key_Down);
    QTest::keyClick(gender, Qt::Key_Down);
    EXPECT_EQ(gender->currentText(), QStringLiteral("Female"));

    // Name and age carry outer spaces, which the stored row no longer has.
    retype(w, "Text2", QStringLiteral("  ayesha khan "));
    retype(w, "Text5", QStringLiteral(" 31 Y "));
    click(w, "Command1");
    EXPECT_TRUE(messages().records().isEmpty());
    // The address and contact boxes were left empty, and the row holds "  " and "00" for them;
    // RefTag and RDate stay NULL.
    EXPECT_EQ(patient(1),
              (QStringList{"ayesha khan", "31 Y", "Female", "  ", "00", "<null>", "<null>"}));
    EXPECT_EQ(column(w, 2), QStringList{"ayesha khan"});

    // The boxes keep the patient, so a second save corrects him instead of adding another.
    retype(w, "Text4", QStringLiteral("0300-1112223"));
    // Text1 still shows 1 after the first save, so this save updates PID 1: the count stays 1 and
    // only Contact changes.
    click(w, "Command1");
    EXPECT_EQ(patients(), 1);
    EXPECT_EQ(patient(1).value(4), QStringLiteral("0300-1112223"));
    EXPECT_EQ(text(w, "Text1"), QStringLiteral("1"));

    // Command2 empties the boxes, clears the gender choice and proposes the next number: the
    // highest stored PID, 1, plus one.
    click(w, "Command2");
    EXPECT_EQ(text(w, "Text1"), QStringLiteral("2"));
    EXPECT_EQ(text(w, "Text2"), QString());
    EXPECT_EQ(gender->currentIndex(), -1);
}

// With PIDs 5 and 9 stored the proposal is 10, the highest plus one; the numbers below 5 are not
// reused.
TEST_P(PatientWindowTest, SavingALoadedPatientNeverChangesHisNumber) {
    addPatient(db(), 5, QStringLiteral("ALI"), QStringLiteral("0300"));
    addPatient(db(), 9, QStringLiteral("D'SOUZA"), QStringLiteral("042"),
               QStringLiteral("Mall Rd"));
    frmPatient w(session());
    show(w);
    EXPECT_EQ(text(w, "Text1"), QStringLiteral("10"));

    // Grid row 0 is the header, so row 2 is the second patient in PID order, PID 9. The age 30 and
    // gender Male come from the builder, which was given neither.
    doubleClickRow(w, 2);
    EXPECT_EQ(text(w, "Text1"), QStringLiteral("9"));
    EXPECT_EQ(text(w, "Text2"), QStringLiteral("D'SOUZA"));
    EXPECT_EQ(text(w, "Text3"), QStringLiteral("Mall Rd"));
    EXPECT_EQ(text(w, "Text4"), QStringLiteral("042"));
    EXPECT_EQ(text(w, "Text5"), QStringLiteral("30"));
    EXPECT_EQ(w.findChild<QComboBox*>(QStringLiteral("Combo1"))->currentText(),
              QStringLiteral("Male"));

    // Single and double quotes in the name must reach the table unchanged.
    retype(w, "Text2", QStringLiteral("O'BRIEN \"JR\""));
    retype(w, "Text5", QStringLiteral("45"));
    retype(w, "Text3", QStringLiteral("12 Canal View"));
    retype(w, "Text4", QStringLiteral("0345-1"));
    // One Down from Male selects Female.
    QTest::keyClick(w.findChild<QComboBox*>(QStringLiteral("Combo1")), Qt::Key_Down);
    click(w, "Command1");

    EXPECT_TRUE(messages().records().isEmpty());
    EXPECT_EQ(patients(), 2);
    // mid(0, 5) takes Name through Contact, the columns the window edits.
    EXPECT_EQ(patient(9).mid(0, 5),
              (QStringList{"O'BRIEN \"JR\"", "45", "Female", "12 Canal View", "0345-1"}));
    // Columns the window does not edit keep what reception wrote.
    EXPECT_EQ(patient(9).value(5), QStringLiteral("0"));
    // Saving PID 9 leaves the other patient's row untouched.
    EXPECT_EQ(patient(5).value(0), QStringLiteral("ALI"));
    EXPECT_EQ(text(w, "Text1"), QStringLiteral("9"));
    // The grid is refilled after the save and shows the new name, still in PID order.
    EXPECT_EQ(column(w, 2), (QStringList{"ALI", "O'BRIEN \"JR\""}));
}

TEST_P(PatientWindowTest, PatientWithAnInvoiceCannotBeDeleted) {
    addSimpleTest(db(), QStringLiteral("CBC"), QStringLiteral("Blood count"), 500);
    addPatient(db(), 1, QStringLiteral("WITH INVOICE"));
    addPatient(db(), 2, QStringLiteral("NO INVOICE"));
    // Only patient 1 gets an invoice, number 100, with one CBC line at 500.
    addInvoice(db(), 100, 1, 0, QDate(2026, 12, 1), {{QStringLiteral("CBC"), 500}});
    // Finished and cancelled still counts.
    db().exec(QStringLiteral("UPDATE Lab SET EDT=1, CNCL=1 WHERE InvNo=100"));
    frmPatient w(session());
    show(w);

    // A proposed number that is not stored: nothing happens, nothing is said.
    click(w, "Command3");
    EXPECT_TRUE(messages().records().isEmpty());

    // Patient 1 has the invoice. The refusal is the only message: no question is asked first, and
    // it carries the default title rather than "Delete".
    doubleClickRow(w, 1);
    click(w, "Command3");
    ASSERT_EQ(messages().records().size(), 1);
    EXPECT_EQ(messages().last().text, kDeleteRefused);
    EXPECT_EQ(messages().last().title, Messages::defaultTitle());
    EXPECT_EQ(messages().last().icon, Messages::Icon::Critical);
    EXPECT_EQ(patients(), 2);
    messages().clear();

    doubleClickRow(w, 2);
    // answerNext(false) queues a No for the next question, so the patient stays.
    messages().answerNext(false);
    click(w, "Command3");
    EXPECT_EQ(messages().last().text, kConfirm);
    EXPECT_EQ(messages().last().title, QStringLiteral("Delete"));
    EXPECT_EQ(messages().last().icon, Messages::Icon::Question);
    EXPECT_EQ(patients(), 2);

    // With a Yes the row goes, the grid drops it and the proposal becomes 2 again: the highest
    // remaining PID, 1, plus one.
    messages().answerNext(true);
    click(w, "Command3");
    EXPECT_EQ(patients(), 1);
    EXPECT_TRUE(patient(2).isEmpty());
    EXPECT_EQ(text(w, "Text1"), QStringLiteral("2"));
    EXPECT_EQ(column(w, 2), QStringList{"WITH INVOICE"});
}

TEST_P(PatientWindowTest, DeleteChecksForInvoicesAgainWhenItDeletes) {
    // An invoice saved between the window's check and the delete (while the question is open)
    // still keeps the patient.
    addSimpleTest(db(), QStringLiteral("CBC"), QStringLiteral("Blood count"), 500);
    addPatient(db(), 4, QStringLiteral("LATE"));
    PatientRegister reg(session().db());
    EXPECT_EQ(reg.checkDelete(4), PatientRegister::DeleteStatus::Deletable);
    addInvoice(db(), 7, 4, 0, QDate(2026, 12, 12), {{QStringLiteral("CBC"), 500}});
    // remove repeats the invoice check itself, so the Deletable answer checkDelete gave earlier
    // does not carry over.
    EXPECT_EQ(reg.remove(4), PatientRegister::DeleteStatus::HasInvoices);
    EXPECT_EQ(patients(), 1);
    // An unknown PID is reported as NotStored, neither deleted nor refused for invoices.
    EXPECT_EQ(reg.remove(99), PatientRegister::DeleteStatus::NotStored);
}

// Option1 searches names, Option2 addresses and Option3 contacts, as the cases show: "ali" under
// Option1 finds PIDs 1 and 2 but not Zahid, whose address is Ali Town. Matching ignores case and
// outer spaces and treats % and _ as plain characters, so only "100% Road_1" matches them. An
// empty search lists everyone.
TEST_P(PatientWindowTest, SearchRefillsTheListOnEveryChange) {
    addPatient(db(), 1, QStringLiteral("Ali Khan"), QStringLiteral("0300-1234567"),
               QStringLiteral("Street 5, Lahore"));
    addPatient(db(), 2, QStringLiteral("Babar ALI"), QStringLiteral("0321-7654321"),
               QStringLiteral("Model Town"));
    addPatient(db(), 3, QStringLiteral("D'Souza"), QStringLiteral("042-345"),
               QStringLiteral("100% Road_1"));
    addPatient(db(), 4, QStringLiteral("Zahid"), QStringLiteral("0333-999"),
               QStringLiteral("Ali Town"));
    frmPatient w(session());
    show(w);
    // Grid column 1 holds the PID, read below the header row.
    EXPECT_EQ(column(w, 1), (QStringList{"1", "2", "3", "4"}));
    EXPECT_EQ(grid(w)->textMatrix(0, 2), QStringLiteral("Name"));

    struct Case {
        const char* option;
        QString search;
        QStringList pids;
    };
    // For example, Option3 with "345" finds PID 1 through "0300-1234567" and PID 3 through
    // "042-345".
    const QList<Case> cases{
        {"Option1", QStringLiteral("ali"), {"1", "2"}},
        {"Option1", QStringLiteral("d'so"), {"3"}},
        {"Option1", QStringLiteral("  khan  "), {"1"}},
        {"Option3", QStringLiteral("345"), {"1", "3"}},
        {"Option3", QStringLiteral("0333"), {"4"}},
        {"Option2", QStringLiteral("TOWN"), {"2", "4"}},
        {"Option2", QStringLiteral("100%"), {"3"}},
        {"Option2", QStringLiteral("_"), {"3"}},
        {"Option2", QStringLiteral("nowhere"), {}},
        {"Option2", QString(), {"1", "2", "3", "4"}},
    };
    // Each case picks the option first and then retypes the search, since the retyping is what
    // refills the list.
    for (const Case& c : cases) {
        QTest::mouseClick(w.findChild<QRadioButton*>(QLatin1String(c.option)), Qt::LeftButton);
        retype(w, "Text6", c.search);
        EXPECT_EQ(column(w, 1), c.pids) << c.option << " " << c.search.toStdString();
    }

    // The search index follows changes to the register, quotes included.
    db().exec(QStringLiteral("UPDATE Patient SET Name = 'Qasim \"Q\" Raza' WHERE PID = 4"));
    db().exec(QStringLiteral("DELETE FROM Patient WHERE PID = 1"));
    addPatient(db(), 5, QStringLiteral("Kamran Khan"));
    // PID 1 is gone, 4 renamed and 5 added, so "khan" now finds only 5 and "zahid" nothing; the
    // search with quotes finds the new name regardless of case.
    for (const Case& c : QList<Case>{{"Option1", QStringLiteral("\"q\" RA"), {"4"}},
                                     {"Option1", QStringLiteral("zahid"), {}},
                                     {"Option1", QStringLiteral("khan"), {"5"}}}) {
        QTest::mouseClick(w.findChild<QRadioButton*>(QLatin1String(c.option)), Qt::LeftButton);
        retype(w, "Text6", c.search);
        EXPECT_EQ(column(w, 1), c.pids) << c.option << " " << c.search.toStdString();
    }
    // Restores PIDs 1 and 4 and the address option for the step that follows.
    db().exec(QStringLiteral("UPDATE Patient SET Name = 'Zahid' WHERE PID = 4"));
    addPatient(db(), 1, QStringLiteral("Ali Khan"), QStringLiteral("0300-1234567"),
               QStringLiteral("Street 5, Lahore"));
    QTest::mouseClick(w.findChild<QRadioButton*>(QStringLiteral("Option2")), Qt::LeftButton);

    // Another option alone keeps the list; the next change of the text applies it.
    retype(w, "Text6", QStringLiteral("ali"));
    QTest::mouseClick(w.findChild<QRadioButton*>(QStringLiteral("Option1")), Qt::LeftButton);
    // Text6 still holds "ali" searched by address, which matches only PID 4's Ali Town; switching
    // to names alone does not refill. The appended space changes the text, and the trimmed "ali"
    // is then searched by name, giving 1 and 2.
    EXPECT_EQ(column(w, 1), (QStringList{"4"}));
    QTest::keyClick(w.findChild<QLineEdit*>(QStringLiteral("Text6")), Qt::Key_Space);
    EXPECT_EQ(column(w, 1), (QStringList{"1", "2"}));
}

// One or two characters go through the index of short pieces on PostgreSQL; the rows must be
// exactly those the plain case-blind match gives, quotes and wildcards taken literally.
TEST_P(PatientWindowTest, ShortSearchesFindWhatThePlainMatchFinds) {
    addPatient(db(), 1, QStringLiteral("Ali Khan"), QStringLiteral("0300-1234567"),
               QStringLiteral("Street 5, Lahore"));
    addPatient(db(), 2, QStringLiteral("Ämir Shah"), QStringLiteral("0321-7654321"),
               QStringLiteral("Model Town"));
    addPatient(db(), 3, QStringLiteral("100% Pure_Joy"), QStringLiteral("042-345"),
               QStringLiteral("C:\\Path 9"));
    addPatient(db(), 4, QStringLiteral("Zahid"), QStringLiteral("0333-999"),
               QStringLiteral("Ali Town"));
    addPatient(db(), 5, QStringLiteral("ämira"), QStringLiteral("0345"), QStringLiteral("x"));
    // SQLite runs only the ASCII cases and skips the exhaustive comparison further down.
    const bool postgres = db().kind() == Dialect::Kind::Postgres;
    using By = PatientRegister::SearchBy;
    const PatientRegister reg(db());
    // Runs the register's own list query with its bound values and returns the PIDs in the order
    // the query gives them.
    const auto found = [&](By by, const QString& search) {
        const PatientRegister::ListQuery q = reg.listQuery(by, search);
        QStringList pids;
        QSqlQuery rows = db().query(q.sql, q.values);
        while (rows.next()) pids << rows.value(0).toString();
        return pids;
    };
    if (postgres) {
        // Checks only that the word "grams" appears in the SQL built for a two-letter name search.
        EXPECT_TRUE(reg.listQuery(By::Name, QStringLiteral("ha")).sql.contains("grams"));
    }

    struct Case {
        By by;
        QString search;
        QStringList pids;
        bool beyondAscii = false;  // SQLite's LIKE folds ASCII letters only
    };
    // "a" finds 1, 2, 4 and 5 because Ämir Shah has an a in Shah; "%", "_" and the backslash match
    // only row 3, which holds them literally; "45" among contacts finds 0300-1234567, 042-345 and
    // 0345.
    const QList<Case> cases{
        {By::Name, QStringLiteral("HA"), {"1", "2"}},
        {By::Name, QStringLiteral(" k "), {"1"}},
        {By::Name, QStringLiteral("a"), {"1", "2", "4", "5"}},
        {By::Name, QStringLiteral("ä"), {"2", "5"}, true},
        {By::Name, QStringLiteral("ÄM"), {"2", "5"}, true},
        {By::Name, QStringLiteral("%"), {"3"}},
        {By::Name, QStringLiteral("0%"), {"3"}},
        {By::Name, QStringLiteral("_"), {"3"}},
        {By::Name, QStringLiteral("e_"), {"3"}},
        {By::Name, QStringLiteral("qx"), {}},
        {By::Address, QStringLiteral("\\"), {"3"}},
        {By::Address, QStringLiteral("\\p"), {"3"}},
        {By::Address, QStringLiteral("5,"), {"1"}},
        {By::Contact, QStringLiteral("45"), {"1", "3", "5"}},
        {By::Contact, QStringLiteral("9"), {"4"}},
    };
    for (const Case& c : cases) {
        if (postgres || !c.beyondAscii) {
            EXPECT_EQ(found(c.by, c.search), c.pids) << c.search.toStdString();
        }
    }
    if (!postgres) return;

    // Every piece of every stored text, as typed and in capitals, against the plain match.
    const QList<std::pair<By, QString>> columns{
        {By::Name, "Name"}, {By::Address, "Address"}, {By::Contact, "Contact"}};
    // The column names come from the fixed list above and are pasted into the SQL, not bound.
    for (const auto& [by, column] : columns) {
        QSet<QString> pieces;
        QSqlQuery texts = db().query(QStringLiteral("SELECT %1 FROM Patient").arg(column));
        while (texts.next()) {
            const QString t = texts.value(0).toString();
            // Collects the one- and two-character piece at each position, plus its capitals; at
            // the last position mid(i, 2) yields one character, and the set drops repeats.
            for (int i = 0; i < t.size(); ++i)
                for (const QString& p : {t.mid(i, 1), t.mid(i, 2)}) pieces << p << p.toUpper();
        }
        for (const QString& p : pieces) {
            // A piece of spaces only trims to nothing, and the register trims the search as well,
            // so there is nothing to compare.
            if (p.trimmed().isEmpty()) continue;
            QStringList plain;
            // The reference result is a case-blind ILIKE over the column as text, with backslash
            // as escape and ContainsPattern applied to the trimmed piece. It is ordered by PID,
            // and the register's rows must match it in that order.
            QSqlQuery rows = db().query(
                QStringLiteral("SELECT PID FROM Patient WHERE %1::text ILIKE ? ESCAPE '\\' "
                               "ORDER BY PID")
                    .arg(column),
                {ContainsPattern(p.trimmed())});
            while (rows.next()) plain << rows.value(0).toString();
            EXPECT_EQ(found(by, p), plain) << column.toStdString() << " " << p.toStdString();
        }
    }
}

TEST_P(PatientWindowTest, ListLongerThanOneScreenArrivesInFull) {
    // More rows than the grid reads at once: the rest must survive the numbering query and the
    // next search, which on PostgreSQL share the connection with the list still being read.
    {
        // The 450 inserts go in one transaction, committed before the window opens and reads the
        // list.
        Transaction t = db().transaction(true);
        for (int pid = 1; pid <= 450; ++pid)
            addPatient(db(), pid, QStringLiteral("PATIENT %1").arg(pid));
        t.commit();
    }
    frmPatient w(session());
    // Delete at once, before the event loop has read the rest: the proposed number is not
    // stored, so nothing refills the list afterwards.
    w.findChild<QAbstractButton*>(QStringLiteral("Command3"))->click();
    EXPECT_TRUE(messages().records().isEmpty());
    show(w);
    // 451 is the highest PID plus one, and 451 grid rows are the header plus 450 patients.
    EXPECT_EQ(text(w, "Text1"), QStringLiteral("451"));
    EXPECT_EQ(grid(w)->rows(), 451);
    // A narrowing search followed by a widening one must again bring every row, the last of them
    // PID 450 at grid row 450.
    retype(w, "Text6", QStringLiteral("patient 4"));
    retype(w, "Text6", QStringLiteral("patient"));
    EXPECT_EQ(grid(w)->rows(), 451);
    EXPECT_EQ(grid(w)->textMatrix(450, 1), QStringLiteral("450"));
}

// Patients are added out of order, 8, 2, 5, and the search box holds "ali" when the report is
// asked for.
TEST_P(PatientWindowTest, ReportListsEveryPatientInNumberOrderWhateverTheSearch) {
    addPatient(db(), 8, QStringLiteral("ZAHID"), QStringLiteral("0333"));
    addPatient(db(), 2, QStringLiteral("O'HARA"), QStringLiteral("0300"));
    addPatient(db(), 5, QStringLiteral("ALI"), QStringLiteral("0321"));
    frmPatient w(session());
    show(w);
    retype(w, "Text6", QStringLiteral("ali"));
    click(w, "Command4");
    EXPECT_TRUE(messages().records().isEmpty());
    // The preview for rptPt is taken from the session's report context; Text1 and Text2 on its
    // first page hold PID and name, one per patient.
    ReportPreview* preview = report::contextOf(session()).openPreview(QStringLiteral("rptPt"));
    ASSERT_NE(preview, nullptr);
    QStringList pids, names;
    for (const report::Primitive* p : preview->document().find(0, QStringLiteral("Text1")))
        pids << p->text;
    for (const report::Primitive* p : preview->document().find(0, QStringLiteral("Text2")))
        names << p->text;
    EXPECT_EQ(pids, (QStringList{"2", "5", "8"}));
    EXPECT_EQ(names, (QStringList{"O'HARA", "ALI", "ZAHID"}));
    preview->close();
}

// The window proposed 1 before another save took it. Saving must leave that row alone, store under
// 2, show 2 and say so in one information message.
TEST_P(PatientWindowTest, ProposedNumberTakenMeanwhileGoesToTheNextNumber) {
    frmPatient w(session());
    show(w);
    EXPECT_EQ(text(w, "Text1"), QStringLiteral("1"));
    // Reception on another workstation saves a new patient under the same number first.
    addPatient(db(), 1, QStringLiteral("RECEPTION'S PATIENT"));

    retype(w, "Text2", QStringLiteral("REGISTER'S PATIENT"));
    click(w, "Command1");
    EXPECT_EQ(patient(1).value(0), QStringLiteral("RECEPTION'S PATIENT"));
    EXPECT_EQ(patient(2).value(0), QStringLiteral("REGISTER'S PATIENT"));
    EXPECT_EQ(text(w, "Text1"), QStringLiteral("2"));
    ASSERT_EQ(messages().records().size(), 1);
    EXPECT_EQ(messages().last().icon, Messages::Icon::Information);
    EXPECT_TRUE(messages().last().text.contains(QStringLiteral("number 2")));
}

// Each case enables exactly one of Save, Delete and Report through the patient section's rights;
// grantAll resets every section first. The window is never shown, so the buttons are set when it
// is constructed.
TEST_P(PatientWindowTest, ButtonsFollowTheSectionRights) {
    struct Case {
        SectionRight right;
        bool save, del, report;
    };
    const QList<Case> cases{
        {{true, true, false, false, false}, true, false, false},
        {{true, false, true, true, false}, false, true, false},
        {{true, false, false, false, true}, false, false, true},
    };
    for (const Case& c : cases) {
        grantAll();
        session().rights[SectPatient] = c.right;
        frmPatient w(session());
        EXPECT_EQ(w.findChild<QWidget*>(QStringLiteral("Command1"))->isEnabled(), c.save);
        EXPECT_EQ(w.findChild<QWidget*>(QStringLiteral("Command3"))->isEnabled(), c.del);
        EXPECT_EQ(w.findChild<QWidget*>(QStringLiteral("Command4"))->isEnabled(), c.report);
    }
}

// Enter moves focus from box to box in the order name, age, gender, address, contact, and in the
// address box it adds nothing to the text.
TEST_P(PatientWindowTest, EnterMovesToTheNextBox) {
    frmPatient w(session());
    show(w);
    QApplication::setActiveWindow(&w);
    auto* name = w.findChild<QLineEdit*>(QStringLiteral("Text2"));
    name->setFocus();
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_EQ(w.focusWidget(), w.findChild<QWidget*>(QStringLiteral("Text5")));
    QTest::keyClick(w.focusWidget(), Qt::Key_Return);
    EXPECT_EQ(w.focusWidget(), w.findChild<QWidget*>(QStringLiteral("Combo1")));
    QTest::keyClick(w.focusWidget(), Qt::Key_Return);
    EXPECT_EQ(w.focusWidget(), w.findChild<QWidget*>(QStringLiteral("Text3")));
    QTest::keyClick(w.focusWidget(), Qt::Key_Return);
    EXPECT_EQ(w.focusWidget(), w.findChild<QWidget*>(QStringLiteral("Text4")));
    EXPECT_EQ(text(w, "Text3"), QString());
}

// Every test above runs once per backend that testBackends returns, with names from
// BackendParamName.
INSTANTIATE_TEST_SUITE_P(Backends, PatientWindowTest, ::testing::ValuesIn(testBackends()),
                         BackendParamName());
