/*
 * Checks how an invoice becomes tube labels and how the label layouts render them. prepareLabels()
 * reads the invoice, merges its items by specimen regardless of case, repeats each specimen as
 * often as LabelSettings says, and picks the layout for the stored size; the report engine then
 * renders one label per page, and the tests check the primitives on each page. Other
 * database-backed tests cover the refusal statuses, the stored size, validation of the copies
 * grid, and the label printer chosen per workstation. The layout tests build a LabelInvoice in
 * memory through labelRows(), render it at every size and read the barcode back with the separate
 * Code 128 reader.
 */
#include <gtest/gtest.h>

#include <QPainter>
#include <QSet>

#include "Code128Reader.h"
#include "db/Helpers.h"
#include "labels/TubeLabels.h"
#include "reports/engine/Barcode.h"
#include "reports/engine/Layouts.h"
#include "reports/engine/PagePainter.h"
#include "reports/engine/Renderer.h"
#include "tests/fixtures/Builders.h"
#include "tests/fixtures/TestDatabase.h"

using namespace labels;
using report::Primitive;

namespace {

// 1440 twips per inch divided by 25.4 mm per inch; 50 mm is therefore 2834.6 twips, which rounds
// to 2835.
constexpr double kTwipsPerMm = 1440.0 / 25.4;

// Returns the primitive only when the control appears exactly once on the page. Zero or several
// give null, so a duplicated control also fails the checks.
const Primitive* only(const report::RenderedReport& doc, int page, const char* control) {
    const auto found = doc.find(page, QString::fromLatin1(control));
    return found.size() == 1 ? found.first() : nullptr;
}

// Renders the prepared rows with the layout named in prepared.layout.
report::RenderedReport renderLabels(const PreparedLabels& prepared) {
    return report::render(report::loadLayout(prepared.layout), prepared.rows);
}

}  // namespace

class TubeLabelsTest : public ::testing::TestWithParam<Dialect::Kind> {
  protected:
    void SetUp() override {
        Database& db = tdb.db();
        addSimpleTest(db, "CBC", "Blood Count", 500);
        addSimpleTest(db, "ESR", "Sedimentation Rate", 200);
        addSimpleTest(db, "URE", "Urine Routine", 300, 3);
        addSimpleTest(db, "LFT", "Liver Function", 800, 2);
        addSimpleTest(db, "GLU", "Glucose", 150);
        addPatient(db, 7, "SARA KHAN");
        // Gender 'Female' and Age '34' come out as "F/34" on the labels.
        db.exec("UPDATE Patient SET Gender='Female', Age='34' WHERE PID=7");
        addDoctor(db, 1, "DR ALI");
        // ESR's specimen spelt in another case is the same tube as CBC's; GLU has none.
        addInvoice(db, 41, 7, 1, QDate(2026, 12, 12),
                   {{"CBC", 500, 0, "Blood"},
                    {"URE", 300, 0, "Urine"},
                    {"ESR", 200, 0, "blood"},
                    {"LFT", 800, 0, "Serum"},
                    {"GLU", 150, 0, ""}});
    }

    TestDatabase tdb{GetParam()};
};

TEST_P(TubeLabelsTest, OneLabelPerSpecimenInTheCopiesSetForIt) {
    Database& db = tdb.db();
    LabelSettings settings(db);
    // Not listed: one copy. Listed with 0: none.
    ASSERT_EQ(settings.saveCopies({{"BLOOD", 2}, {"Urine", 3}, {"Serum", 0}}),
              LabelSettings::GridProblem::None);

    const PreparedLabels prepared = prepareLabels(db, 41);
    ASSERT_EQ(prepared.status, LabelStatus::Ready);
    // No size has been stored, so the 50 x 25 mm layout is used.
    EXPECT_EQ(prepared.layout, "rptLabel50x25");
    const report::RenderedReport doc = renderLabels(prepared);
    // Blood x2, Urine x3, the unnamed specimen x1; one label per page.
    ASSERT_EQ(doc.pageCount(), 6);
    // 50 mm is 2835 twips and 25 mm is qRound(1417.3) = 1417 twips.
    EXPECT_EQ(doc.pageWidth, qRound(50 * kTwipsPerMm));
    EXPECT_EQ(doc.pageHeight, qRound(25 * kTwipsPerMm));

    struct Expected {
        const char* specimen;
        const char* tests;
    } expected[] = {{"Blood", "CBC, ESR"}, {"Blood", "CBC, ESR"}, {"Urine", "URE"},
                    {"Urine", "URE"},      {"Urine", "URE"},      {"", "GLU"}};
    for (int page = 0; page < doc.pageCount(); ++page) {
        SCOPED_TRACE(page);
        ASSERT_NE(only(doc, page, "txtBarcode"), nullptr);
        EXPECT_EQ(only(doc, page, "txtBarcode")->kind, Primitive::Kind::Barcode);
        // Every copy's barcode carries the invoice number as its text.
        EXPECT_EQ(only(doc, page, "txtBarcode")->text, "41");
        EXPECT_EQ(only(doc, page, "txtInvNo")->text, "41");
        EXPECT_EQ(only(doc, page, "txtName")->text, "SARA KHAN");
        EXPECT_EQ(only(doc, page, "txtSexAge")->text, "F/34");
        EXPECT_EQ(only(doc, page, "txtDate")->text, "12-Dec-2026");
        EXPECT_EQ(only(doc, page, "txtSpecimen")->text, expected[page].specimen);
        EXPECT_EQ(only(doc, page, "txtTests")->text, expected[page].tests);
    }
}

