/*
 * Drives the reception window frmRec with real key presses and mouse clicks, once for each
 * database back end that testBackends() yields, and checks both what the widgets show and the rows
 * left in tables such as Lab, LabTest, LabTestRate, Patient and TempLabTest. The fixture seeds
 * three tests and a doctor, grants every reception right, and hands the Session a second
 * connection to the same test database, while db() is used for seeding and for reading results.
 * Each test opens the window through open(), which builds it with a clock that reads the fixture's
 * `now`, so a test can move the day by changing that field. Message boxes are read back from
 * `messages`, which also answers the next question the window asks.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QGroupBox>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

#include "core/Session.h"
#include "db/Helpers.h"
#include "db/Settings.h"
#include "reception/ReceptionWindows.h"
#include "reception/frmRec.h"
#include "reports/PrintTarget.h"
#include "reports/ReportContext.h"
#include "tests/fixtures/Builders.h"
#include "tests/fixtures/TestDatabase.h"
#include "tests/fixtures/WindowArea.h"
#include "ui/FlexGrid.h"
#include "ui/Messages.h"
#include "ui/WindowRegistry.h"

namespace {

// Workstation name given to the Session; staged rows in TempLabTest carry it in CompN, which is
// how the last test checks that this station's half-entered visit was discarded.
const QString kWs = QStringLiteral("[ WS1 ]");

// Parameterised by back end so that every TEST_P below runs once per Dialect::Kind listed in the
// instantiation at the end.
class frmRecTest : public ::testing::TestWithParam<Dialect::Kind> {
  protected:
    // Members are built in declaration order (home, then tdb, then session), so the temporary
    // directory already exists when Paths::under takes its path; moving the fields around would
    // hand Session a path that is not there yet.
    frmRecTest() : tdb(GetParam()), session(Paths::under(home.path()), kWs) {
        // The window works on the connection returned by openAnother(), not on db(); the
        // connection-loss test relies on this to kill only the window's connection while db()
        // stays alive.
        session.setDatabase(tdb.openAnother());
        // All five reception flags are switched on; the rights test later overrides Save and Edit
        // case by case.
        SectionRight& r = session.rights[SectReception];
        r = {true, true, true, true, true};
        // The last number is how many parameter rows a test stages: CBC gives 5 LabTest rows and
        // DAP later gives 2, while FBS and RBS give one each.
        addSimpleTest(db(), QStringLiteral("CBC"), QStringLiteral("COMPLETE BLOOD COUNT"), 500, 5);
        addSimpleTest(db(), QStringLiteral("FBS"), QStringLiteral("GLUCOSE FASTING"), 150, 1);
        addSimpleTest(db(), QStringLiteral("RBS"), QStringLiteral("GLUCOSE RANDOM"), 120, 1);
        // Doctor 1 is present in every test, so searches over doctors count it among the names.
        addDoctor(db(), 1, QStringLiteral("DR ONE"));
    }
    // The fixture owns the window; the last test sets w to null after the registry has discarded
    // it, so this delete does not run on it.
    ~frmRecTest() override { delete w; }

    Database& db() { return tdb.db(); }

    // Deletes any earlier window first, so a test can call open() several times and always work
    // with a freshly loaded one.
    frmRec* open() {
        delete w;
        // The lambda reads `now` each time it is called, not once, so a later `now =
        // now.addDays(1)` changes the date the open window sees.
        w = new frmRec(session, [this] { return now; });
        w->show();
        w->activateWindow();
        // Keys are sent to QApplication::focusWidget(), which is only set once the window is
        // active, so every keyboard step depends on this wait.
        EXPECT_TRUE(QTest::qWaitForWindowActive(w));
        return w;
    }

    // Finds a widget by object name; when it is missing the failure message carries that name, and
    // the null pointer is still returned to the caller.
    template <class T = QWidget>
    T* child(const char* name) {
        T* c = w->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    QLineEdit* box(const char* name) { return child<QLineEdit>(name); }
    // A QLabel of that name wins and a QLineEdit is the fallback, so a single helper reads both
    // the display labels and the entry boxes.
    QString text(const char* name) {
        if (auto* l = w->findChild<QLabel*>(QString::fromLatin1(name))) return l->text();
        return box(name)->text();
    }
    // Returns the object name of the widget holding application focus, or an empty string when
    // nothing holds it, so comparisons never dereference a null.
    QString focused() {
        QWidget* f = QApplication::focusWidget();
        return f ? f->objectName() : QString();
    }

    /// Puts the focus in `name` and types `keys` there, as the operator would.
    void typeInto(const char* name, const QString& keys) {
        // Focus is set before typing so that the window's own focus-change handling runs just as
        // it would for a user moving into the box.
        QWidget* target = child(name);
        target->setFocus();
        QTest::keyClicks(target, keys);
    }
    // Sends the key to whatever widget now has focus, so a sequence of Enters follows the window's
    // own focus moves rather than a fixed target.
    void press(int key) { QTest::keyClick(QApplication::focusWidget(), Qt::Key(key)); }
    void enter() { press(Qt::Key_Return); }
    void click(const char* name) { QTest::mouseClick(child<QPushButton>(name), Qt::LeftButton); }

    /// Types a new patient's boxes and stages `codes` from the test box, discount 0.
    void stageVisit(const QString& name, const QStringList& codes) {
        // After the name, Enter moves focus to the age box (Text3 in the first test's order),
        // which receives the "30" typed next.
        typeInto("Text2", name);
        enter();
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("30"));
        // For each code, Enter in Text4 should stage it and move to the discount box Text10, and a
        // second Enter accepts the empty discount.
        for (const QString& code : codes) {
            // Text4 is made writable first so that codes can be staged whatever read-only state
            // the window left the test box in.
            child<QLineEdit>("Text4")->setReadOnly(false);
            typeInto("Text4", code);
            enter();
            EXPECT_EQ(focused(), QStringLiteral("Text10"));
            enter();
        }
    }
    // The default condition 1=1 matches every row, so count(table) alone gives the table's size.
    long long count(const QString& table, const QString& where = QStringLiteral("1=1"),
                    const QVariantList& values = {}) {
        return CountRecords(db(), table, where, values);
    }
    // Reads one column of the invoice row whose InvNo is given, for checks against what the window
    // saved.
    QVariant lab(const QString& field, long long invNo) {
        return LookupValue(db(), QStringLiteral("Lab"), field, QStringLiteral("InvNo=?"), {invNo});
    }

    // Root for the session's paths; the logo test writes its picture under it, and it is removed
    // with the fixture.
    QTemporaryDir home;
    TestDatabase tdb;
    Session session;
    // The window's clock: saved invoices and patient rows take their dates from here, and tests
    // move it to start a new day.
    QDateTime now{QDate(2026, 12, 12), QTime(10, 30)};
    frmRec* w = nullptr;
    // Collects every message the window shows, in order; tests read last(), saw() and records(),
    // and preset answers with answerNext().
    Messages::Recorder messages;
};

// On an empty database the invoice number (Label3), the day's token (Label7) and the proposed
// patient number (Text1) all start at 1.
TEST_P(frmRecTest, FirstVisitFromTheKeyboardOnAnEmptyDatabase) {
    open();
    EXPECT_EQ(text("Label3"), QStringLiteral("1"));
    EXPECT_EQ(text("Label7"), QStringLiteral("1"));
    EXPECT_EQ(text("Text1"), QStringLiteral("1"));
    EXPECT_EQ(text("LbMain"), QStringLiteral("Clinical Laboratory"));
    EXPECT_TRUE(child<QRadioButton>("Option3")->isChecked());  // settings row 13: small receipt

    // Enter walks the fields in their order on screen.
    typeInto("Text1", QString());
    enter();  // no patient 1: a new patient under this number
    EXPECT_EQ(focused(), QStringLiteral("Text2"));
    // Typed in lower case, the name is held in upper case, as the next check shows, and the
    // apostrophe is kept as an ordinary character.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("mary o'neil"));
    EXPECT_EQ(text("Text2"), QStringLiteral("MARY O'NEIL"));
    // The screen order after the name; the loop types the age when focus reaches Text3 and the
    // address when it reaches Text9, and leaves the others empty.
    const char* const order[] = {"Text3",  "Option1", "Text8", "Text9",
                                 "Combo1", "Text13",  "Combo3"};
    for (const char* next : order) {
        enter();
        EXPECT_EQ(focused(), QString::fromLatin1(next));
        if (QString::fromLatin1(next) == QLatin1String("Text3"))
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("25 Y"));
        if (QString::fromLatin1(next) == QLatin1String("Text9"))
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("12 King's Road"));
    }
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("U"));  // refused in the list
    EXPECT_EQ(child<QComboBox>("Combo3")->currentText(), QStringLiteral(" "));
    // Down moves the specimen list from its blank entry to the next item, which the grid later
    // shows as Urine in column 4.
    press(Qt::Key_Down);
    enter();
    EXPECT_EQ(focused(), QStringLiteral("Text4"));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("cbc"));
    enter();
    EXPECT_EQ(text("Text12"), QStringLiteral("COMPLETE BLOOD COUNT"));
    EXPECT_EQ(text("Text6"), QStringLiteral("500"));
    EXPECT_EQ(focused(), QStringLiteral("Text10"));
    // The x is dropped, leaving a discount of 50; Text11 shows 500 - 50 = 450 while the discount
    // is still being typed.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("5x0"));  // digits only
    EXPECT_EQ(text("Text11"), QStringLiteral("450"));
    enter();
    EXPECT_EQ(focused(), QStringLiteral("Combo3"));
    // After Enter the visit totals show the gross 500 (Text7), the discount 50 (Text14) and the
    // net 450 (Text16).
    EXPECT_EQ(text("Text7"), QStringLiteral("500"));
    EXPECT_EQ(text("Text14"), QStringLiteral("50"));
    EXPECT_EQ(text("Text16"), QStringLiteral("450"));
    EXPECT_EQ(child<FlexGrid>("MSMn")->textMatrix(1, 4), QStringLiteral("Urine"));

    click("Command1");
    EXPECT_EQ(messages.last().text, QStringLiteral("Record Saved."));
    EXPECT_EQ(messages.last().icon, Messages::Icon::Information);
    EXPECT_EQ(lab(QStringLiteral("Token"), 1).toInt(), 1);
    // The amount received is the net after discount, 450, and not the gross 500.
    EXPECT_EQ(lab(QStringLiteral("Rec"), 1).toDouble(), 450);
    EXPECT_EQ(lab(QStringLiteral("Dat"), 1).toDate(), now.date());
    // Five LabTest rows, one per CBC parameter, although only one test code was staged.
    EXPECT_EQ(count(QStringLiteral("LabTest"), QStringLiteral("Invno=1")), 5);
    QSqlQuery p =
        db().query(QStringLiteral("SELECT Name, Age, Gender, Contact, Address, RDate "
                                  "FROM Patient WHERE PID=1"));
    ASSERT_TRUE(p.next());
    EXPECT_EQ(p.value(0).toString(), QStringLiteral("MARY O'NEIL"));
    EXPECT_EQ(p.value(1).toString(), QStringLiteral("25 Y"));
    EXPECT_EQ(p.value(2).toString(), QStringLiteral("Female"));
    // No contact was typed, yet the patient row holds 000, so an empty contact box is stored as
    // that value.
    EXPECT_EQ(p.value(3).toString(), QStringLiteral("000"));
    EXPECT_EQ(p.value(4).toString(), QStringLiteral("12 King's Road"));
    EXPECT_EQ(p.value(5).toDate(), now.date());
    // Saved: the fields lock until the window is cleared.
    EXPECT_TRUE(box("Text2")->isReadOnly());
    EXPECT_FALSE(child("Command1")->isEnabled());
    // The day's list picks up the new invoice at once, and the summary labels count one patient
    // visit, five test rows, five pending rows and 450 received.
    EXPECT_EQ(child<FlexGrid>("MSTList")->textMatrix(1, 2), QStringLiteral("1"));
    EXPECT_EQ(text("LabPE"), QStringLiteral("1"));
    EXPECT_EQ(text("LabT"), QStringLiteral("5"));  // one per parameter row
    EXPECT_EQ(text("LabRP"), QStringLiteral("5"));
    EXPECT_EQ(text("LabA"), QStringLiteral("450"));
}

// Two visits saved and cleared bring both counters to 3; the next day the invoice number runs on
// at 3 while the token starts again at 1.
TEST_P(frmRecTest, TokensStartAgainEachDayWhileNumbersRunOn) {
    open();
    for (const char* name : {"ANN", "BEN"}) {
        stageVisit(QString::fromLatin1(name), {QStringLiteral("FBS")});
        click("Command1");
        click("Command3");
    }
    EXPECT_EQ(text("Label3"), QStringLiteral("3"));
    EXPECT_EQ(text("Label7"), QStringLiteral("3"));
    now = now.addDays(1);
    click("Command3");
    EXPECT_EQ(text("Label3"), QStringLiteral("3"));
    EXPECT_EQ(text("Label7"), QStringLiteral("1"));
    // Timer1Tick is called directly, so the test does not wait for the real timer before staging
    // the next visit.
    w->Timer1Tick();
    stageVisit(QStringLiteral("CID"), {QStringLiteral("FBS")});
    click("Command1");
    // Invoice 3 takes token 1 on the new day, while invoice 2 keeps the token 2 it had on the
    // first day.
    EXPECT_EQ(lab(QStringLiteral("Token"), 3).toInt(), 1);
    EXPECT_EQ(lab(QStringLiteral("Dat"), 3).toDate(), now.date());
    EXPECT_EQ(lab(QStringLiteral("Token"), 2).toInt(), 2);
}

// CBC is staged twice, first as Urine with discount 100 and then as Blood with discount 20; the
// second staging replaces the first instead of adding five more rows.
TEST_P(frmRecTest, StagingATestAgainKeepsOneSetOfRowsWithTheLastValues) {
    open();
    child<QComboBox>("Combo3")->setCurrentText(QStringLiteral("Urine"));
    typeInto("Text4", QStringLiteral("CBC"));
    enter();
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("100"));
    enter();
    child<QComboBox>("Combo3")->setCurrentText(QStringLiteral("Blood"));
    typeInto("Text4", QStringLiteral("CBC"));
    enter();
    // The discount box is cleared because it still holds the earlier 100; typing 20 without
    // clearing would append to that text.
    box("Text10")->clear();
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("20"));
    enter();
    // Still five staged rows, all carrying the last values: Blood, rate 500, discount 20 and net
    // 500 - 20 = 480.
    EXPECT_EQ(count(QStringLiteral("TempLabTest")), 5);
    EXPECT_EQ(count(QStringLiteral("TempLabTest"),
                    QStringLiteral("Specimen='Blood' AND Rate=500 AND Disc=20 AND NetRate=480")),
              5);
    // The grid keeps one line per staged test plus its header, hence two rows.
    EXPECT_EQ(child<FlexGrid>("MSMn")->rows(), 2);
    EXPECT_EQ(text("Text16"), QStringLiteral("480"));
}

// FBS costs 150, so a discount of 150 is the largest accepted and leaves a net of 0, while 151 is
// refused before anything is staged.
TEST_P(frmRecTest, DiscountUpToTheAmountIsAcceptedAndAboveItRefused) {
    struct Case {
        const char* disc;
        bool accepted;
    };
    open();
    // Both cases run in the same window; the second re-stages FBS, and messages is cleared so each
    // case reads only its own messages.
    for (const Case& c : {Case{"150", true}, Case{"151", false}}) {
        messages.clear();
        typeInto("Text4", QStringLiteral("FBS"));
        enter();
        QTest::keyClicks(QApplication::focusWidget(), QString::fromLatin1(c.disc));
        enter();
        if (c.accepted) {
            EXPECT_TRUE(messages.records().isEmpty());
            EXPECT_EQ(focused(), QStringLiteral("Combo3"));
            EXPECT_EQ(count(QStringLiteral("TempLabTest"), QStringLiteral("NetRate=0")), 1);
        } else {
            EXPECT_EQ(messages.last().text,
                      QStringLiteral("Discount should not be greater than total price."));
            EXPECT_EQ(messages.last().title, QStringLiteral("Disc"));
            EXPECT_EQ(messages.last().icon, Messages::Icon::Exclamation);
            EXPECT_EQ(focused(), QStringLiteral("Text10"));
            // A refused discount stores nothing: no staged row carries 151, and focus stays in
            // Text10 for correction.
            EXPECT_EQ(count(QStringLiteral("TempLabTest"), QStringLiteral("Disc=151")), 0);
        }
    }
}

TEST_P(frmRecTest, TotalsRoundEachRowHalvesToEven) {
    addSimpleTest(db(), QStringLiteral("H25"), QStringLiteral("HALF A"), 2.5);
    // The zero-priced test adds a second row, so the total is a sum over rows and not one rounded
    // price.
    addSimpleTest(db(), QStringLiteral("Z00"), QStringLiteral("ZERO"), 0);
    addSimpleTest(db(), QStringLiteral("H35"), QStringLiteral("HALF B"), 3.5);
    open();
    stageVisit(QStringLiteral("ANN"), {QStringLiteral("H25"), QStringLiteral("Z00")});
    EXPECT_EQ(text("Text7"), QStringLiteral("2"));
    click("Command3");
    stageVisit(QStringLiteral("ANN"), {QStringLiteral("H35")});
    EXPECT_EQ(text("Text7"), QStringLiteral("4"));
}

// A code is matched exactly, or else the text is matched as the start of a test name; "d'ar" finds
// D'ARCY PANEL, puts its code DAP in the box and stages its two parameter rows.
TEST_P(frmRecTest, TestBoxTakesACodeOrTheStartOfAName) {
    addSimpleTest(db(), QStringLiteral("DAP"), QStringLiteral("D'ARCY PANEL"), 90, 2);
    open();
    typeInto("Text4", QStringLiteral("d'ar"));
    enter();
    EXPECT_EQ(text("Text4"), QStringLiteral("DAP"));
    EXPECT_EQ(text("Text12"), QStringLiteral("D'ARCY PANEL"));
    EXPECT_EQ(count(QStringLiteral("TempLabTest"), QStringLiteral("Code='DAP'")), 2);
    // Accepts the empty discount for DAP, so the box is free for the next lookup.
    enter();

    typeInto("Text4", QStringLiteral("NOPE"));
    enter();
    EXPECT_EQ(messages.last().text, QStringLiteral("Test with this code does not exist."));
    EXPECT_EQ(messages.last().title, QStringLiteral("Code?"));

    // Two names start with GLUCOSE: the search lists them; Enter in the grid picks one.
    box("Text4")->clear();
    // Two names start with GLUCOSE, so instead of staging either one the window opens the search
    // panel, whose grid shows a header plus both matches.
    QTest::keyClicks(box("Text4"), QStringLiteral("GLUCOSE"));
    enter();
    EXPECT_TRUE(child("Frame2")->isVisible());
    EXPECT_EQ(w->searchKind(), frmRec::SearchKind::Test);
    EXPECT_EQ(child<FlexGrid>("DG")->rows(), 3);
    // Down moves to the second match, GLUCOSE RANDOM; Enter stages RBS at its rate of 120 and
    // moves focus to the discount box as a typed code would.
    press(Qt::Key_Down);
    enter();
    EXPECT_FALSE(child("Frame2")->isVisible());
    EXPECT_EQ(text("Text4"), QStringLiteral("RBS"));
    EXPECT_EQ(focused(), QStringLiteral("Text10"));
    EXPECT_EQ(count(QStringLiteral("TempLabTest"), QStringLiteral("Code='RBS' AND Rate=120")), 1);
}

// A number that already exists loads that patient and skips straight to the specimen box; editing
// the name afterwards changes neither the stored patient nor the patient count.
TEST_P(frmRecTest, ExistingPatientIdWritesNoPatientRow) {
    addPatient(db(), 7, QStringLiteral("OLD NAME"), QStringLiteral("5551"),
               QStringLiteral("Main St"));
    open();
    box("Text1")->clear();
    typeInto("Text1", QStringLiteral("7"));
    enter();
    EXPECT_EQ(text("Text2"), QStringLiteral("OLD NAME"));
    EXPECT_EQ(text("Text8"), QStringLiteral("5551"));
    EXPECT_EQ(focused(), QStringLiteral("Combo3"));
    box("Text2")->setText(QStringLiteral("CHANGED"));
    typeInto("Text4", QStringLiteral("FBS"));
    // The first Enter stages FBS and the second accepts a zero discount.
    enter();
    enter();
    click("Command1");
    EXPECT_EQ(messages.last().text, QStringLiteral("Record Saved."));
    EXPECT_EQ(count(QStringLiteral("Patient")), 1);
    EXPECT_EQ(count(QStringLiteral("Patient"), QStringLiteral("Name='OLD NAME'")), 1);
    EXPECT_EQ(lab(QStringLiteral("PID"), 1).toInt(), 7);
}

// The checks run in order, name, then age, then staged tests; each refusal is Critical and puts
// focus in the box that needs filling.
TEST_P(frmRecTest, SaveRefusesAnIncompleteVisitAndWritesNothing) {
    open();
    struct Case {
        const char* name;
        const char* age;
        const char* message;
        const char* focus;
    };
    // The third case has a name and an age but nothing staged, so it reaches the test check.
    const Case cases[] = {{"", "30", "Enter Name of Patient Please", "Text2"},
                          {"ANN", "", "Enter Age Please", "Text3"},
                          {"ANN", "30", "Enter test Please", "Text4"}};
    for (const Case& c : cases) {
        box("Text2")->setText(QString::fromLatin1(c.name));
        box("Text3")->setText(QString::fromLatin1(c.age));
        click("Command1");
        EXPECT_EQ(messages.last().text, QString::fromLatin1(c.message));
        EXPECT_EQ(messages.last().icon, Messages::Icon::Critical);
        EXPECT_EQ(focused(), QString::fromLatin1(c.focus));
    }
    EXPECT_EQ(count(QStringLiteral("Lab")), 0);
    EXPECT_EQ(count(QStringLiteral("Patient")), 0);
}

// With LabTestRate renamed, the save fails part way; no Lab or Patient row remains, so the writes
// made before the failure are undone along with the rest.
TEST_P(frmRecTest, AFailedSaveShowsTheDatabasesReasonAndWritesNothing) {
    open();
    stageVisit(QStringLiteral("ANN"), {QStringLiteral("CBC")});
    db().exec(QStringLiteral("ALTER TABLE LabTestRate RENAME TO LabTestRateGone"));
    click("Command1");
    EXPECT_EQ(messages.last().title, QStringLiteral("Save"));
    EXPECT_EQ(messages.last().icon, Messages::Icon::Critical);
    // The message carries the database's own reason after a fixed prefix, and that reason names
    // the missing table.
    EXPECT_TRUE(messages.last().text.startsWith(QLatin1String("Record not saved: ")));
    EXPECT_TRUE(messages.last().text.contains(QLatin1String("LabTestRate"), Qt::CaseInsensitive));
    EXPECT_EQ(count(QStringLiteral("Lab")), 0);
    EXPECT_EQ(count(QStringLiteral("Patient")), 0);
    // The save button stays enabled and the invoice number is still 1, so the operator can retry
    // under the same number.
    EXPECT_TRUE(child("Command1")->isEnabled());
    EXPECT_EQ(text("Label3"), QStringLiteral("1"));
}

// With one matching doctor, F1 fills the list directly, with the number followed by a blank and
// the name; the saved doctor id is the whole number 12345.
TEST_P(frmRecTest, DoctorNumberIsReadUpToTheBlanks) {
    addDoctor(db(), 12345, QStringLiteral("AAA LONG NUMBER"));
    open();
    typeInto("Text13", QStringLiteral("12345"));
    press(Qt::Key_F1);  // one match: no panel
    EXPECT_FALSE(child("Frame2")->isVisible());
    EXPECT_TRUE(child<QComboBox>("Combo1")->currentText().startsWith(QLatin1String("12345 ")));
    stageVisit(QStringLiteral("ANN"), {QStringLiteral("FBS")});
    click("Command1");
    EXPECT_EQ(lab(QStringLiteral("Did"), 1).toLongLong(), 12345);
}

// Reopening a saved, finalised invoice keeps typed results, clears the finalised flag, keeps the
// token and drops a test removed from the grid.
TEST_P(frmRecTest, CorrectingKeepsResultsReopensTheInvoiceAndDropsRemovedTests) {
    open();
    stageVisit(QStringLiteral("ANN"), {QStringLiteral("CBC"), QStringLiteral("FBS")});
    click("Command1");
    // The laboratory types results and finalises.
    db().exec(
        QStringLiteral("UPDATE LabTest SET Result='13.5' WHERE Invno=1 AND Code='CBC' "
                       "AND DSNO=1"));
    db().exec(QStringLiteral("UPDATE Lab SET EDT=1, Result=1 WHERE InvNo=1"));
    click("Command3");

    // Command2 shows the invoice number box Text15, where typing 1 and Enter loads invoice 1 for
    // correction.
    click("Command2");
    EXPECT_TRUE(box("Text15")->isVisible());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("1"));
    enter();
    EXPECT_TRUE(w->editMode());
    EXPECT_EQ(text("Text2"), QStringLiteral("ANN"));
    EXPECT_EQ(text("Text8"), QString());  // contact and address are not reloaded
    EXPECT_EQ(text("Label7"), QStringLiteral("1"));
    // One grid line per test, CBC and FBS, plus the header, although CBC has five parameter rows.
    EXPECT_EQ(child<FlexGrid>("MSMn")->rows(), 3);
    EXPECT_TRUE(child("WB1")->isEnabled());

    // Staging CBC again keeps the typed result.
    typeInto("Text4", QStringLiteral("CBC"));
    enter();
    enter();
    // Remove GLU from the grid.
    FlexGrid* grid = child<FlexGrid>("MSMn");
    // Selects the FBS line by the code in column 2, since the line's position depends on the order
    // in which tests were staged.
    for (int r = 1; r < grid->rows(); ++r)
        if (grid->textMatrix(r, 2) == QLatin1String("FBS")) grid->setRow(r);
    // The delete asks first; the preset yes lets it go ahead, and the grid drops to the header
    // plus CBC.
    messages.answerNext(true);
    click("WB1");
    EXPECT_EQ(messages.last().text,
              QStringLiteral("Do you want to delete the the test : GLUCOSE FASTING ?"));
    EXPECT_EQ(grid->rows(), 2);
    click("Command1");
    EXPECT_EQ(messages.last().text, QStringLiteral("Record Saved."));

    EXPECT_EQ(count(QStringLiteral("Lab")), 1);
    EXPECT_EQ(lab(QStringLiteral("EDT"), 1).toInt(), 0);
    EXPECT_EQ(lab(QStringLiteral("Token"), 1).toInt(), 1);
    // The bill is recomputed from the remaining test: 500 for CBC alone, without FBS's 150.
    EXPECT_EQ(lab(QStringLiteral("BillT"), 1).toDouble(), 500);
    EXPECT_EQ(count(QStringLiteral("LabTest"), QStringLiteral("Invno=1 AND Result='13.5'")), 1);
    EXPECT_EQ(count(QStringLiteral("LabTest"), QStringLiteral("Invno=1 AND Code='FBS'")), 0);
    // The removed test leaves LabTest, but its rate and specimen rows for the invoice are still
    // present afterwards.
    EXPECT_EQ(count(QStringLiteral("LabTestRate"), QStringLiteral("Invno=1 AND Code='FBS'")), 1);
    EXPECT_EQ(count(QStringLiteral("TestSpecimen"), QStringLiteral("InvNo=1 AND Code='FBS'")), 1);
    EXPECT_EQ(count(QStringLiteral("Patient"), QStringLiteral("Contact='000'")), 1);
}

// Loading a number with no invoice leaves the window in new-entry mode with the staged FBS still
// in the grid, and moves focus to the name box.
TEST_P(frmRecTest, LoadingAMissingNumberKeepsTheStagedTests) {
    open();
    typeInto("Text4", QStringLiteral("FBS"));
    enter();
    enter();
    w->LoadInvoice(42);
    EXPECT_FALSE(w->editMode());
    EXPECT_EQ(child<FlexGrid>("MSMn")->rows(), 2);
    EXPECT_EQ(focused(), QStringLiteral("Text2"));
}

// An invoice from an earlier day opens for correction with test removal (WB1) disabled, while
// today's invoice enables it.
TEST_P(frmRecTest, AnInvoiceFromAnEarlierDayCannotLoseTests) {
    addPatient(db(), 1, QStringLiteral("ANN"));
    addInvoice(db(), 1, 1, 1, now.date().addDays(-1), {{QStringLiteral("FBS"), 150, 0}});
    addInvoice(db(), 2, 1, 1, now.date(), {{QStringLiteral("FBS"), 150, 0}});
    open();
    w->LoadInvoice(1);
    EXPECT_TRUE(w->editMode());
    EXPECT_FALSE(child("WB1")->isEnabled());
    w->LoadInvoice(2);
    EXPECT_TRUE(child("WB1")->isEnabled());
    // Previous / next step between saved invoices up to the last one at clearing.
    click("Command9");
    EXPECT_EQ(w->currentInvNo(), 1);
    EXPECT_EQ(text("Label3"), QStringLiteral("1"));
    click("Command10");
    click("Command10");
    EXPECT_EQ(w->currentInvNo(), 2);
    EXPECT_EQ(text("Text2"), QStringLiteral("ANN"));
}

// A token is cancelled only after a fresh check for results, so results written after the row was
// selected still block it.
TEST_P(frmRecTest, ATokenWithResultsCannotBeCancelled) {
    addPatient(db(), 1, QStringLiteral("ANN"));
    for (long long inv = 1; inv <= 3; ++inv)
        addInvoice(db(), inv, 1, 1, now.date(), {{QStringLiteral("FBS"), 150, 0}});
    db().exec(QStringLiteral("UPDATE Lab SET Result=1 WHERE InvNo=2"));
    open();
    FlexGrid* list = child<FlexGrid>("MSTList");
    // Header plus three invoices, newest first, so row 1 is invoice 3, row 2 invoice 2 and row 3
    // invoice 1.
    ASSERT_EQ(list->rows(), 4);
    EXPECT_EQ(list->textMatrix(1, 2), QStringLiteral("3"));  // newest first

    // Setting the row does not emit the click signal, so the helper emits cellClicked itself, as a
    // mouse click on the row would.
    auto select = [&](int row) {
        list->setRow(row);
        emit list->cellClicked(row, 2);
    };
    select(2);
    // Invoice 2 already has a result, so cancelling is disabled as soon as its row is selected.
    EXPECT_FALSE(child("WanButton2")->isEnabled());

    // Results typed by the laboratory after the row was selected still stop the cancelling.
    select(3);
    EXPECT_TRUE(child("WanButton2")->isEnabled());
    db().exec(QStringLiteral("UPDATE Lab SET Result=1 WHERE InvNo=1"));
    click("WanButton2");
    EXPECT_EQ(messages.last().text,
              QStringLiteral("Result saved to this Token Number, therfore cannot be cancelled."));
    EXPECT_EQ(messages.last().title, QStringLiteral("Cancel"));
    EXPECT_EQ(lab(QStringLiteral("CNCL"), 1).toInt(), 0);

    select(1);
    // A No to the question leaves CNCL at 0; the row is selected again before the Yes so the
    // second attempt starts from a selected row.
    messages.answerNext(false);
    click("WanButton2");
    EXPECT_EQ(messages.last().title, QStringLiteral("Cancel??"));
    EXPECT_EQ(lab(QStringLiteral("CNCL"), 3).toInt(), 0);
    select(1);
    messages.answerNext(true);
    click("WanButton2");
    EXPECT_EQ(lab(QStringLiteral("CNCL"), 3).toInt(), 1);
    // After cancelling, the list's column 6 shows the cancelled flag for invoice 3.
    EXPECT_EQ(list->textMatrix(1, 6), QStringLiteral("1"));
}

// 260 invoices for one day must all reach the list, with the header making 261 rows and the oldest
// invoice in the last row.
TEST_P(frmRecTest, ABusyDayListsEveryToken) {
    addPatient(db(), 1, QStringLiteral("ANN"));
    {
        // Inserted inside one transaction, committed once, so the setup writes all 260 invoices
        // together.
        Transaction tx = db().transaction(true);
        for (long long inv = 1; inv <= 260; ++inv)
            addInvoice(db(), inv, 1, 1, now.date(), {{QStringLiteral("FBS"), 150, 0}});
        tx.commit();
    }
    open();  // more rows than a grid's first screen, with statements run after the list
    FlexGrid* list = child<FlexGrid>("MSTList");
    EXPECT_EQ(list->rows(), 261);
    EXPECT_EQ(list->textMatrix(260, 3), QStringLiteral("1"));
    EXPECT_EQ(text("LabPE"), QStringLiteral("260"));
}

// With three patients the proposed number is 4; Command6 searches names containing the Text1 text,
// finds none, shows no panel and moves on to the age box.
TEST_P(frmRecTest, PatientSearchWithAndWithoutANumberInThePatientIdBox) {
    addPatient(db(), 1, QStringLiteral("ANNE SMITH"), QStringLiteral("111"));
    addPatient(db(), 2, QStringLiteral("BOB O'HARA"), QStringLiteral("222"),
               QStringLiteral("Hill's End"));
    addPatient(db(), 3, QStringLiteral("ANNA KAY"));
    open();
    EXPECT_EQ(text("Text1"), QStringLiteral("4"));
    click("Command6");  // names containing "4": none
    EXPECT_FALSE(child("Frame2")->isVisible());
    EXPECT_EQ(focused(), QStringLiteral("Text3"));

    box("Text1")->clear();
    box("Text2")->setText(QStringLiteral("ANN"));
    typeInto("Text1", QString());
    // The empty number box lists every patient, narrowed at once by the name box: ANNE SMITH and
    // ANNA KAY plus the header.
    enter();  // empty box: every patient, filtered at once by the name box
    EXPECT_TRUE(child("Frame2")->isVisible());
    EXPECT_EQ(w->searchKind(), frmRec::SearchKind::Patient);
    EXPECT_EQ(child<FlexGrid>("DG")->rows(), 3);
    // The extra filter text leaves only ANNE SMITH; Enter moves into the grid and a second Enter
    // copies her number, name and contact into the boxes.
    typeInto("Text5", QStringLiteral("E S"));
    EXPECT_EQ(child<FlexGrid>("DG")->rows(), 2);
    enter();
    EXPECT_EQ(focused(), QStringLiteral("DG"));
    enter();
    EXPECT_FALSE(child("Frame2")->isVisible());
    EXPECT_EQ(text("Text1"), QStringLiteral("1"));
    EXPECT_EQ(text("Text2"), QStringLiteral("ANNE SMITH"));
    EXPECT_EQ(text("Text8"), QStringLiteral("111"));
    EXPECT_EQ(focused(), QStringLiteral("Text2"));

    // A quote in the filter is ordinary text.
    box("Text1")->clear();
    box("Text2")->clear();
    click("Command6");
    // The quote is matched literally, finding BOB O'HARA alone; Escape closes the panel and
    // returns focus to the name box.
    typeInto("Text5", QStringLiteral("'HAR"));
    EXPECT_EQ(child<FlexGrid>("DG")->rows(), 2);
    press(Qt::Key_Escape);
    EXPECT_FALSE(child("Frame2")->isVisible());
    EXPECT_EQ(focused(), QStringLiteral("Text2"));
}

// Filter characters are taken literally: "_" finds only AB_C and "\" only C\D, giving a header
// plus one row, while "%" finds nothing, leaving the header alone.
TEST_P(frmRecTest, SearchesTakeWildcardsAndBackslashAsText) {
    addPatient(db(), 1, QStringLiteral("AB_C"));
    addPatient(db(), 2, QStringLiteral("ABXC"));
    addPatient(db(), 3, QStringLiteral("C\\D"));
    open();
    box("Text1")->clear();
    click("Command6");
    ASSERT_TRUE(child("Frame2")->isVisible());
    for (const char* filter : {"_", "\\", "%"}) {
        box("Text5")->clear();
        typeInto("Text5", QString::fromLatin1(filter));
        EXPECT_EQ(child<FlexGrid>("DG")->rows(), *filter == '%' ? 1 : 2) << filter;
    }
}

// The boxes stop accepting input at their column sizes: 150 typed characters leave 100 in the name
// box, and 30 digits leave 20 in the age box.
TEST_P(frmRecTest, PatientBoxesHoldNoMoreThanTheirColumns) {
    open();
    typeInto("Text2", QString(150, QLatin1Char('B')));
    EXPECT_EQ(text("Text2").size(), 100);
    typeInto("Text3", QString(30, QLatin1Char('9')));
    EXPECT_EQ(text("Text3").size(), 20);
}

TEST_P(frmRecTest, SaveAfterTheServerDroppedTheConnectionGoesThrough) {
    // The connection-loss scenario exists only for the server back end.
    if (GetParam() != Dialect::Kind::Postgres) GTEST_SKIP() << "an embedded file cannot be lost";
    open();
    stageVisit(QStringLiteral("ANN"), {QStringLiteral("FBS")});
    // As a server restart does to every open connection.
    const QVariant pid = session.db().scalar(QStringLiteral("SELECT pg_backend_pid()"));
    db().scalar(QStringLiteral("SELECT pg_terminate_backend(?, 5000)"), {pid});
    click("Command1");
    // The save still succeeds after the connection is lost, writing exactly one LabTest and one
    // LabTestRate row, and no message shown on the way is blank.
    EXPECT_EQ(messages.last().text, QStringLiteral("Record Saved."));
    EXPECT_EQ(count(QStringLiteral("LabTest"), QStringLiteral("Invno=1")), 1);
    EXPECT_EQ(count(QStringLiteral("LabTestRate"), QStringLiteral("Invno=1 AND Code='FBS'")), 1);
    for (const Messages::Record& r : messages.records())
        EXPECT_FALSE(r.text.trimmed().isEmpty()) << r.title.toStdString();
}

// Save alone enables saving a new visit, Edit alone enables nothing, and correcting a loaded
// invoice needs both rights; the cancel button follows Save.
TEST_P(frmRecTest, SaveAndEditRightsGovernTheSaveButton) {
    addPatient(db(), 1, QStringLiteral("ANN"));
    addInvoice(db(), 1, 1, 1, now.date(), {{QStringLiteral("FBS"), 150, 0}});
    struct Case {
        bool save, edit;
        bool newEntry, correcting;
    };
    for (const Case& c : {Case{false, true, false, false}, Case{true, false, true, false},
                          Case{true, true, true, true}}) {
        session.rights[SectReception].Save = c.save;
        session.rights[SectReception].Edit = c.edit;
        // Each case sets the rights first and then opens a new window.
        open();
        EXPECT_EQ(child("Command1")->isEnabled(), c.newEntry) << c.save << c.edit;
        click("Command3");
        EXPECT_EQ(child("Command1")->isEnabled(), c.newEntry) << c.save << c.edit;
        EXPECT_EQ(child("WanButton2")->isEnabled(), c.save);
        EXPECT_FALSE(box("Text4")->isReadOnly());
        w->LoadInvoice(1);
        EXPECT_EQ(child("Command1")->isEnabled(), c.correcting) << c.save << c.edit;
    }
}

// Printing a number with no saved invoice gives a Not Saved message; choosing Option4 writes 1
// into row 13 of Info.
TEST_P(frmRecTest, ReceiptPrintsTheSavedInvoiceInTheChosenSize) {
    open();
    click("Command4");  // the proposed number has no invoice yet
    EXPECT_EQ(messages.last().text, QStringLiteral("record is not saved"));
    EXPECT_EQ(messages.last().title, QStringLiteral("Not Saved"));

    QTest::mouseClick(child<QRadioButton>("Option4"), Qt::LeftButton);
    EXPECT_EQ(
        LookupValue(db(), QStringLiteral("Info"), QStringLiteral("Valu1"), QStringLiteral("NBR=13"))
            .toString(),
        QStringLiteral("1"));
    stageVisit(QStringLiteral("ALI"), {QStringLiteral("FBS")});
    click("Command1");
    ASSERT_EQ(messages.last().text, QStringLiteral("Record Saved."));

    // Direct printing of two copies: nothing stays open, the printer gets both.
    Settings(db()).set(Settings::PrintReceiptDirectly, Settings::Field::Valu1, 1);
    Settings(db()).set(Settings::ReceiptCopies, Settings::Field::Valu1, 2);
    // Kept alive to the end of the test so that the print job can be inspected after Command4.
    RecordingPrintTarget printer(report::contextOf(session));
    messages.clear();
    click("Command4");
    EXPECT_TRUE(messages.records().isEmpty());
    EXPECT_EQ(printer.copiesPrinted(), 2);
    ASSERT_FALSE(printer.jobs().isEmpty());
    // Texts of the first page of the first job, which must include the patient name and the test
    // name.
    const QStringList printed = printer.jobs().first().doc.texts(0);
    EXPECT_TRUE(printed.contains(QStringLiteral("ALI")));
    EXPECT_TRUE(printed.contains(QStringLiteral("GLUCOSE FASTING")));
}

// The limit is the rate that is staged, whatever the amount box shows afterwards, and no
// net below 0 is stored.
TEST_P(frmRecTest, DiscountIsCheckedAgainstTheStagedRate) {
    // The discount limit is FBS's staged rate of 150, not the 999999 typed into the amount box
    // afterwards, so 500 is refused and the staged row keeps Disc 0.
    open();
    typeInto("Text4", QStringLiteral("FBS"));
    enter();
    box("Text6")->setText(QStringLiteral("999999"));
    box("Text10")->setFocus();
    box("Text10")->selectAll();
    QTest::keyClicks(box("Text10"), QStringLiteral("500"));
    enter();
    EXPECT_EQ(messages.last().text,
              QStringLiteral("Discount should not be greater than total price."));
    EXPECT_EQ(messages.last().title, QStringLiteral("Disc"));
    EXPECT_EQ(focused(), QStringLiteral("Text10"));
    EXPECT_EQ(count(QStringLiteral("TempLabTest"), QStringLiteral("Disc=0 AND Rate=150")), 1);
    EXPECT_EQ(count(QStringLiteral("TempLabTest"), QStringLiteral("NetRate<0")), 0);
}

// An out-of-range number in Text1 is refused with a range message, and focus stays in the box.
TEST_P(frmRecTest, NumberBoxesRefuseNumbersThatDoNotFit) {
    open();
    box("Text1")->clear();
    typeInto("Text1", QStringLiteral("99999999999999999999"));
    enter();
    EXPECT_EQ(messages.last().text, QStringLiteral("Enter a number from 0 to 2147483647 please."));
    EXPECT_EQ(focused(), QStringLiteral("Text1"));
    typeInto("Text2", QStringLiteral("ANN"));
    box("Text3")->setText(QStringLiteral("30"));
    typeInto("Text4", QStringLiteral("FBS"));
    enter();
    enter();
    messages.clear();
    // Saving with the same out-of-range number shows only that one message and writes no Lab or
    // Patient row.
    click("Command1");
    ASSERT_EQ(messages.records().size(), 1);
    EXPECT_EQ(messages.last().text, QStringLiteral("Enter a number from 0 to 2147483647 please."));
    EXPECT_EQ(count(QStringLiteral("Lab")), 0);
    EXPECT_EQ(count(QStringLiteral("Patient")), 0);

    // The invoice number box too.
    box("Text15")->show();
    box("Text15")->setText(QStringLiteral("99999999999999999999"));
    box("Text15")->setFocus();
    enter();
    EXPECT_EQ(messages.last().text, QStringLiteral("Enter a number from 0 to 2147483647 please."));
}

// A typed existing number is taken as that patient even without Enter; only a number the window
// proposed itself is moved on when another station takes it.
TEST_P(frmRecTest, OnlyTheProposedPatientNumberIsRenumberedAndTheWindowSaysSo) {
    addPatient(db(), 7, QStringLiteral("OLD NAME"));
    open();
    EXPECT_EQ(text("Text1"), QStringLiteral("8"));

    // A typed number that exists is that patient, even without Enter and with another name.
    box("Text1")->setText(QStringLiteral("7"));
    stageVisit(QStringLiteral("SOMEONE ELSE"), {QStringLiteral("FBS")});
    click("Command1");
    EXPECT_EQ(messages.last().text, QStringLiteral("Record Saved."));
    EXPECT_EQ(lab(QStringLiteral("PID"), 1).toInt(), 7);
    EXPECT_EQ(count(QStringLiteral("Patient")), 1);
    EXPECT_EQ(count(QStringLiteral("Patient"), QStringLiteral("PID=7 AND Name='OLD NAME'")), 1);

    // The number the window proposed, taken by another workstation meanwhile: the next one,
    // and a word about it.
    click("Command3");
    EXPECT_EQ(text("Text1"), QStringLiteral("8"));
    // Patient 8 is added behind the window's back after it proposed 8, so saving takes 9, says so
    // in a message, and shows 9 in Text1.
    addPatient(db(), 8, QStringLiteral("OTHER DESK"));
    messages.clear();
    stageVisit(QStringLiteral("NEW ONE"), {QStringLiteral("FBS")});
    click("Command1");
    EXPECT_TRUE(messages.saw(QStringLiteral("Record Saved.")));
    EXPECT_TRUE(std::any_of(
        messages.records().begin(), messages.records().end(),
        [](const Messages::Record& r) { return r.text.contains(QLatin1String("number 9")); }));
    EXPECT_EQ(lab(QStringLiteral("PID"), 2).toInt(), 9);
    EXPECT_EQ(text("Text1"), QStringLiteral("9"));
    EXPECT_EQ(count(QStringLiteral("Patient"), QStringLiteral("PID=9 AND Name='NEW ONE'")), 1);
}

// Whole-number columns hold whole numbers on every back end, and rows and totals agree.
TEST_P(frmRecTest, FractionalPricesAreStagedWhole) {
    addSimpleTest(db(), QStringLiteral("H"), QStringLiteral("HALF"), 12.5);
    open();
    stageVisit(QStringLiteral("ANN"), {QStringLiteral("H")});
    click("Command1");
    // Compared as text so that a fractional value such as 12.5 would not pass.
    EXPECT_EQ(db().scalar(QStringLiteral("SELECT Rate FROM LabTestRate WHERE Invno=1")).toString(),
              QStringLiteral("12"));
    EXPECT_EQ(lab(QStringLiteral("BillT"), 1).toDouble(), 12);
    EXPECT_EQ(lab(QStringLiteral("Rec"), 1).toDouble(), 12);
}

// Staging clears the specimen list, so a second test staged straight after is stored with an empty
// specimen rather than Urine.
TEST_P(frmRecTest, AfterADiscountTheSpecimenBoxIsEmpty) {
    open();
    auto* specimen = child<QComboBox>("Combo3");
    specimen->setCurrentText(QStringLiteral("Urine"));
    typeInto("Text4", QStringLiteral("FBS"));
    enter();
    enter();
    EXPECT_EQ(specimen->currentText(), QString());
    typeInto("Text4", QStringLiteral("RBS"));
    enter();
    enter();
    EXPECT_EQ(count(QStringLiteral("TempLabTest"), QStringLiteral("Code='RBS' AND Specimen=''")),
              1);
}

// With DR ONE already present, "RA" starts two doctor names but the panel's filter shows every
// name containing it: ALI RAZA, RAZA KHAN and RAHIM, plus the header.
TEST_P(frmRecTest, SearchesRunTheLiveFilterAndMoveOn) {
    addDoctor(db(), 2, QStringLiteral("ALI RAZA"));
    addDoctor(db(), 3, QStringLiteral("RAZA KHAN"));
    addDoctor(db(), 4, QStringLiteral("RAHIM"));
    open();
    // "RA" begins two names; the filter then shows every name containing it.
    typeInto("Text13", QStringLiteral("RA"));
    press(Qt::Key_F1);
    ASSERT_TRUE(child("Frame2")->isVisible());
    EXPECT_EQ(text("Text5"), QStringLiteral("RA"));
    EXPECT_EQ(child<FlexGrid>("DG")->rows(), 4);
    press(Qt::Key_Escape);

    // Nothing found: no panel, and the focus stays in the box searched from.
    for (const char* from : {"Text13", "Text4"}) {
        box(from)->clear();
        typeInto(from, QStringLiteral("ZZZ"));
        press(Qt::Key_F1);
        EXPECT_FALSE(child("Frame2")->isVisible()) << from;
        EXPECT_EQ(focused(), QLatin1String(from));
        box(from)->clear();
    }

    // One test found: staged, and the focus moves on from the test box.
    typeInto("Text4", QStringLiteral("RBS"));
    press(Qt::Key_F1);
    EXPECT_EQ(count(QStringLiteral("TempLabTest"), QStringLiteral("Code='RBS'")), 1);
    EXPECT_EQ(focused(), QStringLiteral("Text6"));
}

// Collects the mnemonic of every button's text; a repeat fails and names both buttons, and buttons
// without one are skipped.
TEST_P(frmRecTest, EveryButtonHasAKeyOfItsOwn) {
    open();
    QMap<QKeySequence, QString> seen;
    for (QAbstractButton* b : w->findChildren<QAbstractButton*>()) {
        const QKeySequence key = QKeySequence::mnemonic(b->text());
        if (key.isEmpty()) continue;
        EXPECT_FALSE(seen.contains(key))
            << b->text().toStdString() << " and " << seen.value(key).toStdString();
        seen.insert(key, b->text());
    }
    // At least one mnemonic must exist, so the check cannot pass by finding none.
    EXPECT_FALSE(seen.isEmpty());
}

// With a staged test, a No keeps the window open and the staged row in place, while a Yes lets it
// close.
TEST_P(frmRecTest, ClosingWithUnsavedTestsAsksFirst) {
    open();
    stageVisit(QStringLiteral("ANN"), {QStringLiteral("FBS")});
    messages.answerNext(false);
    EXPECT_FALSE(w->close());
    EXPECT_EQ(messages.last().icon, Messages::Icon::Question);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(count(QStringLiteral("TempLabTest")), 1);
    messages.answerNext(true);
    EXPECT_TRUE(w->close());

    // Nothing to lose: no question.
    open();
    messages.clear();
    EXPECT_TRUE(w->close());
    EXPECT_TRUE(messages.records().isEmpty());
    open();
    stageVisit(QStringLiteral("BEN"), {QStringLiteral("FBS")});
    click("Command1");
    messages.clear();
    EXPECT_TRUE(w->close());
    EXPECT_TRUE(messages.records().isEmpty());
}

TEST_P(frmRecTest, TheLabLogoIsShown) {
    // The picture folder is created first so that the logo can be saved under the session's paths.
    QDir().mkpath(session.paths().pictureFolder());
    QImage logo(40, 40, QImage::Format_RGB32);
    logo.fill(Qt::darkBlue);
    ASSERT_TRUE(logo.save(session.paths().picture(QStringLiteral("LabMono.jpg"))));
    open();
    EXPECT_FALSE(child<QLabel>("Mono")->pixmap().isNull());
}

// Opened for every visit: Close asks about staged tests as before, then only hides the window
// with its timers stopped; shown again it is loaded as a new one would be.
TEST_P(frmRecTest, KeptAfterCloseAndLoadedAfreshWhenShownAgain) {
    // The window is created here by the registry, not by open(), so it does not take the fixture's
    // `now` clock.
    WindowArea shown;
    QMdiArea& area = shown.area;
    WindowRegistry& registry = shown.registry;
    registerReceptionWindows(registry, session);
    w = qobject_cast<frmRec*>(registry.show(QStringLiteral("frmRec")));
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    // Remembered so that the window can be checked later to return focus to where it started.
    QWidget* openingFocus = w->focusWidget();
    ASSERT_NE(openingFocus, nullptr);
    EXPECT_EQ(text("Text1"), QStringLiteral("1"));
    stageVisit(QStringLiteral("HALF TYPED"), {QStringLiteral("CBC")});
    ASSERT_EQ(child<FlexGrid>("MSMn")->rows(), 2);

    messages.answerNext(false);
    click("Command5");
    ASSERT_EQ(messages.records().size(), 1);
    EXPECT_EQ(messages.last().title, QStringLiteral("Close"));
    EXPECT_TRUE(w->isVisible()) << "No keeps the visit on screen";
    messages.answerNext(true);
    click("Command5");
    // Deferred deletions are run first, so the check below would fail if closing had scheduled the
    // window for deletion.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(registry.find(QStringLiteral("frmRec")), w);
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(w->summaryTimer()->isActive());

    // Meanwhile another workstation registers a patient and a visit.
    addPatient(db(), 1, QStringLiteral("OTHER DESK"));
    // Dated with QDate::currentDate() rather than `now`, because this window was not built with
    // the fixture's clock.
    addInvoice(db(), 1, 1, 1, QDate::currentDate(), {{QStringLiteral("FBS")}}, 1);
    // Showing again returns the same window, reloaded: number 2 proposed, the name box empty, the
    // staged visit gone, and one invoice on the day's list.
    EXPECT_EQ(registry.show(QStringLiteral("frmRec")), w);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->summaryTimer()->isActive());
    EXPECT_EQ(text("Text2"), QString());
    EXPECT_EQ(text("Text1"), QStringLiteral("2"));
    EXPECT_EQ(text("Label3"), QStringLiteral("2"));
    EXPECT_EQ(child<FlexGrid>("MSMn")->rows(), 1) << "the half-entered visit is discarded";
    EXPECT_EQ(count(QStringLiteral("TempLabTest"), QStringLiteral("CompN=?"), {kWs}), 0);
    EXPECT_EQ(child<FlexGrid>("MSTList")->rows(), 2);
    EXPECT_EQ(text("LabPE"), QStringLiteral("1"));
    EXPECT_FALSE(child<QWidget>("Frame2")->isVisible());
    EXPECT_EQ(w->focusWidget(), openingFocus);

    registry.discardAll();  // Log Off
    // The registry has discarded the window, so w is cleared to keep the fixture's destructor from
    // deleting it a second time.
    w = nullptr;
    EXPECT_EQ(registry.find(QStringLiteral("frmRec")), nullptr);
    EXPECT_TRUE(area.subWindowList().isEmpty());
}

// BackendParamName names each run after its back end, so failures show which database they came
// from.
INSTANTIATE_TEST_SUITE_P(Backends, frmRecTest, ::testing::ValuesIn(testBackends()),
                         BackendParamName());

}  // namespace
