/*
 * Tests the doctor register window on every database back end, and the registry that opens it with
 * the patient window. Each test seeds Doctor rows and invoices through the builders, builds frmDoc
 * over the fixture's session, and drives it by widget names: Text1 holds the proposed number,
 * Text6 the code, Text2 the name, Text5 the search, and Command1, Command3 and Command4 save,
 * delete and report. Results are checked both in the Doctor table through db() and in the messages
 * the recorder caught. Answers to questions must be queued with answerNext before the click that
 * asks them.
 */
#include <QAbstractButton>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QTest>

#include "db/Database.h"
#include "db/Helpers.h"
#include "db/Schema.h"
#include "registers/RegisterWindows.h"
#include "registers/frmDoc.h"
#include "reports/ReportContext.h"
#include "reports/ReportPreview.h"
#include "tests/fixtures/Builders.h"
#include "tests/registers/RegisterWindowTest.h"
#include "ui/FlexGrid.h"
#include "ui/WindowRegistry.h"

namespace {
// Compared whole, so any change to this wording fails the delete tests.
const QString kDeleteRefused = QStringLiteral(
    "This Doctor can not be deleted because Some Invpar records are associated with it.");
// When a delete goes ahead, this question is the last message recorded.
const QString kConfirm = QStringLiteral("Are you sure to delete this record?");
}  // namespace

class DoctorWindowTest : public RegisterWindowTest {
  protected:
    // Values come back in the order DID, ACode, DName, Address, Contact, or empty when no row
    // matches.
    QStringList doctor(const QString& where, const QVariantList& values) {
        return row(QStringLiteral("Doctor"), QStringLiteral("DID, ACode, DName, Address, Contact"),
                   where, values);
    }
    // The default condition counts every row.
    long long doctors(const QString& where = QStringLiteral("1=1"), const QVariantList& v = {}) {
        return CountRecords(db(), QStringLiteral("Doctor"), where, v);
    }
    /// A Doctor table as older databases have it: no key, so two rows may share a number.
    void useDoctorTableWithoutKey() {
        // Renaming keeps the keyed table aside, so the name Doctor is free for a copy without a
        // key where two rows may share a DID; tests call this before adding doctors.
        db().exec(QStringLiteral("ALTER TABLE Doctor RENAME TO DoctorKeyed"));
        // A copy, so clearing its key leaves the schema's own definition as it was.
        Schema::Table table = *Schema::findTable(QStringLiteral("Doctor"));
        table.primaryKey.clear();
        db().exec(Schema::createTableSql(db().dialect(), table));
    }
    // Test CBC and patient 1 are created only once, so repeated calls add just one invoice each,
    // with a single CBC line of 500 for doctor did.
    void addInvoiceFor(long long did, long long invNo) {
        if (CountRecords(db(), QStringLiteral("TMain"), QStringLiteral("CODE='CBC'")) == 0)
            addSimpleTest(db(), QStringLiteral("CBC"), QStringLiteral("Blood count"), 500);
        if (CountRecords(db(), QStringLiteral("Patient"), QStringLiteral("PID=1")) == 0)
            addPatient(db(), 1, QStringLiteral("PATIENT"));
        addInvoice(db(), invNo, 1, did, QDate(2026, 12, 1), {{QStringLiteral("CBC"), 500}});
    }
    // The answer is queued before the click because the confirmation is asked during it.
    void deleteCode(frmDoc& w, const QString& code, bool answer) {
        retype(w, "Text6", code);
        messages().answerNext(answer);
        click(w, "Command3");
    }
};

TEST_P(DoctorWindowTest, EmptyTableProposesNumberOneAndSaveNeedsCodeThenName) {
    frmDoc w(session());
    show(w);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Doctor"));
    EXPECT_EQ(text(w, "Text1"), QStringLiteral("1"));
    // One row means the grid shows its header only.
    EXPECT_EQ(grid(w)->rows(), 1);

    click(w, "Command1");
    EXPECT_EQ(messages().last().text, QStringLiteral("Enter code Please"));
    EXPECT_EQ(messages().last().title, QStringLiteral("Code"));
    EXPECT_EQ(messages().last().icon, Messages::Icon::Critical);
    EXPECT_EQ(w.focusWidget(), w.findChild<QWidget*>(QStringLiteral("Text6")));

    // The spaces around the code are gone in the saved row, as is the case with the name.
    retype(w, "Text6", QStringLiteral(" K1 "));
    click(w, "Command1");
    EXPECT_EQ(messages().last().text, QStringLiteral("Enter Name of Doctor Please"));
    EXPECT_EQ(messages().last().title, QStringLiteral("Doctor"));
    EXPECT_EQ(w.focusWidget(), w.findChild<QWidget*>(QStringLiteral("Text2")));
    EXPECT_EQ(doctors(), 0);
    // Cleared so that the next check proves a good save shows no message at all.
    messages().clear();

    retype(w, "Text2", QStringLiteral(" Dr. Khalid "));
    click(w, "Command1");
    EXPECT_TRUE(messages().records().isEmpty());
    // The empty address and contact boxes are stored as two spaces and "00".
    EXPECT_EQ(doctor(QStringLiteral("DID=1"), {}),
              (QStringList{"1", "K1", "Dr. Khalid", "  ", "00"}));
    EXPECT_EQ(column(w, 2), QStringList{"K1"});
}

