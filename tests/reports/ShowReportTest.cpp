/*
 * Tests ShowReport and its helpers once for each database backend. Each test starts from a fresh
 * ReportSession holding two doctors and four heading settings, then inspects the RenderedReport
 * inside the returned ReportPreview by page and control name. The tests cover several behaviours:
 * binding result columns to detail text boxes by position, filling the lab heading, and failing
 * with exactly one error and no preview. They also check that a layout instance lives as long as
 * its preview, that sessions are isolated, and cover orientation, shaped record sets, streamed
 * query rows, and preview paging and PDF export. Messages::Recorder captures every message shown,
 * so tests can count errors.
 */
#include <gtest/gtest.h>
#include <algorithm>

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "ReportTestSupport.h"
#include "db/Settings.h"
#include "reports/PrintTarget.h"
#include "reports/ReportContext.h"
#include "reports/ReportPreview.h"
#include "reports/ShowReport.h"
#include "reports/engine/Layouts.h"
#include "tests/fixtures/Builders.h"
#include "ui/Messages.h"

using namespace report;

// Parameterised on the SQL dialect; the instantiation at the end supplies one run per value from
// testBackends().
class ShowReportTest : public ::testing::TestWithParam<Dialect::Kind> {
  protected:
    // Row 2 of the settings is left unset. Rows 1, 3, 4 and 5 end up in LLab, LAd, Lphone and
    // LExtra respectively, as the first test checks. O'BRIEN keeps an apostrophe in a value that
    // must reach the page unchanged.
    void SetUp() override {
        addDoctor(rs.db(), 1, "ALI", "A1");
        addDoctor(rs.db(), 2, "O'BRIEN", "B2");
        Settings s(rs.db());
        s.set(1, Settings::Field::Valu1, "CITY LAB");
        s.set(3, Settings::Field::Valu1, "1 Main Road");
        s.set(4, Settings::Field::Valu1, "0300-1234567");
        s.set(5, Settings::Field::Valu1, "Open 24 hours");
    }
    // ShowReport takes the logo flag before the heading flag, the reverse of this helper's
    // parameter order. Orientation 0 keeps portrait, and a null result means the report failed.
    ReportPreview* show(const QString& sql, bool heading = true, bool logo = true) {
        auto rpt = context().layouts.acquire("rptDoc");
        return ShowReport(rs.session, rpt, sql, 0, logo, heading);
    }

    ReportContext& context() { return contextOf(rs.session); }

    // Each test gets its own session and database. The recorder catches messages from this
    // session's calls.
    ReportSession rs{GetParam()};
    Messages::Recorder messages;
};

// Saving LabMono.jpg under the session's picture path is what makes Mono render as an image.
// Without the file it stays empty, as the FillLabHeading test shows.
TEST_P(ShowReportTest, BindsDetailTextBoxesByPositionAndFillsTheHeading) {
    QImage logo(40, 40, QImage::Format_RGB32);
    logo.fill(Qt::red);
    ASSERT_TRUE(logo.save(rs.session.paths().picture("LabMono.jpg")));

    ReportPreview* preview =
        show("Select DID,DName,Address,Contact,ACode  from Doctor order by DID");
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(messages.records().isEmpty());
    EXPECT_TRUE(preview->isVisible());
    EXPECT_EQ(preview->windowTitle(), "Doctors List");
    EXPECT_EQ(preview->suggestedFileName(), "Doctors List");
    const RenderedReport& doc = preview->document();
    EXPECT_EQ(doc.find(0, "LLab").first()->text, "CITY LAB");
    EXPECT_EQ(doc.find(0, "LAd").first()->text, "1 Main Road");
    EXPECT_EQ(doc.find(0, "Lphone").first()->text, "0300-1234567");
    EXPECT_EQ(doc.find(0, "LExtra").first()->text, "Open 24 hours");
    EXPECT_EQ(doc.find(0, "Mono").first()->kind, Primitive::Kind::Image);
    QStringList codes;
    // Text5 is the fifth detail box, so it takes ACode, the fifth column, for each row in DID
    // order.
    for (const Primitive* p : doc.find(0, "Text5")) codes << p->text;
    EXPECT_EQ(codes, QStringList({"A1", "B2"}));
    EXPECT_EQ(doc.find(0, "Text2")[1]->text, "O'BRIEN");
    // Function1 shows 2 here, matching the two doctors added in SetUp.
    EXPECT_EQ(doc.find(0, "Function1").first()->text, "2");

    // Columns in another order land under the wrong headers: only position counts.
    preview = show("Select DName,DID,Address,Contact,ACode from Doctor order by DID");
    ASSERT_NE(preview, nullptr);
    // With DName moved first, Text1 shows the name and Text2 the id.
    EXPECT_EQ(preview->document().find(0, "Text1").first()->text, "ALI");
    EXPECT_EQ(preview->document().find(0, "Text2").first()->text, "1");
}

