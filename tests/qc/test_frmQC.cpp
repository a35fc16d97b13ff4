/*
 * Drives the laboratory QC window through its widgets the way a user would, against a test
 * database provided by the shared QC fixture. The QcWindow fixture builds a Session on a temporary
 * home directory and sets the laboratory rights, with the third flag taken from each test's
 * argument. It then opens the window and waits until it is active, and tests reach the widgets
 * through the window's control struct. Messages shown to the user go to a recorder, so tests can
 * read the last one. One test types a run level by level and accepts the rejected run with a
 * comment; the other adds a lot from the form without the right that enables accepting.
 */
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include "QcFixture.h"
#include "core/Session.h"
#include "qc_windows/frmQC.h"
#include "ui/Messages.h"

namespace {

class QcWindow : public QcFixture {
  protected:
    void open(bool mayEdit) {
        session_ = std::make_unique<Session>(Paths::under(home_.path()), QStringLiteral("[ QC1 ]"));
        session_->setDatabase(tdb_->openAnother());
        session_->currentUserName = QStringLiteral("HEAD");
        session_->rights[SectLaboratory] = {true, true, mayEdit, false, false};
        window_ = std::make_unique<frmQC>(*session_);
        window_->resize(1200, 800);
        window_->show();
        window_->activateWindow();
        // Key clicks and focus checks act on the active window, so the tests wait for activation
        // before they type anything.
        EXPECT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    }
    frmQC::Controls& c() { return window_->c; }

    QTemporaryDir home_;
    std::unique_ptr<Session> session_;
    std::unique_ptr<frmQC> window_;
    Messages::Recorder messages_;
};

}  // namespace

TEST_P(QcWindow, ARunTypedLevelAfterLevelIsJudgedAndAcceptedWithAComment) {
    open(true);
    ASSERT_EQ(c().lots->rowCount(), 2);
    ASSERT_EQ(c().runLot->currentText(), QStringLiteral("GLU-A"));
    ASSERT_EQ(c().runValues.size(), 2);
    c().runTime->setDateTime(QDateTime::currentDateTime().addSecs(-600));
    c().runValues[0]->setFocus();
    QTest::keyClicks(c().runValues[0], QStringLiteral("116"));
    // Typing alone only previews the verdict, in conditional wording, and the run count below
    // shows that nothing is stored yet. With the level 1 target of 100 ± 5, the value 116 is +3.2
    // SD.
    EXPECT_TRUE(c().evaluation->text().contains(QStringLiteral("The run would be REJECTED")))
        << c().evaluation->text().toStdString();
    EXPECT_EQ(count("QcRun"), 0);
    // Return on a level that is not the last moves focus on to the next level's field.
    QTest::keyClick(c().runValues[0], Qt::Key_Return);
    EXPECT_TRUE(c().runValues[1]->hasFocus());
    QTest::keyClicks(c().runValues[1], QStringLiteral("201"));
    QTest::keyClick(c().runValues[1], Qt::Key_Return);  // the last level stores the run

    EXPECT_EQ(count("QcRun"), 1);
    EXPECT_TRUE(c().evaluation->text().contains(QStringLiteral("The run is REJECTED (1-2s;1-3s)")))
        << c().evaluation->text().toStdString();
    ASSERT_EQ(c().runs->rowCount(), 1);
    EXPECT_EQ(c().runs->item(0, 1)->text(), QStringLiteral("REJECTED: holds results"));

    // Selecting the row chooses the run. A click with an empty comment only shows the prompt, and
    // Return in the comment field then accepts the run.
    c().runs->setCurrentCell(0, 0);
    c().acceptRun->click();
    EXPECT_EQ(messages_.last().text, QStringLiteral("Write why the run is accepted."));
    QTest::keyClicks(c().acceptComment, QStringLiteral("Fresh vial; repeat in range"));
    QTest::keyClick(c().acceptComment, Qt::Key_Return);
    // The status starts with the session's current user and ends with the comment that was typed.
    EXPECT_TRUE(c().runs->item(0, 1)->text().startsWith(QStringLiteral("accepted by HEAD")))
        << c().runs->item(0, 1)->text().toStdString();
    EXPECT_TRUE(
        c().runs->item(0, 1)->text().endsWith(QStringLiteral("Fresh vial; repeat in range")));
}

TEST_P(QcWindow, ALotIsAddedFromTheFormAndAcceptingNeedsTheEditRight) {
    open(false);
    // Without the edit right the accept button is disabled, but lots can still be added.
    EXPECT_FALSE(c().acceptRun->isEnabled());
    c().lotName->setText(QStringLiteral("UREA-N"));
    c().lotParameter->setCurrentIndex(
        c().lotParameter->findText(QStringLiteral("UREA 1/1"), Qt::MatchStartsWith));
    c().lotMean->setText(QStringLiteral("40"));
    // A non-numeric SD is refused with a message and saves no lot, which the later row count
    // confirms.
    c().lotSd->setText(QStringLiteral("x"));
    c().saveLot->click();
    EXPECT_EQ(messages_.last().text, QStringLiteral("The target mean and SD must be numbers."));
    c().lotSd->setText(QStringLiteral("2"));
    c().saveLot->click();
    // The fixture's two lots plus the new one. The parameter code comes from the combo entry that
    // starts with the code and its two numbers.
    ASSERT_EQ(c().lots->rowCount(), 3);
    const auto added = store().lotsNamed(QStringLiteral("UREA-N"));
    ASSERT_EQ(added.size(), 1);
    EXPECT_EQ(added[0].code, QStringLiteral("UREA"));
    EXPECT_EQ(*added[0].sd, 2.0);
}

// The window tests run on SQLite only.
INSTANTIATE_TEST_SUITE_P(Sqlite, QcWindow, ::testing::Values(Dialect::Kind::Sqlite),
                         BackendParamName());
