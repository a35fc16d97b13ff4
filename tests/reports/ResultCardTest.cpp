/*
 * Checks the laboratory result cards prepared from an invoice and rendered to pages, on every
 * database backend and against reviewed reference texts. Each test builds invoice 41 with
 * addFixtureInvoice plus the signature pictures, and fills a ResultCardRequest through request().
 * print() then loads the layout for the type, or the combined one, lets prepareResultCard fill
 * both layout and record set, and renders with a fixed date. Assertions read rendered primitives
 * by control name, compare whole renders through describe(), and follow long results word by word
 * across pages with longResult, printedWords and sameWords. ResultCardReference compares
 * describe() of each layout line by line with a stored file, or rewrites that file when asked.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QRegularExpression>
#include <QTextStream>
#include <climits>

#include "ReportTestSupport.h"
#include "db/Helpers.h"
#include "db/Settings.h"
#include "reports/ResultCard.h"
#include "reports/engine/Fonts.h"
#include "reports/engine/Layouts.h"
#include "reports/engine/PagePainter.h"
#include "reports/engine/Renderer.h"
#include "tests/fixtures/Builders.h"

using namespace report;

namespace {

// Long enough to wrap over several lines of a result box; the type D test and the combined card
// both look for this exact text.
const QString kLongResult = QStringLiteral(
    "Sections show chronic inflammation with reactive lymphoid follicles, no granulomas and no "
    "atypia. Margins are free. Special stains for organisms are negative. Correlate clinically "
    "with the history of recurrent pain and the imaging findings reported before.");

// Invoice 41 of patient 12 (registered 5 March 2024): two type A tests, two B, two C and one D,
// with a one-character result, a blank one and an empty one among them.
void addFixtureInvoice(Database& db) {
    // Platelets gets a single-space result and CRP below gets an empty one; results-only cards
    // drop both but keep GLU's one-character "5".
    addCatalogueTest(db, "CBC", "Blood Count", 500, "A",
                     {{"BLOOD COUNT",
                       {{"Haemoglobin", "g/dl", "13.5", "12 - 16"},
                        {"WBC", "/cmm", "7200", "4000 - 11000"},
                        {"Platelets", "/cmm", " ", "150000 - 450000"}}},
                      {"DIFFERENTIAL", {{"Neutrophils", "%", "60", "40 - 75"}}}},
                     4);
    addCatalogueTest(db, "ESR", "ESR", 200, "A", {{"ESR", {{"ESR", "mm/hr", "12", "0 - 20"}}}}, 4);
    addCatalogueTest(db, "URE", "Urine Examination", 300, "B",
                     {{"PHYSICAL", {{"Colour", "", "Yellow", ""}, {"pH", "", "6", "5 - 8"}}}}, 1);
    addCatalogueTest(db, "STO", "Stool Examination", 300, "B",
                     {{"MICROSCOPY", {{"Ova", "", "Nil", ""}}}}, 2);
    addCatalogueTest(db, "GLU", "Glucose Random", 150, "C",
                     {{"GLUCOSE", {{"Glucose", "mmol/l", "5", "3.9 - 7.8"}}}}, 3);
    addCatalogueTest(db, "CRP", "C Reactive Protein", 400, "C",
                     {{"CRP", {{"CRP", "mg/l", "", "< 6"}}}}, 5);
    addCatalogueTest(db, "HIS", "Histopathology", 2000, "D",
                     {{"REPORT", {{"Report", "", kLongResult, ""}}}}, 6);
    // Registration on 5 March 2024, together with patient number 12, gives the card's ID
    // "12-05032024". Names are stored lowercase and printed in capitals.
    addPatient(db, 12, "ali raza", "0300-1234567", "12 canal road", QDate(2024, 3, 5));
    addDoctor(db, 1, "dr amina");
    addInvoice(db, 41, 12, 1, QDate(2024, 3, 5),
               {{"CBC", 500},
                {"ESR", 200},
                {"URE", 300},
                {"STO", 300},
                {"GLU", 150},
                {"CRP", 400},
                {"HIS", 2000}},
               3);
    // This is the note the cards print as "NOTE : Fasting sample" when printNote is set.
    db.exec("UPDATE Lab SET Note='Fasting sample' WHERE InvNo=41");
}

// Signatures and logo as plain coloured pictures in the session's picture folder.
void addPictures(const Paths& paths) {
    for (const auto& [file, colour] :
         {std::pair{"Doctor.jpg", Qt::darkBlue}, std::pair{"LabAtt.jpg", Qt::darkGreen},
          std::pair{"LabMono.jpg", Qt::darkRed}}) {
        // Solid 60 x 20 pictures are enough to see where a picture printed; describe() records
        // their size.
        QImage img(60, 20, QImage::Format_RGB32);
        img.fill(colour);
        // Saved through the same Paths the tests later pass to prepareResultCard.
        img.save(paths.picture(QLatin1String(file)));
    }
}

ReportOptions allOptions() {
    ReportOptions o;
    // Every signature and heading switch starts on, so each test turns off only the ones it
    // checks.
    o.loaded = true;
    o.useDoctorSign = o.consultantSignature = o.useTechnicianSign = o.technicianSignature = true;
    o.printLabHeading = true;
    return o;
}

QString textOf(const RenderedReport& doc, int page, const QString& control) {
    const auto found = doc.find(page, control);
    // Returns the first match on one page, or "<absent>" so a missing control never equals a real
    // text.
    return found.isEmpty() ? QStringLiteral("<absent>") : found.first()->text;
}

QStringList column(const RenderedReport& doc, const QString& control) {
    QStringList out;
    // Every instance of a repeated control over all pages, in page order.
    for (int p = 0; p < doc.pageCount(); ++p)
        for (const Primitive* prim : doc.find(p, control)) out << prim->text;
    return out;
}

// One line per primitive: what a reviewer reads to accept a layout change.
QString describe(const RenderedReport& doc) {
    QString out;
    QTextStream s(&out);
    // Indexed by the Primitive::Kind value, so its order must follow that enum, and a new kind
    // needs a name here.
    static const char* kinds[] = {"Text", "Line", "Rect", "Image", "Barcode"};
    s << doc.caption << ' ' << doc.pageWidth << 'x' << doc.pageHeight << '\n';
    for (int p = 0; p < doc.pageCount(); ++p) {
        s << "page " << p + 1 << '\n';
        for (const Primitive& it : doc.pages[p].items) {
            s << kinds[static_cast<int>(it.kind)] << ' ' << it.section << '.' << it.control << ' '
              << it.rect.left() << ',' << it.rect.top() << ' ' << it.rect.width() << 'x'
              << it.rect.height();
            // Only text and barcode items add font, alignment, border, background and text, so a
            // change in any of these changes their line.
            if (it.kind == Primitive::Kind::Text || it.kind == Primitive::Kind::Barcode)
                s << " [" << it.font.toString() << (it.align == Align::Centre ? " centre" : "")
                  << (it.border ? " border" : "")
                  << (it.backColor ? " back " + it.backColor->name() : QString()) << "] \""
                  << it.text << '"';
            if (it.dotted) s << " dotted";
            if (it.rounded) s << " rounded";
            if (it.kind == Primitive::Kind::Image)
                s << ' ' << it.image.width() << 'x' << it.image.height();
            s << '\n';
        }
    }
    return out;
}

QStringList words(const QString& text, const QString& stem) {
    QStringList out;
    for (const QString& w :
         text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
        if (w.startsWith(stem)) out << w;
    return out;
}

// A long result of exactly `chars` characters whose words are numbered, so a word printed twice
// or left out shows.
QString longResult(const QString& stem, int chars) {
    QString text;
    // Example: stem "ab" and 10 characters build "ab1 ab2 ab3 " (12 characters) and cut it to "ab1
    // ab2 ab"; the clipped last word still starts with the stem, so words() counts it on both
    // sides.
    for (int i = 1; text.size() < chars; ++i) text += QStringLiteral("%1%2 ").arg(stem).arg(i);
    text.truncate(chars);
    return text;
}

// The words of `stem` that a control printed over all pages, after checking that no piece of
// it runs into that page's verification line.
QStringList printedWords(const RenderedReport& doc, const QString& control, const QString& footer,
                         const QString& stem) {
    QStringList out;
    for (int p = 0; p < doc.pageCount(); ++p) {
        const auto lines = doc.find(p, footer);
        // Every page must carry the footer exactly once. A page without it records a failure and
        // its words are skipped, which sameWords then reports as missing.
        EXPECT_EQ(lines.size(), 1) << "verification line on page " << p + 1;
        if (lines.isEmpty()) continue;
        for (const Primitive* piece : doc.find(p, control)) {
            // Each piece of the split result must end at or above the footer's top edge.
            EXPECT_LE(piece->rect.bottom(), lines.first()->rect.top())
                << control.toStdString() << " on page " << p + 1;
            out << words(piece->text, stem);
        }
    }
    return out;
}

// The same words in the same order; on failure, where they part.
::testing::AssertionResult sameWords(const QStringList& printed, const QStringList& whole) {
    // value() past the end yields an empty string, so a list that runs short fails at its first
    // missing word with both counts shown.
    for (int i = 0; i < std::max(printed.size(), whole.size()); ++i)
        if (printed.value(i) != whole.value(i))
            return ::testing::AssertionFailure()
                   << "word " << i + 1 << " of " << whole.size() << ": printed \""
                   << printed.value(i).toStdString() << "\", expected \""
                   << whole.value(i).toStdString() << "\" (" << printed.size() << " printed)";
    return ::testing::AssertionSuccess();
}

// CLINLAB_CARD_PNG_DIR keeps the pages as pictures, to look at or for the documentation.
void keepPages(const RenderedReport& doc, const QString& name) {
    const QString dir = qEnvironmentVariable("CLINLAB_CARD_PNG_DIR");
    if (dir.isEmpty()) return;
    for (int p = 0; p < doc.pageCount(); ++p)
        pageImage(doc, p, 72).save(QStringLiteral("%1/%2-%3.png").arg(dir, name).arg(p + 1));
}

void setResult(Database& db, const QString& code, const QString& result) {
    // Only the first line of the first header of that test on invoice 41 changes; all other lines
    // keep the fixture's results.
    db.exec("UPDATE LabTest SET Result=? WHERE Invno=41 AND Code=? AND HSNO=1 AND DSNO=1",
            {result, code});
}

}  // namespace

class ResultCardTest : public ::testing::TestWithParam<Dialect::Kind> {
  protected:
    void SetUp() override {
        // Runs before each test: the fixture invoice and the three pictures.
        addFixtureInvoice(rs.db());
        addPictures(rs.session.paths());
    }

    // A request for invoice 41 with every option on; code names the selected test, which type A
    // cards print alone.
    ResultCardRequest request(const QString& type, const QString& code = {}) {
        ResultCardRequest r;
        r.invNo = 41;
        r.type = type;
        r.code = code;
        // Finds the name of the selected code. With an empty code no fixture test matches, so
        // selected stays empty when it reaches testsOfType.
        const QList<InvoiceTest> tests = invoiceTests(rs.db(), 41);
        QString selected;
        for (const InvoiceTest& t : tests)
            if (t.code == code) selected = t.name;
        r.testsRequired = testsOfType(tests, type, selected);
        r.workstation = rs.session.workstationName();
        r.options = allOptions();
        return r;
    }

    RenderedReport print(const ResultCardRequest& req, Report* out = nullptr) {
        // A combined request ignores type when choosing the layout.
        Report layout = loadLayout(req.combined ? kCombinedLayout : resultCardLayout(req.type));
        RecordSet data;
        // prepareResultCard may change the layout before rendering, such as the header height, so
        // the copy handed to out is the prepared layout the pages were drawn from.
        EXPECT_EQ(prepareResultCard(rs.db(), rs.session.paths(), layout, req, data),
                  ResultCardStatus::Ready);
        // A fixed date keeps any printed date, and with it the describe() text, the same on every
        // run.
        RenderedReport doc = render(layout, data, RenderOptions{QDate(2024, 3, 6)});
        if (out) *out = layout;
        return doc;
    }

    ReportSession rs{GetParam()};
};

TEST_P(ResultCardTest, EachTypePrintsItsOwnTestsAndNamesOnlyThem) {
    struct Case {
        QString type, code, layout;
        QStringList printed;  // texts of the control that names a line
        QString control;
        QString required;
    };
    const Case cases[] = {
        {"A", "CBC", "rptSingle", {"BLOOD COUNT", "DIFFERENTIAL"}, "txtHeading", "BLOOD COUNT"},
        {"B",
         "",
         "rptMulti",
         {"Stool Examination", "Urine Examination"},
         "txtHeading",
         "STOOL EXAMINATION, URINE EXAMINATION"},
        {"C",
         "",
         "rptTestM",
         {"Glucose Random", "C Reactive Protein"},
         "Text1",
         "C REACTIVE PROTEIN, GLUCOSE RANDOM"},
        {"D", "", "rptTestMLR", {"Histopathology"}, "Text1", "HISTOPATHOLOGY"},
    };
    // Type A prints only the selected test's headings, while B, C and D print every test of their
    // type. Label13 lists the required tests in capitals, alphabetical and comma separated.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type.toStdString());
        EXPECT_EQ(resultCardLayout(c.type), c.layout);
        const RenderedReport doc = print(request(c.type, c.code));
        QStringList printed = column(doc, c.control);
        QStringList expected = c.printed;
        // Both sides are sorted, so this checks which lines print and not their order.
        printed.sort();
        expected.sort();
        EXPECT_EQ(printed, expected);
        EXPECT_EQ(textOf(doc, 0, "Label13"), c.required);
    }
    // Type A names and prints the selected test alone, even with another A test on the invoice.
    const RenderedReport esr = print(request("A", "ESR"));
    EXPECT_EQ(column(esr, "txtDes"), QStringList{"ESR"});
    EXPECT_EQ(textOf(esr, 0, "Label13"), "ESR");
}

// The flag frozen with a result prints after it in the result's (bold) box on every layout, with
// the frozen range in the range column; with flags off the cards are exactly as before.
TEST_P(ResultCardTest, FlagsFollowTheResultOnEveryLayoutAndOffLeavesTheCardAsBefore) {
    struct Layout {
        const char* name;
        QString type, code;
        bool combined;
        const char* result;
        const char* range;
        const char* expectedResult;
        const char* expectedRange;
    };
    // Only the flagged rows below get a Flag; the type D test has none, so its flags-on render
    // must equal the one taken before the flags were written.
    const Layout layouts[] = {
        {"a", "A", "CBC", false, "txtResult", "Text1", "13.5  H", "M: 13 - 17"},
        {"b", "B", "", false, "txtResult", "Text2", "6  H", "5 - 8"},
        {"c", "C", "", false, "Text2", "Text3", "5  LL", "3.9 - 6.1"},
        {"d", "D", "", false, "Text2", nullptr, nullptr, nullptr},
        {"combined", "A", "", true, "txtResult2", "txtRange2", "13.5  H", "M: 13 - 17"},
    };
    auto requestOf = [&](const Layout& l, bool flags) {
        ResultCardRequest r = request(l.type, l.code);
        r.combined = l.combined;
        r.options.printFlags = flags;
        return r;
    };
    QStringList before;
    // Rendered with flags on while no Flag or RangeUsed data exists yet, so each entry shows the
    // card with no flag data.
    for (const Layout& l : layouts) before << describe(print(requestOf(l, true)));

    Database& db = rs.db();
    // Flags and frozen ranges go only to CBC's first line, one URE line and GLU.
    db.exec(
        "UPDATE LabTest SET Flag='H', RangeUsed='M: 13 - 17' WHERE Code='CBC' AND HSNO=1 "
        "AND DSNO=1");
    db.exec("UPDATE LabTest SET Flag='H', RangeUsed='5 - 8' WHERE Code='URE' AND DSNO=2");
    db.exec("UPDATE LabTest SET Flag='LL', RangeUsed='3.9 - 6.1' WHERE Code='GLU'");
    for (int i = 0; i < int(std::size(layouts)); ++i) {
        const Layout& l = layouts[i];
        SCOPED_TRACE(l.name);
        // With flags off, the new Flag and RangeUsed columns must leave every primitive exactly as
        // before.
        EXPECT_EQ(describe(print(requestOf(l, false))).toStdString(), before[i].toStdString());
        const RenderedReport doc = print(requestOf(l, true));
        keepPages(doc, QStringLiteral("card-flags-") + QLatin1String(l.name));
        if (!l.expectedResult) {
            EXPECT_EQ(describe(doc).toStdString(), before[i].toStdString());
            continue;
        }
        const auto results = doc.find(0, QLatin1String(l.result));
        ASSERT_FALSE(results.isEmpty());
        EXPECT_TRUE(results.first()->font.bold);
        // The flag follows the result after two spaces: "13.5" with H prints "13.5  H".
        EXPECT_TRUE(column(doc, QLatin1String(l.result)).contains(QLatin1String(l.expectedResult)))
            << column(doc, QLatin1String(l.result)).join(u'|').toStdString();
        // The range column prints the frozen RangeUsed in place of the catalogue range, such as
        // "M: 13 - 17" for Haemoglobin's "12 - 16".
        EXPECT_TRUE(column(doc, QLatin1String(l.range)).contains(QLatin1String(l.expectedRange)))
            << column(doc, QLatin1String(l.range)).join(u'|').toStdString();
    }
}

TEST_P(ResultCardTest, PatientBlockCarriesBothBarcodesAndTheNote) {
    ResultCardRequest req = request("C");
    req.printNote = true;
    const RenderedReport doc = print(req);
    // Patient 12 registered on 05-03-2024 gives "12-05032024", printed as text in Label28 and as a
    // barcode in Label18.
    EXPECT_EQ(textOf(doc, 0, "Label28"), "12-05032024");
    const auto codes = doc.find(0, "Label18");
    ASSERT_EQ(codes.size(), 1);
    EXPECT_EQ(codes.first()->kind, Primitive::Kind::Barcode);
    // Barcode texts are wrapped in asterisks: *12-05032024* for the patient and *41* for the
    // invoice.
    EXPECT_EQ(codes.first()->text, "*12-05032024*");
    EXPECT_EQ(doc.find(0, "Label9").first()->text, "*41*");
    EXPECT_EQ(textOf(doc, 0, "Label10"), "41");
    EXPECT_EQ(textOf(doc, 0, "Label11"), "ALI RAZA");
    EXPECT_EQ(textOf(doc, 0, "Label12"), "DR AMINA");
    EXPECT_EQ(textOf(doc, 0, "Label31"), "12 CANAL ROAD");
    // The invoice date, 5 March 2024, written out with its weekday.
    EXPECT_EQ(textOf(doc, 0, "Label14"), "Tuesday, Mar 05, 2024");
    EXPECT_EQ(textOf(doc, 0, "Label25"), "NOTE : Fasting sample");

    // Without "Print Note" the note label keeps the caption it had: empty on a fresh layout.
    req.printNote = false;
    // print() loads a fresh layout each time, so the previous render's note caption does not carry
    // over.
    EXPECT_EQ(textOf(print(req), 0, "Label25"), "");
    Report multi;
    ResultCardRequest b = request("B");
    b.printNote = true;
    // On rptMulti the note goes to Label27.
    EXPECT_EQ(textOf(print(b, &multi), 0, "Label27"), "NOTE : Fasting sample");
}

TEST_P(ResultCardTest, ResultsOnlyDropsEmptyAndBlankResultsButKeepsOneCharacter) {
    struct Case {
        QString type, code, control;
        QStringList kept;
        QString dropped;
    };
    const Case cases[] = {
        {"A", "CBC", "txtResult", {"13.5", "7200", "60"}, "Platelets"},
        {"B", "", "txtResult", {"Nil", "Yellow", "6"}, ""},
        {"C", "", "Text2", {"5"}, "C Reactive Protein"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type.toStdString());
        ResultCardRequest req = request(c.type, c.code);
        req.resultsOnly = true;
        QStringList got = column(print(req), c.control);
        QStringList want = c.kept;
        got.sort();
        want.sort();
        EXPECT_EQ(got, want);
    }
    // The combined card drops by line too: Platelets goes while Haemoglobin stays, and GLU's
    // heading stays while CRP, whose only result is empty, goes.
    ResultCardRequest joint = request("C");
    joint.combined = true;
    joint.resultsOnly = true;
    const RenderedReport doc = print(joint);
    const QStringList params = column(doc, "txtDes");
    EXPECT_FALSE(params.contains("Platelets"));
    EXPECT_TRUE(params.contains("Haemoglobin"));
    const QStringList lines = column(doc, "Text1");
    EXPECT_TRUE(lines.contains("GLUCOSE")) << lines.join('|').toStdString();
    EXPECT_FALSE(lines.contains("CRP"));
    EXPECT_TRUE(lines.contains("REPORT"));  // a long result line stays whatever it holds
    EXPECT_TRUE(column(doc, "txtResult1").contains("5"));
}

TEST_P(ResultCardTest, HeadingOffCollapsesTheReportHeaderToTheConfiguredHeight) {
    for (const char* letter : {"A", "B", "C", "D"}) {
        const QString type = QLatin1String(letter);
        SCOPED_TRACE(letter);
        ResultCardRequest req = request(type, type == "A" ? "CBC" : "");
        req.options.printLabHeading = false;
        // 1200 replaces the designed height of the report header, Section4.
        req.options.headingHeight = 1200;
        Report layout;
        const RenderedReport doc = print(req, &layout);
        EXPECT_EQ(layout.section("Section4")->height, 1200);
        // Nothing printed in the header band, and the page header starts right below it.
        for (const Primitive& p : doc.pages[0].items)
            if (p.section == "Section4") {
                // Anything still drawn in the header band must be text that is empty once trimmed.
                EXPECT_TRUE(p.text.trimmed().isEmpty() && p.kind == Primitive::Kind::Text)
                    << p.control.toStdString();
            }
        // The page header follows right below the collapsed band.
        int pageHeaderTop = INT_MAX, designTop = INT_MAX;
        for (const Primitive& p : doc.pages[0].items)
            if (p.section == "Section2") pageHeaderTop = std::min(pageHeaderTop, p.rect.top());
        for (const Control& c : layout.section("Section2")->controls)
            if (c.visible) designTop = std::min(designTop, c.top);
        // The first visible page-header control lands at the top margin plus 1200 plus its own
        // design top, so nothing of the old header height remains.
        EXPECT_EQ(pageHeaderTop, layout.page.topMargin + 1200 + designTop);
    }
    // With the heading on, the laboratory's name and logo print.
    const RenderedReport on = print(request("C"));
    EXPECT_FALSE(textOf(on, 0, "LLab").isEmpty());
    // The Mono picture prints once when the heading is on.
    EXPECT_EQ(on.find(0, "Mono").size(), 1);
}

TEST_P(ResultCardTest, SignatureOptionsOffLeaveOnlyTheVerificationLine) {
    ResultCardRequest req = request("A", "CBC");
    req.options.consultantSignature = req.options.technicianSignature = false;
    req.options.useDoctorSign = req.options.useTechnicianSign = false;
    const RenderedReport off = print(req);
    for (const char* c : {"Label23", "Line6", "Label24", "Line7", "DSing", "TechSing"})
        EXPECT_TRUE(off.find(0, c).isEmpty()) << c;
    // With every signature off, Label26's verification text is all that remains in the footer.
    EXPECT_EQ(textOf(off, 0, "Label26"), "Electronically Verified report no signature(s) required");

    const RenderedReport on = print(request("A", "CBC"));
    for (const char* c : {"Label23", "Line6", "Label24", "Line7", "DSing", "TechSing"})
        EXPECT_EQ(on.find(0, c).size(), 1) << c;
    // rptMulti names its footer controls differently.
    ResultCardRequest b = request("B");
    const RenderedReport multi = print(b);
    // On rptMulti the captions and lines are Label25, Line3, Label26 and Line7.
    for (const char* c : {"Label25", "Line3", "Label26", "Line7"})
        EXPECT_EQ(multi.find(0, c).size(), 1) << c;
}

TEST_P(ResultCardTest, LongListRepeatsPageHeaderAndFooterWithHeadingOnFirstPageOnly) {
    QList<ParamSpec> many;
    for (int i = 1; i <= 60; ++i)
        many << ParamSpec{QStringLiteral("Param %1").arg(i), "u", QString::number(i), "1 - 9"};
    // Sixty parameters under one heading, enough to need a second page.
    addCatalogueTest(rs.db(), "PAN", "Panel", 900, "A", {{"PANEL", many}}, 3);
    addInvoice(rs.db(), 42, 12, 1, QDate(2024, 3, 5), {{"PAN", 900}});
    ResultCardRequest req = request("A", "PAN");
    req.invNo = 42;
    req.printNote = true;
    // As long as the note column holds: two lines across the page.
    rs.db().exec("UPDATE Lab SET Note=? WHERE InvNo=42", {kLongResult.left(195)});
    const RenderedReport doc = print(req);
    ASSERT_GE(doc.pageCount(), 2);
    EXPECT_EQ(column(doc, "txtDes").size(), 60);
    for (int p = 0; p < doc.pageCount(); ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(textOf(doc, p, "Label28"), "12-05032024");
        EXPECT_EQ(doc.find(p, "Label1").size(), 1);
        EXPECT_EQ(doc.find(p, "Label26").size(), 1);
        // On a single-test card the lab heading appears on page one only, while the patient ID,
        // Label1 and the verification footer repeat on every page.
        EXPECT_EQ(doc.find(p, "LLab").size(), p == 0 ? 1 : 0);
        // The grown note is measured: no result line runs into the footer.
        const int footerTop = doc.find(p, "Label25").first()->rect.top();
        for (const Primitive* line : doc.find(p, "txtDes"))
            EXPECT_LE(line->rect.bottom(), footerTop);
        // The 195-character note wraps, so the footer box grows taller than 255 twips.
        EXPECT_GT(doc.find(p, "Label25").first()->rect.height(), 255);
    }

    // The combined report repeats the heading on every page.
    ResultCardRequest joint = request("A", "PAN");
    joint.invNo = 42;
    joint.combined = true;
    const RenderedReport all = print(joint);
    ASSERT_GE(all.pageCount(), 2);
    for (int p = 0; p < all.pageCount(); ++p) {
        EXPECT_EQ(all.find(p, "LLab").size(), 1) << p;
        // On the combined card Label26 holds "CLINICAL LAB" on every page.
        EXPECT_EQ(textOf(all, p, "Label26"), "CLINICAL LAB") << p;
    }
}

TEST_P(ResultCardTest, LongResultsGrowDownwards) {
    const RenderedReport d = print(request("D"));
    const Primitive* result = d.find(0, "Text2").first();
    EXPECT_EQ(result->text, kLongResult);
    // The Text2 box grows past twice 249 twips to hold the wrapped text.
    EXPECT_GT(result->rect.height(), 249 * 2);
    // The line below the result moves down with it, so the two never overlap.
    EXPECT_GE(d.find(0, "Line3").first()->rect.top(), result->rect.bottom());

    ResultCardRequest joint = request("C");
    joint.combined = true;
    const RenderedReport j = print(joint);
    const Primitive* longLine = nullptr;
    for (int page = 0; page < j.pageCount(); ++page)
        for (const Primitive* p : j.find(page, "Text2"))
            if (p->text == kLongResult) longLine = p;
    ASSERT_NE(longLine, nullptr);
    // The same growth on the combined card, past twice 207 twips.
    EXPECT_GT(longLine->rect.height(), 207 * 2);
}

// The 4,997-character report that printed 741 of its 833 words: every word once on the type D
// card and on the combined card, nothing over the verification line, and on the combined card
// no range or unit of the catalogue printed over it.
TEST_P(ResultCardTest, ALongTypeDResultPrintsEveryWordOnceOverAsManyPagesAsItNeeds) {
    // The words are numbered, so any word lost or repeated at a page break shows as a mismatch.
    const QString report = longResult("finding", 4997);
    setResult(rs.db(), "HIS", report);
    // HIS's catalogue line is given a range and a unit so the combined card can be checked for not
    // printing them over the long text.
    rs.db().exec("UPDATE TDes SET Range='see remarks', UNIT='text' WHERE CODE='HIS'");

    const RenderedReport d = print(request("D"));
    keepPages(d, "long-d");
    ASSERT_GE(d.pageCount(), 2);
    EXPECT_TRUE(
        sameWords(printedWords(d, "Text2", "Label26", "finding"), words(report, "finding")));
    // The patient ID repeats on every page of the type D card.
    for (int p = 0; p < d.pageCount(); ++p) EXPECT_EQ(textOf(d, p, "Label28"), "12-05032024");

    ResultCardRequest joint = request("C");
    joint.combined = true;
    const RenderedReport j = print(joint);
    keepPages(j, "long-combined");
    ASSERT_GE(j.pageCount(), 2);
    EXPECT_TRUE(
        sameWords(printedWords(j, "Text2", "Label27", "finding"), words(report, "finding")));
    EXPECT_FALSE(column(j, "txtRange1").contains("see remarks"));
    EXPECT_FALSE(column(j, "txtUnit1").contains("text"));
    // The other lines keep their ranges.
    EXPECT_TRUE(column(j, "txtRange1").contains("3.9 - 7.8"));
}

// A 10,000-character result on every layout: the result fields grow, go on over pages and
// print every word once.
TEST_P(ResultCardTest, ATenThousandCharacterResultPrintsWholeOnEveryLayout) {
    struct Case {
        QString type, code, stem, layoutControl, footer, jointControl;
    };
    const Case cases[] = {
        {"A", "CBC", "alpha", "txtResult", "Label26", "txtResult2"},
        {"B", "URE", "bravo", "txtResult", "Label34", "txtResult2"},
        {"C", "GLU", "charlie", "Text2", "Label26", "txtResult1"},
        {"D", "HIS", "delta", "Text2", "Label26", "Text2"},
    };
    // All four results are set before the combined print, so one combined document carries every
    // long result at once.
    for (const Case& c : cases) setResult(rs.db(), c.code, longResult(c.stem, 10000));
    ResultCardRequest joint = request("C");
    joint.combined = true;
    const RenderedReport all = print(joint);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type.toStdString());
        const QStringList whole = words(longResult(c.stem, 10000), c.stem);
        // Type A needs its code; the other types pass an empty one.
        const RenderedReport doc = print(request(c.type, c.type == "A" ? c.code : QString()));
        keepPages(doc, "ten-thousand-" + c.type);
        // At 10,000 characters each single card runs to at least three pages.
        ASSERT_GE(doc.pageCount(), 3);
        EXPECT_TRUE(sameWords(printedWords(doc, c.layoutControl, c.footer, c.stem), whole));
        // On the combined card the footer on every page is Label27.
        EXPECT_TRUE(sameWords(printedWords(all, c.jointControl, "Label27", c.stem), whole));
    }
}

// Units print whole on the type B card, in a smaller type where the box is narrow, and within
// their box.
TEST_P(ResultCardTest, CommonUnitsPrintWholeOnTheMultiTestCard) {
    const QStringList units{"mmol/L", "x10^9/L", "cells/\u00b5L", "mg/dL", "g/dL"};
    QList<ParamSpec> params;
    // One parameter per unit, each named after its unit.
    for (const QString& u : units) params << ParamSpec{u + " test", u, "12.5", "1 - 20"};
    addCatalogueTest(rs.db(), "ELE", "Electrolytes", 900, "B", {{"ELECTROLYTES", params}}, 3);
    addInvoice(rs.db(), 44, 12, 1, QDate(2024, 3, 5), {{"ELE", 900}});
    ResultCardRequest req = request("B");
    req.invNo = 44;
    const RenderedReport doc = print(req);
    keepPages(doc, "units-b");
    QStringList printed;
    for (const Primitive* p : doc.find(0, "txtUnit")) {
        printed << p->text;
        // A unit may print smaller, but not below 6 points, and its width measured through
        // twipsFont must fit its box.
        EXPECT_GE(p->font.size, 6.0);
        EXPECT_LE(QFontMetricsF(twipsFont(p->font)).horizontalAdvance(p->text), p->rect.width())
            << p->text.toStdString();
    }
    printed.sort();
    QStringList want = units;
    want.sort();
    EXPECT_EQ(printed, want);
}

// A 57-character laboratory name prints whole on one line of every card's heading, in a
// smaller type than the design's 18 points.
TEST_P(ResultCardTest, ALongLaboratoryNameShrinksToItsHeading) {
    const QString name =
        QStringLiteral("City Diagnostic and Research Laboratory (Pvt) Ltd Karachi");
    ASSERT_EQ(name.size(), 57);
    Settings(rs.db()).set(Settings::LabName, Settings::Field::Valu1, name);
    // The empty type stands for the combined card.
    for (const char* type : {"A", "B", "C", "D", ""}) {
        SCOPED_TRACE(type);
        ResultCardRequest req = request(type, QString(type) == "A" ? "CBC" : "");
        req.combined = QString(type).isEmpty();
        const RenderedReport doc = print(req);
        keepPages(doc, QStringLiteral("heading-%1").arg(req.combined ? "combined" : type));
        const Primitive* heading = doc.find(0, "LLab").first();
        EXPECT_EQ(heading->text, name);
        // The heading shrinks below the design's 18 points but stays at 9 or more, with the whole
        // name fitting the box width.
        EXPECT_LT(heading->font.size, 18.0);
        EXPECT_GE(heading->font.size, 9.0);
        EXPECT_LE(QFontMetricsF(twipsFont(heading->font)).horizontalAdvance(name),
                  heading->rect.width());
    }
}

// An invoice whose doctor row is gone has no header: no card prints the layout's placeholder
// barcode " 41" for it; every layout refuses with "No record to print.".
TEST_P(ResultCardTest, AnInvoiceWithoutItsHeaderPrintsNoCard) {
    rs.db().exec("UPDATE Lab SET Did=99 WHERE InvNo=41");
    for (const char* type : {"A", "B", "C", "D", ""}) {
        SCOPED_TRACE(type);
        ResultCardRequest req = request(type, QString(type) == "A" ? "CBC" : "");
        req.combined = QString(type).isEmpty();
        // Only the status is checked: NoInvoice leaves nothing to render.
        Report layout = loadLayout(req.combined ? kCombinedLayout : resultCardLayout(type));
        RecordSet data;
        EXPECT_EQ(prepareResultCard(rs.db(), rs.session.paths(), layout, req, data),
                  ResultCardStatus::NoInvoice);
    }
}

TEST_P(ResultCardTest, LongRangeIsStagedAndPrintedWhole) {
    const QString range = QStringLiteral(
        "Adult male 13.5 - 17.5, adult female 12.0 - 15.5, children by age see the chart");
    // The long range goes onto WBC, CBC's second parameter; the combined card must print it whole
    // in txtRange2.
    rs.db().exec("UPDATE TDes SET Range=? WHERE CODE='CBC' AND DES='WBC'", {range});
    ResultCardRequest joint = request("C");
    joint.combined = true;
    EXPECT_TRUE(column(print(joint), "txtRange2").contains(range));
}

// Print positions that differ from parameter numbers decide the order on every card, and a
// re-print after a corrected result shows the corrected line once.
TEST_P(ResultCardTest, LinesFollowPrintPositionsAndAReprintShowsOnlyTheCorrection) {
    // The fifth values are print positions, ALT 3, AST 1 and ALP 2, so cards order them AST, ALP,
    // ALT, unlike the order listed.
    addCatalogueTest(
        rs.db(), "LFT", "Liver Function", 800, "A",
        {{"LIVER",
          {{"ALT", "U/l", "30", "", 3}, {"AST", "U/l", "25", "", 1}, {"ALP", "U/l", "90", "", 2}}}},
        8);
    addInvoice(rs.db(), 44, 12, 1, QDate(2024, 3, 6), {{"LFT", 800}});
    const QStringList printed{"AST", "ALP", "ALT"};
    auto lines = [](const RecordSet& set, const char* field) {
        QStringList out;
        for (const auto& row : set.rows())
            for (int j = 0; j < row.children->rowCount(); ++j)
                out << row.children->value(j, field).toString();
        return out;
    };
    // groupedResultData returns header rows that each hold their lines as children; the lambda
    // flattens those lines in order.
    EXPECT_EQ(lines(groupedResultData(rs.db(), 44, "LFT", "A", false), "DES"), printed);

    auto combinedLines = [&](const char* field) {
        const RecordSet set = stageCombinedReport(rs.db(), "[ ONE ]", 44, false);
        QStringList out;
        // Staged combined data nests one level deeper: departments, then their header rows, then
        // the lines.
        for (const auto& dept : set.rows()) out << lines(*dept.children, field);
        return out;
    };
    EXPECT_EQ(combinedLines("TDes"), printed);
    // DSNO 2 is the second listed parameter, AST. After the correction, staging again still yields
    // three lines, with AST now reading 27.
    rs.db().exec("UPDATE LabTest SET Result='27' WHERE Invno=44 AND DSNO=2");
    EXPECT_EQ(combinedLines("TDes"), printed);
    EXPECT_EQ(combinedLines("Result"), (QStringList{"27", "90", "30"}));
}

TEST_P(ResultCardTest, TwoWorkstationsStageOnlyTheirOwnRows) {
    addCatalogueTest(rs.db(), "TSH", "Thyroid", 900, "C", {{"TSH", {{"TSH", "mIU/l", "2", ""}}}},
                     7);
    addInvoice(rs.db(), 43, 12, 1, QDate(2024, 3, 6), {{"TSH", 900}});
    // A second connection to the same database stands for another workstation.
    std::unique_ptr<Database> other = rs.tdb.openAnother();

    const RecordSet first = stageCombinedReport(rs.db(), "[ ONE ]", 41, false);
    const RecordSet second = stageCombinedReport(*other, "[ TWO ]", 43, false);
    // A second print on the first workstation replaces its rows and leaves the other's alone.
    const RecordSet again = stageCombinedReport(rs.db(), "[ ONE ]", 41, true);

    EXPECT_EQ(second.rowCount(), 1);
    // TSH was added under 7, so 7 is the HID of TWO's data; neither of ONE's sets may hold that
    // HID or code TSH.
    EXPECT_EQ(second.value(0, "HID").toInt(), 7);
    for (const RecordSet* set : {&first, &again}) {
        EXPECT_GT(set->rowCount(), 1);
        for (int i = 0; i < set->rowCount(); ++i) {
            EXPECT_NE(set->value(i, "HID").toInt(), 7);
            const RecordSet& lines = *set->rows()[i].children;
            for (int j = 0; j < lines.rowCount(); ++j)
                EXPECT_NE(lines.value(j, "Code").toString(), "TSH");
        }
    }
    // TestRepMn keeps staged rows per CompN: one for TWO, and for ONE none outside invoice 41.
    EXPECT_EQ(CountRecords(rs.db(), "TestRepMn", "CompN=?", {"[ TWO ]"}), 1);
    EXPECT_EQ(CountRecords(rs.db(), "TestRepMn", "CompN=? and InvNo<>41", {"[ ONE ]"}), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, ResultCardTest, ::testing::ValuesIn(testBackends()),
                         BackendParamName());

// Each layout rendered for the fixture invoice, compared primitive by primitive with the
// reviewed reference in tests/reports/references. CLINLAB_UPDATE_REFERENCES=1 rewrites them
// for review after a deliberate change.
class ResultCardReference : public ::testing::TestWithParam<const char*> {};

TEST_P(ResultCardReference, MatchesTheReviewedReference) {
    // References are made with SQLite only.
    ReportSession rs(Dialect::Kind::Sqlite);
    addFixtureInvoice(rs.db());
    addPictures(rs.session.paths());
    const QString layoutName = QLatin1String(GetParam());
    ResultCardRequest req;
    req.invNo = 41;
    req.combined = layoutName == kCombinedLayout;
    // Each layout name maps to its card type; the combined layout uses type C, as the combined
    // tests above do.
    req.type = layoutName == "rptSingle"    ? "A"
               : layoutName == "rptMulti"   ? "B"
               : layoutName == "rptTestM"   ? "C"
               : layoutName == "rptTestMLR" ? "D"
                                            : "C";
    req.code = req.type == "A" ? "CBC" : "";
    const QList<InvoiceTest> tests = invoiceTests(rs.db(), 41);
    req.testsRequired = testsOfType(tests, req.type, "Blood Count");
    req.printNote = true;
    req.workstation = "[ TEST ]";
    req.options = allOptions();
    Report layout = loadLayout(layoutName);
    RecordSet data;
    ASSERT_EQ(prepareResultCard(rs.db(), rs.session.paths(), layout, req, data),
              ResultCardStatus::Ready);
    const RenderedReport doc = render(layout, data, RenderOptions{QDate(2024, 3, 6)});
    const QString got = describe(doc);

    const QString file =
        QStringLiteral(CLINLAB_SOURCE_DIR "/tests/reports/references/%1.txt").arg(layoutName);
    // With CLINLAB_UPDATE_REFERENCES set, the test writes the reference and a first-page picture,
    // then returns without comparing.
    if (qEnvironmentVariableIsSet("CLINLAB_UPDATE_REFERENCES")) {
        QDir().mkpath(QFileInfo(file).path());
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(got.toUtf8());
        // The picture of the first page, for the documentation.
        EXPECT_TRUE(pageImage(doc, 0, 110)
                        .save(QStringLiteral(CLINLAB_SOURCE_DIR "/docs/%1.png").arg(layoutName)));
        return;
    }
    QFile in(file);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << file.toStdString();
    const QStringList want = QString::fromUtf8(in.readAll()).split('\n');
    const QStringList have = got.split('\n');
    // ASSERT stops at the first differing line and reports its number; value() past the end yields
    // an empty line, so a longer or shorter render also fails.
    for (int i = 0; i < std::max(want.size(), have.size()); ++i)
        ASSERT_EQ(have.value(i).toStdString(), want.value(i).toStdString()) << "line " << i + 1;
}

// One reference test per layout, the combined one included.
INSTANTIATE_TEST_SUITE_P(Layouts, ResultCardReference,
                         ::testing::Values("rptSingle", "rptMulti", "rptTestM", "rptTestMLR",
                                           "rptJointRep2"));
