#include "Printers.h"

namespace {

ListedPrinterSystem* standIn = nullptr;

/// What current() gives before the computer's printing system is installed.
class NoPrinters : public PrinterSystem {
  public:
    QStringList installedPrinters() override { return {}; }
    QString defaultPrinter() override { return {}; }
    bool setDefaultPrinter(const QString&, QString* error) override {
        if (error) *error = QStringLiteral("No printing system is available.");
        return false;
    }
};
PrinterSystem* computerSystem = nullptr;
}  // namespace

PrinterSystem& PrinterSystem::current() {
    static NoPrinters none;
    if (standIn) return *standIn;
    return computerSystem ? *computerSystem : none;
}

void PrinterSystem::useComputer(PrinterSystem* computer) {
    computerSystem = computer;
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
    // An unlisted name leaves default_ as it was.
    if (!printers_.contains(name)) {
        if (error)
            *error =
                QStringLiteral("The printer \"%1\" is not installed on this computer.").arg(name);
        return false;
    }
    default_ = name;
    return true;
}
