/*
 * Checks the report engine from layout loading through rendering. Layouts load by name with
 * case-blind lookups, a registry shares one instance per name, and render turns a Report plus a
 * RecordSet or RowSource into pages of primitives. Tests read results by control name and page
 * through RenderedReport::find, compare whole pages as text with layoutOf, and rasterise pages
 * with pageImage where ink is what counts. Most reports are built in code from textBox controls
 * and named sections; the rest load stored layouts and bind them to data with boundLayout.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QLocale>
#include <QRegularExpression>

#include "reports/engine/Barcode.h"
#include "reports/engine/Layouts.h"
#include "reports/engine/PagePainter.h"
#include "reports/engine/RecordSet.h"
#include "reports/engine/Renderer.h"
#include "reports/engine/ReportError.h"

using namespace report;

namespace {

// Builds a patient set whose PIDs run 1 to rows and whose names are "Patient i"; only row 1 takes
// longName, and only when one is given.
RecordSet patients(int rows, const QString& longName = {}) {
    RecordSet set({"PID", "Name", "Age", "Contact", "Gender", "Address"});
    for (int i = 1; i <= rows; ++i)
        set.addRow({i,
                    i == 1 && !longName.isEmpty() ? longName : QStringLiteral("Patient %1").arg(i),
                    "30", "0300", "Male", "Street"});
    return set;
}

// Binds the detail text boxes to the columns in order, as ShowReport does.
Report boundLayout(const QString& name, const RecordSet& data) {
    // Section1's text boxes are taken in layout order and the nth gets the nth column; boxes
    // beyond the column count stay unbound and extra columns go unused. With two columns, PID and
    // Name, only the first two boxes get a field.
    Report r = loadLayout(name);
    int n = 0;
    for (Control& c : r.section("Section1")->controls)
        if (c.kind == ControlKind::TextBox && n < data.columns().size())
            c.dataField = data.columns()[n++];
    return r;
}

// A whole record set handed over row by row, as a query's rows come.
class RecordSetRows : public RowSource {
  public:
    // Holds a reference to the set, which has to outlive this source.
    explicit RecordSetRows(const RecordSet& set) : set_(set) {}
    // Rewinds to the first row, so each reading of the source starts from the top.
    void start() override { next_ = 0; }
    QStringList columns() const override { return set_.columns(); }
    // Copies the next row into values and advances; after the last row it returns false and leaves
    // values as they were.
    bool next(QVariantList& values) override {
        if (next_ >= set_.rowCount()) return false;
        values = set_.rows()[next_++].values;
        return true;
    }

  private:
    const RecordSet& set_;
    int next_ = 0;
};

// What a page shows: each primitive's control, place and text.
QStringList layoutOf(const RenderedReport& doc, int page) {
    QStringList out;
    // One line per primitive in drawing order, so two pages compare equal only when the same items
    // fall in the same order at the same places.
    for (const Primitive& p : doc.pages[page].items)
        out << QStringLiteral("%1 %2,%3 %4x%5 %6")
                   .arg(p.control)
                   .arg(p.rect.left())
                   .arg(p.rect.top())
                   .arg(p.rect.width())
                   .arg(p.rect.height())
                   .arg(p.text);
    return out;
}

// Index of the first page where the control prints exactly this text, or -1 when none does.
int pageOf(const RenderedReport& doc, const QString& control, const QString& text) {
    for (int p = 0; p < doc.pageCount(); ++p)
        for (const Primitive* prim : doc.find(p, control))
            if (prim->text == text) return p;
    return -1;
}

// A data-bound text box of fixed 2000 by 240 size. member names the related child set the field is
// read from, as relate names it; an empty member reads the top-level rows.
Control textBox(const QString& name, const QString& field, const QString& member, int left) {
    Control c;
    c.name = name;
    c.kind = ControlKind::TextBox;
    c.dataField = field;
    c.dataMember = member;
    c.left = left;
    c.width = 2000;
    c.height = 240;
    return c;
}

}  // namespace

// Section and control names are looked up without case, so "section4", "SECTION1" and "Section1"
// all find their sections; an unknown layout throws ReportError.
TEST(ReportLayouts, EveryLayoutLoadsWithItsSectionsLookedUpWithoutCase) {
    const QStringList names = layoutNames();
    for (const char* n : {"rptDoc", "rptPt", "rptGen", "rptAcc", "rptAccSM", "rptReciept",
                          "rptReciept10", "rptRecTherm", "rptRecTherm10"}) {
        ASSERT_TRUE(names.contains(QLatin1String(n))) << n;
        Report r = loadLayout(QLatin1String(n));
        EXPECT_EQ(r.name, QLatin1String(n));
        EXPECT_NE(r.section("section4"), nullptr) << n;
        EXPECT_EQ(r.section("SECTION1"), r.section("Section1")) << n;
        EXPECT_EQ(r.section("section1")->role(), SectionRole::Detail);
    }
    EXPECT_THROW(loadLayout("rptNoSuch"), ReportError);

    Report pt = loadLayout("rptPt");
    EXPECT_EQ(pt.caption, "Patient Report");
    EXPECT_EQ(pt.width, 10770);
    EXPECT_EQ(pt.page.bottomMargin, 800);
    const Control* text2 = pt.control("section1", "text2");
    ASSERT_NE(text2, nullptr);
    EXPECT_EQ(text2->font, FontSpec::parse("Arial 9"));
    EXPECT_TRUE(text2->canGrow);
    const Control* lad = pt.control("Section4", "LAd");
    EXPECT_EQ(lad->font.family, "Arial Narrow");
    EXPECT_DOUBLE_EQ(lad->font.size, 11.25);
    EXPECT_TRUE(lad->font.bold);
    EXPECT_EQ(lad->align, Align::Centre);
    // Market-price receipt: 26 page-header controls, Text3 after Text1 in the detail.
    Report r10 = loadLayout("rptReciept10");
    EXPECT_EQ(r10.section("Section2")->controls.size(), 26);
    EXPECT_EQ(r10.section("Section1")->controls.last().name, "Text3");
    EXPECT_FALSE(loadLayout("rptRecTherm").control("Section5", "Label28")->visible);
}

// acquire hands out the same instance for a name in any case, so an edit through one pointer is
// seen by the next acquire. After release the layout is loaded afresh and the edited caption is
// back to the stored one.
TEST(ReportLayouts, RegistryKeepsOneInstancePerNameUntilReleased) {
    LayoutRegistry reg;
    auto a = reg.acquire("rptDoc");
    a->control("Section4", "Label3")->caption = "CHANGED";
    EXPECT_EQ(reg.acquire("RPTDOC"), a);
    reg.release("rptDoc");
    auto b = reg.acquire("rptDoc");
    EXPECT_NE(b, a);
    EXPECT_EQ(b->control("Section4", "Label3")->caption, "DOCTOR LIST");
}

// 200 rows need more than three pages. The page header repeats on each page, the report header
// appears only on the first, and no primitive reaches into the bottom margin.
TEST(ReportRenderer, LongListRunsOverPagesWithHeadersAndFooterCount) {
    const RecordSet data = patients(200);
    const Report r = boundLayout("rptPt", data);
    const RenderedReport doc = render(r, data);
    ASSERT_GT(doc.pageCount(), 3);
    for (int p = 0; p < doc.pageCount(); ++p) {
        EXPECT_EQ(doc.find(p, "Label1").size(), 1) << "page header on page " << p + 1;
        EXPECT_EQ(doc.find(p, "Label8").size(), p == 0 ? 1 : 0) << "report header, page " << p + 1;
        // Nothing runs into the bottom margin.
        for (const Primitive& prim : doc.pages[p].items)
            EXPECT_LE(prim.rect.bottom(), doc.pageHeight - r.page.bottomMargin);
    }
    EXPECT_EQ(doc.find(0, "Label8").first()->text, "PATIENT REPORT");
    // On later pages the page header starts at 600; on the first it starts 2535 lower, below the
    // report header that only page 0 carries.
    EXPECT_EQ(doc.find(0, "Label1").first()->rect.top(), 600 + 2535);
    EXPECT_EQ(doc.find(1, "Label1").first()->rect.top(), 600);
    // Every row prints once, in order, and a row is never split from its rule.
    int lastPage = 0;
    // The pages found for rows 1 to 200 never go back, so rows print in order, and the last row
    // lands on the last page next to the count.
    for (int i = 1; i <= 200; ++i) {
        const int p = pageOf(doc, "Text2", QStringLiteral("Patient %1").arg(i));
        ASSERT_GE(p, lastPage) << i;
        lastPage = p;
    }
    EXPECT_EQ(lastPage, doc.pageCount() - 1);
    const auto count = doc.find(doc.pageCount() - 1, "Function1");
    ASSERT_EQ(count.size(), 1);
    EXPECT_EQ(count.first()->text, "200");
}

TEST(ReportRenderer, PagePlaceholdersAndDate) {
    // 240 doctors fill five pages of the doctor list.
    RecordSet data({"DID", "DName", "Address", "Contact", "ACode"});
    for (int i = 1; i <= 240; ++i) data.addRow({i, QStringLiteral("Dr %1").arg(i), "", "", ""});
    const Report r = boundLayout("rptDoc", data);
    RenderOptions opt;
    opt.today = QDate(2026, 12, 12);
    // The default locale is set only around the render and restored after it, since the long date
    // follows the default locale; the page numbers need the total, 5, already on page 2.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const RenderedReport doc = render(r, data, opt);
    QLocale::setDefault(QLocale::system());
    ASSERT_EQ(doc.pageCount(), 5);
    EXPECT_EQ(doc.find(1, "Label9").first()->text, "Page #:  2 of 5");
    EXPECT_EQ(doc.find(4, "Label9").first()->text, "Page #:  5 of 5");
    // The date follows the workstation's long date format; under US English:
    EXPECT_EQ(doc.find(0, "Label10").first()->text, "Date: Saturday, December 12, 2026");
    EXPECT_EQ(doc.find(4, "Function1").first()->text, "240");
}

TEST(ReportRenderer, PagesHandedOverOneByOneMatchTheWholeReport) {
    // Page totals ("%P") and roll paper need the whole report before the first page is done;
    // counts and sums need every row. Rows streamed one at a time give the same pages as a
    // whole record set.
    RecordSet doctors({"DID", "DName", "Address", "Contact", "ACode"});
    for (int i = 1; i <= 240; ++i) doctors.addRow({i, QStringLiteral("Dr %1").arg(i), "", "", ""});
    RecordSet accounts({"InvNo", "Dat", "Name", "DName", "TName", "Price", "Disc", "NetRate"});
    for (int i = 1; i <= 130; ++i)
        accounts.addRow(
            {i, "01-Jan-2026", QStringLiteral("P%1").arg(i), "D", "T", 100, 0, i * 1.5});
    Report roll = boundLayout("rptPt", patients(3));
    roll.page.rollPaper = true;
    // Doctors, patients on roll paper, accounts, and an empty set that still carries the doctor
    // columns.
    const std::pair<Report, RecordSet> cases[] = {
        {boundLayout("rptDoc", doctors), doctors},
        {roll, patients(3)},
        {boundLayout("rptAcc", accounts), accounts},
        {boundLayout("rptDoc", doctors), RecordSet(doctors.columns())}};
    for (const auto& [r, data] : cases) {
        SCOPED_TRACE(r.name.toStdString());
        const RenderedReport whole = render(r, data);
        // Collects pages from renderEachPage. Its callback gets each page with an index that must
        // run 0, 1, 2 in order, and its return value must equal the number of pages handed over.
        auto collect = [&](auto&& source) {
            RenderedReport out;
            const int pages =
                renderEachPage(r, source, [&](const PageFormat& f, int index, Page&& page) {
                    EXPECT_EQ(index, out.pageCount());
                    out.pageHeight = f.pageHeight;
                    out.pages << std::move(page);
                });
            EXPECT_EQ(pages, out.pageCount());
            return out;
        };
        RecordSetRows rows(data);
        // The same report is taken both from the whole RecordSet and from the row-by-row source,
        // and each must give the whole render's page count, page height and page layouts.
        for (const RenderedReport& streamed : {collect(data), collect(rows)}) {
            ASSERT_EQ(streamed.pageCount(), whole.pageCount());
            EXPECT_EQ(streamed.pageHeight, whole.pageHeight);
            for (int p = 0; p < whole.pageCount(); ++p)
                EXPECT_EQ(layoutOf(streamed, p), layoutOf(whole, p)) << "page " << p;
        }
    }
}

TEST(ReportRenderer, FooterSumsItsFieldOverEveryRow) {
    RecordSet data({"InvNo", "Dat", "Name", "DName", "TName", "Price", "Disc", "NetRate"});
    const double nets[] = {150.5, 200, 49.5, 1000};
    // Each row's Price is its net plus 10 with a discount of 10. The footer sums NetRate: 150.5 +
    // 200 + 49.5 + 1000 = 1400, printed without decimals.
    for (double n : nets) data.addRow({1, "01-Jan-2026", "P", "D", "T", n + 10, 10, n});
    const Report r = boundLayout("rptAcc", data);
    const RenderedReport doc = render(r, data);
    const auto sum = doc.find(doc.pageCount() - 1, "Function1");
    ASSERT_EQ(sum.size(), 1);
    EXPECT_EQ(sum.first()->text, "1400");
    // A sum whose field the data lacks is an error, not a blank.
    RecordSet without({"InvNo", "Dat", "Name", "DName", "TName", "Price", "Disc", "Net"});
    without.addRow({1, "", "", "", "", 1, 0, 1});
    Report r2 = boundLayout("rptAcc", without);
    // Text6 is pointed at the Net column that exists, so the detail binds and only the footer's
    // summed field is missing from the data.
    r2.control("Section1", "Text6")->dataField = "Net";
    EXPECT_THROW(render(r2, without), ReportError);
}

TEST(ReportRenderer, CanGrowFieldPushesItsSectionDown) {
    // Only row 1 gets the three-line name; rows 2 and 3 keep one line.
    const RecordSet data = patients(3, "First line\nSecond line\nThird line");
    const Report r = boundLayout("rptPt", data);
    const RenderedReport doc = render(r, data);
    const auto names = doc.find(0, "Text2");
    const auto rules = doc.find(0, "Line1");
    const auto ids = doc.find(0, "Text1");
    ASSERT_EQ(names.size(), 3);
    const int grown = names[0]->rect.height();
    EXPECT_GE(grown, 3 * 180) << "three lines of Arial 9";
    // The rule under the first row moved down with the text; the fixed box kept its size.
    EXPECT_EQ(rules[0]->rect.top() - ids[0]->rect.top(), 288 + (grown - 225));
    EXPECT_EQ(ids[0]->rect.height(), 225);
    EXPECT_EQ(ids[1]->rect.top() - ids[0]->rect.top(), 288 + (grown - 225));
    // Unchanged rows keep the designed height.
    EXPECT_EQ(ids[2]->rect.top() - ids[1]->rect.top(), 288);
}

TEST(ReportRenderer, UnboundOrUnknownFieldsFail) {
    RecordSet data({"PID", "Name"});
    data.addRow({1, "A"});
    Report r = boundLayout("rptPt", data);  // Text3 .. Text6 stay unbound
    // Rendering must throw, and the message must name the first unbound box, Text3.
    EXPECT_THROW(render(r, data), ReportError);
    // Renders again only to read the message; when nothing is thrown, the EXPECT_THROW above has
    // already failed.
    try {
        render(r, data);
    } catch (const ReportError& e) {
        EXPECT_TRUE(e.message().contains("Text3")) << e.message().toStdString();
    }
    // Even with no rows the binding is checked.
    EXPECT_THROW(render(r, RecordSet({"PID", "Name"})), ReportError);
}

// In rptGen, hidden labels, text boxes and functions and an image with no picture leave no
// primitive on the page; Label3 prints its caption exactly as the layout stores it.
TEST(ReportRenderer, HiddenControlsAndEmptyImagesDrawNothing) {
    RecordSet data({"InvNo", "Dat", "Name", "DName", "TName", "Rec"});
    data.addRow({1, "d", "p", "dr", "t", 5});
    const Report r = boundLayout("rptGen", data);
    const RenderedReport doc = render(r, data);
    EXPECT_TRUE(doc.find(0, "Label6").isEmpty());  // hidden "Amount Received"
    EXPECT_TRUE(doc.find(0, "Text6").isEmpty());   // hidden Rec
    EXPECT_TRUE(doc.find(0, "Function2").isEmpty());
    EXPECT_TRUE(doc.find(0, "Mono").isEmpty());  // no picture loaded
    EXPECT_EQ(doc.find(0, "Label3").first()->text, "Patinet Name");
}

namespace {
// Department > heading > parameter, and heading > parameter, as the test reports shape them.
Report groupedReport() {
    // Margins are 500 each. Section6 and Section8 head the first and second group levels, Section1
    // is the detail and Section7 an empty footer of 100. The members L2 and L3 match the names
    // given to relate below.
    Report r;
    r.name = "grouped";
    r.page.topMargin = r.page.bottomMargin = 500;
    Section g1{"Section6", 300, true, {textBox("txtGroup", "Name", "", 0)}};
    Section g2{"Section8", 300, true, {textBox("txtSub", "Heading", "L2", 200)}};
    Section d{"Section1", 260, true, {textBox("txtDetail", "Des", "L3", 400)}};
    Section f1{"Section7", 100, true, {}};
    r.sections = {g1, g2, d, f1};
    return r;
}

// Joins the texts of all pages in page order, so the expected print order can be compared across
// page breaks.
QStringList textsInOrder(const RenderedReport& doc) {
    QStringList out;
    for (int p = 0; p < doc.pageCount(); ++p) out << doc.texts(p);
    return out;
}
}  // namespace

// Child rows meet their parent through the listed key columns without regard to case; they print
// under it in their own order, and parents keep theirs.
TEST(ReportRenderer, ShapedRecordSetsPrintGroupsBeforeTheirChildren) {
    RecordSet tests({"Code", "Name"});
    tests.addRow({"T1", "Blood"});
    tests.addRow({"T2", "Urine"});
    RecordSet params({"code", "Des"});
    params.addRow({"t2", "Colour"});  // keys meet without regard to case
    params.addRow({"T1", "Hb"});
    params.addRow({"T1", "WBC"});
    tests.relate("L3", params, {"Code"}, {"code"});
    Report two = groupedReport();
    // Dropping Section8 leaves two levels, the tests and their L3 parameters.
    two.sections.removeAt(1);  // no second group level
    EXPECT_EQ(tests.depth(), 2);
    EXPECT_EQ(textsInOrder(render(two, tests)),
              QStringList({"Blood", "Hb", "WBC", "Urine", "Colour"}));

    RecordSet depts({"HID", "Name"});
    depts.addRow({1, "HAEMATOLOGY"});
    depts.addRow({2, "CHEMISTRY"});
    RecordSet headings({"HID", "HSNO", "Heading"});
    headings.addRow({2, 1, "LFT"});
    headings.addRow({1, 1, "CBC"});
    headings.addRow({1, 2, "ESR"});
    // items lists HSNO before HID, so keys are matched by column name: the row with HSNO 1 and HID
    // 2, Bilirubin, goes under LFT. HAEMATOLOGY then prints CBC with Hb and TLC, and ESR with ESR
    // 1h.
    RecordSet items({"HSNO", "HID", "Des"});
    items.addRow({1, 1, "Hb"});
    items.addRow({1, 2, "Bilirubin"});
    items.addRow({2, 1, "ESR 1h"});
    items.addRow({1, 1, "TLC"});
    headings.relate("L3", items, {"HID", "HSNO"}, {"HID", "HSNO"});
    depts.relate("L2", headings, {"HID"}, {"HID"});
    EXPECT_EQ(depts.depth(), 3);
    EXPECT_EQ(textsInOrder(render(groupedReport(), depts)),
              QStringList({"HAEMATOLOGY", "CBC", "Hb", "TLC", "ESR", "ESR 1h", "CHEMISTRY", "LFT",
                           "Bilirubin"}));
    // A member the data does not have is reported.
    Report wrong = groupedReport();
    // depts has no relation named Level9, so render throws.
    wrong.section("Section1")->controls[0].dataMember = "Level9";
    EXPECT_THROW(render(wrong, depts), ReportError);
}

// Paper of 2000 with margins of 100 leaves 1800: two 700 rows take 1400 and a third would need
// 2100, so five rows fall 2, 2, 1 over three pages. A and B of one row sit 400 apart and must
// share a page, which the pairwise text match checks.
TEST(ReportRenderer, SectionsAreNeverSplitAcrossPages) {
    Report r;
    r.name = "tall";
    r.page.paperHeight = 2000;
    r.page.topMargin = r.page.bottomMargin = 100;
    Control a = textBox("A", "X", "", 0);
    Control b = textBox("B", "X", "", 0);
    b.top = 400;
    r.sections = {Section{"Section1", 700, true, {a, b}}};
    RecordSet data({"X"});
    for (int i = 0; i < 5; ++i) data.addRow({i});
    const RenderedReport doc = render(r, data);
    ASSERT_EQ(doc.pageCount(), 3);  // two 700-twip rows fit in 1800
    for (int p = 0; p < doc.pageCount(); ++p) {
        const auto as = doc.find(p, "A");
        const auto bs = doc.find(p, "B");
        ASSERT_EQ(as.size(), bs.size());
        for (int i = 0; i < as.size(); ++i) EXPECT_EQ(as[i]->text, bs[i]->text);
    }
}

// A row taller than the page prints on a page of its own, with no blank page before it.
TEST(ReportRenderer, ASectionTallerThanThePageTakesOnePageWithoutABlankOne) {
    // The 2500 row is taller than the 1800 between the margins, so each row takes a page of its
    // own: page p holds row p and the first page is not left blank.
    Report r;
    r.name = "overtall";
    r.page.paperHeight = 2000;
    r.page.topMargin = r.page.bottomMargin = 100;
    r.sections = {Section{"Section1", 2500, true, {textBox("A", "X", "", 0)}}};
    RecordSet data({"X"});
    for (int i = 0; i < 3; ++i) data.addRow({i});
    const RenderedReport doc = render(r, data);
    ASSERT_EQ(doc.pageCount(), 3);
    for (int p = 0; p < doc.pageCount(); ++p) {
        const auto rows = doc.find(p, "A");
        ASSERT_EQ(rows.size(), 1) << "page " << p;
        EXPECT_EQ(rows.first()->text, QString::number(p));
    }
}

namespace {
// Words of a text, so that a text printed in pieces can be compared with the whole.
QStringList words(const QString& text) {
    // Splitting on runs of whitespace and dropping empties lets a text broken over lines and pages
    // compare equal to the unbroken one.
    return text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

QString numberedWords(int n) {
    // Every word is distinct, so a word repeated, lost or moved shows in the comparison.
    QStringList w;
    for (int i = 1; i <= n; ++i) w << QStringLiteral("word%1").arg(i);
    return w.join(' ');
}
}  // namespace

// A growing text taller than the rest of the page, and taller than a page, goes on over the
// next pages between its lines: each page has its header and footer, no line runs into the
// footer, and every word prints once, in order.
TEST(ReportRenderer, ASectionTallerThanThePageGoesOnLineByLine) {
    Report r;
    r.name = "long";
    r.page.paperHeight = 6000;
    r.page.topMargin = r.page.bottomMargin = 300;
    Control head;
    head.name = "Head";
    // "Page %p" prints as the page number, counted from 1.
    head.caption = "Page %p";
    head.width = 3000;
    head.height = 240;
    // Foot copies Head's size and takes its own name and caption.
    Control foot = head;
    foot.name = "Foot";
    foot.caption = "Verified";
    Control name = textBox("Name", "Name", "", 0);
    Control result = textBox("Result", "Result", "", 2100);
    result.width = 3000;
    // Only Result can grow; 900 words in a 3000-wide box make it taller than a page.
    result.canGrow = true;
    Control rule;
    rule.name = "Rule";
    rule.kind = ControlKind::Line;
    rule.top = 250;
    rule.width = 5000;
    // Section2 repeats on every page and Section3 closes every page, as the checks below expect of
    // Head and Foot.
    r.sections = {Section{"Section2", 400, true, {head}},
                  Section{"Section1", 260, true, {name, result, rule}},
                  Section{"Section3", 500, true, {foot}}};
    const QString longText = numberedWords(900);
    RecordSet data({"Name", "Result"});
    data.addRow({"Short", "one line"});
    data.addRow({"Long", longText});
    data.addRow({"After", "last"});
    const RenderedReport doc = render(r, data);
    ASSERT_GE(doc.pageCount(), 3);

    QStringList printed;
    for (int p = 0; p < doc.pageCount(); ++p) {
        SCOPED_TRACE(p);
        ASSERT_EQ(doc.find(p, "Head").size(), 1);
        ASSERT_EQ(doc.find(p, "Foot").size(), 1);
        EXPECT_EQ(doc.find(p, "Head").first()->text, QStringLiteral("Page %1").arg(p + 1));
        const int footTop = doc.find(p, "Foot").first()->rect.top();
        for (const Primitive* piece : doc.find(p, "Result")) {
            EXPECT_LE(piece->rect.bottom(), footTop);
            // The short rows' texts are left out so that only pieces of the long result are
            // collected, in page order.
            if (piece->text != "one line" && piece->text != "last") printed << words(piece->text);
        }
    }
    EXPECT_EQ(printed, words(longText));
    // The long result starts on the first page, below the short one, and its name and rule
    // print once each.
    EXPECT_EQ(pageOf(doc, "Name", "Long"), 0);
    // On page 0: the short result and the first piece of the long one.
    EXPECT_EQ(doc.find(0, "Result").size(), 2);
    int rules = 0;
    for (int p = 0; p < doc.pageCount(); ++p) rules += static_cast<int>(doc.find(p, "Rule").size());
    // One rule per row: the long row's rule prints once, not on each page it spans.
    EXPECT_EQ(rules, 3);
    EXPECT_EQ(pageOf(doc, "Result", "last"), doc.pageCount() - 1);
}

// A box that cannot grow shrinks its text to fit, down to 6 pt; a text that does not fit even
// then is cut after the last whole line that fits and ends in "…".
TEST(ReportRenderer, TextInABoxThatCannotGrowShrinksOrShowsThatItGoesOn) {
    // The 477-wide boxes hold units, and only "g/dL" fits at 8.25 pt; the rest shrink. Eighty
    // words do not fit a 240-high box even at 6 pt and are cut at full size, while the two lines
    // in 300 fit once shrunk.
    struct Case {
        QString text;
        int width, height;
        bool shrinks;  // else unchanged or cut
        bool cut;
    };
    const Case cases[] = {
        {"g/dL", 477, 240, false, false},         {"mg/dL", 477, 240, true, false},
        {"mmol/L", 477, 240, true, false},        {"x10^9/L", 477, 240, true, false},
        {"cells/\u00b5L", 477, 240, true, false}, {numberedWords(80), 2000, 240, false, true},
        {"two\nlines", 2000, 300, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        Report r;
        r.name = "fit";
        Control box = textBox("Box", "X", "", 100);
        box.font = FontSpec::parse("Arial 8.25 bold");
        box.width = c.width;
        box.height = c.height;
        r.sections = {Section{"Section1", 300, true, {box}}};
        RecordSet data({"X"});
        data.addRow({c.text});
        const RenderedReport doc = render(r, data);
        const Primitive* p = doc.find(0, "Box").first();
        EXPECT_EQ(p->rect.height(), c.height);
        if (c.cut) {
            EXPECT_TRUE(p->text.endsWith(QChar(0x2026)));
            // The cut text without its final ellipsis, trimmed, must be a start of the original.
            EXPECT_TRUE(c.text.startsWith(p->text.chopped(1).trimmed()));
            EXPECT_DOUBLE_EQ(p->font.size, 8.25);
        } else {
            EXPECT_EQ(p->text, c.text);
            if (c.shrinks) {
                EXPECT_LT(p->font.size, 8.25);
                EXPECT_GE(p->font.size, 6.0);
            } else {
                EXPECT_DOUBLE_EQ(p->font.size, 8.25);
            }
        }
        // Drawn, nothing shows outside the box: no piece of a second line below it.
        const QImage img = pageImage(doc, 0, 144);
        for (int y = (p->rect.bottom() + 20) / 10; y < (p->rect.bottom() + 300) / 10; ++y)
            for (int x = p->rect.left() / 10; x < p->rect.right() / 10; ++x)
                ASSERT_EQ(img.pixelColor(x, y), QColor(Qt::white)) << x << "," << y;
    }
}

// A line taller than its box (an 18-point name in a quarter-inch box) prints its descenders.
TEST(ReportRenderer, AOneLineTextTallerThanItsBoxKeepsItsDescenders) {
    Report r;
    r.name = "heading";
    Control name;
    name.name = "LLab";
    name.caption = "yyyy";
    name.font = FontSpec::parse("Arial 18 bold");
    name.width = 4000;
    name.height = 360;
    r.sections = {Section{"Section4", 800, true, {name}}};
    const RenderedReport doc = render(r, RecordSet({"X"}));
    const QImage img = pageImage(doc, 0, 144);
    bool inkBelow = false;
    // Pixel rows 37 to 40 are twips 370 to 409 from the page top, at 10 twips a pixel.
    for (int y = 37; y < 41; ++y)
        for (int x = 0; x < 400; ++x) inkBelow |= img.pixelColor(x, y) != QColor(Qt::white);
    EXPECT_TRUE(inkBelow) << "the tails of the y's below the 360-twip box";
}

TEST(Code39, CaptionWithStartStopEncodesASymbolWithQuietZoneRoom) {
    // The stars are start and stop, so data drops them. Eleven characters plus the two give 13
    // patterns of five bars, 65 in all.
    const auto sym = encodeCode39("*12-05032024*");
    ASSERT_TRUE(sym.has_value());
    EXPECT_EQ(sym->data, "12-05032024");
    // Each character is five bars and four spaces; start and stop add two characters.
    EXPECT_EQ(sym->bars.size(), 5 * (11 + 2));
    // Start and stop are the same "*" pattern.
    QList<int> first, last;
    for (int i = 0; i < 5; ++i) {
        first << sym->bars[i].width;
        last << sym->bars[sym->bars.size() - 5 + i].width;
    }
    EXPECT_EQ(first, last);
    int narrow = 1000, wide = 0;
    for (const auto& b : sym->bars) {
        narrow = std::min(narrow, b.width);
        wide = std::max(wide, b.width);
    }
    // The wide bars are at least twice the narrowest.
    EXPECT_GE(wide, 2 * narrow);
    auto pattern = [](const char* caption) {
        QList<std::pair<int, int>> p;
        const auto symbol = encodeCode39(caption);
        for (const auto& bar : symbol->bars) p << std::pair{bar.start, bar.width};
        return p;
    };
    EXPECT_NE(pattern("*A*"), pattern("*B*"));
    // Stars with nothing between them are rejected, and so is "~", which the Code 39 set lacks.
    EXPECT_FALSE(encodeCode39("**").has_value());
    EXPECT_FALSE(encodeCode39("*A~B*").has_value());
}

// A label in the "Bar-Code 39" font becomes a Barcode primitive whose text keeps the caption with
// its stars.
TEST(Code39, BarcodeFontLabelsPrintAsSymbols) {
    Report r;
    r.name = "card";
    Control bc;
    bc.name = "Label9";
    bc.kind = ControlKind::Label;
    bc.caption = "*41*";
    bc.font = FontSpec::parse("Bar-Code 39 15.75");
    bc.width = 1365;
    bc.height = 300;
    r.sections = {Section{"Section4", 400, true, {bc}}};
    const RenderedReport doc = render(r, RecordSet());
    const auto prims = doc.find(0, "Label9");
    ASSERT_EQ(prims.size(), 1);
    EXPECT_EQ(prims.first()->kind, Primitive::Kind::Barcode);
    EXPECT_EQ(prims.first()->text, "*41*");
}

// SQLite gives dates as ISO text, PostgreSQL as dates: both must print the same.
TEST(ReportRenderer, FieldValuesPrintAlikeWhetherDatesComeAsDatesOrAsIsoText) {
    // Whole doubles print without decimals, dates as dd-MMM-yyyy and date-times with a 12-hour
    // clock, so 18:05 prints as 06:05 PM. Text is read as a date only when all of it is one, so
    // "2025-01-06 is a date" and "12-05" print unchanged; a null prints empty.
    const std::pair<QVariant, QString> cases[] = {
        {QVariant(1500.0), "1500"},
        {QVariant(12.5), "12.5"},
        {QVariant(QDate(2025, 1, 6)), "06-Jan-2025"},
        {QVariant(QStringLiteral("2025-01-06")), "06-Jan-2025"},
        {QVariant(QDateTime(QDate(2025, 1, 6), QTime(18, 5))), "06-Jan-2025 06:05 PM"},
        {QVariant(QStringLiteral("2025-01-06T18:05:00")), "06-Jan-2025 06:05 PM"},
        {QVariant(QStringLiteral("2025-01-06 is a date")), "2025-01-06 is a date"},
        {QVariant(QStringLiteral("12-05")), "12-05"},
        {QVariant(), ""},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(displayText(value), expected) << value.toString().toStdString();
}
