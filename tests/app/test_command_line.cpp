/*
 * Runs the built clinlab and clinlab-print programs as child processes, whose paths and version
 * come in at build time as CLINLAB_EXE, CLINLAB_PRINT_EXE and CLINLAB_VERSION. Each test checks
 * exit codes and the text on standard output and error. run starts a program without any display
 * variables and, when given a folder, with that folder as CLINLAB_HOME. Tests that need a
 * workstation first run --smoke-test on a fresh QTemporaryDir to create its files, then change
 * those files or pass other options. Catalogue and quality control tests point --server at an
 * SQLite file inside the same folder.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

// The built programs as a lab's scripts and installers meet them: no display, a workstation of
// their own under CLINLAB_HOME.
namespace {

struct ProgramRun {
    // -1 remains when the program timed out or did not exit normally.
    int code = -1;
    QString out;
    QString err;
};

ProgramRun run(const QString& program, const QStringList& arguments, const QString& home = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without these variables the programs start as on a machine with no display, so the options
    // tested here must work without one.
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QString::fromLatin1(name));
    // With no folder given, the child keeps whatever CLINLAB_HOME the test process has, which is
    // enough for --help and --version.
    if (!home.isEmpty()) env.insert(QStringLiteral("CLINLAB_HOME"), home);
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, arguments);
    ProgramRun r;
    // After 120 s the program is killed and waited for again so it is reaped; the run reports
    // "timed out" with code -1.
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        r.err = QStringLiteral("timed out");
        return r;
    }
    // A crash gives -1 rather than whatever exit code Qt reports for it.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

const QString kClinlab = QStringLiteral(CLINLAB_EXE);
const QString kPrint = QStringLiteral(CLINLAB_PRINT_EXE);
const QString kVersion = QStringLiteral(CLINLAB_VERSION);

}  // namespace

TEST(CommandLine, HelpAndVersionInTheUsualFormWithoutADisplay) {
    struct Case {
        QString program;
        QString option;
        QStringList expected;
    };
    // Help must show the usage line and the options scripts rely on; version prints the program
    // name, a space and the build version.
    const QList<Case> cases = {
        {kClinlab,
         QStringLiteral("--help"),
         {QStringLiteral("Usage: "), QStringLiteral(" [options]"), QStringLiteral("--version"),
          QStringLiteral("--smoke-test")}},
        {kClinlab, QStringLiteral("--version"), {QStringLiteral("clinlab ") + kVersion}},
        {kPrint,
         QStringLiteral("--help"),
         {QStringLiteral("Usage: "), QStringLiteral("--receipt <invno>"),
          QStringLiteral("--db <path>"), QStringLiteral("--out <file>")}},
        {kPrint, QStringLiteral("--version"), {QStringLiteral("clinlab-print ") + kVersion}},
    };
    for (const Case& c : cases) {
        const ProgramRun r = run(c.program, {c.option});
        const QString what = c.program + QLatin1Char(' ') + c.option;
        EXPECT_EQ(r.code, 0) << what.toStdString() << "\n" << r.err.toStdString();
        for (const QString& text : c.expected)
            EXPECT_TRUE(r.out.contains(text))
                << what.toStdString() << " lacks " << text.toStdString() << "\n"
                << r.out.toStdString();
    }
    const ProgramRun unknown = run(kClinlab, {QStringLiteral("--no-such-option")});
    // An unknown option exits with 1 and names the option on standard error.
    EXPECT_EQ(unknown.code, 1);
    EXPECT_TRUE(unknown.err.contains(QStringLiteral("Unknown option 'no-such-option'")))
        << unknown.err.toStdString();
}

TEST(CommandLine, SmokeTestReachesTheLoginAndCreatesFilesAndDatabaseOnce) {
    QTemporaryDir home;
    const QString lab = home.path() + QStringLiteral("/config/LAB/");
    // Four workstation files in config/LAB and the database file under data are expected to be
    // created.
    const QStringList files = {
        lab + QStringLiteral("DServr.sys"), lab + QStringLiteral("UserN.sys"),
        lab + QStringLiteral("logType.sys"), lab + QStringLiteral("Apadm.sys"),
        home.path() + QStringLiteral("/data/VUro.db")};

    const ProgramRun first = run(kClinlab, {QStringLiteral("--smoke-test")}, home.path());
    ASSERT_EQ(first.code, 0) << first.out.toStdString() << first.err.toStdString();
    // Reaching the login window is the first line printed.
    EXPECT_TRUE(first.out.startsWith(QStringLiteral("login window: reached\n")))
        << first.out.toStdString();
    for (const QString& f : files)
        EXPECT_TRUE(first.out.contains(QStringLiteral("created: ") + f + QLatin1Char('\n')))
            << f.toStdString() << "\n"
            << first.out.toStdString();
    EXPECT_TRUE(first.out.contains(QStringLiteral("database: ") + files.last() +
                                   QStringLiteral(" opens\n")));

    // A second start finds everything in place and changes nothing it reports.
    const ProgramRun second = run(kClinlab, {QStringLiteral("--smoke-test")}, home.path());
    ASSERT_EQ(second.code, 0) << second.out.toStdString() << second.err.toStdString();
    for (const QString& f : files)
        EXPECT_TRUE(second.out.contains(QStringLiteral("kept:    ") + f + QLatin1Char('\n')))
            << f.toStdString();
    EXPECT_FALSE(second.out.contains(QStringLiteral("created: "))) << second.out.toStdString();
}

TEST(CommandLine, SmokeTestOnAServerWorkstationFailsWhenTheServerCannotBeUsed) {
    QTemporaryDir home;
    const QString lab = home.path() + QStringLiteral("/config/LAB/");
    auto write = [&](const char* file, const QByteArray& text) {
        QFile f(lab + QLatin1String(file));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    // The first start creates the workstation files that are then overwritten below.
    ASSERT_EQ(run(kClinlab, {QStringLiteral("--smoke-test")}, home.path()).code, 0);
    // Nothing listens on port 1 of this computer.
    write("DServr.sys", "127.0.0.1:1\r\n");
    const ProgramRun away = run(kClinlab, {QStringLiteral("--smoke-test")}, home.path());
    // A server that cannot be reached fails the smoke test with exit code 1 and a message naming
    // the server.
    EXPECT_EQ(away.code, 1) << away.out.toStdString() << away.err.toStdString();
    EXPECT_TRUE(
        away.out.contains(QStringLiteral("database: server \"127.0.0.1:1\" cannot be "
                                         "reached: ")))
        << away.out.toStdString();

    // A "Client" workstation without its password file is told which file is missing.
    write("logType.sys", "Client\r\n");
    const ProgramRun noFile = run(kClinlab, {QStringLiteral("--smoke-test")}, home.path());
    EXPECT_EQ(noFile.code, 1) << noFile.out.toStdString();
    EXPECT_TRUE(noFile.out.contains(QStringLiteral("File not found: ") + lab +
                                    QStringLiteral("PgLogin.sys")))
        << noFile.out.toStdString();
    EXPECT_FALSE(noFile.out.contains(QStringLiteral("no password supplied")));
}

TEST(CommandLine, SmokeTestFailsWithTheStartupMessageWhenTheFilesCannotBeMade) {
    QTemporaryDir dir;
    // A plain file where the workstation's folder should be.
    const QString home = dir.filePath(QStringLiteral("home"));
    QFile blocker(home);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    const ProgramRun r = run(kClinlab, {QStringLiteral("--smoke-test")}, home);
    // The program stops before the login and exits with 1.
    EXPECT_EQ(r.code, 1) << r.out.toStdString();
    EXPECT_FALSE(r.out.contains(QStringLiteral("login window: reached")));
    // The startup message reaches standard error with its title "Data Validation".
    EXPECT_TRUE(r.err.contains(QStringLiteral("message \"Data Validation\": ")))
        << r.err.toStdString();
}

TEST(CommandLine, RestoreOptionRefusesAFileThatIsNoBackupAndSaysWhy) {
    QTemporaryDir home;
    // The smoke test first gives the restore a workstation to work in.
    ASSERT_EQ(run(kClinlab, {QStringLiteral("--smoke-test")}, home.path()).code, 0);
    const QString bogus = home.filePath(QStringLiteral("bogus.bak"));
    QFile f(bogus);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("no database here");
    f.close();

    const ProgramRun r = run(kClinlab, {QStringLiteral("--restore"), bogus}, home.path());
    EXPECT_EQ(r.code, 1) << r.out.toStdString();
    // A file that holds no database is refused, and nothing is restored.
    EXPECT_TRUE(r.err.contains(QStringLiteral("Nothing was restored: "))) << r.err.toStdString();
    EXPECT_TRUE(
        run(kClinlab, {QStringLiteral("--help")}).out.contains(QStringLiteral("--restore")));
}

TEST(CommandLine, CatalogueImportAddsWhatIsMissingAndExportWritesTheSameFormat) {
    QTemporaryDir home;
    // A "sqlite:" server name followed by a path selects that database file.
    const QString server = QStringLiteral("sqlite:") + home.filePath(QStringLiteral("lab.db"));
    const QString in = home.filePath(QStringLiteral("in.csv"));
    QFile f(in);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The header names 19 columns. K has one row, and uric acid has two rows, one per sex, so
    // three rows add two tests. The quoted last field of K holds a comma.
    f.write(
        "test_code,test_name,report_type,department,heading,parameter,unit,sex,age_from,"
        "age_to,age_unit,low,high,critical_low,critical_high,plausible_low,plausible_high,"
        "range_text,source\r\n"
        "K,Potassium,C,CLINICAL CHEMISTRY,Potassium,Potassium,mmol/L,,,,,3.5,5.1,2.5,6.5,1,"
        "12,,\"Example, to be confirmed\"\r\n"
        "UA,Uric acid,A,CLINICAL CHEMISTRY,Uric acid,Uric acid,mg/dL,M,,,,3.5,7.2,,,,,,x\r\n"
        "UA,Uric acid,A,CLINICAL CHEMISTRY,Uric acid,Uric acid,mg/dL,F,,,,2.6,6.0,,,,,,x\r\n");
    f.close();

    const ProgramRun first = run(
        kClinlab, {QStringLiteral("--import-catalogue"), in, QStringLiteral("--server"), server},
        home.path());
    EXPECT_EQ(first.code, 0) << first.err.toStdString();
    // Two tests are added, and nothing is skipped on the first import.
    EXPECT_TRUE(first.out.contains(QStringLiteral("2 tests added, 0 skipped.")))
        << first.out.toStdString();
    const ProgramRun second = run(
        kClinlab, {QStringLiteral("--import-catalogue"), in, QStringLiteral("--server"), server},
        home.path());
    // On the second import the existing tests are skipped by name and code.
    EXPECT_TRUE(
        second.out.contains(QStringLiteral("Skipped K  Potassium: already in the "
                                           "catalogue")))
        << second.out.toStdString();

    const QString out = home.filePath(QStringLiteral("out.csv"));
    const ProgramRun exported = run(
        kClinlab, {QStringLiteral("--export-catalogue"), out, QStringLiteral("--server"), server},
        home.path());
    EXPECT_EQ(exported.code, 0) << exported.err.toStdString();
    QFile written(out);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // Lines are split on LF and trimmed, which removes the CR of each CRLF ending.
    const QList<QByteArray> lines = written.readAll().split('\n');
    // At least the header plus the three ranges imported above.
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines.at(0).trimmed(), QByteArray("test_code,test_name,report_type,department,"
                                                "heading,parameter,unit,sex,age_from,age_to,"
                                                "age_unit,low,high,critical_low,critical_high,"
                                                "plausible_low,plausible_high,range_text,source"));
    // The export writes K exactly as imported, including the quotes around the field with a comma.
    EXPECT_EQ(lines.at(1).trimmed(),
              QByteArray("K,Potassium,C,CLINICAL CHEMISTRY,Potassium,Potassium,mmol/L,,,,,3.5,"
                         "5.1,2.5,6.5,1,12,,\"Example, to be confirmed\""));

    const ProgramRun refused =
        run(kClinlab,
            {QStringLiteral("--import-catalogue"), home.filePath(QStringLiteral("missing.csv")),
             QStringLiteral("--server"), server},
            home.path());
    // A missing input file exits with 1 and says it cannot be read.
    EXPECT_EQ(refused.code, 1);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("cannot be read")))
        << refused.err.toStdString();
}

TEST(CommandLine, QualityControlImportThenReportAsCsvAndPdf) {
    QTemporaryDir home;
    const QString server = QStringLiteral("sqlite:") + home.filePath(QStringLiteral("lab.db"));
    const auto write = [&](const char* name, const QByteArray& text) {
        QFile f(home.filePath(QLatin1String(name)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return f.fileName();
    };
    const QString catalogue =
        write("catalogue.csv",
              "test_code,test_name,report_type,department,heading,parameter,unit,sex,age_from,"
              "age_to,age_unit,low,high,critical_low,critical_high,plausible_low,plausible_high,"
              "range_text,source\r\n"
              "K,Potassium,C,CLINICAL CHEMISTRY,Potassium,Potassium,mmol/L,,,,,3.5,5.1,,,,,,x\r\n");
    // The catalogue with K is imported before the controls that use parameter code K.
    ASSERT_EQ(
        run(kClinlab,
            {QStringLiteral("--import-catalogue"), catalogue, QStringLiteral("--server"), server},
            home.path())
            .code,
        0);
    const QString controls =
        write("controls.csv",
              "lot,level,parameter_code,hsno,dsno,run_time,value,target_mean,target_sd\n"
              "K-N,1,K,1,1,2026-03-02 08:00,4.02,4,0.1\n"
              "K-N,1,K,1,1,2026-03-02 16:00,4.35,,\n");
    const QStringList importArgs = {QStringLiteral("--qc-import"), controls,
                                    QStringLiteral("--server"), server};
    const ProgramRun imported = run(kClinlab, importArgs, home.path());
    EXPECT_EQ(imported.code, 0) << imported.err.toStdString();
    EXPECT_TRUE(
        imported.out.contains(QStringLiteral("Rejected run 02-Mar-2026 16:00  K-N: "
                                             "1-2s;1-3s")))
        << imported.out.toStdString();
    const ProgramRun again = run(kClinlab, importArgs, home.path());
    EXPECT_EQ(again.code, 1);
    EXPECT_TRUE(
        again.err.contains(QStringLiteral("Line 2: A run of K-N at 02-Mar-2026 08:00 is "
                                          "already stored.")))
        << again.err.toStdString();

    // The format follows the extension of --out: .csv writes rows and .pdf writes a chart.
    const auto report = [&](const QString& out) {
        return run(
            kClinlab,
            {QStringLiteral("--qc-report"), QStringLiteral("K-N"), QStringLiteral("--from"),
             QStringLiteral("2026-03-01"), QStringLiteral("--to"), QStringLiteral("2026-03-02"),
             QStringLiteral("--out"), out, QStringLiteral("--server"), server},
            home.path());
    };
    const QString csv = home.filePath(QStringLiteral("k.csv"));
    EXPECT_EQ(report(csv).code, 0);
    QFile written(csv);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // Both runs fall inside the report range; the rules column is empty for a run that broke none.
    EXPECT_EQ(written.readAll(), QByteArray("lot,level,run_time,value,z,rules\n"
                                            "K-N,1,2026-03-02 08:00,4.02,0.20,\n"
                                            "K-N,1,2026-03-02 16:00,4.35,3.50,1-2s;1-3s\n"));
    const QString pdf = home.filePath(QStringLiteral("k.pdf"));
    EXPECT_EQ(report(pdf).code, 0);
    QFile chart(pdf);
    ASSERT_TRUE(chart.open(QIODevice::ReadOnly));
    // A PDF file starts with "%PDF-".
    EXPECT_TRUE(chart.read(5) == "%PDF-");
    const ProgramRun wrongKind = report(home.filePath(QStringLiteral("k.txt")));
    EXPECT_EQ(wrongKind.code, 1);
    // Any other extension is refused before a file is written.
    EXPECT_TRUE(wrongKind.err.contains(QStringLiteral("--out must name a .pdf or a .csv file.")));
    EXPECT_FALSE(QFile::exists(home.filePath(QStringLiteral("k.txt"))));
}
