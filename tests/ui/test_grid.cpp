#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QListWidget>
#include <QStyle>

#include "tests/fixtures/Builders.h"
#include "tests/fixtures/TestDatabase.h"
#include "ui/FlexGrid.h"
#include "ui/InputHelpers.h"

class GridTest : public ::testing::TestWithParam<Dialect::Kind> {};

TEST_P(GridTest, FillGridShowsHeaderSerialAndZeroForNull) {
    TestDatabase tdb(GetParam());
    Database& db = tdb.db();
    FlexGrid grid;
    FillGrid(db,
             QStringLiteral(
                 "SELECT DID AS \"No\", DName AS \"Doctor\", Contact FROM Doctor WHERE DID < ?"),
             &grid, {0});
    EXPECT_EQ(grid.rows(), 1);  // header only
    EXPECT_EQ(grid.cols(), 4);
    EXPECT_EQ(grid.textMatrix(0, 0), QStringLiteral("S.NO"));
    EXPECT_EQ(grid.textMatrix(0, 1), QStringLiteral("No"));
    EXPECT_EQ(grid.textMatrix(0, 2), QStringLiteral("Doctor"));

    addDoctor(db, 1, QStringLiteral("D'SILVA"));
    db.exec(QStringLiteral("INSERT INTO Doctor (DID, DName, Contact) VALUES (2, 'RAO', NULL)"));
    FillGrid(db, QStringLiteral("SELECT DID, DName, Contact FROM Doctor ORDER BY DID"), &grid);
    ASSERT_EQ(grid.rows(), 3);
    EXPECT_EQ(grid.textMatrix(1, 0), QStringLiteral("1"));
    EXPECT_EQ(grid.textMatrix(1, 2), QStringLiteral("D'SILVA"));
    EXPECT_EQ(grid.textMatrix(2, 3), QStringLiteral("0"));
    EXPECT_EQ(grid.colWidth(0), 0);
    EXPECT_NEAR(grid.colWidth(1), 600, 20);
    EXPECT_NEAR(grid.colWidth(2), 1500, 20);
}

TEST_P(GridTest, LargeListOpensWithFirstBatchAndReadsTheRestOnDemand) {
    TestDatabase tdb(GetParam());
    Database& db = tdb.db();
    {
        Transaction tx = db.transaction(true);
        for (int i = 1; i <= 5000; ++i)
            db.exec(QStringLiteral("INSERT INTO Patient (PID, Name) VALUES (?, ?)"),
                    {i, QStringLiteral("PATIENT %1").arg(i)});
        tx.commit();
    }
    FlexGrid grid;
    FillGrid(db, QStringLiteral("SELECT PID, Name FROM Patient ORDER BY PID"), &grid);
    // Only the first screenful is read before the window paints.
    EXPECT_LT(grid.gridModel()->loadedRows(), 5000);
    EXPECT_EQ(grid.textMatrix(4321, 2), QStringLiteral("PATIENT 4321"));
    EXPECT_EQ(grid.rows(), 5001);
    EXPECT_EQ(grid.textMatrix(5000, 0), QStringLiteral("5000"));
}

// A list partly read must not keep the connection on an old snapshot: once another workstation
// has written, a save on this connection would otherwise fail with "database is locked".
TEST_P(GridTest, SaveWhileAListIsPartlyReadSucceedsAfterAnotherWorkstationWrote) {
    TestDatabase tdb(GetParam());
    Database& db = tdb.db();
    {
        Transaction tx = db.transaction(true);
        for (int i = 1; i <= 3000; ++i)
            db.exec(QStringLiteral("INSERT INTO Patient (PID, Name) VALUES (?, ?)"),
                    {i, QStringLiteral("PATIENT %1").arg(i)});
        tx.commit();
    }
    FlexGrid grid;
    FillGrid(db, QStringLiteral("SELECT PID, Name FROM Patient ORDER BY PID"), &grid);
    ASSERT_LT(grid.gridModel()->loadedRows(), 3000);

    std::unique_ptr<Database> other = tdb.openAnother();
    other->exec(QStringLiteral("INSERT INTO Doctor (DID, DName) VALUES (1, 'OTHER DESK')"));

    EXPECT_NO_THROW({
        Transaction tx = db.transaction(true);
        db.exec(QStringLiteral("UPDATE Patient SET Name='SAVED' WHERE PID=1"));
        tx.commit();
    });
    EXPECT_EQ(other->scalar(QStringLiteral("SELECT Name FROM Patient WHERE PID=1")).toString(),
              QStringLiteral("SAVED"));

    // The list goes on where it stopped when the user scrolls on.
    EXPECT_EQ(grid.textMatrix(2999, 2), QStringLiteral("PATIENT 2999"));
    EXPECT_EQ(grid.rows(), 3001);
    EXPECT_EQ(grid.textMatrix(3000, 0), QStringLiteral("3000"));
}

