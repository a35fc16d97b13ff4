#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <optional>

class Database;

/// One row of TMain.
struct TestRecord {
    long long sno = 0;
    QString code;
    QString name;
    double price = 0;
    QString pop;
    long long hid = 0;
};

/// One heading of a test; 0 in a number stands for an empty cell.
struct HeadingRow {
    QString code;
    long long hsno = 0;
    QString heading;
    long long hpno = 0;
};

/// One parameter of a heading; 0 in a number stands for an empty cell.
struct ParameterRow {
    QString code;
    long long hsno = 0;
    long long dsno = 0;
    QString des;
    QString unit;
    QString result;
    QString range;
    long long dpno = 0;
};

/// A test of report type C or D: one heading and one parameter, both named after the test.
struct SingleLineTest {
    QString code;
    QString name;
    QString unit;
    QString result;
    QString range;
    double price = 0;
    QString pop = QStringLiteral("C");
    long long hid = 0;
};

/// The test catalogue: tests, their headings and parameters, report departments, print order
/// and prices. Every change that writes more than one row runs in one transaction; database
/// failures reach the caller as DbError with nothing written.
class Catalogue {
  public:
    explicit Catalogue(Database& db) : db_(db) {}

    /// The numeric value at the start of a text, as a price box is read ("12.5x" -> 12.5).
    static double numericValue(const QString& text);
    static bool isSingleLineType(const QString& pop);

    long long nextSno();
    std::optional<TestRecord> findTest(const QString& code);
    bool reportHeadingExists(long long hid);
    QString reportHeadingName(long long hid);

    /// Creates the test when its code is new (next SNO, no MSNO yet), then writes name, type,
    /// price and report heading. Returns the test's SNO.
    long long saveTest(const TestRecord& test);
    /// Writes the TMain, THeading and TDes rows of a single-line test; an empty range is
    /// stored as ".". Saving again updates the rows and adds none. Returns the SNO.
    long long saveSingleLineTest(const SingleLineTest& test);
    /// Number of QTestMain rows of a code (one per parameter); the first one fills `test` and
    /// `sno`.
    int singleLineRows(const QString& code, SingleLineTest& test, long long& sno);

    bool testInUse(const QString& code);
    /// Removes the test with its headings and parameters, unless an invoice uses it (checked in
    /// the same statement); false when refused, with nothing deleted.
    bool deleteTest(const QString& code);

    QList<HeadingRow> headings(const QString& code);
    QList<ParameterRow> parameters(const QString& code, long long hsno);
    /// Fills empty numbers (HSNO next in the test, HPNO `listRows`) and inserts or updates the
    /// row by CODE + HSNO.
    void storeHeading(HeadingRow& row, int listRows);
    /// As storeHeading, for CODE + HSNO + DSNO (DSNO next in the heading, DPNO `listRows`).
    void storeParameter(ParameterRow& row, int listRows);
    /// Exchanges the print positions of two headings of a test.
    void swapHeadingPositions(const QString& code, long long hsnoA, long long hsnoB);
    void swapParameterPositions(const QString& code, long long hsno, long long dsnoA,
                                long long dsnoB);
    /// Gives test `snoA` the order `msnoB` and test `snoB` the order `msnoA`.
    void swapTestOrder(long long snoA, long long msnoA, long long snoB, long long msnoB);

    /// Lowest report heading number from 1 to 100 not in use; 0 when all are taken.
    long long lowestFreeReportHeading();
    void saveReportHeading(long long hid, const QString& name);
    bool reportHeadingInUse(long long hid);
    /// Removes the report department unless a test is filed under it (checked in the same
    /// statement); false when refused, with nothing deleted.
    bool deleteReportHeading(long long hid);

    /// One price as the market price window writes it: nothing when it was not edited, a null
    /// value for a price emptied.
    using PriceEdit = std::optional<QVariant>;
    /// Writes only the prices given; nothing when neither is.
    void updatePrices(const QString& code, const PriceEdit& price, const PriceEdit& marketPrice);

  private:
    Database& db_;
};
