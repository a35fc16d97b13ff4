/*
 * Checks parseAstm on ASTM record text: which results it pulls from order and result records, how
 * it decodes escapes and delimiters taken from the header, where it finds the sample number and
 * test code as set by AstmOptions, and how it reports faults as notes instead of failing.
 */
#include <gtest/gtest.h>

#include "analyzers/AstmRecords.h"

using namespace analyzers;

namespace {

// A blood count as an instrument sends it: odd patient fields, repeats in the order's test list,
// a comment, a manufacturer record, a record kind nobody knows, and a second patient.
const QByteArray blood =
    "H|\\^&|||CBC-Analyzer^1.0|||||||P|LIS2-A2|20261213100000\r"
    "P|1||PAT^^X|||D\xf6\\^&&|19999999|Q|||||\\\\\\|||| \x01\r"
    "O|1|S123^1^4\\S999|I999|^^^WBC\\^^^RBC\\^^^HGB|R||||||A||||WB\r"
    "R|1|^^^WBC|7.2|10^9/L|4.0^10.0|N||F||||20261213101500\r"
    "C|1|I|pH 7&F&8 &R& &S&^&E& &X41&|G\r"
    "R|2|^^^RBC|3.9|10^12/L||L||F|||20261213101000|\r"
    "M|1|VENDOR|x\r"
    "X|1|unknown\r"
    "P|2\r"
    "O|1|S124||^^^HGB\r"
    "R|1|^^^HGB|^13.5|g/dL||H||F\r"
    "L|1|N\r";

}  // namespace

// Only the two orders' three results are kept. The comment, manufacturer, unknown and second
// patient records produce no results.
TEST(AstmRecords, ReadsResultsAndSkipsWhatItDoesNotKnow) {
    const AstmMessage m = parseAstm(blood);
    EXPECT_EQ(m.sender, "CBC-Analyzer");
    EXPECT_TRUE(m.terminated);
    ASSERT_EQ(m.results.size(), 3);
    struct Row {
        const char *sample, *code, *value, *unit, *flags, *status, *time;
    } rows[] = {{"S123", "WBC", "7.2", "10", "N", "F", "20261213101500"},
                {"S123", "RBC", "3.9", "10", "L", "F", "20261213101000"},
                {"S124", "HGB", "13.5", "g/dL", "H", "F", ""}};
    for (int i = 0; i < 3; ++i) {
        const AnalyzerResult& r = m.results[i];
        const Row& w = rows[i];
        EXPECT_EQ(r.sampleId, w.sample) << i;
        EXPECT_EQ(r.testCode, w.code) << i;
        EXPECT_EQ(r.value, w.value) << i;
        EXPECT_EQ(r.unit, w.unit) << i;
        EXPECT_EQ(r.flags, w.flags) << i;
        EXPECT_EQ(r.status, w.status) << i;
        EXPECT_EQ(r.time, w.time) << i;
    }
    // Escapes decoded, an unknown escape kept as sent, components of the comment spaced.
    EXPECT_EQ(m.results[0].comment, "pH 7|8 \\ ^ & &X41&");
    EXPECT_TRUE(m.results[1].comment.isEmpty());
    ASSERT_EQ(m.notes.size(), 1);
    EXPECT_TRUE(m.notes[0].contains("unknown kind \"X\"")) << m.notes[0].toStdString();
}

// Picks the sample number from field O3 or O4 and takes the given components, counted from 1.
// Component 3 of "S123^1^4" gives "4", and component 1 of "^^^WBC" is empty.
TEST(AstmRecords, SampleNumberAndTestCodeWhereTheInstrumentPutsThem) {
    using F = AstmOptions::SampleField;
    struct Case {
        F field;
        int sampleComponent, codeComponent;
        const char *sample, *code;
    } cases[] = {{F::O3, 1, 4, "S123", "WBC"},
                 {F::O3, 3, 4, "4", "WBC"},
                 {F::O4, 1, 4, "I999", "WBC"},
                 {F::O4, 2, 1, "", ""}};
    for (const Case& c : cases) {
        const AstmMessage m = parseAstm(blood, {c.field, c.sampleComponent, c.codeComponent});
        ASSERT_EQ(m.results.size(), 3);
        EXPECT_EQ(m.results[0].sampleId, c.sample) << c.sample;
        EXPECT_EQ(m.results[0].testCode, c.code) << c.code;
        // An empty position is said, not guessed.
        EXPECT_EQ(m.notes.join('\n').contains("Order record 3 has no sample number"),
                  QString(c.sample).isEmpty())
            << c.sample;
    }
}

TEST(AstmRecords, DelimitersComeFromTheHeader) {
    // The header sets '#' as the field separator, '@' as the repeat, '!' as the component and '$'
    // as the escape. Line ends mix CR LF and LF.
    const AstmMessage m =
        parseAstm("H#@!$###LAB\r\nO#1#S77!2##!!!GLU\r\nR#1#!!!GLU#5$F$6$S$7#mmol/L##H@HH\r\nL#1\n");
    ASSERT_EQ(m.results.size(), 1);
    EXPECT_EQ(m.sender, "LAB");
    EXPECT_EQ(m.results[0].sampleId, "S77");
    EXPECT_EQ(m.results[0].testCode, "GLU");
    // $F$ and $S$ become the header's own field and component characters. The two flag repeats are
    // joined with a comma.
    EXPECT_EQ(m.results[0].value, "5#6!7");
    EXPECT_EQ(m.results[0].unit, "mmol/L");
    EXPECT_EQ(m.results[0].flags, "H,HH");
    EXPECT_TRUE(m.notes.isEmpty()) << m.notes.join('\n').toStdString();
}

// Each faulty text still gives its one result, and the named note explains the fault.
TEST(AstmRecords, FaultsAreNotedNotFatal) {
    struct Case {
        const char* what;
        QByteArray text;
        int results;
        const char* note;
    } cases[] = {
        {"result before an order", "H|\\^&\rR|1|^^^K|4\rO|1|S1\rR|2|^^^NA|140\rL|1\r", 1,
         "before any order"},
        {"no header", "O|1|S1\rR|1|^^^K|4\rL|1\r", 1, "No header"},
        {"header without delimiters", "H\rO|1|S1\rR|1|^^^K|4\rL|1\r", 1, "unreadable"},
        {"letters as delimiters", "H|ab&\rO|1|S1\rR|1|^^^K|4\rL|1\r", 1, "unreadable"},
        {"no terminator", "H|\\^&\rO|1|S1\rR|1|^^^K|4\r", 1, "no terminator"},
    };
    for (const Case& c : cases) {
        const AstmMessage m = parseAstm(c.text);
        EXPECT_EQ(m.results.size(), c.results) << c.what;
        EXPECT_TRUE(m.notes.join('\n').contains(c.note))
            << c.what << ": " << m.notes.join('\n').toStdString();
    }
}
