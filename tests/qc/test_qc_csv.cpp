/*
 * Checks QcCsv, which imports control values from CSV and reports a lot's values back as CSV.
 * importText reads a header and one row per value, skips blank lines, and treats the rows of one
 * lot at one run time as a run. It creates new lots from the target columns, then stores and
 * judges each run in file order. It returns counts, the rejected runs and an error text. lotReport
 * gathers a lot's values over a range of whole days, and reportText writes them with each value's
 * z-score and broken rules. A faulty file is refused as a whole with its line named, and lots or
 * runs stored from earlier lines are taken back.
 */
#include "QcFixture.h"
#include "qc/QcCsv.h"

namespace {

// Two levels of a new urea lot named in the file; the third run's level 1 is beyond 3 SD, and
// its level 2 follows the second run's +2.5 SD with +2.2 SD (2-2s across runs, and with
// level 1 within the run).
const char* const kFile =
    "lot,level,parameter_code,hsno,dsno,run_time,value,target_mean,target_sd\n"
    "UREA-N,1,UREA,1,1,2026-03-02 08:00,40.5,40,2\n"
    "UREA-N,2,UREA,1,1,2026-03-02 08:00,119,120,5\n"
    "UREA-N,1,UREA,1,1,2026-03-02 14:00,39,40,2\n"
    "UREA-N,2,UREA,1,1,2026-03-02 14:00,132.5,120,5\n"
    "\n"
    "UREA-N,1,UREA,1,1,2026-03-03 08:00,46.4,,\n"
    "UREA-N,2,UREA,1,1,2026-03-03 08:00,131,,\n";

}  // namespace

TEST_P(QcFixture, ImportedRunsAreJudgedInFileOrderAndReportOneLinePerValue) {
    // The file names one lot with two levels, so two lot rows are added. Only the first rows carry
    // targets; the later rows leave them blank, which is allowed because the lot already exists by
    // then.
    const QcCsv::ImportReport r =
        QcCsv::importText(db(), QLatin1String(kFile), QStringLiteral("cron"));
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    EXPECT_EQ(r.runs, 3);
    EXPECT_EQ(r.values, 6);
    EXPECT_EQ(r.lotsAdded, 2);
    // One line per rejected run, giving its time, the lot and the rules broken in that run.
    EXPECT_EQ(r.rejected, QStringList{QStringLiteral("03-Mar-2026 08:00  UREA-N: 1-2s;1-3s;2-2s")});

    QString error;
    // The lot name is matched without regard to case. Errors come back through the out-parameter,
    // which is empty on success.
    const QcCsv::LotReport report = QcCsv::lotReport(db(), QStringLiteral("urea-n"),
                                                     QDate(2026, 3, 2), QDate(2026, 3, 3), &error);
    ASSERT_EQ(error, QString());
    // Rows are ordered by level, then by run time, and z has two decimals. For example, level 1
    // has target 40 ± 2, so 46.4 gives (46.4 − 40) / 2 = 3.20, beyond both 2 and 3 SD. Level 2 has
    // target 120 ± 5: 131 gives 2.20, which follows the previous run's 2.50 on the same side, so
    // 2-2s applies across runs.
    EXPECT_EQ(QcCsv::reportText(report).toStdString(),
              QStringLiteral("lot,level,run_time,value,z,rules\n"
                             "UREA-N,1,2026-03-02 08:00,40.5,0.25,\n"
                             "UREA-N,1,2026-03-02 14:00,39,-0.50,\n"
                             "UREA-N,1,2026-03-03 08:00,46.4,3.20,1-2s;1-3s;2-2s\n"
                             "UREA-N,2,2026-03-02 08:00,119,-0.20,\n"
                             "UREA-N,2,2026-03-02 14:00,132.5,2.50,1-2s\n"
                             "UREA-N,2,2026-03-03 08:00,131,2.20,1-2s;2-2s\n")
                  .toStdString());
    // The range is whole days.
    const QcCsv::LotReport oneDay = QcCsv::lotReport(db(), QStringLiteral("UREA-N"),
                                                     QDate(2026, 3, 3), QDate(2026, 3, 3), &error);
    // With the same first and last day, only that day's single run is in the first list of values.
    EXPECT_EQ(oneDay.values.value(0).size(), 1);
    // The return value is ignored; only the error is checked.
    QcCsv::lotReport(db(), QStringLiteral("NOPE"), QDate(2026, 3, 2), QDate(2026, 3, 3), &error);
    EXPECT_EQ(error, QStringLiteral("There is no control lot named NOPE."));
}