// A list left half read gives its read up after a while (on PostgreSQL an open transaction,
// which would hold back the server's clean-up and other workstations' table changes) and goes
// on where it stopped when scrolled.
TEST_P(GridTest, AnIdleListGivesItsReadUpAndGoesOnWhenScrolled) {
    TestDatabase tdb(GetParam());
    Database& db = tdb.db();
    {
        Transaction tx = db.transaction(true);
        for (int i = 1; i <= 1000; ++i) addPatient(db, i, QStringLiteral("P%1").arg(i));
        tx.commit();
    }
    const bool postgres = GetParam() == Dialect::Kind::Postgres;
    const QVariant backend =
        postgres ? db.scalar(QStringLiteral("SELECT pg_backend_pid()")) : QVariant();
    std::unique_ptr<Database> other = tdb.openAnother();
    auto state = [&] {
        return other
            ->scalar(QStringLiteral("SELECT state FROM pg_stat_activity WHERE pid = ?"), {backend})
            .toString();
    };
    FlexGrid grid;
    FillGrid(db, QStringLiteral("SELECT PID, Name FROM Patient ORDER BY PID"), &grid);
    ASSERT_LT(grid.gridModel()->loadedRows(), 1000);
    if (postgres) {
        EXPECT_EQ(state(), QStringLiteral("idle in transaction"));
    }
    grid.gridModel()->releaseIdleRead();
    if (postgres) {
        EXPECT_EQ(state(), QStringLiteral("idle"));
    }
    EXPECT_EQ(grid.textMatrix(999, 2), QStringLiteral("P999"));
    EXPECT_EQ(grid.rows(), 1001);
}

// A list's values are bound, never read as SQL: a quote in a value and a question mark inside
// the statement's own quotes are plain text.
TEST_P(GridTest, ListValuesAreBoundWithQuotesAndQuotedQuestionMarksAsText) {
    TestDatabase tdb(GetParam());
    Database& db = tdb.db();
    addPatient(db, 1, QStringLiteral("D'SOUZA"));
    addPatient(db, 2, QStringLiteral("WHO?"));
    addPatient(db, 3, QStringLiteral("DSOUZA"));
    const QString sql = QStringLiteral(
        "SELECT PID, Name, '?' AS Mark FROM Patient WHERE Name LIKE ? AND PID >= ? ORDER BY PID");
    struct Case {
        QString pattern;
        QStringList names;
    };
    for (const Case& c :
         {Case{QStringLiteral("D'%"), {QStringLiteral("D'SOUZA")}},
          Case{QStringLiteral("%?"), {QStringLiteral("WHO?")}},
          Case{QStringLiteral("%SOUZA"), {QStringLiteral("D'SOUZA"), QStringLiteral("DSOUZA")}},
          Case{QStringLiteral("'; DROP TABLE Patient; --"), {}}}) {
        FlexGrid grid;
        FillGrid(db, sql, &grid, {c.pattern, 1});
        QStringList names;
        for (int r = 1; r < grid.rows(); ++r) {
            names << grid.textMatrix(r, 2);
            EXPECT_EQ(grid.textMatrix(r, 3), QStringLiteral("?"));
        }
        EXPECT_EQ(names, c.names) << c.pattern.toStdString();
    }
}

// A list that fails leaves nothing open: the next save on the connection goes through.
TEST_P(GridTest, AFailedListLeavesTheConnectionReadyToSave) {
    TestDatabase tdb(GetParam());
    Database& db = tdb.db();
    FlexGrid grid;
    EXPECT_THROW(
        FillGrid(db, QStringLiteral("SELECT NoSuchColumn FROM Patient WHERE PID > ?"), &grid, {0}),
        DbError);
    EXPECT_NO_THROW({
        Transaction tx = db.transaction(true);
        addPatient(db, 1, QStringLiteral("AFTER"));
        tx.commit();
    });
    std::unique_ptr<Database> other = tdb.openAnother();
    EXPECT_EQ(other->scalar(QStringLiteral("SELECT Name FROM Patient WHERE PID=1")).toString(),
              QStringLiteral("AFTER"));
}