TEST_P(TubeLabelsTest, InvoicesThatPrintNoLabelSaySo) {
    Database& db = tdb.db();
    EXPECT_EQ(prepareLabels(db, 999).status, LabelStatus::NoInvoice);
    // "x" has no item on invoice 41. With every named specimen at zero, only the unnamed GLU row
    // is left.
    LabelSettings(db).saveCopies({{"Blood", 0}, {"Urine", 0}, {"Serum", 0}, {"x", 0}});
    // The unnamed specimen still gets its one label.
    EXPECT_EQ(prepareLabels(db, 41).rows.rowCount(), 1);
    db.exec("UPDATE Lab SET CNCL=1 WHERE InvNo=41");
    EXPECT_EQ(prepareLabels(db, 41).status, LabelStatus::Cancelled);
    // An invoice with no items has nothing to label.
    addInvoice(db, 42, 7, 1, QDate(2026, 12, 12), {});
    EXPECT_EQ(prepareLabels(db, 42).status, LabelStatus::NoLabels);
    // Each status text names the invoice number it was given.
    for (LabelStatus s : {LabelStatus::NoInvoice, LabelStatus::Cancelled, LabelStatus::NoLabels})
        EXPECT_TRUE(labelStatusText(s, 42).contains("42"));
}

TEST_P(TubeLabelsTest, SizeFollowsTheStoredRowAndDefaultsWithoutIt) {
    Database& db = tdb.db();
    LabelSettings settings(db);
    EXPECT_EQ(settings.size(), LabelSize::W50H25);  // no row yet
    settings.setSize(LabelSize::W57H32);
    EXPECT_EQ(settings.size(), LabelSize::W57H32);
    settings.setSize(LabelSize::W38H25);  // the row now exists and is updated
    EXPECT_EQ(settings.size(), LabelSize::W38H25);
    // The second setSize() updated the Info row under kSizeRow; it did not add a second one.
    EXPECT_EQ(CountRecords(db, "Info", "NBR=?", {LabelSettings::kSizeRow}), 1);
    EXPECT_EQ(prepareLabels(db, 41).layout, "rptLabel38x25");
    // A stored value that is not a known size reads back as the 50 x 25 default.
    db.exec("UPDATE Info SET Valu1='99x99' WHERE NBR=?", {LabelSettings::kSizeRow});
    EXPECT_EQ(settings.size(), LabelSize::W50H25);
}

TEST_P(TubeLabelsTest, RefusedGridLeavesTheStoredOneAsItWas) {
    Database& db = tdb.db();
    LabelSettings settings(db);
    // The whitespace-only name is accepted but not stored, which is why only Blood and Urine are
    // read back at the end.
    ASSERT_EQ(settings.saveCopies({{"Blood", 2}, {"  ", 5}, {"Urine", 1}}),
              LabelSettings::GridProblem::None);
    struct Case {
        QList<SpecimenCopies> rows;
        LabelSettings::GridProblem problem;
        int badRow;
    } cases[] = {
        {{{"Blood", 1}, {"BLOOD ", 2}}, LabelSettings::GridProblem::Duplicate, 1},
        {{{"Blood", 1}, {"Urine", LabelSettings::kMaxCopies + 1}},
         LabelSettings::GridProblem::Copies,
         1},
        {{{"Blood", -1}}, LabelSettings::GridProblem::Copies, 0},
        {{{QString(51, 'x'), 1}}, LabelSettings::GridProblem::NameTooLong, 0},
    };
    for (const Case& c : cases) {
        int bad = -1;
        // bad receives the index of the row that was refused.
        EXPECT_EQ(settings.saveCopies(c.rows, &bad), c.problem);
        EXPECT_EQ(bad, c.badRow);
        EXPECT_FALSE(LabelSettings::problemText(c.problem, c.rows[bad]).isEmpty());
    }
    // None of the refused grids replaced the one saved at the start of the test.
    const QList<SpecimenCopies> stored = settings.copies();
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[0].specimen, "Blood");
    EXPECT_EQ(stored[0].copies, 2);
    EXPECT_EQ(stored[1].specimen, "Urine");
}

