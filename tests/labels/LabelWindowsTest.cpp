// The labels as the windows print them: after a save at reception, from the day list, and the
// options window's "Labels" tab. Prints go to a recording target, never to a printer.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include "admin/frmOptions.h"
#include "core/Session.h"
#include "dayview/frmAd.h"
#include "db/Helpers.h"
#include "labels/TubeLabels.h"
#include "reception/frmRec.h"
#include "reports/PrintTarget.h"
#include "reports/ReportContext.h"
#include "reports/ReportPreview.h"
#include "tests/fixtures/Builders.h"
#include "tests/fixtures/TestDatabase.h"
#include "ui/FlexGrid.h"
#include "ui/Messages.h"

namespace {

// The session uses this workstation name, and the DefaultPrinter rows below use it as CompN, so
// the label printer lookups find this workstation's queue.
const QString kWs = QStringLiteral("[ WS1 ]");

// Each test runs once for each database backend, with a fresh home directory, database and
// session.
class LabelWindowsTest : public ::testing::TestWithParam<Dialect::Kind> {
  protected:
    LabelWindowsTest() : tdb(GetParam()), session(Paths::under(home.path()), kWs) {
        // The session works through the handle from openAnother(), while the fixture writes and
        // checks through db().
        session.setDatabase(tdb.openAnother());
        // All five flags are set for every section from SectReception to SectGeneral, so no window
        // action starts out disabled. The day list test withdraws one of them later.
        for (int s = SectReception; s <= SectGeneral; ++s)
            session.rights[s] = {true, true, true, true, true};
        addSimpleTest(db(), QStringLiteral("CBC"), QStringLiteral("COMPLETE BLOOD COUNT"), 500, 3);
        addSimpleTest(db(), QStringLiteral("URE"), QStringLiteral("URINE ROUTINE"), 200, 1);
        addDoctor(db(), 1, QStringLiteral("DR ONE"));
        // Two printers are queued for this workstation, Office as the default and Zebra not. The
        // Options tab lists these two after "(none)".
        db().exec(
            "INSERT INTO DefaultPrinter (SNO, PrinterName, Def, CompN) VALUES "
            "(1, 'Office', 1, ?), (2, 'Zebra', 0, ?)",
            {kWs, kWs});
        // Blood prints twice and an unlisted Urine prints once, so each visit with CBC and URE
        // gives three labels.
        labels::LabelSettings(db()).saveCopies({{"Blood", 2}});
    }

    Database& db() { return tdb.db(); }

    // Looks up a named descendant. A missing one is recorded as a failure but still returned as
    // null, so the caller's ASSERT can stop the test.
    template <class T = QWidget>
    static T* child(QWidget* w, const char* name) {
        T* c = w->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    // Entry moves focus from field to field, so Return goes to whichever widget holds focus at the
    // moment.
    static void enter() { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); }

    // Members are built in declaration order, so home exists before the constructor passes
    // home.path() to session.
    QTemporaryDir home;
    TestDatabase tdb;
    Session session;
    // A fixed clock is handed to each window, which makes the dates the windows use predictable.
    QDateTime now{QDate(2026, 12, 12), QTime(10, 30)};
    // Collects the messages the windows raise; the tests read them through last(), records() and
    // clear().
    Messages::Recorder messages;
};

TEST_P(LabelWindowsTest, ReceptionPrintsTheLabelsOfASaveOnlyWithALabelPrinter) {
    // Jobs sent through the session's report context are collected here instead of printed, and
    // the tests read them through jobs().
    RecordingPrintTarget printer(report::contextOf(session));
    frmRec w(session, [this] { return now; });
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    // Types the patient name into Text2, presses Return, then types "30" into the focused field.
    // For CBC and URE it picks the specimen in Combo3 (Blood for the code starting with C, Urine
    // otherwise), makes Text4 writable, types the code and presses Return twice. Command1 then
    // saves the visit.
    auto saveVisit = [&](const QString& name) {
        child<QLineEdit>(&w, "Text2")->setFocus();
        QTest::keyClicks(child(&w, "Text2"), name);
        enter();
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("30"));
        for (const char* code : {"CBC", "URE"}) {
            auto* specimen = child<QComboBox>(&w, "Combo3");
            specimen->setCurrentIndex(specimen->findText(code[0] == 'C' ? "Blood" : "Urine"));
            child<QLineEdit>(&w, "Text4")->setReadOnly(false);
            child(&w, "Text4")->setFocus();
            QTest::keyClicks(child(&w, "Text4"), QString::fromLatin1(code));
            enter();
            enter();
        }
        QTest::mouseClick(child<QPushButton>(&w, "Command1"), Qt::LeftButton);
        EXPECT_EQ(messages.last().text, QStringLiteral("Record Saved."));
    };

