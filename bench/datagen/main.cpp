// clinlab-datagen: fills a database with synthetic laboratory data for benchmarks.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <cstdio>

#include "bench/datagen/DataGenerator.h"
#include "db/DataSource.h"
#include "db/Database.h"
#include "db/Schema.h"

// Parses the options, opens and prepares the target named by --sqlite or --pg, runs the generator
// and prints one summary line on stdout. Exits with 2 when no target is given, 1 when a database
// error escapes, and 0 otherwise.
int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Fills a clinlab database with a synthetic catalogue, patients, doctors and invoices.\n"
        "Target: --sqlite FILE, or --pg \"host=H port=P user=U password=W dbname=D\"."));
    parser.addHelpOption();
    const QCommandLineOption sqlite(QStringLiteral("sqlite"),
                                    QStringLiteral("SQLite file (created when missing)."),
                                    QStringLiteral("file"));
    const QCommandLineOption pg(QStringLiteral("pg"),
                                QStringLiteral("PostgreSQL connection (key=value ...)."),
                                QStringLiteral("conn"));
    const QCommandLineOption invoices(QStringLiteral("invoices"),
                                      QStringLiteral("Invoices (default 10000)."),
                                      QStringLiteral("n"), QStringLiteral("10000"));
    const QCommandLineOption patients(QStringLiteral("patients"),
                                      QStringLiteral("Patients (default 20000)."),
                                      QStringLiteral("n"), QStringLiteral("20000"));
    const QCommandLineOption doctors(QStringLiteral("doctors"),
                                     QStringLiteral("Doctors (default 200)."), QStringLiteral("n"),
                                     QStringLiteral("200"));
    const QCommandLineOption tests(QStringLiteral("tests"),
                                   QStringLiteral("Catalogue tests (default 150)."),
                                   QStringLiteral("n"), QStringLiteral("150"));
    const QCommandLineOption days(
        QStringLiteral("days"),
        QStringLiteral("Days the invoices span, ending today (default 365)."), QStringLiteral("n"),
        QStringLiteral("365"));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("Random seed."),
                                  QStringLiteral("n"), QStringLiteral("20261212"));
    const QCommandLineOption keepIndexes(
        QStringLiteral("keep-indexes"),
        QStringLiteral("Keep the indexes of the invoice and patient tables during the load "
                       "(default: drop them and build them afterwards)."));
    const QCommandLineOption batch(QStringLiteral("batch"),
                                   QStringLiteral("Invoices per transaction (default 20000)."),
                                   QStringLiteral("n"), QStringLiteral("20000"));
    parser.addOptions(
        {sqlite, pg, invoices, patients, doctors, tests, days, seed, keepIndexes, batch});
    parser.process(app);

    ConnectionSpec spec;
    // --sqlite is checked first, so when both targets are given the PostgreSQL connection is
    // ignored.
    if (parser.isSet(sqlite)) {
        spec.kind = Dialect::Kind::Sqlite;
        // Made absolute so that a relative name resolves against the directory the tool was
        // started in.
        spec.sqlitePath = QFileInfo(parser.value(sqlite)).absoluteFilePath();
    } else if (parser.isSet(pg)) {
        spec = ConnectionSpec::postgres(parser.value(pg));
    } else {
        std::fprintf(stderr, "Give --sqlite FILE or --pg CONNECTION (see --help).\n");
        return 2;
    }

    try {
        auto db = DataSource::openAndPrepare(spec);
        DataGenerator::Options o;
        // QString::toInt yields 0 for text that is not a number, so a mistyped count generates
        // none of that kind rather than failing.
        o.invoices = parser.value(invoices).toInt();
        o.patients = parser.value(patients).toInt();
        o.doctors = parser.value(doctors).toInt();
        o.tests = parser.value(tests).toInt();
        // Clamped to at least 1, so --days 0 or a non-number spreads every invoice over a single
        // day.
        o.days = qMax(1, parser.value(days).toInt());
        // A negative or non-numeric seed parses as 0 through toUInt.
        o.seed = parser.value(seed).toUInt();
        // Clamped like the days, so --batch 0 still writes one invoice per transaction.
        o.batchInvoices = qMax(1, parser.value(batch).toInt());
        // A plain switch with no value: absent means the bulk tables' indexes are dropped and
        // rebuilt after the load.
        o.keepIndexes = parser.isSet(keepIndexes);
        QElapsedTimer timer;
        // The timer starts after the database is opened and prepared, so the printed seconds cover
        // only the generation.
        timer.start();
        // Progress steps go to stderr, indented, which leaves stdout holding only the summary
        // line.
        const auto counts = DataGenerator(*db, o).run(
            [](const QString& step) { std::fprintf(stderr, "  %s\n", qPrintable(step)); });
        // The elapsed milliseconds are divided by 1000 and printed to one decimal; 12345 ms prints
        // as 12.3 s.
        std::printf(
            "%lld tests, %lld parameters, %lld patients, %lld doctors, %lld invoices, %lld result "
            "rows "
            "in %.1f s\n",
            counts.tests, counts.parameters, counts.patients, counts.doctors, counts.invoices,
            counts.labTests, timer.elapsed() / 1000.0);
    } catch (const DbError& e) {
        // Prints the error message and then the statement that raised it, each on its own line.
        std::fprintf(stderr, "%s\n%s\n", qPrintable(e.message()), qPrintable(e.sql()));
        return 1;
    }
    return 0;
}
