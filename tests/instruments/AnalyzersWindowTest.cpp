/*
 * Exercises the analyzers administration window and the instrument panel attached to the lab
 * window, once per database backend. The fixture builds the blood count catalogue and a session
 * with administration and laboratory rights. Tests drive the window's public widgets directly and
 * replace its file choosers with lambdas that return paths in the temporary home. Results reach
 * the database through ResultPlacement and ResultStore, as an instrument or a person would put
 * them there. Each test then checks what the windows show and what lands in LabTest.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include "core/Paths.h"
#include "core/Session.h"
#include "db/Database.h"
#include "instruments/ResultPlacement.h"
#include "instruments/windows/LabInstrumentPanel.h"
#include "instruments/windows/frmAnalyzers.h"
#include "lab/frmLabMain.h"
#include "tests/fixtures/TestDatabase.h"
#include "tests/instruments/InstrumentsFixture.h"
#include "ui/Messages.h"

using namespace analyzers;

namespace {

class AnalyzersWindowTest : public ::testing::TestWithParam<Dialect::Kind> {
  protected:
    AnalyzersWindowTest()
        : tdb(GetParam()), session(Paths::under(home.path()), QStringLiteral("LAB1")) {
        session.setDatabase(tdb.openAnother());
        session.currentUserName = QStringLiteral("maria");
        session.rights[SectAdministration] = {true, true, true, true, true};
        session.rights[SectLaboratory] = {true, true, true, true, true};
        addBloodCountLab(tdb.db());
    }
    Database& db() { return tdb.db(); }
    // Writes into the temporary home and returns the path; f is closed when it goes out of scope,
    // before the window reads the file.
    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = home.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }

    QTemporaryDir home;
    TestDatabase tdb;
    Session session;
    Messages::Recorder rec;
};

TEST_P(AnalyzersWindowTest, InstrumentIsAddedItsMapImportedAndAQueuedResultAssigned) {
    frmAnalyzers w(session);
    w.resize(1000, 600);
    w.show();
    // Saving adds one instrument, and its third column describes the port.
    QTest::keyClicks(w.name, QStringLiteral("HemaOne"));
    w.port->setValue(5100);
    QTest::mouseClick(w.saveButton, Qt::LeftButton);
    ASSERT_EQ(w.instruments->rowCount(), 1);
    EXPECT_EQ(w.instruments->item(0, 2)->text(), QStringLiteral("port 5100"));
    // The same name again is refused in words.
    QTest::mouseClick(w.newButton, Qt::LeftButton);
    // Only the case differs from HemaOne, yet the save is refused, so the name check ignores case.
    QTest::keyClicks(w.name, QStringLiteral("hemaone"));
    QTest::mouseClick(w.saveButton, Qt::LeftButton);
    EXPECT_EQ(rec.last().text,
              QStringLiteral("Record not saved: An instrument named hemaone exists already."));
    EXPECT_EQ(w.instruments->rowCount(), 1);

    // A map without its factor column is refused; then a whole one loads.
    w.chooseMapToImport = [&] {
        return writeFile(QStringLiteral("bad.csv"),
                         "analyzer_code,test_code,hsno,dsno,unit\nWBC,CBC,1,1,\n");
    };
    QTest::mouseClick(w.importButton, Qt::LeftButton);
    EXPECT_TRUE(
        rec.last().text.startsWith(QStringLiteral("Nothing was loaded: The map's header lacks")));
    EXPECT_EQ(w.map->rowCount(), 0);
    // The same header plus the factor column; two codes, WBC and HGB, are loaded and listed.
    w.chooseMapToImport = [&] {
        return writeFile(
            QStringLiteral("map.csv"),
            "analyzer_code,test_code,hsno,dsno,factor,unit\nWBC,CBC,1,1,,\nHGB,CBC,1,3,,g/dL\n");
    };
    QTest::mouseClick(w.importButton, Qt::LeftButton);
    EXPECT_EQ(rec.last().text, QStringLiteral("2 codes loaded for HemaOne."));
    EXPECT_EQ(w.map->rowCount(), 2);
    const QString exported = home.filePath(QStringLiteral("out.csv"));
    // The export writes to the given path and starts with the same column header the import
    // requires.
    w.chooseMapExportFile = [&] { return exported; };
    QTest::mouseClick(w.exportButton, Qt::LeftButton);
    QFile out(exported);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_TRUE(out.readAll().startsWith("analyzer_code,test_code,hsno,dsno,factor,unit"));

    // A result of an unknown code waits in the queue; a person puts it on its line.
    const Instrument hema = *InstrumentStore(db()).byName(QStringLiteral("HemaOne"));
    // RBC is not in this two-code map, so placement queues the result and records the reason.
    AnalyzerResult r;
    r.sampleId = QStringLiteral("001001");
    r.testCode = QStringLiteral("RBC");
    r.value = QStringLiteral("4.71");
    ResultPlacement(db(), hema).place("raw", {r}, QDateTime::currentDateTime());
    QTest::mouseClick(w.refreshButton, Qt::LeftButton);
    ASSERT_EQ(w.queue->rowCount(), 1);
    EXPECT_EQ(w.queue->item(0, 6)->text(), QStringLiteral("unmapped code RBC"));
    // Picking the queued row fills the invoice box from the sample id, 001001 giving 1001.
    w.queue->setCurrentCell(0, 0);
    EXPECT_EQ(w.assignInvoice->text(), QStringLiteral("1001"));
    QTest::keyClicks(w.assignCode, QStringLiteral("CBC"));
    // Assigning to CBC parameter 2 stores the value on that line and removes it from the queue.
    w.assignDsno->setValue(2);
    QTest::mouseClick(w.assignButton, Qt::LeftButton);
    EXPECT_EQ(w.queue->rowCount(), 0);
    EXPECT_EQ(resultOf(db(), 1001, QStringLiteral("CBC"), 2), QStringLiteral("4.71"));
    // Screenshots are taken only when the variable is set, with the second tab showing.
    if (qEnvironmentVariableIsSet("CLINLAB_SCREENSHOT_DIR")) {
        w.tabs->setCurrentIndex(1);
        w.grab().save(qEnvironmentVariable("CLINLAB_SCREENSHOT_DIR") +
                      QStringLiteral("/analyzers.png"));
    }
}

TEST_P(AnalyzersWindowTest, ButtonsFollowTheAdministrationRights) {
    // Only the first of the five administration flags is set, and every button that changes data
    // is disabled while export stays available.
    session.rights[SectAdministration] = {true, false, false, false, false};
    frmAnalyzers w(session);
    for (QPushButton* b : {w.newButton, w.saveButton, w.deleteButton, w.importButton,
                           w.assignButton, w.discardButton})
        EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();
    EXPECT_TRUE(w.exportButton->isEnabled());
}

TEST_P(AnalyzersWindowTest, LabWindowShowsWhereResultsCameFromAndAcceptsAWaitingValue) {
    // A typed 5.0 is saved on parameter 1 before the message is placed, so the instrument's 12.5
    // for WBC on that line waits instead of replacing it.
    const Instrument hema = addHemaOne(db());
    ResultOrigin typed;
    typed.user = QStringLiteral("ravi");
    ResultStore(db()).saveResult({1001, QStringLiteral("CBC"), 1, 1}, QStringLiteral("."),
                                 QStringLiteral("5.0"), nullptr, typed);
    const QByteArray records = bloodCountMessage(QStringLiteral("1001"));
    ResultPlacement(db(), hema)
        .place(records, parseAstm(records, hema.astmOptions()).results,
               QDateTime::currentDateTime());

    frmLabMain lab(session);
    LabInstrumentPanel* panel = LabInstrumentPanel::attach(session, lab);
    lab.resize(1200, 800);
    lab.show();
    // Invoice 1002 holds only glucose and received nothing from an instrument, so the panel stays
    // hidden.
    lab.ShowLabInvoice(1002);
    EXPECT_FALSE(panel->isVisible());  // nothing from an instrument on this invoice
    lab.ShowLabInvoice(1001);
    ASSERT_TRUE(panel->isVisible());
    QTableWidget* t = panel->values;
    // One row per counted parameter; the loop finds the row marked waiting.
    ASSERT_EQ(t->rowCount(), 23);
    int waitingRow = -1;
    for (int row = 0; row < t->rowCount(); ++row)
        if (t->item(row, 5)->text() == QLatin1String("waiting")) waitingRow = row;
    ASSERT_GE(waitingRow, 0);
    // Columns 1 to 3 of the waiting row show the value in place, where it came from, and the
    // instrument's value.
    EXPECT_EQ(t->item(waitingRow, 1)->text(), QStringLiteral("5.0"));
    EXPECT_EQ(t->item(waitingRow, 2)->text(), QStringLiteral("typed"));
    EXPECT_EQ(t->item(waitingRow, 3)->text(), QStringLiteral("12.5"));
    // Any row other than the waiting one was supplied by the instrument itself.
    EXPECT_EQ(t->item(waitingRow == 0 ? 1 : 0, 2)->text(), QStringLiteral("HemaOne"));
    if (qEnvironmentVariableIsSet("CLINLAB_SCREENSHOT_DIR"))
        lab.grab().save(qEnvironmentVariable("CLINLAB_SCREENSHOT_DIR") +
                        QStringLiteral("/lab_instruments.png"));

    // Accepting writes 12.5 into LabTest and marks the row with the current user, maria, whose
    // source becomes HemaOne.
    t->setCurrentCell(waitingRow, 0);
    QTest::mouseClick(panel->acceptButton, Qt::LeftButton);
    EXPECT_EQ(resultOf(db(), 1001, QStringLiteral("CBC"), 1), QStringLiteral("12.5"));
    bool accepted = false;
    for (int row = 0; row < t->rowCount(); ++row)
        if (t->item(row, 5)->text() == QLatin1String("accepted by maria")) {
            accepted = true;
            EXPECT_EQ(t->item(row, 2)->text(), QStringLiteral("HemaOne"));
        }
    EXPECT_TRUE(accepted);
}

INSTANTIATE_TEST_SUITE_P(Backends, AnalyzersWindowTest, ::testing::ValuesIn(testBackends()),
                         BackendParamName());

}  // namespace
