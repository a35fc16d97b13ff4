/*
 * Parses the command line twice: first on the raw arguments, before QApplication exists, only to
 * decide whether Qt should start on the offscreen platform; then for real, with the same option
 * set from describe(). When a windowless command option is set, main hands the Session and the
 * stdout/stderr streams to the matching command function and returns its exit code without
 * entering the event loop. Only the first of those options, in main's order, runs. Otherwise a
 * splash builds the main window and the login. With --smoke-test, a StartupCheck reports and ends
 * the event loop, and message boxes are recorded instead of answered.
 */
#include <QApplication>
#include <QCommandLineParser>
#include <QTextStream>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <optional>

#include "AuditCommand.h"
#include "CatalogueCommand.h"
#include "ImportLegacyCommand.h"
#include "QcCommand.h"
#include "RestoreCommand.h"
#include "StartupCheck.h"
#include "WindowCatalog.h"
#include "core/Paths.h"
#include "core/Session.h"
#include "frmMD.h"
#include "frmStart.h"
#include "ui/InputHelpers.h"
#include "ui/Messages.h"
#include "ui/WindowRegistry.h"

namespace {

/// Every command-line option of the program. A new option goes here, into `all()`, and is acted
/// on in main().
struct Options {
    // A flag without a value name: it is either set or not, and main reads only isSet for it.
    QCommandLineOption smokeTest{
        QStringLiteral("smoke-test"),
        QStringLiteral("Start as usual up to the login window, creating the workstation files and "
                       "the embedded database when missing, list them and exit: 0 when the login "
                       "window was reached and the database opens. Needs no display.")};

    QCommandLineOption restore{
        QStringLiteral("restore"),
        QStringLiteral(
            "Bring the backup FILE back into the database this workstation's files name, "
            "keeping the current one aside until the restored one opens cleanly, and "
            "exit: 0 when restored. Needs no display."),
        QStringLiteral("FILE")};

    QCommandLineOption importLegacy{
        QStringLiteral("import-legacy"),
        QStringLiteral("Move the older program's data from its SQL Server export (the script of "
                       "\"Generate Scripts\", or a folder of bcp files with the schema script) "
                       "into a new, empty database, upgrade it, print the report and exit: 0 "
                       "when imported and the totals agree. Needs no display."),
        QStringLiteral("FOLDER_OR_FILE")};
    // Unlike the other commands, --backup takes no value; its folder is the optional positional
    // argument that describe() declares, and main accepts at most one.
    QCommandLineOption backup{
        QStringLiteral("backup"),
        QStringLiteral("Write a verified backup of the database this workstation's files name "
                       "into FOLDER (the backup folder chosen in \"Backup Database\" when none "
                       "is given), under the name the window gives it, and exit: 0 when written "
                       "and verified. Needs no display; for a nightly cron job or systemd "
                       "timer.")};

    QCommandLineOption importCatalogue{
        QStringLiteral("import-catalogue"),
        QStringLiteral("Add the tests of the catalogue file FILE that the database does not "
                       "have, with their parameters and reference ranges, changing no existing "
                       "test; print what was added and skipped, and exit: 0 when imported."),
        QStringLiteral("FILE")};

    QCommandLineOption exportCatalogue{
        QStringLiteral("export-catalogue"),
        QStringLiteral("Write the whole test catalogue with its reference ranges to FILE in "
                       "the catalogue file format, and exit: 0 when written."),
        QStringLiteral("FILE")};

    QCommandLineOption qcImport{
        QStringLiteral("qc-import"),
        QStringLiteral("Load the control results of FILE.csv (header lot,level,parameter_code,"
                       "hsno,dsno,run_time,value, with target_mean,target_sd added to name new "
                       "lots), judging each run by the Westgard rules in file order, and exit: 0 "
                       "when imported, 1 with nothing imported."),
        QStringLiteral("FILE.csv")};
    QCommandLineOption qcReport{
        QStringLiteral("qc-report"),
        QStringLiteral("Write the quality control of the control lot LOT between --from and --to "
                       "to --out: FILE.pdf prints the Levey-Jennings charts and the values that "
                       "broke a rule, FILE.csv one line per control value; exit 0 when written."),
        QStringLiteral("LOT")};
    // --from, --to and --out only qualify --qc-report; main passes their values, empty strings
    // when absent, straight to runQcReport.
    QCommandLineOption from{QStringLiteral("from"),
                            QStringLiteral("With --qc-report: the first day, YYYY-MM-DD."),
                            QStringLiteral("DATE")};
    QCommandLineOption to{QStringLiteral("to"),
                          QStringLiteral("With --qc-report: the last day, YYYY-MM-DD."),
                          QStringLiteral("DATE")};
    QCommandLineOption out{QStringLiteral("out"),
                           QStringLiteral("With --qc-report: the file to write, .pdf or .csv."),
                           QStringLiteral("FILE")};

