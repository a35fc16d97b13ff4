/*
 * Checks how free-typed SQL is cut into statements and screened before any of it runs.
 * splitStatements is tested on its own with Postgres escape strings, dollar quotes, parameters and
 * names holding a dollar sign. runTyped and execute then run on each test backend against the
 * small lab database from buildSmallLab, where patient 1 keeping the name "O'Brien" shows that no
 * statement ran. The last suite types into the query boxes of frmData and frmDataSetting through a
 * Session of its own and checks the message boxes that the recorder caught.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QPlainTextEdit>
#include <QTest>

#include "BackupTestSupport.h"
#include "admin/DataMaintenance.h"
#include "admin/frmData.h"
#include "admin/frmDataSetting.h"
#include "core/Session.h"
#include "tests/fixtures/TestDatabase.h"
#include "ui/Messages.h"

// Each text must split into exactly the listed pieces, with each separating semicolon and the
// space after it dropped. In the first case the backslash inside E'...' escapes the quote, so the
// string only closes after "fine" and its inner semicolon stays in the first piece.
TEST(Statements, PostgresEscapedAndDollarQuotedStringsStayWhole) {
    const struct {
        const char* text;
        QStringList expected;
    } cases[] = {
        {"update Patient set Name=E'it\\'s; fine' where PID=1; select 1",
         {QStringLiteral("update Patient set Name=E'it\\'s; fine' where PID=1"),
          QStringLiteral("select 1")}},
        {"select e'a\\\\'; select 2",
         {QStringLiteral("select e'a\\\\'"), QStringLiteral("select 2")}},
        // A name ending in E before a quote is no escape string: the backslash is plain.
        {"select name'\\'; select 3",
         {QStringLiteral("select name'\\'"), QStringLiteral("select 3")}},
        {"do $$ begin update Lab set Note='a'; end $$; select 4",
         {QStringLiteral("do $$ begin update Lab set Note='a'; end $$"),
          QStringLiteral("select 4")}},
        {"select $fn$ x; $$ y; $fn$; select 5",
         {QStringLiteral("select $fn$ x; $$ y; $fn$"), QStringLiteral("select 5")}},
        // Neither a parameter nor a dollar inside a name opens a quote.
        {"select $1; select a$b; select 6",
         {QStringLiteral("select $1"), QStringLiteral("select a$b"), QStringLiteral("select 6")}},
    };
    // Streaming the source text names the failing case, since the expected lists alone do not say
    // which input produced them.
    for (const auto& c : cases)
        EXPECT_EQ(DataMaintenance::splitStatements(QString::fromLatin1(c.text)), c.expected)
            << c.text;
}

namespace {

// Each test gets a fresh TestDatabase of the parameter's backend kind, filled by buildSmallLab
// before the test body runs.
class FreeStatements : public ::testing::TestWithParam<Dialect::Kind> {
  protected:
    FreeStatements() : tdb_(GetParam()) { buildSmallLab(db()); }
    Database& db() { return tdb_.db(); }
    // Reads through the fixture's own connection, and the tests use it as the witness that a
    // refused batch wrote nothing.
    QString patientName(int pid) {
        return db()
            .scalar(QStringLiteral("select Name from Patient where PID=?"), {pid})
            .toString();
    }
    TestDatabase tdb_;
};

}  // namespace

TEST_P(FreeStatements, TransactionControlIsRefusedBeforeAnythingRuns) {
    const bool sqlite = GetParam() == Dialect::Kind::Sqlite;
    // The words are written in mixed case, and some follow a block or line comment, yet each reply
    // names the word in capitals. ATTACH, DETACH and VACUUM are listed for SQLite only and are
    // skipped on other backends.
    const struct {
        const char* text;
        const char* named;
        bool onSqliteOnly;
    } cases[] = {
        {"update Patient set Name='Z' where PID=1; COMMIT; update NoSuchTable set x=1", "COMMIT",
         false},
        {"ROLLBACK; update Patient set Name='Z' where PID=1", "ROLLBACK", false},
        {"update Patient set Name='Z' where PID=1; /* note */ end", "END", false},
        {"begin; update Patient set Name='Z' where PID=1", "BEGIN", false},
        {"update Patient set Name='Z' where PID=1;\n-- keep\nsavepoint a", "SAVEPOINT", false},
        {"release a", "RELEASE", false},
        {"start transaction", "START", false},
        {"update Patient set Name='Z' where PID=1; attach ':memory:' as other", "ATTACH", true},
        {"detach other", "DETACH", true},
        {"update Patient set Name='Z' where PID=1; vacuum", "VACUUM", true},
    };
    for (const auto& c : cases) {
        if (c.onSqliteOnly && !sqlite) continue;
        const DataMaintenance::Reply reply =
            DataMaintenance(db()).runTyped(QString::fromLatin1(c.text));
        // The first case puts a valid update before COMMIT and a missing table after it. The reply
        // is Refused, names the word and ends with "Nothing was run.", and patient 1 is unchanged.
        // So the whole text is screened before its first statement executes, not when COMMIT is
        // reached.
        EXPECT_EQ(reply.kind, DataMaintenance::Reply::Kind::Refused) << c.text;
        EXPECT_TRUE(reply.text.contains(QString::fromLatin1(c.named))) << reply.text.toStdString();
        EXPECT_TRUE(reply.text.endsWith(QStringLiteral("Nothing was run."))) << c.text;
        EXPECT_EQ(patientName(1), QStringLiteral("O'Brien")) << c.text;
    }
    // The refusal is the store's: a caller of execute is refused alike.
    EXPECT_FALSE(DataMaintenance(db())
                     .execute(QStringLiteral("update Patient set Name='Z' where PID=1; commit"))
                     .executed);
    EXPECT_EQ(patientName(1), QStringLiteral("O'Brien"));
}