TEST_P(ShowReportTest, FewerColumnsThanTextBoxesFailsOnceWithoutPreview) {
    // Three columns for five detail text boxes.
    EXPECT_EQ(show("Select DID,DName,Address from Doctor"), nullptr);
    ASSERT_EQ(messages.records().size(), 1);
    EXPECT_EQ(messages.last().title, "Error in Printing");
    EXPECT_EQ(messages.last().icon, Messages::Icon::Critical);
    // A failed show leaves no preview registered under the layout name.
    EXPECT_EQ(context().openPreview("rptDoc"), nullptr);

    messages.clear();
    // A query that cannot run takes the same path: one critical message titled "Error in
    // Printing".
    EXPECT_EQ(show("Select nothing from NoSuchTable"), nullptr);
    ASSERT_EQ(messages.records().size(), 1);
    EXPECT_EQ(messages.last().title, "Error in Printing");
}

TEST_P(ShowReportTest, FalseHeadingFlagHidesTheFourLabelsButKeepsTheHeaderHeight) {
    const QString sql = "Select DID,DName,Address,Contact,ACode from Doctor";
    ReportPreview* withHeading = show(sql);
    ASSERT_NE(withHeading, nullptr);
    // The header position is measured with the heading on, so the next render can be compared
    // against it.
    const int headerTop = withHeading->document().find(0, "Label4").first()->rect.top();
    withHeading->close();

    // Heading and logo are both off. The four lab labels and Mono are then absent from the page,
    // while the report's own Label3 title still prints.
    ReportPreview* preview = show(sql, false, false);
    ASSERT_NE(preview, nullptr);
    const RenderedReport& doc = preview->document();
    for (const char* name : {"LLab", "LAd", "Lphone", "LExtra", "Mono"})
        EXPECT_TRUE(doc.find(0, name).isEmpty()) << name;
    EXPECT_EQ(doc.find(0, "Label3").first()->text, "DOCTOR LIST");
    EXPECT_EQ(doc.find(0, "Label4").first()->rect.top(), headerTop);
}

TEST_P(ShowReportTest, InstanceLivesWhileItsPreviewIsOpen) {
    auto first = context().layouts.acquire("rptDoc");
    // A caption changed on the acquired instance should appear in the preview.
    first->control("Section4", "Label3")->caption = "DOCTORS OF THE MONTH";
    ReportPreview* preview = ShowReport(
        rs.session, first, "Select DID,DName,Address,Contact,ACode from Doctor", 0, true, true);
    ASSERT_NE(preview, nullptr);
    // While the preview is open, acquire hands back the same instance rather than a new one.
    EXPECT_EQ(context().layouts.acquire("rptDoc"), first);
    EXPECT_EQ(preview->document().find(0, "Label3").first()->text, "DOCTORS OF THE MONTH");
    preview->close();
    // Closing the preview releases the instance. The next acquire reloads the layout, so the
    // earlier caption change is gone.
    EXPECT_FALSE(context().layouts.isLive("rptDoc"));
    auto second = context().layouts.acquire("rptDoc");
    EXPECT_EQ(second->control("Section4", "Label3")->caption, "DOCTOR LIST");
}

// Two running programs (here two sessions) share no layout instance, preview or printer, and a
// session that ends closes the previews it left open.
TEST_P(ShowReportTest, EachSessionPrintsInItsOwnContext) {
    const QString sql = "Select DID,DName,Address,Contact,ACode from Doctor";
    QPointer<ReportPreview> own = show(sql);
    ASSERT_NE(own, nullptr);
    QPointer<ReportPreview> other;
    {
        // The inner scope ends the second session, and that must close its preview. The QPointer
        // turns null to show it.
        ReportSession second(GetParam());
        ReportContext& theirs = contextOf(second.session);
        EXPECT_EQ(theirs.openPreview("rptDoc"), nullptr);
        auto rpt = theirs.layouts.acquire("rptDoc");
        EXPECT_NE(rpt, context().layouts.acquire("rptDoc"));
        // The recording target is installed in the second context only, so printDirect(2) lands
        // there as two copies.
        RecordingPrintTarget printer(theirs);
        other = ShowReport(second.session, rpt, sql, 0, true, true);
        ASSERT_NE(other, nullptr);
        EXPECT_NE(other, own);
        EXPECT_EQ(theirs.openPreview("rptDoc"), other);
        EXPECT_TRUE(other->printDirect(2));
        EXPECT_EQ(printer.copiesPrinted(), 2);
        EXPECT_NE(&context().printTarget(), static_cast<PrintTarget*>(&printer));
    }
    // The first session's preview survives the other session's end.
    EXPECT_TRUE(other.isNull());
    ASSERT_FALSE(own.isNull());
    EXPECT_EQ(context().openPreview("rptDoc"), own.data());
}