    QCommandLineOption checkAudit{
        QStringLiteral("check-audit"),
        QStringLiteral("Walk the whole history of results and check every row's hash chain; "
                       "print the first broken row and exit 1, or exit 0 when the chain holds.")};

    // Read with parser.value, so an absent --server reaches the commands as an empty string.
    QCommandLineOption server{
        QStringLiteral("server"),
        QStringLiteral("With --import-legacy, --import-catalogue, --export-catalogue, "
                       "--qc-import, --qc-report or --check-audit: the "
                       "database NAME as the login's \"Data Server:\" box takes it (\".\" is "
                       "this computer's embedded database); without it, the one this "
                       "workstation's files name."),
        QStringLiteral("NAME")};

    // describe() registers exactly this list, so an option left out here is unknown to both parses
    // and rejected as an error by the real one.
    QList<QCommandLineOption> all() const {
        return {
            smokeTest, restore, backup, importLegacy, importCatalogue, exportCatalogue, qcImport,
            qcReport,  from,    to,     out,          checkAudit,      server};
    }
    /// Options after which the program ends without showing a window.
    QList<QCommandLineOption> windowless() const {
        // The qualifiers --from, --to, --out and --server are left out: on their own they do not
        // end the program, so they do not force the offscreen platform.
        return {smokeTest,       restore,  backup,   importLegacy, importCatalogue,
                exportCatalogue, qcImport, qcReport, checkAudit};
    }
};

// Shared by runsOffscreen and main, so the early parse and the real one accept the same options,
// including the help and version options that runsOffscreen tests by name.
void describe(QCommandLineParser& parser, const Options& options) {
    parser.setApplicationDescription(QStringLiteral(
        "Clinical laboratory information system: reception, results, reports and accounts."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOptions(options.all());
    parser.addPositionalArgument(QStringLiteral("FOLDER"),
                                 QStringLiteral("With --backup: the folder to write into."),
                                 QStringLiteral("[FOLDER]"));
}

/// Help, version and the windowless options work on a machine without a display. Read before
/// the application exists, since that is when Qt picks its platform.
bool runsOffscreen(int argc, char* argv[], const Options& options) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    describe(parser, options);
    // Qt's own options (-style, -platform) are unknown here and the real parse sees them
    // removed; a mistyped option is reported by the real parse, which needs a platform too.
    if (!parser.parse(arguments))
        return qEnvironmentVariableIsEmpty("DISPLAY") &&
               qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    // Each option is tested by its first name, e.g. "smoke-test" for options.smokeTest; any one
    // set means no window will be shown, so offscreen is chosen even when a display is present.
    QStringList names = {QStringLiteral("help"), QStringLiteral("help-all"),
                         QStringLiteral("version")};
    for (const QCommandLineOption& o : options.windowless()) names << o.names().constFirst();
    return std::any_of(names.begin(), names.end(),
                       [&](const QString& name) { return parser.isSet(name); });
}

}  // namespace

int main(int argc, char* argv[]) {
    const Options options;
    // A QT_QPA_PLATFORM already set in the environment is kept; offscreen is chosen only when it
    // is unset and runsOffscreen holds, and it must be set before QApplication's constructor reads
    // it.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && runsOffscreen(argc, argv, options))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("clinlab"));
    QApplication::setApplicationVersion(QStringLiteral(CLINLAB_VERSION));
    QCommandLineParser parser;
    describe(parser, options);
    // process() handles help, version and parse errors itself by printing and exiting, so the code
    // below sees only a successful parse.
    parser.process(app);
    const bool smokeTest = parser.isSet(options.smokeTest);
    installEnterPressesButtons(&app);

    // Every branch below, windowed or not, shares this one Session built from the standard paths
    // and this workstation's name.
    Session session(Paths::standard(), Paths::workstationName());
    // The command branches are tested in a fixed order and each returns, so when several are given
    // only the first in this order runs; e.g. --restore together with --backup only restores.
    if (parser.isSet(options.restore)) {
        QTextStream out(stdout);
        QTextStream err(stderr);
        return runRestoreCommand(session, parser.value(options.restore), out, err);
    }
    if (parser.isSet(options.importLegacy)) {
        QTextStream out(stdout);
        QTextStream err(stderr);
        return runImportLegacyCommand(session, parser.value(options.importLegacy),
                                      parser.value(options.server), out, err);
    }
    if (parser.isSet(options.backup)) {
        QTextStream out(stdout);
        QTextStream err(stderr);
        // Zero or one positional folder is accepted; folders.value(0) yields an empty string when
        // none was given, and runBackupCommand receives it as it is.
        const QStringList folders = parser.positionalArguments();
        if (folders.size() > 1) {
            err << "--backup takes one folder.\n";
            return 1;
        }
        return runBackupCommand(session, folders.value(0), out, err);
    }
    if (parser.isSet(options.importCatalogue) || parser.isSet(options.exportCatalogue)) {
        QTextStream out(stdout);
        QTextStream err(stderr);
        const QString server = parser.value(options.server);
        // When both catalogue options are set, the import runs and the export is ignored.
        return parser.isSet(options.importCatalogue)
                   ? runCatalogueImport(session, server, parser.value(options.importCatalogue), out,
                                        err)
                   : runCatalogueExport(session, server, parser.value(options.exportCatalogue), out,
                                        err);
    }
    if (parser.isSet(options.qcImport) || parser.isSet(options.qcReport)) {
        QTextStream out(stdout);
        QTextStream err(stderr);
        const QString server = parser.value(options.server);
        // When both QC options are set, the import runs and --qc-report with its --from, --to and
        // --out is ignored.
        return parser.isSet(options.qcImport)
                   ? runQcImport(session, server, parser.value(options.qcImport), out, err)
                   : runQcReport(session, server, parser.value(options.qcReport),
                                 parser.value(options.from), parser.value(options.to),
                                 parser.value(options.out), out, err);
    }
    if (parser.isSet(options.checkAudit)) {
        QTextStream out(stdout);
        QTextStream err(stderr);
        return runCheckAudit(session, parser.value(options.server), out, err);
    }
    // Reached only when no command option is set: the normal windowed start, or the smoke test.
    WindowRegistry registry;
    std::unique_ptr<frmMD> mainWindow;
    // Nobody is there to answer a message box: boxes are collected and printed at the end.
    std::optional<Messages::Recorder> unattended;
    std::optional<StartupCheck> check;
    // Both helpers exist only for the smoke test; the recorder is in place before any window can
    // raise a message box.
    if (smokeTest) {
        unattended.emplace();
        check.emplace(session.paths());
    }

    // mainWindow stays null until this lambda runs; it then makes the main window, registers the
    // windows, and shows the login over the maximised main window.
    frmStart splash([&] {
        mainWindow = std::make_unique<frmMD>(session, registry);
        registerAllWindows(registry, session);
        mainWindow->showMaximized();
        mainWindow->showLogin();
        if (check) {
            // A zero-delay timer queues the report behind the events already pending, so it runs
            // once the login window is up; its return value becomes app.exec()'s exit code.
            QTimer::singleShot(0, &app, [&] {
                QTextStream out(stdout);
                QCoreApplication::exit(check->report(session, registry, out));
            });
        }
    });
    splash.show();
    splash.Timer1->start();
    const int code = app.exec();
    // The recorded boxes are printed to stderr only after the loop ends, one line each in the form
    // message "title": text.
    if (unattended) {
        QTextStream err(stderr);
        for (const Messages::Record& box : unattended->records())
            err << "message \"" << box.title << "\": " << box.text << Qt::endl;
    }
    // Windows go before the connection they use.
    mainWindow.reset();
    return code;
}
