/*
 * Produces pictures of the options window and the printer window. Images drawn with QPainter are
 * stored as JPEG bytes in the Info table next to text values, a user with all rights logs in, and
 * menu actions open the windows. Grabs of the whole main window are saved as PNG files to the
 * folder named by CLINLAB_SCREENSHOT_DIR.
 */
#include <QBuffer>
#include <QDir>
#include <QPainter>
#include <QPainterPath>
#include <QTabWidget>

#include "AppFixture.h"
#include "admin/AdminWindows.h"
#include "admin/PrinterQueue.h"
#include "admin/Printers.h"
#include "admin/frmOptions.h"
#include "admin/frmPrinter.h"
#include "ui_frmOptions.h"

class OptionsAndPrinters : public AppFixture {
  protected:
    // The admin windows are registered so the Options and printer menu actions can create
    // frmOptions and frmPrinter.
    OptionsAndPrinters() { registerAdminWindows(registry_, session_); }
};

namespace {

// The painter draws onto a white image of the given size; ending it before saving finishes the
// drawing, and the image is saved as JPEG at quality 92.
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
    // The seed changes the curve's heights: for seed 3 and i = 2, the first control point is at y
    // = 20 + 6 % 50 = 26, and the segment ends at y = 80 + 78 % 30 = 98.
    return drawn(360, 150, [seed](QPainter& p) {
        p.setPen(QPen(QColor(20, 30, 120), 4));
        QPainterPath path(QPointF(20, 100));
        // Eight cubic segments, each 40 px further right, starting from x = 20.
        for (int i = 0; i < 8; ++i)
            path.cubicTo(QPointF(40 + i * 40, 20 + (i * seed) % 50), QPointF(60 + i * 40, 130),
                         QPointF(60 + i * 40, 80 + (i * 13 * seed) % 30));
        p.drawPath(path);
    });
}

}  // namespace

// Pictures of the options tabs (a logo, signatures and a heading loaded) and the printer window.
TEST_F(OptionsAndPrinters, Screenshots) {
    const QString out = qEnvironmentVariable("CLINLAB_SCREENSHOT_DIR");
    // There is no default folder; the test fails unless the variable is set.
    ASSERT_FALSE(out.isEmpty()) << "CLINLAB_SCREENSHOT_DIR names the folder for the pictures";
    QDir().mkpath(out);
    md_->resize(1366, 860);
    // The order matters: picture n goes to the Info row with NBR n, so the logo goes to 1, the two
    // signatures to 2 and 3, and the heading to 4.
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
    // Text values for rows 1 and 3 to 6; row 3 also gets Valu2 set to '1'.
    db().exec(QStringLiteral("UPDATE Info SET Valu1='City Clinical Laboratory' WHERE NBR=1"));
    db().exec(
        QStringLiteral("UPDATE Info SET Valu1='12 Hospital Road, Springfield', Valu2='1' "
                       "WHERE NBR=3"));
    db().exec(QStringLiteral("UPDATE Info SET Valu1='Tel 555-0100' WHERE NBR=4"));
    db().exec(QStringLiteral("UPDATE Info SET Valu1='Open 7 days, 8 am to 8 pm' WHERE NBR=5"));
    db().exec(QStringLiteral("UPDATE Info SET Valu1='Dr. A. Rahman, MD (Pathology)' WHERE NBR=6"));
    // Built before the printer window opens and kept until the test ends.
    ListedPrinterSystem system({QStringLiteral("Front-Desk-Laser"), QStringLiteral("Lab-Receipts"),
                                QStringLiteral("PDF")});
    // With every right, the Options and printer menu actions are available.
    ASSERT_NE(loginWith(allRights()), nullptr);

    md_->menuAction(QStringLiteral("Options"))->trigger();
    auto* options = qobject_cast<frmOptions*>(registry_.find(QStringLiteral("frmOptions")));
    ASSERT_NE(options, nullptr);
    const char* files[] = {"options-images.png", "options-options.png", "options-general.png"};
    for (int tab = 0; tab < 3; ++tab) {
        // Each of the three tabs is selected and events are processed so it is painted before the
        // grab; files[tab] names the picture.
        options->ui->SST->setCurrentIndex(tab);
        QCoreApplication::processEvents();
        md_->grab().save(QDir(out).filePath(QString::fromLatin1(files[tab])));
    }

    // Queue entries for this workstation are added before the window opens.
    PrinterQueue queue(db(), session_.workstationName());
    queue.add(QStringLiteral("Front-Desk-Laser"));
    queue.add(QStringLiteral("PDF"));
    md_->menuAction(QStringLiteral("Printer Queue"))->trigger();
    md_->menuAction(QStringLiteral("Change Default Printer"))->trigger();
    QWidget* printers = registry_.find(QStringLiteral("frmPrinter"));
    ASSERT_NE(printers, nullptr);
    // FillQueue is called directly and events processed, so the grab shows the queued printers.
    static_cast<frmPrinter*>(printers)->FillQueue();
    QCoreApplication::processEvents();
    md_->grab().save(QDir(out).filePath(QStringLiteral("printers.png")));
}
