/*
 * Checks the receipt printed for a saved invoice on every database backend. It covers which layout
 * is chosen from the stored receipt size and the session's special number, what each control
 * holds, and whether the receipt opens a preview or goes straight to the printer. It also covers
 * how unsaved, cancelled or doctor-less invoices are handled. The fixture builds invoice 41 with
 * two tests and token 9, and setOptions rewrites the print settings between cases. Texts are read
 * from the rendered document by control name through the text and column helpers, and a message
 * recorder catches any dialog the printing raises.
 */
#include <gtest/gtest.h>

#include "ReportTestSupport.h"
#include "db/Settings.h"
#include "reports/PrintTarget.h"
#include "reports/Receipt.h"
#include "reports/ReportContext.h"
#include "reports/ReportPreview.h"
#include "reports/engine/Layouts.h"
#include "reports/engine/PagePainter.h"
#include "tests/fixtures/Builders.h"
#include "ui/Messages.h"

using namespace report;

class ReceiptTest : public ::testing::TestWithParam<Dialect::Kind> {
  protected:
    void SetUp() override {
        Database& db = rs.db();
        addSimpleTest(db, "CBC", "Blood Count", 500);
        addSimpleTest(db, "LFT", "Liver Function", 800, 2);
        // LFT gets a market price of 950, different from its 800 price, so the market-price column
        // can be told apart from the catalogue price.
        db.exec("UPDATE TMain SET MrktPr=950 WHERE CODE='LFT'");
        addPatient(db, 7, "SARA KHAN", "0300-1111111", "12 Canal Road");
        addDoctor(db, 1, "DR ALI");
        // The invoice lists LFT before CBC while the receipt is expected alphabetical, so the
        // order here shows the sorting. The trailing 9 is the token the receipts print.
        addInvoice(db, 41, 7, 1, QDate(2026, 12, 12),
                   {{"LFT", 800, 100, "Serum"}, {"CBC", 500, 0, "Blood"}}, 9);
        // Defaults for every test: preview rather than direct printing, no copies, medium size.
        setOptions(0, 0, 1);
    }

    // direct and copies are stored as text; size 0 stores the small receipt and any other value
    // the medium one.
    void setOptions(int direct, int copies, int size) {
        Settings s(rs.db());
        s.set(Settings::PrintReceiptDirectly, Settings::Field::Valu1, QString::number(direct));
        s.set(Settings::ReceiptCopies, Settings::Field::Valu1, QString::number(copies));
        storeReceiptSize(rs.db(), size == 0 ? ReceiptSize::Small : ReceiptSize::Medium);
    }

    // Returns the first match in page order, or "<absent>", so a missing control compares unequal
    // to any real text, an empty one included.
    static QString text(const RenderedReport& doc, const QString& control) {
        for (int p = 0; p < doc.pageCount(); ++p)
            if (const auto found = doc.find(p, control); !found.isEmpty())
                return found.first()->text;
        return QStringLiteral("<absent>");
    }

    // Collects every instance of a repeated detail control across all pages in page order, so a
    // line printed twice or dropped changes the list.
    static QStringList column(const RenderedReport& doc, const QString& control) {
        QStringList out;
        for (int p = 0; p < doc.pageCount(); ++p)
            for (const Primitive* prim : doc.find(p, control)) out << prim->text;
        return out;
    }

    ReportContext& context() { return contextOf(rs.session); }

    // Each test gets its own database and session through the fixture; the recorder catches
    // messages raised while it lives.
    ReportSession rs{GetParam()};
    Messages::Recorder messages;
};

