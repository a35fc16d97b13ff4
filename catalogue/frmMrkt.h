#pragma once

#include <QWidget>
#include <memory>

#include "catalogue/Catalogue.h"

class Session;
namespace Ui {
class frmMrkt;
}

/// Test and market prices of every test in one searchable grid; only the two prices are
/// editable, and an edited row is written when the user leaves it or closes the window.
class frmMrkt : public QWidget {
    Q_OBJECT
  public:
    explicit frmMrkt(Session& session, QWidget* parent = nullptr);
    ~frmMrkt() override;

    Ui::frmMrkt* form() const { return ui.get(); }

    /// Reloads the grid with the tests whose name contains the search text, by name.
    void Refresh();

  protected:
    /// Closes the window, or its frame inside the main window.
    void closeWindow();
    void closeEvent(QCloseEvent* event) override;

  private:
    bool storeRow(int row);
    void storePendingRows();

    std::unique_ptr<Ui::frmMrkt> ui;
    Session& session_;
    Catalogue catalogue_;
    bool loading_ = false;
    /// The cells as read from the database, to write only the prices that were edited.
    QList<QStringList> loaded_;
};
