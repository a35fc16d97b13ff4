/*
 * Implements the two quality-control command-line actions on a database opened from a named server
 * or the workstation's files. Each action prints its result to out and returns 0, or prints a
 * reason to err and returns 1. Expected refusals go through refuse(); thrown runtime errors go
 * through reportFailures. runQcReport checks all its arguments before any database is opened.
 */
#include "QcCommand.h"

#include <QFileInfo>
#include <QTextStream>

#include "CommandFailures.h"
#include "LoginLogic.h"
#include "core/Session.h"
#include "db/DataSource.h"
#include "qc/QcCsv.h"
#include "qc_windows/LeveyJennings.h"

namespace {

// An empty server lets workstationConnection take the server from this workstation's files.
std::unique_ptr<Database> openNamed(Session& session, const QString& server) {
    return DataSource::openAndPrepare(LoginLogic::workstationConnection(session, server));
}

// Prints text as given, with no prefix added, so each caller writes its own "Nothing was ..."
// opening.
int refuse(QTextStream& err, const QString& text) {
    err << text << '\n';
    err.flush();
    return 1;
}

}  // namespace

int runQcImport(Session& session, const QString& server, const QString& file, QTextStream& out,
                QTextStream& err) {
    return reportFailures(err, QStringLiteral("Nothing was imported: "), [&] {
        auto db = openNamed(session, server);
        // The importing user is the USER environment variable, or "command line" when it is unset,
        // cut to 50 characters.
        const QString user = qEnvironmentVariable("USER", QStringLiteral("command line"));
        const QcCsv::ImportReport report =
            QcCsv::importFile(*db, QFileInfo(file).absoluteFilePath(), user.left(50));
        // Only a failed report refuses. Rejected runs are listed before the totals, and the exit
        // code stays 0 when some runs were rejected.
        if (!report.ok())
            return refuse(err, QStringLiteral("Nothing was imported: ") + report.error);
        for (const QString& line : report.rejected) out << "Rejected run " << line << '\n';
        out << report.runs << " runs with " << report.values << " control values imported, "
            << report.lotsAdded << " lots added, " << report.rejected.size() << " runs rejected.\n";
        out.flush();
        return 0;
    });
}

int runQcReport(Session& session, const QString& server, const QString& lot, const QString& from,
                const QString& to, const QString& file, QTextStream& out, QTextStream& err) {
    // An empty string also gives an invalid date, but the emptiness check below runs first, so
    // missing options get the usage message rather than the date-format message.
    const QDate first = QDate::fromString(from, Qt::ISODate);
    const QDate last = QDate::fromString(to, Qt::ISODate);
    if (from.isEmpty() || to.isEmpty() || file.isEmpty())
        return refuse(err, QStringLiteral("--qc-report needs --from DATE, --to DATE and --out "
                                          "FILE.pdf or FILE.csv."));
    if (!first.isValid() || !last.isValid())
        return refuse(err, QStringLiteral("The dates must be written YYYY-MM-DD."));
    // The suffix is compared in lower case, so "qc.PDF" counts as a PDF.
    const QString suffix = QFileInfo(file).suffix().toLower();
    if (suffix != QLatin1String("pdf") && suffix != QLatin1String("csv"))
        return refuse(err, QStringLiteral("--out must name a .pdf or a .csv file."));
    return reportFailures(err, QStringLiteral("Nothing was written: "), [&] {
        auto db = openNamed(session, server);
        QString error;
        const QcCsv::LotReport report = QcCsv::lotReport(*db, lot, first, last, &error);
        // lotReport reports problems through error rather than by throwing; an empty error means
        // the report can be written.
        if (!error.isEmpty()) return refuse(err, QStringLiteral("Nothing was written: ") + error);
        const QString path = QFileInfo(file).absoluteFilePath();
        // A csv suffix writes the report text as UTF-8 in one piece; the only other suffix that
        // gets this far is pdf.
        const bool written =
            suffix == QLatin1String("csv")
                ? QcCsv::writeWhole(path, QcCsv::reportText(report).toUtf8(), &error)
                : LeveyJennings::writePdf(path, report, &error);
        if (!written) return refuse(err, QStringLiteral("Nothing was written: ") + error);
        qsizetype values = 0;
        // Sums the values of all levels; for example, levels with 20 and 18 values print 38.
        for (const auto& level : report.values) values += level.size();
        out << "The quality control of " << report.levels.first().name << " (" << values
            << " values) was written to " << path << ".\n";
        out.flush();
        return 0;
    });
}
