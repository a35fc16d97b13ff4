#pragma once

#include "admin/Printers.h"

/// The computer's printers as Qt lists them (CUPS on Linux). The default is CUPS's default for
/// this user, set with `lpoptions -d`, which is the printer Qt's printouts start on.
class CupsPrinterSystem : public PrinterSystem {
  public:
    QStringList installedPrinters() override;
    QString defaultPrinter() override;
    bool setDefaultPrinter(const QString& name, QString* error) override;
};
