#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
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

class OptionsAndPrinters : public AppFixture {
  protected:
    OptionsAndPrinters() { registerAdminWindows(registry_, session_); }

    QMdiSubWindow* frameOf(QWidget* w) { return qobject_cast<QMdiSubWindow*>(w->parentWidget()); }
    void pressF6() { md_->menuAction(QStringLiteral("Change Default Printer"))->trigger(); }
};

TEST_F(OptionsAndPrinters, LoginWritesMissingPicturesAndLoadsTheOptionsHidden) {
    // The logo another workstation stored; this one's picture folder is empty.
    QImage logo(40, 40, QImage::Format_RGB32);
    logo.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    logo.save(&buf, "JPG");
    db().exec(QStringLiteral("UPDATE Info SET Picture=?, FileLength=? WHERE NBR=1"),
              {bytes, static_cast<qlonglong>(bytes.size())});
    db().exec(QStringLiteral("UPDATE Info SET Valu1='0' WHERE NBR=15"));
    const QString file = session_.paths().picture(QStringLiteral("LabMono.jpg"));
    ASSERT_FALSE(QFile::exists(file));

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
    EXPECT_EQ(md_->area()->activeSubWindow(), frameOf(home()));

    // "&Lab Information" brings the same window back on its "General" tab.
    md_->menuAction(QStringLiteral("&Lab Information"))->trigger();
    EXPECT_EQ(registry_.find(QStringLiteral("frmOptions")), options);
    EXPECT_FALSE(frameOf(options)->isHidden());
    EXPECT_EQ(options->ui->SST->currentIndex(), 2);
    EXPECT_EQ(options->ui->SST->tabText(2), QStringLiteral("General"));
    // Closing it only hides it.
    frameOf(options)->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(registry_.find(QStringLiteral("frmOptions")), options);
    EXPECT_TRUE(frameOf(options)->isHidden());
}

TEST_F(OptionsAndPrinters, F6StepsThroughTheQueueAndNamesThePrinterInTheCaption) {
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
    PrinterQueue(db(), QStringLiteral("[ other ]")).add(QStringLiteral("Theirs"));
    session_.defaultPrinterSno = 0;
    QStringList captions;
    for (int i = 0; i < 4; ++i) {
        pressF6();
        captions << md_->caption().mid(prefix.size());
    }
    EXPECT_EQ(captions, QStringList({"Laser )", "Receipts )", "PDF )", "Laser )"}));
    EXPECT_EQ(system.defaultPrinter(), QStringLiteral("Laser"));
    EXPECT_TRUE(rec_.records().isEmpty());

    // The printer window tells the caption when it sets a default.
    md_->menuAction(QStringLiteral("Printer Queue"))->trigger();
    auto* printers = qobject_cast<frmPrinter*>(registry_.find(QStringLiteral("frmPrinter")));
    ASSERT_NE(printers, nullptr);
    printers->ui->MSDP->setRow(3);
    printers->ui->Command6->click();
    EXPECT_EQ(md_->caption(), prefix + QStringLiteral("PDF )"));

    // A printer this computer does not have: the queue steps on and the user is told.
    EXPECT_EQ(system.defaultPrinter(), QStringLiteral("PDF"));
    system.setPrinters({QStringLiteral("PDF")});
    pressF6();
    EXPECT_EQ(md_->caption(), prefix + QStringLiteral("Laser )"));
    EXPECT_EQ(rec_.last().title, QStringLiteral("Default Printer"));
    EXPECT_EQ(system.defaultPrinter(), QStringLiteral("PDF"));
}

namespace {

QByteArray drawn(int w, int h, const std::function<void(QPainter&)>& draw) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    p.end();
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPG", 92);
    return bytes;
}

QByteArray signature(int seed) {
    return drawn(360, 150, [seed](QPainter& p) {
        p.setPen(QPen(QColor(20, 30, 120), 4));
        QPainterPath path(QPointF(20, 100));
        for (int i = 0; i < 8; ++i)
            path.cubicTo(QPointF(40 + i * 40, 20 + (i * seed) % 50), QPointF(60 + i * 40, 130),
                         QPointF(60 + i * 40, 80 + (i * 13 * seed) % 30));
        p.drawPath(path);
    });
}

}  // namespace