TEST_P(DoctorWindowTest, SavingALoadedDoctorUpdatesHimByCodeAndKeepsHisNumber) {
    addDoctor(db(), 3, QStringLiteral("DR. AHMED"), QStringLiteral("A1"));
    addDoctor(db(), 7, QStringLiteral("DR. O'NEIL"), QStringLiteral("O'N"));
    frmDoc w(session());
    show(w);
    // Doctors 3 and 7 exist, so the proposed number is the highest plus one: 8.
    EXPECT_EQ(text(w, "Text1"), QStringLiteral("8"));

    // The list is in number order (3, 7), so row 2 is doctor 7.
    doubleClickRow(w, 2);
    EXPECT_EQ(text(w, "Text1"), QStringLiteral("7"));
    EXPECT_EQ(text(w, "Text6"), QStringLiteral("O'N"));
    EXPECT_EQ(text(w, "Text2"), QStringLiteral("DR. O'NEIL"));
    // Quotes of both kinds check that the name is saved without breaking the SQL.
    retype(w, "Text2", QStringLiteral("DR. O'NEIL \"SR\""));
    retype(w, "Text3", QStringLiteral("Jail Road"));
    retype(w, "Text4", QStringLiteral("042-111"));
    click(w, "Command1");

    EXPECT_TRUE(messages().records().isEmpty());
    // Still two rows, so saving a loaded doctor updates him rather than adding one.
    EXPECT_EQ(doctors(), 2);
    EXPECT_EQ(doctor(QStringLiteral("DID=7"), {}),
              (QStringList{"7", "O'N", "DR. O'NEIL \"SR\"", "Jail Road", "042-111"}));
    EXPECT_EQ(text(w, "Text1"), QStringLiteral("7"));
}

TEST_P(DoctorWindowTest, ExistingCodeUnderAnotherNumberKeepsTheDoctorsNumber) {
    addDoctor(db(), 3, QStringLiteral("DR. AHMED"), QStringLiteral("A1"));
    addInvoiceFor(3, 50);
    frmDoc w(session());
    show(w);
    EXPECT_EQ(text(w, "Text1"), QStringLiteral("4"));
    // Lower-case "a1" still finds code A1, and the saved row keeps ACode "A1".
    retype(w, "Text6", QStringLiteral("a1"));
    retype(w, "Text2", QStringLiteral("DR. AHMED RAZA"));
    retype(w, "Text4", QStringLiteral("0300"));
    // Kept so that the refused save can be shown to have left doctor 3 unchanged.
    const QStringList before = doctor(QStringLiteral("DID=3"), {});

    // Another doctor's details are replaced only when the user says so.
    messages().answerNext(false);
    click(w, "Command1");
    ASSERT_EQ(messages().records().size(), 1);
    EXPECT_EQ(messages().last().icon, Messages::Icon::Question);
    EXPECT_EQ(messages().last().title, QStringLiteral("Doctor"));
    EXPECT_TRUE(messages().last().text.contains(QStringLiteral("doctor number 3 (DR. AHMED)")));
    EXPECT_EQ(doctor(QStringLiteral("DID=3"), {}), before);
    EXPECT_EQ(text(w, "Text1"), QStringLiteral("4"));
    messages().clear();

    messages().answerNext(true);
    click(w, "Command1");
    EXPECT_EQ(doctors(), 1);
    EXPECT_EQ(doctor(QStringLiteral("ACode=?"), {QStringLiteral("A1")}),
              (QStringList{"3", "A1", "DR. AHMED RAZA", "  ", "0300"}));
    // After the accepted replace, the window shows the existing doctor's number 3 instead of the
    // proposed 4.
    EXPECT_EQ(text(w, "Text1"), QStringLiteral("3"));
    ASSERT_EQ(messages().records().size(), 1);
    EXPECT_EQ(messages().last().icon, Messages::Icon::Question);
    messages().clear();

    // A new code typed over a loaded doctor makes a new doctor; the loaded one keeps his number
    // and his invoices, and no two doctors share a number.
    doubleClickRow(w, 1);
    retype(w, "Text6", QStringLiteral("A2"));
    retype(w, "Text2", QStringLiteral("DR. AMNA"));
    click(w, "Command1");
    EXPECT_EQ(doctor(QStringLiteral("DID=3"), {}).mid(0, 3),
              (QStringList{"3", "A1", "DR. AHMED RAZA"}));
    EXPECT_EQ(doctor(QStringLiteral("ACode=?"), {QStringLiteral("A2")}).mid(0, 3),
              (QStringList{"4", "A2", "DR. AMNA"}));
    // Number 4, the next free one, goes to the new doctor instead of reusing 3.
    EXPECT_EQ(text(w, "Text1"), QStringLiteral("4"));
    EXPECT_EQ(messages().last().icon, Messages::Icon::Information);
    EXPECT_EQ(column(w, 1), (QStringList{"3", "4"}));
}