// The name holds semicolons and control words inside quotes, and a trailing line comment holds ";
// end". None of these may split the text or trigger a refusal.
TEST_P(FreeStatements, QuotedTextThatLooksLikeControlRuns) {
    // A word inside a string or a comment is no statement.
    DataMaintenance::Reply reply = DataMaintenance(db()).runTyped(
        QStringLiteral("update Patient set Name='commit; rollback' where PID=1 -- ; end"));
    EXPECT_EQ(reply.kind, DataMaintenance::Reply::Kind::Changed) << reply.text.toStdString();
    // The one statement that ran updates a single row, so the reply reads exactly one "Updated"
    // line with a count of 1.
    EXPECT_EQ(reply.text, QStringLiteral("Updated\n1 row(s) changed."));
    EXPECT_EQ(patientName(1), QStringLiteral("commit; rollback"));
    // E'...' strings and $$ quoting are Postgres syntax, so this second batch only runs on that
    // backend.
    if (GetParam() != Dialect::Kind::Postgres) return;
    reply = DataMaintenance(db()).runTyped(
        QStringLiteral("update Patient set Name=E'it\\'s; fine' where PID=2; update Patient set "
                       "Address=$$a; b$$ where PID=2"));
    EXPECT_EQ(reply.kind, DataMaintenance::Reply::Kind::Changed) << reply.text.toStdString();
    EXPECT_EQ(patientName(2), QStringLiteral("it's; fine"));
}

namespace {

// Adds a Session with full rights in every section from SectReception through SectGeneral, so no
// window control is gated off, and a recorder that catches the message boxes.
class QueryBoxes : public FreeStatements {
  protected:
    QueryBoxes() : session_(Paths::under(QDir::tempPath()), QStringLiteral("[ TEST ]")) {
        // The session gets a connection of its own from openAnother, while patientName keeps
        // reading through tdb_.
        session_.setDatabase(tdb_.openAnother());
        for (int s = SectReception; s <= SectGeneral; ++s)
            session_.rights[s] = {true, true, true, true, true};
    }
    // takeDatabase hands the session's connection out, and reset closes it before session_ and
    // then the base class's tdb_ are destroyed.
    ~QueryBoxes() override { session_.takeDatabase().reset(); }

    /// Types into the window's statement box and presses its Execute button.
    void execute(QWidget& w, const char* button, const QString& text) {
        // A failed ASSERT here only returns from this helper; the calling test goes on and fails
        // on its later checks.
        auto* box = w.findChild<QPlainTextEdit*>(QStringLiteral("Text2"));
        ASSERT_NE(box, nullptr);
        box->clear();
        // keyClicks types the text one character at a time, as a user would, so the box's own
        // input handling is part of the test.
        QTest::keyClicks(box, text);
        auto* run = w.findChild<QAbstractButton*>(QLatin1String(button));
        ASSERT_NE(run, nullptr);
        QTest::mouseClick(run, Qt::LeftButton);
    }

    Session session_;
    Messages::Recorder messages_;
};

}  // namespace

TEST_P(QueryBoxes, BothWindowsRefuseACommitAndWordTheOutcomeAlike) {
    frmData data(session_);
    // The query frame of frmData has to be shown, or its statement box and Command3 are not
    // reachable for the clicks.
    data.showQueryFrame();
    frmDataSetting setting(session_);
    for (QWidget* w : {static_cast<QWidget*>(&data), static_cast<QWidget*>(&setting)}) {
        w->resize(1000, 700);
        w->show();
        // Clicks are only delivered to a window once it is exposed, so both windows are waited on
        // before any typing.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    }
    const struct {
        QWidget* window;
        const char* button;
    } boxes[] = {{&data, "Command3"}, {&setting, "Command4"}};
    for (const auto& b : boxes) {
        messages_.clear();
        execute(*b.window, b.button,
                QStringLiteral("update Patient set Name='Z' where PID=1; COMMIT; update "
                               "NoSuchTable set x=1"));
        // Exactly one message is expected, a Critical box that quotes "COMMIT", and patient 1
        // keeps the name "O'Brien". This matches the store-level refusal above.
        ASSERT_EQ(messages_.records().size(), 1);
        EXPECT_EQ(messages_.last().icon, Messages::Icon::Critical);
        EXPECT_TRUE(messages_.last().text.contains(QStringLiteral("\"COMMIT\"")))
            << messages_.last().text.toStdString();
        EXPECT_EQ(patientName(1), QStringLiteral("O'Brien"));

        // A plain update through either window is reported in the same words runTyped uses for a
        // Changed reply, under the title "QRTA".
        execute(*b.window, b.button, QStringLiteral("update Doctor set DName='X' where DID=1"));
        EXPECT_EQ(messages_.last().text, QStringLiteral("Updated\n1 row(s) changed."));
        EXPECT_EQ(messages_.last().title, QStringLiteral("QRTA"));
    }
}

// Each suite runs once per backend that testBackends returns, with BackendParamName naming the
// instances.
INSTANTIATE_TEST_SUITE_P(Backends, FreeStatements, ::testing::ValuesIn(testBackends()),
                         BackendParamName());
INSTANTIATE_TEST_SUITE_P(Backends, QueryBoxes, ::testing::ValuesIn(testBackends()),
                         BackendParamName());
