/*
 * Drives the printer administration window through its buttons against an SQLite test database.
 * The fixture gives the session its own connection, builds a printer system that lists four names
 * (one of them blank), and shows the window. Each test picks a row in the system list and presses
 * the add button, then checks the grid, the recorded message, the system's default and the
 * session's default fields. The window is destroyed before the session releases its database.
 */
#include <gtest/gtest.h>

#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>

#include "admin/PrinterQueue.h"
#include "admin/Printers.h"
#include "admin/frmPrinter.h"
#include "core/Session.h"
#include "tests/fixtures/TestDatabase.h"
#include "ui/FlexGrid.h"
#include "ui/Messages.h"
#include "ui_frmPrinter.h"

class PrinterWindow : public ::testing::Test {
  protected:
    // Members are built in declaration order, so dir_ already exists when Paths::under reads its
    // path.
    PrinterWindow()
        : tdb_(Dialect::Kind::Sqlite),
          session_(Paths::under(dir_.path()), QStringLiteral("[ W ]")),
          system_({QStringLiteral("Laser"), QStringLiteral(" "), QStringLiteral("Receipts"),
                   QStringLiteral("PDF")}) {
        // The window is created only after the session has its connection, because it is built
        // from the session.
        session_.setDatabase(tdb_.openAnother());
        w_ = std::make_unique<frmPrinter>(session_);
        w_->resize(1100, 500);
        w_->show();
    }
    // Resetting the window first means it is gone before the session's database is cleared.
    ~PrinterWindow() override {
        w_.reset();
        session_.setDatabase(nullptr);
    }
    // Selecting a system list row and then clicking Command4 adds that printer to the window's
    // queue.
    void add(int listRow) {
        w_->ui->List1->setCurrentRow(listRow);
        w_->ui->Command4->click();
    }

    QTemporaryDir dir_;
    TestDatabase tdb_;
    Session session_;
    ListedPrinterSystem system_;
    // The recorder keeps each message shown while the fixture lives, so tests can read last() and
    // records().
    Messages::Recorder rec_;
    std::unique_ptr<frmPrinter> w_;
};

TEST_F(PrinterWindow, AddSetDefaultAndRemoveThroughTheWindow) {
    // The blank name " " is dropped, so the list holds Laser, Receipts and PDF, and row 1 is
    // Receipts.
    ASSERT_EQ(w_->ui->List1->count(), 3) << "blank names are left out";
    EXPECT_EQ(w_->ui->List1->item(1)->text(), QStringLiteral("Receipts"));
    add(0);
    add(1);
    add(2);
    FlexGrid* grid = w_->ui->MSDP;
    // Three adds give header row 0 plus three data rows. Column 0 is hidden at width 0, column 1
    // holds the serial number and column 2 the name, so row 3 reads 3 and PDF.
    ASSERT_EQ(grid->rows(), 4);
    EXPECT_EQ(grid->textMatrix(0, 2), QStringLiteral("PrinterName"));
    EXPECT_EQ(grid->colWidth(0), 0);
    EXPECT_EQ(grid->textMatrix(3, 1), QStringLiteral("3"));
    EXPECT_EQ(grid->textMatrix(3, 2), QStringLiteral("PDF"));

    // Adding Receipts a second time is refused with a message, and no row is added.
    add(1);
    EXPECT_EQ(rec_.last().text, QStringLiteral("Selected printer already exist. Cannot add again"));
    EXPECT_EQ(rec_.last().title, QStringLiteral("Printer exist"));
    EXPECT_EQ(grid->rows(), 4);

    // Grid row 2 is Receipts, serial 2. Command6 sets it as the default on the system and in the
    // session, and puts "1" in column 3.
    grid->setRow(2);
    w_->ui->Command6->click();
    EXPECT_EQ(system_.defaultPrinter(), QStringLiteral("Receipts"));
    EXPECT_EQ(session_.defaultPrinterSno, 2);
    EXPECT_EQ(grid->textMatrix(2, 3), QStringLiteral("1"));

    // Removing the default passes the mark on.
    grid->setRow(2);
    w_->ui->Command5->click();
    EXPECT_EQ(session_.defaultPrinterSno, 1);
    EXPECT_EQ(session_.defaultPrinterName, QStringLiteral("Laser"));
    // The last one gone: no default and no message.
    const qsizetype messages = rec_.records().size();
    // Once Receipts is removed, Laser and PDF remain. Removing row 1 twice empties the queue and
    // leaves only the header row.
    for (int i = 0; i < 2; ++i) {
        grid->setRow(1);
        w_->ui->Command5->click();
    }
    EXPECT_EQ(grid->rows(), 1);
    EXPECT_EQ(session_.defaultPrinterSno, 0);
    EXPECT_TRUE(session_.defaultPrinterName.isEmpty());
    EXPECT_EQ(rec_.records().size(), messages);
}