TEST_P(DoctorWindowTest, DoctorWithInvoicesIsKeptUnlessAnotherRowCarriesHisNumber) {
    useDoctorTableWithoutKey();
    addDoctor(db(), 5, QStringLiteral("DR. ONE"), QStringLiteral("X1"));
    addDoctor(db(), 5, QStringLiteral("DR. ONE (OLD CODE)"), QStringLiteral("X2"));
    addDoctor(db(), 6, QStringLiteral("DR. SIX"), QStringLiteral("S6"));
    addDoctor(db(), 8, QStringLiteral("DR. TWICE"), QStringLiteral("TW"));
    addDoctor(db(), 8, QStringLiteral("DR. TWICE"), QStringLiteral("TW"));
    addInvoiceFor(5, 100);
    addInvoiceFor(6, 101);
    addInvoiceFor(8, 102);
    frmDoc w(session());
    show(w);

    // The cases run in order on one window, and each one depends on the deletes before it.
    struct Case {
        QString code;
        bool deleted;
    };
    // X2 is refused because the earlier X1 delete left X2 as the only row with number 5, which
    // invoice 100 needs.
    const QList<Case> cases{
        {QStringLiteral("S6"), false},
        // Both rows of the code would go, so nothing would cover invoice 102.
        {QStringLiteral("TW"), false},
        // Invoice 100 stays covered by the row of code X2.
        {QStringLiteral("X1"), true},
        {QStringLiteral("X2"), false},
    };
    for (const Case& c : cases) {
        messages().clear();
        // Counted first so a refusal can be shown to have deleted nothing.
        const long long before = doctors(QStringLiteral("ACode=?"), {c.code});
        deleteCode(w, c.code, true);
        if (c.deleted) {
            EXPECT_EQ(messages().last().text, kConfirm) << c.code.toStdString();
            EXPECT_EQ(doctors(QStringLiteral("ACode=?"), {c.code}), 0) << c.code.toStdString();
        } else {
            // Exactly one message means the refusal came without the confirmation question, so the
            // queued answer went unused.
            ASSERT_EQ(messages().records().size(), 1) << c.code.toStdString();
            EXPECT_EQ(messages().last().text, kDeleteRefused);
            EXPECT_EQ(messages().last().title, Messages::defaultTitle());
            EXPECT_EQ(messages().last().icon, Messages::Icon::Critical);
            EXPECT_EQ(doctors(QStringLiteral("ACode=?"), {c.code}), before);
        }
    }
}