TEST_P(ReceiptTest, LayoutFollowsSizeAndSpecialNumber) {
    // Size 0 picks the thermal layout and 1 the standard one. Special number 10 picks the
    // market-price variant, and any other number, 9 included, keeps the plain layout.
    struct Case {
        int size;
        int special;
        const char* layout;
    } cases[] = {{0, 0, "rptRecTherm"},
                 {0, 10, "rptRecTherm10"},
                 {1, 0, "rptReciept"},
                 {1, 10, "rptReciept10"},
                 {1, 9, "rptReciept"}};
    for (const Case& c : cases) {
        setOptions(0, 0, c.size);
        rs.session.labSpecialNumber = c.special;
        const ReceiptOutcome out = printReceipt(rs.session, 41);
        ASSERT_EQ(out.status, ReceiptOutcome::Status::Previewed) << c.layout;
        EXPECT_EQ(out.layout, c.layout);
        ASSERT_NE(out.preview, nullptr);
        EXPECT_EQ(out.preview->reportInstance()->name, c.layout);
        EXPECT_EQ(out.preview->windowTitle(), "Receipt");
        EXPECT_EQ(out.preview->suggestedFileName(), "Receipt 41");
        EXPECT_EQ(out.preview->x(), 0);
        // Closed so the next case starts with no receipt preview open.
        out.preview->close();
    }
    // No case may raise a message.
    EXPECT_TRUE(messages.records().isEmpty());
    EXPECT_EQ(Settings(rs.db()).text(13), "1");

    // Only 0 is the small receipt.
    Settings s(rs.db());
    // Any value other than "0" reads as medium, negatives and large numbers included. Empty and
    // non-numeric text read as small, the same as "0".
    for (const char* value : {"2", "-1", "7"}) {
        s.set(Settings::ReceiptSize, Settings::Field::Valu1, QString::fromLatin1(value));
        EXPECT_EQ(storedReceiptSize(rs.db()), ReceiptSize::Medium) << value;
    }
    for (const char* value : {"0", "", "x"}) {
        s.set(Settings::ReceiptSize, Settings::Field::Valu1, QString::fromLatin1(value));
        EXPECT_EQ(storedReceiptSize(rs.db()), ReceiptSize::Small) << value;
    }
}

TEST_P(ReceiptTest, MediumReceiptCarriesTheInvoiceAndOneLinePerTest) {
    // Discount, received and balance are set on the invoice so each lands in its own label: 100,
    // 1000 and 200.
    rs.db().exec("UPDATE Lab SET Disc=100, Rec=1000, Bal=200 WHERE InvNo=41");
    const ReceiptOutcome out = printReceipt(rs.session, 41);
    ASSERT_NE(out.preview, nullptr);
    const RenderedReport& doc = out.preview->document();
    EXPECT_EQ(text(doc, "Label12"), "41");
    EXPECT_EQ(text(doc, "Label13"), "12-Dec-2026");
    EXPECT_EQ(text(doc, "Label14"), "12-Dec-2026 06:00 PM");
    EXPECT_EQ(text(doc, "Label15"), "7");
    EXPECT_EQ(text(doc, "Label16"), "SARA KHAN");
    EXPECT_EQ(text(doc, "Label19"), "0300-1111111");
    EXPECT_EQ(text(doc, "Label20"), "12 Canal Road");
    EXPECT_EQ(text(doc, "Label31"), "9");
    EXPECT_EQ(text(doc, "Label28"), "100");
    EXPECT_EQ(text(doc, "Label30"), "1000");
    EXPECT_EQ(text(doc, "Label26"), "200");
    // Catalogue prices, alphabetical, whatever the invoice charged; the footer sums them.
    EXPECT_EQ(column(doc, "Text2"), QStringList({"Blood Count", "Liver Function"}));
    EXPECT_EQ(column(doc, "Text1"), QStringList({"500", "800"}));
    // Function1 sums the printed prices, 500 + 800 = 1300; on the medium receipt the invoice's
    // discount of 100 is not taken off.
    EXPECT_EQ(text(doc, "Function1"), "1300");
    EXPECT_EQ(text(doc, "LLab"), Settings(rs.db()).text(Settings::LabName));
}