TEST_P(ShowReportTest, FillLabHeadingLeavesMonoAloneWithoutALogoFile) {
    Report r = loadLayout("rptPt");
    // The section name is given in lower case here and capitalised later; both calls fill
    // Section4's labels.
    FillLabHeading(rs.db(), rs.session.paths(), r, "section4");
    EXPECT_EQ(r.control("Section4", "LLab")->caption, "CITY LAB");
    EXPECT_EQ(r.control("Section4", "LExtra")->caption, "Open 24 hours");
    // This test saves no logo file, so Mono gets no picture.
    EXPECT_TRUE(r.control("Section4", "Mono")->picture.isNull());
    // Deleting setting 5 makes the next fill clear LExtra to an empty caption rather than keep the
    // old text.
    rs.db().exec("DELETE FROM Info WHERE NBR=5");
    FillLabHeading(rs.db(), rs.session.paths(), r, "Section4");
    EXPECT_EQ(r.control("Section4", "LExtra")->caption, "");
}

TEST_P(ShowReportTest, OrientationOneRendersLandscapeAndZeroLeavesPortrait) {
    auto rpt = context().layouts.acquire("rptDoc");
    const QString sql = "Select DID,DName,Address,Contact,ACode from Doctor";
    ReportPreview* p = ShowReport(rs.session, rpt, sql, 1, true, true);
    ASSERT_NE(p, nullptr);
    EXPECT_GT(p->document().pageWidth, p->document().pageHeight);
    // Orientation 1 affects only this render; the context's stored orientation stays portrait.
    EXPECT_FALSE(context().orientation.isLandscape());
    p = ShowReport(rs.session, rpt, sql, 0, true, true);
    EXPECT_LT(p->document().pageWidth, p->document().pageHeight);
}

TEST_P(ShowReportTest, ShapedRecordSetFromQueries) {
    addCatalogueTest(rs.db(), "CBC", "Blood Count", 500, "A",
                     {{"Red Cells", {{"Hb", "g/dl", "", ""}, {"RBC", "", "", ""}}},
                      {"White Cells", {{"TLC", "", "", ""}}}});
    addCatalogueTest(rs.db(), "LFT", "Liver", 800, "A", {{"Liver", {{"Bilirubin", "", "", ""}}}});
    // Each level lists a name, its query, an unused field, and the key columns that link its rows
    // to the parent level. CODE links headings to tests, and CODE plus HSNO links descriptions to
    // headings.
    const RecordSet set =
        shapeRecordSet(rs.db(), {{"", "select CODE, NAME from TMain order by CODE", {}, {}, {}},
                                 {"L2",
                                  "select CODE, HSNO, HEADING from THeading order by CODE, HPNo",
                                  {},
                                  {"CODE"},
                                  {"CODE"}},
                                 {"L3",
                                  "select CODE, HSNO, DES from TDes order by CODE, HSNO, DPNO",
                                  {},
                                  {"CODE", "HSNO"},
                                  {"CODE", "HSNO"}}});
    ASSERT_EQ(set.depth(), 3);
    ASSERT_EQ(set.rowCount(), 2);
    const RecordSet& cbc = *set.rows()[0].children;
    ASSERT_EQ(cbc.rowCount(), 2);
    // Column lookup ignores case: "heading" and "Des" find HEADING and DES.
    EXPECT_EQ(cbc.value(1, "heading").toString(), "White Cells");
    ASSERT_EQ(cbc.rows()[0].children->rowCount(), 2);
    EXPECT_EQ(cbc.rows()[0].children->value(1, "DES").toString(), "RBC");
    EXPECT_EQ(set.rows()[1].children->rows()[0].children->value(0, "Des").toString(), "Bilirubin");
}