    // As before: no label printer, no label and nothing more said.
    saveVisit(QStringLiteral("ANN"));
    EXPECT_TRUE(printer.jobs().isEmpty());
    // The only message so far is the "Record Saved." of this visit.
    EXPECT_EQ(messages.records().size(), 1);

    ASSERT_TRUE(labels::LabelSettings(db()).setLabelPrinter(kWs, QStringLiteral("Zebra")));
    QTest::mouseClick(child<QPushButton>(&w, "Command3"), Qt::LeftButton);
    saveVisit(QStringLiteral("BEN"));
    ASSERT_EQ(printer.jobs().size(), 1);
    const RecordingPrintTarget::Job& job = printer.jobs().first();
    EXPECT_EQ(job.printer, QStringLiteral("Zebra"));
    EXPECT_EQ(job.copies, 1);
    // One page per label: two Blood labels and one Urine label, with the Urine label on the third
    // page (index 2).
    EXPECT_EQ(job.pages, 3);  // Blood twice, Urine once
    EXPECT_TRUE(job.doc.texts(0).contains(QStringLiteral("BEN")));
    EXPECT_TRUE(job.doc.texts(2).contains(QStringLiteral("Urine")));
    // The barcode carries the number of the second saved invoice, "2", which is also the number
    // typed below to reopen it.
    EXPECT_EQ(job.doc.find(0, QStringLiteral("txtBarcode")).first()->text, QStringLiteral("2"));

    // A correction saved again prints no second set; the day list reprints when needed.
    QTest::mouseClick(child<QPushButton>(&w, "Command2"), Qt::LeftButton);
    // After Command2, the number typed into the focused field plus Return loads invoice 2 into
    // edit mode.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("2"));
    enter();
    ASSERT_TRUE(w.editMode());
    QTest::mouseClick(child<QPushButton>(&w, "Command1"), Qt::LeftButton);
    EXPECT_EQ(messages.last().text, QStringLiteral("Record Saved."));
    // The job count stays at one after saving the edit.
    EXPECT_EQ(printer.jobs().size(), 1);
}

TEST_P(LabelWindowsTest, DayListPrintsAnyInvoicesLabelsOrPreviewsThem) {
    addPatient(db(), 7, QStringLiteral("SARA"));
    addInvoice(db(), 41, 7, 1, now.date(), {{"CBC", 500, 0, "Blood"}, {"URE", 200, 0, "Urine"}});
    addInvoice(db(), 42, 7, 1, now.date(), {{"URE", 200, 0, "Urine"}});
    db().exec("UPDATE Lab SET CNCL=1 WHERE InvNo=42");
    RecordingPrintTarget printer(report::contextOf(session));
    frmAd w(session, nullptr, [this] { return now; });
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    FlexGrid* grid = child<FlexGrid>(&w, "MSF");
    QAction* action = child<QAction>(grid, "ActionPrintLabels");
    ASSERT_TRUE(grid && action);
    // Walks the grid rows from 1 and compares column 1 with the invoice number. It returns -1 when
    // no row matches.
    auto rowOf = [&](long long invNo) {
        for (int r = 1; r < grid->rows(); ++r)
            if (grid->textMatrix(r, 1) == QString::number(invNo)) return r;
        return -1;
    };

    // Without a label printer: the preview, to print with a dialog or keep as PDF.
    grid->setRow(rowOf(41));
    // With no label printer stored, the action opens a preview and sends no job.
    action->trigger();
    EXPECT_TRUE(printer.jobs().isEmpty());
    // The preview is fetched by the layout name. It is the 50x25 layout, since this test stores no
    // size.
    ReportPreview* preview =
        report::contextOf(session).openPreview(QStringLiteral("rptLabel50x25"));
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->document().pageCount(), 3);
    EXPECT_EQ(preview->suggestedFileName(), QStringLiteral("Labels 41"));
    preview->close();

    // With one: straight to it, as often as asked.
    labels::LabelSettings(db()).setLabelPrinter(kWs, QStringLiteral("Zebra"));
    grid->setFocus();
    // Ctrl+L on the grid reaches the same action as trigger() does.
    QTest::keyClick(grid, Qt::Key_L, Qt::ControlModifier);
    ASSERT_EQ(printer.jobs().size(), 1);
    EXPECT_EQ(printer.jobs().first().printer, QStringLiteral("Zebra"));
    EXPECT_EQ(printer.jobs().first().pages, 3);

    // A cancelled invoice says why and prints nothing.
    messages.clear();
    grid->setRow(rowOf(42));
    action->trigger();
    // The job count is still the one from the Ctrl+L print.
    EXPECT_EQ(printer.jobs().size(), 1);
    ASSERT_EQ(messages.records().size(), 1);
    EXPECT_TRUE(messages.last().text.contains(QStringLiteral("cancelled")));

    // Printing needs the reception's Report right.
    session.rights[SectReception].Report = false;
    frmAd denied(session, nullptr, [this] { return now; });
    EXPECT_FALSE(child<QAction>(child<FlexGrid>(&denied, "MSF"), "ActionPrintLabels")->isEnabled());
}

