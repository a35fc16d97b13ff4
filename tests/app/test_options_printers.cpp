/*
 * Tests the options window and the default-printer commands once a user is logged in. The options
 * test stores a logo picture in the database and checks that login writes it to this workstation's
 * picture folder. It also checks that the options window is created hidden and only shown from the
 * menu. The printer test fills the printer queue and presses the "Change Default Printer" command
 * several times, reading the main window's caption each time to see which queue entry was chosen.
 * It also uses the printer window's set-default and remove buttons. A third test checks that the
 * options window scrolls on a 1024x600 main window so that its lower buttons can be reached.
 */
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QScrollArea>
#include <QTabWidget>

#include "AppFixture.h"
#include "admin/AdminWindows.h"
#include "admin/PrinterQueue.h"
#include "admin/Printers.h"
#include "admin/frmOptions.h"
#include "admin/frmPrinter.h"
#include "ui/FlexGrid.h"
#include "ui_frmOptions.h"
#include "ui_frmPrinter.h"

// Every test here logs in with all rights, so each test gets an administrator's menus.
class OptionsAndPrinters : public AppFixture {
  protected:
    // Registering the admin windows first lets the registry create frmOptions at login and
    // frmPrinter from the menu.
    OptionsAndPrinters() { registerAdminWindows(registry_, session_); }

    // Returns null when the widget is not hosted directly in an MDI subwindow, so the tests assert
    // on it before using it.
    QMdiSubWindow* frameOf(QWidget* w) { return qobject_cast<QMdiSubWindow*>(w->parentWidget()); }
    // Triggers the menu action by its text, the same way the F6 key would.
    void pressF6() { md_->menuAction(QStringLiteral("Change Default Printer"))->trigger(); }
};

TEST_F(OptionsAndPrinters, LoginWritesMissingPicturesAndLoadsTheOptionsHidden) {
    // The logo another workstation stored; this one's picture folder is empty.
    QImage logo(40, 40, QImage::Format_RGB32);
    // The image is written as JPG into a byte array, so the test can later compare the file
    // written at login byte for byte.
    logo.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    logo.save(&buf, "JPG");
    // FileLength is stored next to the picture bytes and must match their size.
    db().exec(QStringLiteral("UPDATE Info SET Picture=?, FileLength=? WHERE NBR=1"),
              {bytes, static_cast<qlonglong>(bytes.size())});
    // Info row 15 set to '0' is expected to turn off printLabHeading in the report options loaded
    // at login.
    db().exec(QStringLiteral("UPDATE Info SET Valu1='0' WHERE NBR=15"));
    const QString file = session_.paths().picture(QStringLiteral("LabMono.jpg"));
    ASSERT_FALSE(QFile::exists(file));

    // Login is the step that writes the missing picture file and loads the options window.
    ASSERT_NE(loginWith(allRights()), nullptr);
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), bytes);

    auto* options = qobject_cast<frmOptions*>(registry_.find(QStringLiteral("frmOptions")));
    ASSERT_NE(options, nullptr);
    ASSERT_NE(frameOf(options), nullptr);
    EXPECT_TRUE(frameOf(options)->isHidden());
    EXPECT_FALSE(options->ui->ImgMono->pixmap().isNull());
    EXPECT_TRUE(session_.reportOptions.loaded);
    EXPECT_FALSE(session_.reportOptions.printLabHeading);
    // Loading the hidden options window must not take focus away from the home screen.
    EXPECT_EQ(md_->area()->activeSubWindow(), frameOf(home()));

    // "&Lab Information" brings the same window back on its "General" tab.
    md_->menuAction(QStringLiteral("&Lab Information"))->trigger();
    EXPECT_EQ(registry_.find(QStringLiteral("frmOptions")), options);
    EXPECT_FALSE(frameOf(options)->isHidden());
    EXPECT_EQ(options->ui->SST->currentIndex(), 2);
    EXPECT_EQ(options->ui->SST->tabText(2), QStringLiteral("General"));
    // Closing it only hides it.
    frameOf(options)->close();
    // The close request is handled through the event loop, so events are processed before the
    // window's state is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(registry_.find(QStringLiteral("frmOptions")), options);
    EXPECT_TRUE(frameOf(options)->isHidden());
}