// Pictures of the options tabs and the printer window for the documentation; run only when
// CLINLAB_SCREENSHOT_DIR names the folder to write them to.
TEST_F(OptionsAndPrinters, Screenshots) {
    const QString out = qEnvironmentVariable("CLINLAB_SCREENSHOT_DIR");
    if (out.isEmpty()) GTEST_SKIP() << "CLINLAB_SCREENSHOT_DIR not set";
    QDir().mkpath(out);
    md_->resize(1366, 860);
    const QByteArray pictures[] = {
        drawn(300, 300,
              [](QPainter& p) {
                  p.setBrush(QColor(0x1f, 0x3c, 0x88));
                  p.setPen(Qt::NoPen);
                  p.drawEllipse(20, 20, 260, 260);
                  p.setPen(Qt::white);
                  p.setFont(QFont(QStringLiteral("DejaVu Sans"), 72, QFont::Bold));
                  p.drawText(QRect(0, 0, 300, 300), Qt::AlignCenter, QStringLiteral("CL"));
              }),
        signature(3), signature(7), drawn(1400, 200, [](QPainter& p) {
            p.fillRect(0, 0, 1400, 200, QColor(0xe8, 0xf0, 0xfa));
            p.setPen(QColor(0x1f, 0x3c, 0x88));
            p.setFont(QFont(QStringLiteral("DejaVu Serif"), 40, QFont::Bold));
            p.drawText(QRect(0, 10, 1400, 120), Qt::AlignCenter,
                       QStringLiteral("City Clinical Laboratory"));
            p.setFont(QFont(QStringLiteral("DejaVu Sans"), 20));
            p.drawText(QRect(0, 120, 1400, 60), Qt::AlignCenter,
                       QStringLiteral("12 Hospital Road, Springfield  -  Tel 555-0100"));
        })};
    for (int n = 1; n <= 4; ++n)
        db().exec(QStringLiteral("UPDATE Info SET Picture=?, FileLength=? WHERE NBR=?"),
                  {pictures[n - 1], static_cast<qlonglong>(pictures[n - 1].size()), n});
    db().exec(QStringLiteral("UPDATE Info SET Valu1='City Clinical Laboratory' WHERE NBR=1"));
    db().exec(
        QStringLiteral("UPDATE Info SET Valu1='12 Hospital Road, Springfield', Valu2='1' "
                       "WHERE NBR=3"));
    db().exec(QStringLiteral("UPDATE Info SET Valu1='Tel 555-0100' WHERE NBR=4"));
    db().exec(QStringLiteral("UPDATE Info SET Valu1='Open 7 days, 8 am to 8 pm' WHERE NBR=5"));
    db().exec(QStringLiteral("UPDATE Info SET Valu1='Dr. A. Rahman, MD (Pathology)' WHERE NBR=6"));
    ListedPrinterSystem system({QStringLiteral("Front-Desk-Laser"), QStringLiteral("Lab-Receipts"),
                                QStringLiteral("PDF")});
    ASSERT_NE(loginWith(allRights()), nullptr);

    md_->menuAction(QStringLiteral("Options"))->trigger();
    auto* options = qobject_cast<frmOptions*>(registry_.find(QStringLiteral("frmOptions")));
    ASSERT_NE(options, nullptr);
    const char* files[] = {"options-images.png", "options-options.png", "options-general.png"};
    for (int tab = 0; tab < 3; ++tab) {
        options->ui->SST->setCurrentIndex(tab);
        QCoreApplication::processEvents();
        md_->grab().save(QDir(out).filePath(QString::fromLatin1(files[tab])));
    }

    PrinterQueue queue(db(), session_.workstationName());
    queue.add(QStringLiteral("Front-Desk-Laser"));
    queue.add(QStringLiteral("PDF"));
    md_->menuAction(QStringLiteral("Printer Queue"))->trigger();
    md_->menuAction(QStringLiteral("Change Default Printer"))->trigger();
    QWidget* printers = registry_.find(QStringLiteral("frmPrinter"));
    ASSERT_NE(printers, nullptr);
    static_cast<frmPrinter*>(printers)->FillQueue();
    QCoreApplication::processEvents();
    md_->grab().save(QDir(out).filePath(QStringLiteral("printers.png")));
}
