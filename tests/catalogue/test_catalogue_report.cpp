#include <gtest/gtest.h>

#include "catalogue/CatalogueReport.h"
#include "ranges/RangeStore.h"
#include "reports/engine/Layouts.h"
#include "reports/engine/PagePainter.h"
#include "reports/engine/Renderer.h"
#include "tests/fixtures/Builders.h"
#include "tests/fixtures/TestDatabase.h"

namespace {

struct Found {
    int page = -1;
    QRect rect;
};

Found find(const report::RenderedReport& doc, const QString& text) {
    for (int p = 0; p < doc.pageCount(); ++p)
        for (const report::Primitive& x : doc.pages[p].items)
            if (x.kind == report::Primitive::Kind::Text && x.text == text) return {p, x.rect};
    return {};
}

Ranges::RangeRow rangeRow(Ranges::Sex sex, double low, double high,
                          std::optional<double> criticalLow = std::nullopt) {
    Ranges::RangeRow r;
    r.code = QStringLiteral("CBC");
    r.hsno = 1;
    r.dsno = 1;
    r.sex = sex;
    r.low = low;
    r.high = high;
    r.criticalLow = criticalLow;
    return r;
}

}  // namespace

// Types A and B print every test with its price, its headings in print order, each parameter
// with unit, range text and its reference range rows on the parameter's own line; other types
// stay out, and a long catalogue goes on over pages with the column headings repeated.
TEST(CatalogueReport, TypesAAndBPrintTestsHeadingsParametersRangesAndPrices) {
    TestDatabase tdb(Dialect::Kind::Sqlite);
    Database& db = tdb.db();
    addCatalogueTest(
        db, QStringLiteral("LFT"), QStringLiteral("Liver function"), 450, QStringLiteral("A"),
        {{QStringLiteral("Enzymes"),
          {{QStringLiteral("ALT"), QStringLiteral("U/L"), {}, QStringLiteral("7 - 56")},
           {QStringLiteral("AST"), QStringLiteral("U/L"), {}, QStringLiteral("10 - 40")}}},
         {QStringLiteral("Proteins"),
          {{QStringLiteral("Albumin"), QStringLiteral("g/dL"), {}, QStringLiteral("3.5 - 5")}}}});
    addCatalogueTest(db, QStringLiteral("CBC"), QStringLiteral("Blood count"), 300,
                     QStringLiteral("B"),
                     {{QStringLiteral("Red cells"),
                       {{QStringLiteral("Haemoglobin"),
                         QStringLiteral("g/dL"),
                         {},
                         QStringLiteral("see rows")}}}});
    RangeStore ranges(db);
    Ranges::RangeRow male = rangeRow(Ranges::Sex::Male, 13.5, 17.5, 7);
    Ranges::RangeRow female = rangeRow(Ranges::Sex::Female, 12, 15.5);
    ASSERT_EQ(ranges.save(male), QString());
    ASSERT_EQ(ranges.save(female), QString());
    addSimpleTest(db, QStringLiteral("NA"), QStringLiteral("Sodium"), 50, 1, QStringLiteral("C"));
    for (int i = 1; i <= 30; ++i)
        addSimpleTest(db, QStringLiteral("Z%1").arg(i, 2, 10, QLatin1Char('0')),
                      QStringLiteral("Filler %1").arg(i), 10, 2, QStringLiteral("B"));

    const QStringList types = catalogueReportTypes(0);
    report::Report layout = report::loadLayout(QStringLiteral("rptCatalogue"));
    prepareCatalogueReport(layout, types);
    const report::RenderedReport doc = report::render(layout, catalogueReportData(db, types));

    // CLINLAB_CARD_PNG_DIR keeps the first page as a picture, to look at.
    if (const QString dir = qEnvironmentVariable("CLINLAB_CARD_PNG_DIR"); !dir.isEmpty())
        report::pageImage(doc, 0, 72).save(dir + QStringLiteral("/catalogue-report-a.png"));

    ASSERT_GE(doc.pageCount(), 2);
    for (const char* text : {"Test Catalogue  -  Type A and B", "LFT", "Liver function", "450",
                             "Enzymes", "ALT", "U/L", "7 - 56", "Proteins", "Albumin", "3.5 - 5",
                             "CBC", "Blood count", "300", "Haemoglobin", "see rows"})
        EXPECT_EQ(find(doc, QString::fromLatin1(text)).page, 0) << text;
    EXPECT_EQ(find(doc, QStringLiteral("Sodium")).page, -1);

    // The headings in print order, each above its own parameters.
    EXPECT_LT(find(doc, QStringLiteral("Enzymes")).rect.top(),
              find(doc, QStringLiteral("ALT")).rect.top());
    EXPECT_LT(find(doc, QStringLiteral("AST")).rect.top(),
              find(doc, QStringLiteral("Proteins")).rect.top());
    EXPECT_LT(find(doc, QStringLiteral("Proteins")).rect.top(),
              find(doc, QStringLiteral("Albumin")).rect.top());

    // Both range rows, the critical limit with its row, on the parameter's line.
    const QString rows = QStringLiteral("male (13.5 - 17.5), critical < 7\nfemale (12 - 15.5)");
    const Found rowsAt = find(doc, rows);
    ASSERT_EQ(rowsAt.page, 0);
    EXPECT_EQ(rowsAt.rect.top(), find(doc, QStringLiteral("Haemoglobin")).rect.top());

    // The last test goes on to a later page, under the repeated column headings.
    const Found last = find(doc, QStringLiteral("Filler 30"));
    EXPECT_GE(last.page, 1);
    EXPECT_TRUE(doc.texts(last.page).contains(QStringLiteral("Reference ranges")));
    EXPECT_FALSE(doc.texts(last.page).contains(QStringLiteral("Liver function")));
}

// Each choice of the tab prints its own types, and no test of that type is no record.
TEST(CatalogueReport, EachChoicePrintsItsOwnTypes) {
    TestDatabase tdb(Dialect::Kind::Sqlite);
    Database& db = tdb.db();
    addSimpleTest(db, QStringLiteral("NA"), QStringLiteral("Sodium"), 50, 1, QStringLiteral("C"));
    addSimpleTest(db, QStringLiteral("HB"), QStringLiteral("Haemoglobin"), 80, 1,
                  QStringLiteral("A"));
    const struct {
        int choice;
        QStringList codes;
    } cases[] = {{0, {QStringLiteral("HB")}}, {1, {QStringLiteral("NA")}}, {2, {}}};
    for (const auto& c : cases) {
        const report::RecordSet data = catalogueReportData(db, catalogueReportTypes(c.choice));
        QStringList codes;
        for (int r = 0; r < data.rowCount(); ++r) codes << data.value(r, "CODE").toString();
        EXPECT_EQ(codes, c.codes) << c.choice;
    }
}