// A query's rows streamed into the layout print the pages its whole record set prints, with
// the query run again for each pass; a statement that cuts the read short is an error, not a
// shorter printout.
TEST_P(ShowReportTest, QueryRowsPrintThePagesOfTheWholeRecordSet) {
    // Doctors 3 to 240 join the two from SetUp. The parameter 1 excludes DID 1, leaving 239 rows,
    // which the layout prints on 5 pages.
    for (int i = 3; i <= 240; ++i) addDoctor(rs.db(), i, QStringLiteral("DR %1").arg(i));
    const QString sql = QStringLiteral(
        "SELECT DID, DName, Address, Contact, ACode FROM Doctor "
        "WHERE DID > ? ORDER BY DID");
    const RecordSet whole = RecordSet::fromQuery(rs.db(), sql, {1});
    Report r = loadLayout("rptDoc");
    BindDetailByPosition(r, whole.columns());
    const RenderedReport expected = render(r, whole);
    ASSERT_EQ(expected.pageCount(), 5);

    QueryRows rows(rs.db(), sql, {1});
    QList<QStringList> texts;
    // Started first for its columns, as clinlab-print does; that read serves the first pass.
    QList<RanStatement> ran;
    rs.db().recordStatements(&ran);
    rows.start();
    // Each page is wrapped in a one-page report so its texts can be compared with the same page of
    // the whole render.
    const int pages = renderEachPage(r, rows, [&](const PageFormat&, int, Page&& page) {
        RenderedReport one;
        one.pages << std::move(page);
        texts << one.texts(0);
    });
    rs.db().recordStatements(nullptr);
    ASSERT_EQ(pages, expected.pageCount());
    // Three runs: the start above serves the first pass, and two more passes follow.
    EXPECT_EQ(std::count_if(ran.begin(), ran.end(),
                            [&](const RanStatement& s) { return s.sql.endsWith(sql); }),
              3)
        << "once for the count, the page total and the pages";
    for (int p = 0; p < pages; ++p) EXPECT_EQ(texts[p], expected.texts(p)) << p;

    rows.start();
    QVariantList values;
    ASSERT_TRUE(rows.next(values));
    // After a restart the first row is DID 2, the lowest id above the parameter 1.
    EXPECT_EQ(values.value(0).toInt(), 2);
    // Another statement on the same database while the rows are open cuts their read short, so the
    // next read throws rather than ending quietly.
    rs.db().scalar(QStringLiteral("SELECT count(*) FROM Doctor"));
    EXPECT_THROW(rows.next(values), DbError);
}

TEST_P(ShowReportTest, PreviewPagesThroughAndSavesAPdf) {
    // With 120 doctors the layout fills exactly 3 pages.
    for (int i = 3; i <= 120; ++i) addDoctor(rs.db(), i, QStringLiteral("DR %1").arg(i));
    ReportPreview* preview = show("Select DID,DName,Address,Contact,ACode from Doctor");
    ASSERT_NE(preview, nullptr);
    ASSERT_EQ(preview->document().pageCount(), 3);
    auto click = [preview](const char* name) {
        QTest::mouseClick(preview->findChild<QToolButton*>(QLatin1String(name)), Qt::LeftButton);
    };
    click("cmdNext");
    // currentPage counts from 0, while the page label counts from 1.
    EXPECT_EQ(preview->currentPage(), 1);
    click("cmdLast");
    click("cmdNext");  // stays on the last page
    EXPECT_EQ(preview->currentPage(), 2);
    bool labelSeen = false;
    for (QLabel* l : preview->findChildren<QLabel*>()) labelSeen |= l->text() == "Page 3 of 3";
    EXPECT_TRUE(labelSeen);
    click("cmdFirst");
    EXPECT_EQ(preview->currentPage(), 0);

    QTemporaryDir dir;
    const QString pdf = dir.filePath("doctors.pdf");
    EXPECT_TRUE(preview->saveAsPdf(pdf));
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // A PDF file starts with the "%PDF-" header, so the first five bytes prove a PDF was written.
    EXPECT_TRUE(f.read(5) == "%PDF-");
    QString error;
    // A path whose folders do not exist makes the save fail and fills the error text.
    EXPECT_FALSE(preview->saveAsPdf(dir.filePath("no/such/folder/x.pdf"), &error));
    EXPECT_FALSE(error.isEmpty());
}

// BackendParamName gives each instantiation a readable name for its backend.
INSTANTIATE_TEST_SUITE_P(Backends, ShowReportTest, ::testing::ValuesIn(testBackends()),
                         BackendParamName());