TEST_P(DoctorWindowTest, DeleteRemovesEveryRowOfThatCode) {
    useDoctorTableWithoutKey();
    addDoctor(db(), 2, QStringLiteral("DR. TWO"), QStringLiteral("DUP"));
    addDoctor(db(), 9, QStringLiteral("DR. NINE"), QStringLiteral("DUP"));
    addDoctor(db(), 4, QStringLiteral("DR. D'COSTA"), QStringLiteral("D'C"));
    frmDoc w(session());
    show(w);

    // Answering no keeps all three rows.
    deleteCode(w, QStringLiteral("DUP"), false);
    EXPECT_EQ(doctors(), 3);
    deleteCode(w, QStringLiteral("DUP"), true);
    EXPECT_EQ(doctors(QStringLiteral("ACode='DUP'")), 0);
    // Both DUP rows, numbers 2 and 9, are gone, leaving only doctor 4 in the list.
    EXPECT_EQ(column(w, 1), QStringList{"4"});
    // The proposed number follows the highest remaining doctor, 4, so it is 5 even though 9 was
    // used before.
    EXPECT_EQ(text(w, "Text1"), QStringLiteral("5"));

    // No code is typed: the delete works on the code of the doctor loaded by the double click.
    doubleClickRow(w, 1);
    messages().answerNext(true);
    click(w, "Command3");
    EXPECT_EQ(doctors(), 0);

    // An unknown code does nothing and says nothing.
    messages().clear();
    deleteCode(w, QStringLiteral("NONE"), true);
    EXPECT_TRUE(messages().records().isEmpty());
}

TEST_P(DoctorWindowTest, SearchMatchesAnyPartOfTheName) {
    addDoctor(db(), 4, QStringLiteral("Dr. Farah Naz"), QStringLiteral("FN"));
    addDoctor(db(), 1, QStringLiteral("Naveed Akhtar"), QStringLiteral("NA"));
    addDoctor(db(), 3, QStringLiteral("O'Connor"), QStringLiteral("OC"));
    addDoctor(db(), 2, QStringLiteral("Zubair 50%"), QStringLiteral("ZB"));
    frmDoc w(session());
    show(w);
    // The list is ordered by number, not by the order the rows were added.
    EXPECT_EQ(column(w, 1), (QStringList{"1", "2", "3", "4"}));
    // Before any search, the header of column 2 reads ACode.
    EXPECT_EQ(grid(w)->textMatrix(0, 2), QStringLiteral("ACode"));

    // "NA" finds Naveed and Naz regardless of case, " o'c " is trimmed and keeps its quote, "0%"
    // finds the name that contains it, and an empty search shows everyone again.
    const QList<QPair<QString, QStringList>> cases{
        {QStringLiteral("NA"), {"1", "4"}},   {QStringLiteral("akht"), {"1"}},
        {QStringLiteral(" o'c "), {"3"}},     {QStringLiteral("0%"), {"2"}},
        {QStringLiteral("farah naz"), {"4"}}, {QStringLiteral("nobody"), {}},
        {QString(), {"1", "2", "3", "4"}},
    };
    for (const auto& [search, dids] : cases) {
        retype(w, "Text5", search);
        EXPECT_EQ(column(w, 1), dids) << search.toStdString();
    }
    retype(w, "Text5", QStringLiteral("o"));
    // After a search, the headers read Code and Name instead of the field names.
    EXPECT_EQ(grid(w)->textMatrix(0, 2), QStringLiteral("Code"));
    EXPECT_EQ(grid(w)->textMatrix(0, 3), QStringLiteral("Name"));
}

TEST_P(DoctorWindowTest, ReportListsEveryDoctorInNumberOrder) {
    addDoctor(db(), 4, QStringLiteral("DR. D'COSTA"), QStringLiteral("DC"));
    addDoctor(db(), 1, QStringLiteral("DR. ALI"), QStringLiteral("AL"));
    frmDoc w(session());
    show(w);
    // The search narrows the list to one doctor, yet the report below still lists both.
    retype(w, "Text5", QStringLiteral("costa"));
    click(w, "Command4");
    EXPECT_TRUE(messages().records().isEmpty());
    ReportPreview* preview = report::contextOf(session()).openPreview(QStringLiteral("rptDoc"));
    ASSERT_NE(preview, nullptr);
    QStringList rows;
    const report::RenderedReport& doc = preview->document();
    const auto numbers = doc.find(0, QStringLiteral("Text1"));
    const auto names = doc.find(0, QStringLiteral("Text2"));
    const auto codes = doc.find(0, QStringLiteral("Text5"));
    ASSERT_EQ(numbers.size(), 2);
    ASSERT_EQ(names.size(), 2);
    ASSERT_EQ(codes.size(), 2);
    // Each line is built as number, code and name so that order and content are checked together:
    // 1 before 4.
    for (int i = 0; i < 2; ++i)
        rows << numbers[i]->text + QLatin1Char(' ') + codes[i]->text + QLatin1Char(' ') +
                    names[i]->text;
    EXPECT_EQ(rows, (QStringList{"1 AL DR. ALI", "4 DC DR. D'COSTA"}));
    preview->close();
}