TEST_P(ReceiptTest, MarketPriceReceiptShowsTheThirdColumn) {
    rs.session.labSpecialNumber = 10;
    const ReceiptOutcome out = printReceipt(rs.session, 41);
    ASSERT_NE(out.preview, nullptr);
    const RenderedReport& doc = out.preview->document();
    // CBC shows 500 and LFT shows the 950 set in SetUp, not its 800 price.
    EXPECT_EQ(column(doc, "Text3"), QStringList({"500", "950"}));
    EXPECT_EQ(text(doc, "Label32"), "9");
    // On this layout Label31 holds the caption and Label32 the token.
    EXPECT_EQ(text(doc, "Label31"), "Token ID:");
}

TEST_P(ReceiptTest, SmallReceiptsPrintTheTokenAndTheDiscountBesideANetTotal) {
    // Both small layouts: 0 gives the thermal receipt, and 10 gives its market-price variant,
    // which moves the token from Label20 to Label21.
    for (int special : {0, 10}) {
        setOptions(0, 0, 0);
        rs.session.labSpecialNumber = special;
        const ReceiptOutcome out = printReceipt(rs.session, 41);
        ASSERT_NE(out.preview, nullptr);
        const RenderedReport& doc = out.preview->document();
        EXPECT_EQ(text(doc, special == 10 ? "Label21" : "Label20"), "9") << special;
        EXPECT_EQ(doc.find(0, special == 10 ? "Label21" : "Label20").first()->section, "Section2");
        // The small receipt leaves out the received, balance and Label24 lines.
        for (const char* hidden : {"Label30", "Label26", "Label24"})
            EXPECT_EQ(text(doc, hidden), "<absent>") << hidden;
        EXPECT_EQ(text(doc, "Label15"), special == 10 ? "Market Price" : "Token#");
        // The invoice's discount prints beside TOTAL, which is then what the patient pays.
        // CLINLAB_CARD_PNG_DIR keeps the receipt as a picture, to look at.
        if (const QString dir = qEnvironmentVariable("CLINLAB_CARD_PNG_DIR"); !dir.isEmpty())
            pageImage(doc, 0, 144).save(dir + QStringLiteral("/receipt-small-%1.png").arg(special));
        EXPECT_EQ(text(doc, "Label23"), "Discount:");
        EXPECT_EQ(text(doc, "Label28"), "100");
        // With Disc=100 the net total is 1300 - 100 = 1200.
        EXPECT_EQ(text(doc, "Function1"), "1200");
        ASSERT_EQ(doc.find(0, "Label28").size(), 1);
        const QRect discount = doc.find(0, "Label28").first()->rect;
        // Label28 starts at or right of the caption's right edge and ends before Label22 begins,
        // so the amount sits between them.
        EXPECT_GE(discount.left(), doc.find(0, "Label23").first()->rect.right());
        EXPECT_LT(discount.right(), doc.find(0, "Label22").first()->rect.left());
        // Roll paper: the receipt ends just below the signature line instead of a whole page.
        EXPECT_EQ(doc.pageCount(), 1);
        // The page is cut to its content: one page, shorter than 9000 twips, with nothing drawn
        // below its bottom.
        EXPECT_LT(doc.pageHeight, 9000);
        for (const Primitive& p : doc.pages[0].items) EXPECT_LE(p.rect.bottom(), doc.pageHeight);
        out.preview->close();
    }
    // Without a discount the small receipt prints as designed: the lines' sum, no discount.
    rs.db().exec("UPDATE Lab SET Disc=0 WHERE InvNo=41");
    const ReceiptOutcome plain = printReceipt(rs.session, 41);
    ASSERT_NE(plain.preview, nullptr);
    // With Disc at 0 both the caption and the amount are absent, and the total is the plain sum of
    // 1300.
    EXPECT_EQ(text(plain.preview->document(), "Label23"), "<absent>");
    EXPECT_EQ(text(plain.preview->document(), "Label28"), "<absent>");
    EXPECT_EQ(text(plain.preview->document(), "Function1"), "1300");
}