TEST_P(LabelWindowsTest, OptionsTabStoresSizePrinterAndCopies) {
    frmOptions w(session);
    w.show();
    auto* tabs = child<QTabWidget>(&w, "SST");
    // The window's three own tabs come first, and Labels is appended at index 3.
    const int before = 3;  // the window's own tabs keep their places
    ASSERT_EQ(tabs->count(), before + 1);
    EXPECT_EQ(tabs->tabText(before), QStringLiteral("Labels"));
    tabs->setCurrentIndex(before);
    QWidget* tab = tabs->widget(before);

    auto* size = child<QComboBox>(tab, "ComboLabelSize");
    EXPECT_EQ(size->currentText(), QStringLiteral("50 x 25 mm"));
    size->setCurrentIndex(size->findText(QStringLiteral("57 x 32 mm")));
    // setCurrentIndex() does not emit activated(), which Qt sends only on a user's choice, so the
    // test emits it to make the tab store the size.
    emit size->activated(size->currentIndex());
    EXPECT_EQ(labels::LabelSettings(db()).size(), labels::LabelSize::W57H32);

    // Only this workstation's queued printers are offered.
    auto* printer = child<QComboBox>(tab, "ComboLabelPrinter");
    // The three entries are "(none)", Office and Zebra. The WS2 printers used in another test are
    // not in this fixture.
    ASSERT_EQ(printer->count(), 3);
    EXPECT_EQ(printer->itemText(0), QStringLiteral("(none)"));
    printer->setCurrentIndex(printer->findText(QStringLiteral("Zebra")));
    emit printer->activated(printer->currentIndex());
    EXPECT_EQ(labels::LabelSettings(db()).labelPrinter(kWs), QStringLiteral("Zebra"));

    auto* grid = child<QTableWidget>(tab, "GridLabelCopies");
    ASSERT_EQ(grid->rowCount(), 1);  // Blood, stored before
    QTest::mouseClick(child<QPushButton>(tab, "CommandAddSpecimen"), Qt::LeftButton);
    grid->item(1, 0)->setText(QStringLiteral("Urine"));
    // No save button is pressed: setting the name and the spin box value is enough to store the
    // new row.
    qobject_cast<QSpinBox*>(grid->cellWidget(1, 1))->setValue(3);
    QList<labels::SpecimenCopies> stored = labels::LabelSettings(db()).copies();
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[1].specimen, QStringLiteral("Urine"));
    EXPECT_EQ(stored[1].copies, 3);

    // A second "blood" is refused with its reason; the stored grid stays as it was.
    QTest::mouseClick(child<QPushButton>(tab, "CommandAddSpecimen"), Qt::LeftButton);
    // "blood" matches the stored "Blood" regardless of case, so the grid is refused with a message
    // and the stored copies stay at two rows.
    grid->item(2, 0)->setText(QStringLiteral("blood"));
    EXPECT_EQ(messages.last().text, QStringLiteral("The specimen \"blood\" is listed twice."));
    EXPECT_EQ(labels::LabelSettings(db()).copies().size(), 2);
    // The tab's picture for the docs, when asked for.
    if (const QString dir = qEnvironmentVariable("CLINLAB_LABEL_PNG_DIR"); !dir.isEmpty()) {
        EXPECT_TRUE(w.grab().save(dir + QStringLiteral("/options-labels.png")));
    }
}

}  // namespace

// One instance per backend in testBackends(), each named by BackendParamName().
INSTANTIATE_TEST_SUITE_P(Backends, LabelWindowsTest, ::testing::ValuesIn(testBackends()),
                         BackendParamName());