// A list filled inside a save's transaction shows its rows and ends with it, leaving the
// transaction to commit.
TEST_P(GridTest, AListInsideATransactionSeesItsRowsAndLetsItCommit) {
    TestDatabase tdb(GetParam());
    Database& db = tdb.db();
    FlexGrid grid;
    {
        Transaction tx = db.transaction(true);
        for (int i = 1; i <= 500; ++i) addPatient(db, i, QStringLiteral("P%1").arg(i));
        FillGrid(db, QStringLiteral("SELECT PID, Name FROM Patient ORDER BY PID"), &grid);
        EXPECT_EQ(grid.textMatrix(1, 2), QStringLiteral("P1"));
        EXPECT_NO_THROW(tx.commit());
    }
    std::unique_ptr<Database> other = tdb.openAnother();
    EXPECT_EQ(other->scalar(QStringLiteral("SELECT count(*) FROM Patient")).toInt(), 500);
    EXPECT_EQ(grid.rows(), 501);
    EXPECT_EQ(grid.textMatrix(500, 2), QStringLiteral("P500"));
}

TEST_P(GridTest, FillListWithTwoColumns) {
    TestDatabase tdb(GetParam());
    Database& db = tdb.db();
    addDoctor(db, 7, QStringLiteral("ABC"));
    addDoctor(db, 12, QStringLiteral("O'NEIL"));
    QComboBox combo;
    FillList(db, QStringLiteral("SELECT DID, DName FROM Doctor ORDER BY DID"), &combo, true);
    ASSERT_EQ(combo.count(), 2);
    EXPECT_EQ(combo.itemText(0), QStringLiteral("7      ABC"));
    EXPECT_EQ(combo.currentIndex(), 0);
    EXPECT_EQ(leadingNumber(combo.itemText(1)), 12);

    QListWidget list;
    FillList(db, QStringLiteral("SELECT DName FROM Doctor WHERE DID > ?"), &list, false, {100});
    EXPECT_EQ(list.count(), 0);
    FillList(db, QStringLiteral("SELECT DName FROM Doctor ORDER BY DID"), &list, false);
    EXPECT_EQ(list.item(1)->text(), QStringLiteral("O'NEIL"));
    EXPECT_EQ(list.currentRow(), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, GridTest, ::testing::ValuesIn(testBackends()),
                         BackendParamName());

// A cell paints its current value on one line: a line break as a blank, a value wider than its
// column elided with "…", a bold row in bold. The grid keeps shaped lines between paints, so
// each change below must show at the next paint.
TEST(GridPaint, CellsShowTheirCurrentValueOnOneLine) {
    const QString longName = QStringLiteral("MUHAMMAD ABDULLAH SIDDIQUI OF THE OLD TOWN");
    FlexGrid grid;
    grid.resize(600, 200);
    FillGridRows(&grid, {QStringLiteral("Name"), QStringLiteral("Address")},
                 {{longName, QStringLiteral("House 7\nStreet 3")}});
    grid.setColWidths({{1, 1500}, {2, 2500}});
    grid.show();
    auto cell = [&grid](int col) {
        QApplication::processEvents();
        return grid.viewport()->grab(grid.visualRect(grid.gridModel()->index(0, col))).toImage();
    };

    const QImage twoLines = cell(2);
    grid.gridModel()->setCell(1, 2, QStringLiteral("House 7 Street 3"));
    EXPECT_EQ(cell(2), twoLines);
    grid.gridModel()->setCell(1, 2, QStringLiteral("House 7"));
    EXPECT_NE(cell(2), twoLines);  // the first line alone is not what the cell showed

    const QImage elided = cell(1);
    const int margin = grid.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &grid) + 1;
    const QString shown =
        grid.fontMetrics().elidedText(longName, Qt::ElideRight, grid.columnWidth(1) - 2 * margin);
    ASSERT_TRUE(shown.endsWith(QChar(0x2026)));
    grid.gridModel()->setCell(1, 1, shown);
    EXPECT_EQ(cell(1), elided);

    grid.gridModel()->setBold(1, true);
    const QImage bold = cell(1);
    EXPECT_NE(bold, elided);
    grid.gridModel()->setBold(1, false);
    EXPECT_EQ(cell(1), elided);
}
