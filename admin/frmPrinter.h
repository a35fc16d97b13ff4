#pragma once

#include <QList>
#include <QWidget>
#include <memory>

#include "admin/PrinterQueue.h"

class Session;
namespace Ui {
class frmPrinter;
}

/// The printer window: the computer's installed printers beside this workstation's queue, from
/// which one printer becomes the default of the workstation and of the operating system.
class frmPrinter : public QWidget {
    Q_OBJECT
  public:
    explicit frmPrinter(Session& session, QWidget* parent = nullptr);
    ~frmPrinter() override;

    /// Refills the queue grid.
    void FillQueue();
    /// Refills the list of installed printers.
    void FillInstalled();

    /// The form's controls by their names.
    std::unique_ptr<Ui::frmPrinter> ui;

  private:
    void onCommand4Clicked();
    void onCommand5Clicked();
    void onCommand6Clicked();
    /// The queue row selected in the grid, or nullptr.
    const QueuedPrinter* selected() const;
    /// Lets the main window's caption name the session's default printer.
    void showDefaultPrinter();

    Session& session_;
    /// The queue as the grid shows it, row for row.
    QList<QueuedPrinter> queue_;
};