TEST_P(DoctorWindowTest, ButtonsFollowTheSectionRights) {
    // Edit alone grants no delete.
    session().rights[SectDoctor] = {true, false, true, false, false};
    frmDoc w(session());
    EXPECT_FALSE(w.findChild<QWidget*>(QStringLiteral("Command1"))->isEnabled());
    EXPECT_FALSE(w.findChild<QWidget*>(QStringLiteral("Command3"))->isEnabled());
    EXPECT_FALSE(w.findChild<QWidget*>(QStringLiteral("Command4"))->isEnabled());
    session().rights[SectDoctor] = {true, true, false, true, true};
    frmDoc w2(session());
    EXPECT_TRUE(w2.findChild<QWidget*>(QStringLiteral("Command1"))->isEnabled());
    EXPECT_TRUE(w2.findChild<QWidget*>(QStringLiteral("Command3"))->isEnabled());
    EXPECT_TRUE(w2.findChild<QWidget*>(QStringLiteral("Command4"))->isEnabled());
}

// Runs every doctor test once for each back end testBackends gives, naming each run by
// BackendParamName.
INSTANTIATE_TEST_SUITE_P(Backends, DoctorWindowTest, ::testing::ValuesIn(testBackends()),
                         BackendParamName());

class RegisterWindowsTest : public RegisterWindowTest {};

// Both are opened many times a day: Close hides them, the next opening shows the same window
// as a new one would be (boxes empty, the next number, the list read again).
TEST_P(RegisterWindowsTest, BothWindowsOpenInTheMainAreaAndAreKeptAndRefreshedAfterClose) {
    QMdiArea area;
    WindowRegistry registry;
    registry.setArea(&area);
    // Registers both register windows with the registry over this area.
    registerRegisterWindows(registry, session());
    area.resize(1200, 800);
    area.show();
    struct Case {
        QString name;
        const char* nameBox;
        int nameColumn;
        const char* search;
    };
    // Each case gives the window name, its name box, the grid column holding names (2 for
    // patients, 3 for doctors) and its search box.
    const QList<Case> cases = {{QStringLiteral("frmPatient"), "Text2", 2, "Text6"},
                               {QStringLiteral("frmDoc"), "Text2", 3, "Text5"}};
    QList<QWidget*> windows;
    for (const Case& c : cases) {
        QWidget* w = registry.show(c.name);
        ASSERT_NE(w, nullptr) << c.name.toStdString();
        windows << w;
        EXPECT_EQ(w->objectName(), c.name);
        // A second show returns the same window instead of making another.
        EXPECT_EQ(registry.show(c.name), w);
        EXPECT_TRUE(w->parentWidget()->isMaximized());
        retype(*w, c.nameBox, QStringLiteral("HALF TYPED"));
        // Half-typed boxes and a search are left behind so that reopening can be shown to clear
        // them.
        retype(*w, c.search, QStringLiteral("zz"));
        QTest::mouseClick(w->findChild<QAbstractButton*>(QStringLiteral("Command5")),
                          Qt::LeftButton);
        // Runs any pending deleteLater now, so a window destroyed by Close would be gone before
        // find checks that it was kept.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(registry.find(c.name), w) << c.name.toStdString();
        EXPECT_TRUE(w->parentWidget()->isHidden());
    }
    // Added straight to the database while both windows are hidden; reopening must read them into
    // the lists.
    addPatient(db(), 7, QStringLiteral("NEW PATIENT"));
    addDoctor(db(), 7, QStringLiteral("NEW DOCTOR"));
    for (int i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(registry.show(c.name), windows[i]) << c.name.toStdString();
        EXPECT_TRUE(windows[i]->isVisible());
        EXPECT_EQ(text(*windows[i], c.nameBox), QString());
        EXPECT_EQ(text(*windows[i], c.search), QString());
        // Number 7 now exists in both tables, so each window proposes 8.
        EXPECT_EQ(text(*windows[i], "Text1"), QStringLiteral("8"));
        EXPECT_TRUE(column(*windows[i], c.nameColumn)
                        .contains(QStringLiteral("NEW ") + (i == 0 ? "PATIENT" : "DOCTOR")))
            << c.name.toStdString();
    }
    // Discarding empties both the registry and the MDI area.
    registry.discardAll();
    for (const Case& c : cases) EXPECT_EQ(registry.find(c.name), nullptr);
    EXPECT_TRUE(area.subWindowList().isEmpty());
}

// Runs on SQLite only.
INSTANTIATE_TEST_SUITE_P(Backends, RegisterWindowsTest, ::testing::Values(Dialect::Kind::Sqlite),
                         BackendParamName());
