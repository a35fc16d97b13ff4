/*
 * Lists printers and the default as Qt reports them, and sets the default by running lpoptions -d
 * on a name Qt lists. Each failure returns false, with its reason written to the error text when
 * one is given.
 */
#include "CupsPrinters.h"

#include <QPrinterInfo>
#include <QProcess>

QStringList CupsPrinterSystem::installedPrinters() {
    return QPrinterInfo::availablePrinterNames();
}

QString CupsPrinterSystem::defaultPrinter() {
    return QPrinterInfo::defaultPrinterName();
}

bool CupsPrinterSystem::setDefaultPrinter(const QString& name, QString* error) {
    auto fail = [error](const QString& reason) {
        if (error) *error = reason;
        return false;
    };
    // An empty or unlisted name is refused before any process starts.
    if (name.isEmpty() || !QPrinterInfo::availablePrinterNames().contains(name))
        return fail(
            QStringLiteral("The printer \"%1\" is not installed on this computer.").arg(name));
    QProcess lpoptions;
    lpoptions.start(QStringLiteral("lpoptions"), {QStringLiteral("-d"), name});
    if (!lpoptions.waitForStarted(5000))
        return fail(QStringLiteral("The default printer cannot be set: lpoptions is missing."));
    // Waits up to 5 seconds for lpoptions to start and 15 for it to finish. After a timeout it is
    // killed and given a second to exit, so it is not left running.
    if (!lpoptions.waitForFinished(15000)) {
        lpoptions.kill();
        lpoptions.waitForFinished(1000);
        return fail(QStringLiteral("The printing system did not answer."));
    }
    // A crash or a nonzero exit reports whatever lpoptions wrote to its error stream.
    if (lpoptions.exitStatus() != QProcess::NormalExit || lpoptions.exitCode() != 0)
        return fail(QString::fromLocal8Bit(lpoptions.readAllStandardError()).trimmed());
    return true;
}
