#include "Printers.h"

#include <QPrinterInfo>
#include <QProcess>

namespace {
ListedPrinterSystem* standIn = nullptr;
}

PrinterSystem& PrinterSystem::current() {
    static CupsPrinterSystem computer;
    if (standIn) return *standIn;
    return computer;
}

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
    if (name.isEmpty() || !QPrinterInfo::availablePrinterNames().contains(name))
        return fail(
            QStringLiteral("The printer \"%1\" is not installed on this computer.").arg(name));
    QProcess lpoptions;
    lpoptions.start(QStringLiteral("lpoptions"), {QStringLiteral("-d"), name});
    if (!lpoptions.waitForStarted(5000))
        return fail(QStringLiteral("The default printer cannot be set: lpoptions is missing."));
    if (!lpoptions.waitForFinished(15000)) {
        lpoptions.kill();
        lpoptions.waitForFinished(1000);
        return fail(QStringLiteral("The printing system did not answer."));
    }
    if (lpoptions.exitStatus() != QProcess::NormalExit || lpoptions.exitCode() != 0)
        return fail(QString::fromLocal8Bit(lpoptions.readAllStandardError()).trimmed());
    return true;
}

ListedPrinterSystem::ListedPrinterSystem(QStringList printers, QString defaultPrinter)
    : printers_(std::move(printers)), default_(std::move(defaultPrinter)), previous_(standIn) {
    standIn = this;
}

ListedPrinterSystem::~ListedPrinterSystem() {
    standIn = previous_;
}

bool ListedPrinterSystem::setDefaultPrinter(const QString& name, QString* error) {
    requests_ << name;
    if (!printers_.contains(name)) {
        if (error)
            *error =
                QStringLiteral("The printer \"%1\" is not installed on this computer.").arg(name);
        return false;
    }
    default_ = name;
    return true;
}