TEST_P(QcFixture, AFaultyFileIsRefusedNamingItsLineAndWritesNothing) {
    const QString head = QStringLiteral("lot,level,parameter_code,hsno,dsno,run_time,value\n");
    const QString good = QStringLiteral("GLU-A,1,GLU,1,1,2026-03-02 08:00,101\n");
    const struct {
        QString text;
        const char* error;
    } cases[] = {
        {QStringLiteral("lot,level,code,hsno,dsno,run_time,value\n") + good,
         "Line 1: the header must be lot,level,parameter_code,hsno,dsno,run_time,value (with "
         ",target_mean,target_sd added to name new lots)."},
        {head + good + QStringLiteral("GLU-A,2,GLU,1,1,2026-03-02 8h,190\n"),
         "Line 3: the run time \"2026-03-02 8h\" is not written as YYYY-MM-DD HH:MM."},
        {head + good + QStringLiteral("GLU-A,2,GLU,1,1,2026-03-02 08:00,1,9\n"),
         "Line 3: 8 fields where the header has 7."},
        {head + good + QStringLiteral("GLU-A,2,GLU,1,1,2026-03-02 08:00,high\n"),
         "Line 3: the value \"high\" is not a number."},
        {head + good + QStringLiteral("GLU-Z,1,GLU,1,1,2026-03-02 09:00,100\n"),
         "Line 3: there is no lot GLU-Z level 1; add the target_mean and target_sd columns to "
         "name it."},
        {head + good + QStringLiteral("GLU-A,2,UREA,1,1,2026-03-02 08:00,200\n"),
         "Line 3: the lot GLU-A level 2 is of parameter GLU 1/1, not UREA 1/1."},
        {head + good + good, "Line 3: level 1 of this run is already on line 2."},
        {QStringLiteral("lot,level,parameter_code,hsno,dsno,run_time,value,target_mean,"
                        "target_sd\n") +
             QString(51, QLatin1Char('L')) + QStringLiteral(",1,GLU,1,1,2026-03-02 08:00,1,1,1\n"),
         nullptr},
        {head + QStringLiteral("\n"), "Line 2: the file holds no control value."},
    };
    // A null error marks the case whose 51-character lot name passes the file checks and is
    // refused by the database instead.
    for (const auto& c : cases) {
        const QcCsv::ImportReport r = QcCsv::importText(db(), c.text, QStringLiteral("cron"));
        if (c.error)
            EXPECT_EQ(r.error, QString::fromUtf8(c.error)) << c.text.toStdString();
        else  // the database's own words, after the line
            EXPECT_TRUE(r.error.startsWith(QStringLiteral("Line 2: "))) << r.error.toStdString();
    }
    // The nine-column header lets rows name new lots.
    const QString withTargets =
        QStringLiteral("lot,level,parameter_code,hsno,dsno,run_time,value,target_mean,target_sd\n");
    EXPECT_EQ(QcCsv::importText(
                  db(),
                  withTargets + QStringLiteral("UREA-Q,1,UREA,1,1,2026-03-02 09:00,40,40,2\n"
                                               "GLU-A,1,GLU,1,1,2026-03-02 10:00,99,101,5\n"),
                  QStringLiteral("cron"))
                  .error,
              QStringLiteral("Line 3: the lot GLU-A level 1 already has the target 100 ± 5."));
    // The fixture's two lots remain, so UREA-Q was removed again.
    EXPECT_EQ(count("QcLot"), 2) << "the lot named on line 2 is taken back";

    // A run that fails after others were stored takes them back too.
    Qc::RunInput stored;
    // Stored directly, so the file's second run collides with a run already in the table.
    stored.runTime = QDateTime(QDate(2026, 3, 2), QTime(10, 0));
    stored.values = {{low_, 100}};
    ASSERT_EQ(store().addRun(stored), QString());
    const QcCsv::ImportReport late =
        QcCsv::importText(db(),
                          head + QStringLiteral("GLU-A,1,GLU,1,1,2026-03-02 09:00,99\n"
                                                "GLU-A,1,GLU,1,1,2026-03-02 10:00,99\n"),
                          QStringLiteral("cron"));
    EXPECT_EQ(late.error,
              QStringLiteral("Line 3: A run of GLU-A at 02-Mar-2026 10:00 is already stored."));
    // Only the directly stored run and its one value are left, so the file's first run was rolled
    // back.
    EXPECT_EQ(count("QcRun"), 1);
    EXPECT_EQ(count("QcValue"), 1);
}