TEST_P(ReceiptTest, DirectPrintingSendsTheCopiesAndLeavesNoPreview) {
    // Direct printing on, three copies, medium size.
    setOptions(1, 3, 1);
    // Jobs sent while printing through this context are collected in printer.jobs().
    RecordingPrintTarget printer(context());
    const ReceiptOutcome out = printReceipt(rs.session, 41);
    EXPECT_EQ(out.status, ReceiptOutcome::Status::Printed);
    EXPECT_EQ(out.copies, 3);
    ASSERT_EQ(printer.jobs().size(), 3);
    EXPECT_EQ(printer.copiesPrinted(), 3);
    EXPECT_EQ(printer.jobs().first().caption, "Receipt");
    EXPECT_EQ(column(printer.jobs().first().doc, "Text2"),
              QStringList({"Blood Count", "Liver Function"}));
    // After a direct print neither a preview nor a live rptReciept layout is left behind.
    EXPECT_EQ(context().openPreview("rptReciept"), nullptr);
    EXPECT_FALSE(context().layouts.isLive("rptReciept"));

    // No copies: nothing printed, the preview closes at once.
    setOptions(1, 0, 1);
    const ReceiptOutcome none = printReceipt(rs.session, 41);
    EXPECT_EQ(none.status, ReceiptOutcome::Status::Printed);
    // Still only the three jobs of the first print: zero copies adds none, yet the status reads
    // Printed.
    EXPECT_EQ(printer.jobs().size(), 3);
    EXPECT_EQ(context().openPreview("rptReciept"), nullptr);
}

TEST_P(ReceiptTest, UnsavedNumberIsRefused) {
    // Invoice 42 was never saved, so nothing prints and exactly one critical message is raised.
    const ReceiptOutcome out = printReceipt(rs.session, 42);
    EXPECT_EQ(out.status, ReceiptOutcome::Status::NotSaved);
    ASSERT_EQ(messages.records().size(), 1);
    EXPECT_EQ(messages.last().text, "record is not saved");
    EXPECT_EQ(messages.last().title, "Not Saved");
    EXPECT_EQ(messages.last().icon, Messages::Icon::Critical);
}

TEST_P(ReceiptTest, CancelledInvoiceAndMissingDoctorStillPrint) {
    // CNCL=1 marks the invoice cancelled; the receipt must still print the patient.
    rs.db().exec("UPDATE Lab SET CNCL=1 WHERE InvNo=41");
    ReceiptOutcome out = printReceipt(rs.session, 41);
    ASSERT_NE(out.preview, nullptr);
    EXPECT_EQ(text(out.preview->document(), "Label16"), "SARA KHAN");
    out.preview->close();

    // Doctor 99 does not exist; the receipt still prints, raises no message and keeps both patient
    // and token.
    rs.db().exec("UPDATE Lab SET Did=99 WHERE InvNo=41");
    out = printReceipt(rs.session, 41);
    ASSERT_NE(out.preview, nullptr);
    EXPECT_TRUE(messages.records().isEmpty());
    EXPECT_EQ(text(out.preview->document(), "Label16"), "SARA KHAN");
    EXPECT_EQ(text(out.preview->document(), "Label31"), "9");
}

TEST_P(ReceiptTest, TestsOfTheSameNameAndPricePrintAsOneLine) {
    // CBC2 shares CBC's name and price, so on invoice 43 the two collapse into one Blood Count
    // line, with LFT after it.
    addSimpleTest(rs.db(), "CBC2", "Blood Count", 500);
    addInvoice(rs.db(), 43, 7, 1, QDate(2026, 12, 12),
               {{"CBC", 500, 0, "Blood"}, {"CBC2", 500, 0, "Blood"}, {"LFT", 800, 0, "Serum"}});
    const ReceiptOutcome out = printReceipt(rs.session, 43);
    ASSERT_NE(out.preview, nullptr);
    EXPECT_EQ(column(out.preview->document(), "Text2"),
              QStringList({"Blood Count", "Liver Function"}));
}

// Runs every test above once for each backend that testBackends() returns.
INSTANTIATE_TEST_SUITE_P(Backends, ReceiptTest, ::testing::ValuesIn(testBackends()),
                         BackendParamName());
