#pragma once

#include <QString>
#include <QStringList>

/// The operating system's printers: the names installed on this computer and its default, the
/// printer every printout of the program goes to.
class PrinterSystem {
  public:
    virtual ~PrinterSystem() = default;
    /// Names as the default-printer operation accepts them, in the system's order.
    virtual QStringList installedPrinters() = 0;
    /// The system's default printer; empty when there is none.
    virtual QString defaultPrinter() = 0;
    /// Makes `name` the default; false, with the reason, when the system refuses (for example a
    /// name it does not know), leaving the default as it was.
    virtual bool setDefaultPrinter(const QString& name, QString* error) = 0;

    /// The stand-in while one is alive, otherwise the computer's own (see useComputer); a
    /// system without printers before that.
    static PrinterSystem& current();
    /// Makes `computer` the system current() gives when no stand-in is alive; it must outlive
    /// every use. The windows' registration installs the computer's printing system.
    static void useComputer(PrinterSystem* computer);
};

/// A fixed list of printers kept in memory; while alive it stands in for the computer's, so
/// that tests never touch the real default printer.
class ListedPrinterSystem : public PrinterSystem {
  public:
    explicit ListedPrinterSystem(QStringList printers, QString defaultPrinter = {});
    ~ListedPrinterSystem() override;
    ListedPrinterSystem(const ListedPrinterSystem&) = delete;
    ListedPrinterSystem& operator=(const ListedPrinterSystem&) = delete;

    QStringList installedPrinters() override { return printers_; }
    QString defaultPrinter() override { return default_; }
    bool setDefaultPrinter(const QString& name, QString* error) override;

    void setPrinters(QStringList printers) { printers_ = std::move(printers); }
    /// Every name the program asked to make the default, in order (refused ones too).
    const QStringList& requests() const { return requests_; }

  private:
    QStringList printers_;
    QString default_;
    QStringList requests_;
    ListedPrinterSystem* previous_;
};
