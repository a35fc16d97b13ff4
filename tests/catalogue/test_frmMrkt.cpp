/*
 * Drives frmMrkt, the price window, through its grid DG1 on every backend, with three tests seeded
 * by the fixture. The cases cover the name search, the save right, the key filter on the price
 * cells and when an edited row reaches TMain. Prices are always read back from TMain and not from
 * the grid, so each check shows what was actually written.
 */
#include "catalogue/frmMrkt.h"
#include "tests/catalogue/CatalogueWindowTest.h"
#include "tests/fixtures/Builders.h"

namespace {

// As the checks show, each seeded test starts with Price and MrktPr both equal to the price it was
// given.
class MarketPriceWindowTest : public CatalogueWindowTest {
  protected:
    MarketPriceWindowTest() {
        addSimpleTest(db(), QStringLiteral("UR"), QStringLiteral("Urea"), 200);
        addSimpleTest(db(), QStringLiteral("CBC"), QStringLiteral("Blood count"), 300);
        addSimpleTest(db(), QStringLiteral("BIL"), QStringLiteral("Bilirubin"), 250);
    }
    /// Price and market price; -1 for an empty one.
    QList<double> prices(const QString& code) {
        QSqlQuery q =
            db().query(QStringLiteral("SELECT Price, MrktPr FROM TMain WHERE CODE=?"), {code});
        // A code with no row gives an empty list, which differs from any expected pair.
        if (!q.next()) return {};
        // A NULL price reads as -1 so that it can sit in a list of doubles beside real prices.
        const auto value = [&](int c) { return q.isNull(c) ? -1 : q.value(c).toDouble(); };
        return {value(0), value(1)};
    }
    // Collects the text of one column over every row the grid model holds.
    static QStringList column(EditGrid* g, int col) {
        QStringList out;
        for (int r = 0; r < g->gridModel()->rowCount(); ++r) out << g->gridModel()->cell(r, col);
        return out;
    }
};

// Rows are listed by name. The search matches part of a name without regard to case: "RU" finds
// only Bilirubin, a quote is searched as plain text and finds nothing, and "l" finds Bilirubin and
// Blood count.
TEST_P(MarketPriceWindowTest, SearchListsMatchingNamesInNameOrder) {
    frmMrkt w(session());
    show(w);
    EXPECT_EQ(w.windowTitle(), "Test Price Updating");
    auto* grid = child<EditGrid>(w, "DG1");
    EXPECT_EQ(column(grid, 1), QStringList({"Bilirubin", "Blood count", "Urea"}));
    type(w, "Text1", QStringLiteral("RU"));
    EXPECT_EQ(column(grid, 1), QStringList({"Bilirubin"}));
    type(w, "Text1", QStringLiteral("o'"));
    EXPECT_TRUE(column(grid, 1).isEmpty());
    type(w, "Text1", QStringLiteral("l"));
    EXPECT_EQ(column(grid, 0), QStringList({"BIL", "CBC"}));
}

TEST_P(MarketPriceWindowTest, PricesStayReadOnlyWithoutTheSaveRight) {
    // The second flag is the one that allows saving, as the rights cases in the entry-window tests
    // show. Here it is off.
    session().rights[SectTestManagement] = {true, false, true, true, true};
    frmMrkt w(session());
    show(w);
    auto* grid = child<EditGrid>(w, "DG1");
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(0, 3));
    QTest::keyClicks(grid, QStringLiteral("9"));
    QTest::keyClick(grid, Qt::Key_Return);
    grid->setCurrentIndex(grid->model()->index(1, 3));
    // Without that right, typing into the market-price cell opened no editor and the stored prices
    // stayed at 250.
    EXPECT_FALSE(grid->isEditing());
    EXPECT_EQ(prices(QStringLiteral("BIL")), QList<double>({250, 250}));
}

// Columns 0 and 1 hold the code and the name and ignore typed keys. Column 2 is Price and column 3
// is MrktPr.
TEST_P(MarketPriceWindowTest, PriceCellsTakeDigitsAndOnePointAndRowsAreWrittenOnLeaving) {
    frmMrkt w(session());
    show(w);
    auto* grid = child<EditGrid>(w, "DG1");
    // Rows by name: Bilirubin, Blood count, Urea.
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(0, 0));
    QTest::keyClicks(grid, QStringLiteral("zz9"));
    grid->setCurrentIndex(grid->model()->index(0, 1));
    QTest::keyClicks(grid, QStringLiteral("q"));
    EXPECT_EQ(grid->gridModel()->cell(0, 0), "BIL");
    EXPECT_EQ(grid->gridModel()->cell(0, 1), "Bilirubin");

    // The price cell keeps digits and only the first point, so "12.5a.b7" becomes "12.57".
    typeInCell(grid, 0, 3, QStringLiteral("12.5a.b7"), true);
    EXPECT_EQ(grid->gridModel()->cell(0, 3), "12.57");
    typeInCell(grid, 0, 2, QStringLiteral("x"), false);
    EXPECT_FALSE(grid->isEditing());
    // Edits stay in the grid until the current row changes. Moving within the row writes nothing.
    EXPECT_EQ(prices(QStringLiteral("BIL")), QList<double>({250, 250}));  // still in the row

    grid->setCurrentIndex(grid->model()->index(1, 3));
    // Leaving row 0 writes its market price.
    EXPECT_EQ(prices(QStringLiteral("BIL")), QList<double>({250, 12.57}));

    // An emptied price stays empty; closing stores the row being edited.
    typeInCell(grid, 2, 2, QStringLiteral("9"), false);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    editor->clear();
    w.close();
    EXPECT_EQ(prices(QStringLiteral("UR")), QList<double>({-1, 200}));
}

// Only the edited column is written. CBC's NULL price and UR's NULL market price stay NULL after
// their other price is saved.
TEST_P(MarketPriceWindowTest, OnlyTheEditedPriceIsWritten) {
    db().exec(QStringLiteral("UPDATE TMain SET Price=NULL WHERE CODE='CBC'"));
    db().exec(QStringLiteral("UPDATE TMain SET MrktPr=NULL WHERE CODE='UR'"));
    frmMrkt w(session());
    show(w);
    auto* grid = child<EditGrid>(w, "DG1");
    EXPECT_EQ(grid->gridModel()->cell(1, 2), "");  // Blood count has no price

    typeInCell(grid, 1, 3, QStringLiteral("350"), true);
    typeInCell(grid, 2, 2, QStringLiteral("210"), true);
    grid->setCurrentIndex(grid->model()->index(0, 3));
    EXPECT_EQ(prices(QStringLiteral("CBC")), QList<double>({-1, 350}));
    EXPECT_EQ(prices(QStringLiteral("UR")), QList<double>({210, -1}));

    // A lone point is no price: refused with a message, nothing written.
    typeInCell(grid, 0, 2, QStringLiteral("."), true);
    grid->setCurrentIndex(grid->model()->index(1, 3));
    EXPECT_EQ(messages().last().text, "Enter a number from 0 to 999999999 please.");
    EXPECT_EQ(prices(QStringLiteral("BIL")), QList<double>({250, 250}));
}

INSTANTIATE_TEST_SUITE_P(Backends, MarketPriceWindowTest, ::testing::ValuesIn(testBackends()),
                         BackendParamName());

}  // namespace