TEST_F(OptionsAndPrinters, F6StepsThroughTheQueueAndNamesThePrinterInTheCaption) {
    // The fake printer system reports these three names as installed and records which printer was
    // made the default.
    ListedPrinterSystem system(
        {QStringLiteral("Laser"), QStringLiteral("Receipts"), QStringLiteral("PDF")});
    ASSERT_NE(loginWith(allRights()), nullptr);
    const QString prefix = QStringLiteral("Clinical Laboratory System    (Printer : ");

    // An empty queue: number 1, an empty name.
    pressF6();
    EXPECT_EQ(session_.defaultPrinterSno, 1);
    EXPECT_EQ(md_->caption(), prefix + QStringLiteral(" )"));

    PrinterQueue queue(db(), session_.workstationName());
    for (const QString& name : system.installedPrinters()) queue.add(name);
    // A queue entry stored under another workstation's name must not be used for this workstation.
    PrinterQueue(db(), QStringLiteral("[ other ]")).add(QStringLiteral("Theirs"));
    // Setting the number back to 0 means the next F6 press moves to entry 1.
    session_.defaultPrinterSno = 0;
    QStringList captions;
    // Four presses over three entries: 1 Laser, 2 Receipts, 3 PDF, then back to 1 Laser.
    for (int i = 0; i < 4; ++i) {
        pressF6();
        captions << md_->caption().mid(prefix.size());
    }
    EXPECT_EQ(captions, QStringList({"Laser )", "Receipts )", "PDF )", "Laser )"}));
    // The last press also made Laser the system default, and no message was shown, because every
    // entry was installed.
    EXPECT_EQ(system.defaultPrinter(), QStringLiteral("Laser"));
    EXPECT_TRUE(rec_.records().isEmpty());

    // The printer window tells the caption when it sets a default.
    md_->menuAction(QStringLiteral("Printer Queue"))->trigger();
    auto* printers = qobject_cast<frmPrinter*>(registry_.find(QStringLiteral("frmPrinter")));
    ASSERT_NE(printers, nullptr);
    // Grid row 3 is PDF, the third queue entry; Command6 makes it the default and updates the
    // caption.
    printers->ui->MSDP->setRow(3);
    printers->ui->Command6->click();
    EXPECT_EQ(md_->caption(), prefix + QStringLiteral("PDF )"));

    // Removing a printer leaves the caption on the system's default.
    printers->ui->MSDP->setRow(1);
    // Removing row 1 (Laser) leaves the caption on PDF, which is still the system's default
    // printer.
    printers->ui->Command5->click();
    EXPECT_EQ(md_->caption(), prefix + QStringLiteral("PDF )"));

    // A printer this computer does not have: the queue steps on and the user is told.
    queue.add(QStringLiteral("Laser"));  // now number 3, after "Receipts" 1 and "PDF" 2
    system.setPrinters({QStringLiteral("PDF")});
    // The press moves on to Laser and shows it in the caption, but Laser is no longer installed,
    // so a "Default Printer" message is shown and PDF stays the system default.
    pressF6();
    EXPECT_EQ(md_->caption(), prefix + QStringLiteral("Laser )"));
    EXPECT_EQ(rec_.last().title, QStringLiteral("Default Printer"));
    EXPECT_EQ(system.defaultPrinter(), QStringLiteral("PDF"));

    // The last printer removed: no default, an empty name in the caption, no message.
    const qsizetype messages = rec_.records().size();
    // Reloads the grid so that it shows all three entries, including the Laser entry added through
    // the queue object.
    printers->FillQueue();
    // Removing row 1 three times empties the queue; the caption then shows an empty name and no
    // message is added.
    for (int i = 0; i < 3; ++i) {
        printers->ui->MSDP->setRow(1);
        printers->ui->Command5->click();
    }
    EXPECT_EQ(md_->caption(), prefix + QStringLiteral(" )"));
    EXPECT_EQ(rec_.records().size(), messages);
}

TEST_F(OptionsAndPrinters, OnA1024x600ScreenSaveClearAndCloseCanBeReached) {
    // The main window is sized and shown before login, so the options window is laid out in the
    // small MDI area.
    md_->resize(1024, 600);
    md_->show();
    ASSERT_NE(loginWith(allRights()), nullptr);
    md_->menuAction(QStringLiteral("&Lab Information"))->trigger();
    auto* options = qobject_cast<frmOptions*>(registry_.find(QStringLiteral("frmOptions")));
    ASSERT_NE(options, nullptr);
    QCoreApplication::processEvents();
    QWidget* viewport = md_->area()->viewport();
    // The options window must contain a scroll area; without one, its lower buttons are cut off on
    // this screen.
    auto* scroll = options->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr) << "the window does not scroll on a small screen";
    for (QPushButton* button :
         {options->ui->WanButton1, options->ui->WanButton3, options->ui->WanButton6}) {
        // Each button is scrolled into view, and events are processed so the new position is
        // applied before it is measured.
        scroll->ensureWidgetVisible(button);
        QCoreApplication::processEvents();
        // The button's rectangle, mapped into the MDI viewport, must lie entirely inside the
        // viewport to count as reachable.
        const QRect shown(button->mapTo(viewport, QPoint(0, 0)), button->size());
        EXPECT_TRUE(viewport->rect().contains(shown))
            << button->objectName().toStdString() << " at " << shown.y() << "+" << shown.height()
            << " of " << viewport->height();
    }
    // A screenshot is saved only when CLINLAB_SCREENSHOT_DIR is set; otherwise the test takes
    // none.
    if (const QString out = qEnvironmentVariable("CLINLAB_SCREENSHOT_DIR"); !out.isEmpty())
        md_->grab().save(QDir(out).filePath(QStringLiteral("options-1024x600.png")));
}