TEST_P(TubeLabelsTest, LabelPrinterIsOneOfTheWorkstationsQueuedPrinters) {
    Database& db = tdb.db();
    // Zebra is queued on both WS1 and WS2, while Office is queued only on WS1.
    db.exec(
        "INSERT INTO DefaultPrinter (SNO, PrinterName, Def, CompN) VALUES (1, 'Office', 1, "
        "'WS1'), (2, 'Zebra', 0, 'WS1'), (3, 'Zebra', 1, 'WS2')");
    LabelSettings settings(db);
    EXPECT_EQ(settings.labelPrinter("WS1"), "");
    // A printer that is not queued for WS1 cannot be chosen.
    EXPECT_FALSE(settings.setLabelPrinter("WS1", "Nowhere"));
    EXPECT_TRUE(settings.setLabelPrinter("WS1", "Zebra"));
    EXPECT_EQ(settings.labelPrinter("WS1"), "Zebra");
    EXPECT_EQ(settings.labelPrinter("WS2"), "");  // each workstation its own
    // Removed from the queue, it no longer receives labels.
    db.exec("DELETE FROM DefaultPrinter WHERE CompN='WS1' AND SNO=2");
    // The choice is checked against the queue when it is read, so a printer removed from the queue
    // reads back as empty.
    EXPECT_EQ(settings.labelPrinter("WS1"), "");
    EXPECT_TRUE(settings.setLabelPrinter("WS1", ""));
    // Setting an empty printer removes the workstation's row.
    EXPECT_EQ(CountRecords(db, "LabelPrinter", "CompN=?", {"WS1"}), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, TubeLabelsTest, ::testing::ValuesIn(testBackends()),
                         BackendParamName());

// ---------------------------------------------------------------- layout and barcode

namespace {

// Builds one label's rows without a database: a single Blood specimen with ten tests and one copy,
// turned into a record set by labelRows().
report::RecordSet oneLabel(long long invNo, const QString& name) {
    LabelInvoice inv;
    inv.invNo = invNo;
    inv.name = name;
    inv.sexAge = QStringLiteral("M/67");
    inv.date = QDate(2026, 12, 13);
    inv.specimens << SpecimenLabel{
        QStringLiteral("Blood"),
        {QStringLiteral("CBC"), QStringLiteral("ESR"), QStringLiteral("LFT"), QStringLiteral("RFT"),
         QStringLiteral("HBA1C"), QStringLiteral("LIPID"), QStringLiteral("TSH"),
         QStringLiteral("FT4"), QStringLiteral("FERRITIN"), QStringLiteral("VITD")},
        1};
    return labelRows(inv);
}

// QRect::intersects() is false for rectangles that only touch at an edge, so controls placed right
// next to the barcode pass.
bool overlaps(const QRect& a, const QRect& b) {
    return a.intersects(b);
}

}  // namespace

TEST(TubeLabelLayout, LongNameIsCutToItsBoxAndLeavesTheBarcodeWhole) {
    const QString longName =
        QStringLiteral("MUHAMMAD ABDUL REHMAN SIDDIQUI BIN ABDUL QADIR KHAN YOUSAFZAI");
    for (const LabelSizeInfo& size : labelSizes()) {
        SCOPED_TRACE(size.layout);
        const report::Report layout = report::loadLayout(QString::fromLatin1(size.layout));
        const report::Control* box = layout.sections[0].control("txtName");
        const report::Control* bar = layout.sections[0].control("txtBarcode");
        ASSERT_TRUE(box && bar);
        const report::RenderedReport doc = report::render(layout, oneLabel(20261213, longName));
        ASSERT_EQ(doc.pageCount(), 1);
        const Primitive* name = only(doc, 0, "txtName");
        const Primitive* code = only(doc, 0, "txtBarcode");
        ASSERT_TRUE(name && code);
        // The name is cut and ends with U+2026. What is left before it, trimmed, must be the start
        // of the full name.
        EXPECT_TRUE(name->text.endsWith(QChar(0x2026))) << name->text.toStdString();
        EXPECT_TRUE(longName.startsWith(name->text.chopped(1).trimmed()));
        // The name keeps its designed box: it is cut to fit, and the box does not grow.
        EXPECT_EQ(name->rect, QRect(box->left, box->top, box->width, box->height));
        // The barcode keeps its designed box, and nothing printed runs into it.
        EXPECT_EQ(code->rect, QRect(bar->left, bar->top, bar->width, bar->height));
        // Every other primitive on the page is checked against the barcode's box.
        for (const Primitive& p : doc.pages[0].items)
            if (&p != code) {
                EXPECT_FALSE(overlaps(p.rect, code->rect)) << p.control.toStdString();
            }
        // Every control stays on the label.
        for (const Primitive& p : doc.pages[0].items)
            EXPECT_TRUE(QRect(0, 0, doc.pageWidth, doc.pageHeight).contains(p.rect))
                << p.control.toStdString();
        // Ten tests cannot all fit; the line only has to start with the first two.
        EXPECT_TRUE(only(doc, 0, "txtTests")->text.startsWith("CBC, ESR"));
    }
}

TEST(TubeLabelLayout, BarcodeReadsBackAsTheInvoiceNumberAtEverySize) {
    // Even and odd digit counts (pairs of code set C, or a switch of sets), and a long number.
    const long long numbers[] = {41, 12345, 20261213, 9876543210LL};
    for (const LabelSizeInfo& size : labelSizes()) {
        const report::Report layout = report::loadLayout(QString::fromLatin1(size.layout));
        for (long long invNo : numbers) {
            SCOPED_TRACE(QStringLiteral("%1 %2").arg(size.layout).arg(invNo).toStdString());
            const report::RenderedReport doc = report::render(layout, oneLabel(invNo, "A B"));
            const Primitive* code = only(doc, 0, "txtBarcode");
            ASSERT_NE(code, nullptr);
            // A thermal label printer's 203 dots per inch.
            const double dpi = 203;
            const QImage img = report::pageImage(doc, 0, dpi);
            // Picks the pixel row through the middle of the barcode: twips become pixels through
            // dpi / 1440. For example, a top of 100 and a height of 400 give 300 twips, which is
            // 300 * 203 / 1440 = 42.3, so row 42.
            const int y = qRound((code->rect.top() + code->rect.height() / 2.0) * dpi / 1440.0);
            const QList<int> runs = code128::runsAlongRow(img, y);
            EXPECT_EQ(code128::decode(runs), QString::number(invNo));
            // Readable: a module of at least 0.25 mm.
            EXPECT_GE(code128::moduleWidth(runs) * 25.4 / dpi, 0.25);
            // Its quiet zones stay inside the box it was given.
            const auto symbol = report::encodeCode128(QString::number(invNo));
            ASSERT_TRUE(symbol.has_value());
            // The designed box width in twips, divided by the symbol's modules plus a quiet zone
            // on each side, gives the widest module that fits. Dividing that by kTwipsPerMm turns
            // it into millimetres.
            const double module =
                code->rect.width() / double(symbol->modules + 2 * report::kBarcodeQuietModules);
            EXPECT_GE(module / kTwipsPerMm, 0.25);
        }
    }
}

TEST(TubeLabelLayout, ReaderTableIsAValidCode128Table) {
    // The reader's own table: each symbol eleven modules wide, the stop thirteen, all distinct.
    QSet<QString> seen;
    for (int v = 0; v < 107; ++v) {
        int sum = 0;
        // Each pattern character is one bar or space width written as a digit.
        for (const char ch : QByteArray(code128::kPatterns[v])) sum += ch - '0';
        EXPECT_EQ(sum, v == 106 ? 13 : 11) << v;
        seen.insert(QString::fromLatin1(code128::kPatterns[v]));
    }
    // 107 distinct entries mean that no two symbol values share a pattern.
    EXPECT_EQ(seen.size(), 107);
}

// Writes the three sizes to CLINLAB_LABEL_PNG_DIR when it is set (docs/labels.png comes from
// it); nothing is written otherwise.
TEST(TubeLabelLayout, PicturesForTheDocs) {
    const QString dir = qEnvironmentVariable("CLINLAB_LABEL_PNG_DIR");
    if (dir.isEmpty()) GTEST_SKIP() << "CLINLAB_LABEL_PNG_DIR not set";
    const double dpi = 300;
    QList<QImage> pages;
    int width = 0, height = 0;
    for (const LabelSizeInfo& size : labelSizes()) {
        const report::RenderedReport doc =
            report::render(report::loadLayout(QString::fromLatin1(size.layout)),
                           oneLabel(20261213, "MUHAMMAD ABDUL REHMAN SIDDIQUI KHAN"));
        pages << report::pageImage(doc, 0, dpi);
        width = std::max<int>(width, pages.last().width());
        // Each label adds its height plus a 40-pixel gap. The sheet adds 80 pixels of width and 40
        // more of height, which gives 40-pixel margins on every side.
        height += pages.last().height() + 40;
    }
    QImage sheet(width + 80, height + 40, QImage::Format_RGB32);
    // The grey background shows where each white label ends.
    sheet.fill(QColor(0xd0, 0xd0, 0xd0));
    QPainter painter(&sheet);
    int y = 40;
    for (const QImage& p : pages) {
        painter.drawImage(40, y, p);
        y += p.height() + 40;
    }
    painter.end();
    EXPECT_TRUE(sheet.save(dir + QStringLiteral("/labels.png")));
}
