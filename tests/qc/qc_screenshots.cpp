// Pictures of the Levey-Jennings chart and the quality-control window for docs/, run by hand
// (not a test):
//   CLINLAB_SCREENSHOT_DIR=docs QT_QPA_PLATFORM=offscreen build/tests/qc/qc_screenshots
#include <gtest/gtest.h>

#include <QDateEdit>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTableWidget>
#include <QTemporaryDir>

#include "core/Session.h"
#include "qc/QcCsv.h"
#include "qc_windows/LeveyJennings.h"
#include "qc_windows/frmQC.h"
#include "tests/fixtures/Builders.h"
#include "tests/fixtures/TestDatabase.h"

TEST(QcScreenshots, ChartAndWindow) {
    const QString out = qEnvironmentVariable("CLINLAB_SCREENSHOT_DIR");
    // Without the output directory the run stops here, since the pictures have nowhere to go.
    ASSERT_FALSE(out.isEmpty()) << "CLINLAB_SCREENSHOT_DIR not set";
    QDir().mkpath(out);
    TestDatabase tdb(Dialect::Kind::Sqlite);
    Database& db = tdb.db();
    addCatalogueTest(db, QStringLiteral("GLU"), QStringLiteral("GLUCOSE"), 150, QStringLiteral("A"),
                     {{QStringLiteral("GLUCOSE"),
                       {{QStringLiteral("Glucose Fasting"), QStringLiteral("mmol/L"), {}, {}}}}});
    // A month of two-level runs: a warning, a 1-3s, a 4-1s shift, a 2-2s and an R-4s.
    const double z1[] = {0.3, -0.5, 0.8,  -1.1, 0.2,  0.6,  -0.3, 1.4, -0.7, 0.1,
                         2.3, 0.4,  -0.9, 3.4,  0.2,  -0.4, 1.2,  1.3, 1.5,  1.1,
                         0.3, -0.2, 0.5,  -2.4, -2.2, 0.1,  0.6,  2.4, 0.2,  0.4};
    const double z2[] = {-0.2, 0.7,  -0.4, 0.9, -1.2, 0.3,  0.5,  -0.6, 1.0,  -0.1,
                         0.5,  -0.3, 0.8,  0.9, -0.5, 0.2,  -1.0, 0.6,  -0.4, 0.7,
                         0.2,  0.4,  -0.6, 0.3, 0.8,  -0.5, 0.1,  -2.3, 0.6,  -0.2};
    QString csv = QcCsv::importHeaderWithTargets() + QLatin1Char('\n');
    // Runs start 30 days back at 07:30, one for each day.
    const QDateTime start(QDate::currentDate().addDays(-30), QTime(7, 30));
    for (int i = 0; i < 30; ++i) {
        const QString at = start.addDays(i).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        // Level 1 values are 5.5 plus z times 0.15, to three decimals: z1[13] = 3.4 gives 6.010.
        csv += QStringLiteral("LQ-GLU-2611,1,GLU,1,1,%1,%2,5.5,0.15\n")
                   .arg(at, QString::number(5.5 + z1[i] * 0.15, 'f', 3));
        // Level 2 values are 16 plus z times 0.4: z2[27] = -2.3 gives 15.080.
        csv += QStringLiteral("LQ-GLU-2611,2,GLU,1,1,%1,%2,16,0.4\n")
                   .arg(at, QString::number(16 + z2[i] * 0.4, 'f', 3));
    }
    const QcCsv::ImportReport imported = QcCsv::importText(db, csv, QStringLiteral("QC"));
    ASSERT_TRUE(imported.ok()) << imported.error.toStdString();

    QString error;
    // The report range opens a day before the first run, so all 30 days fall inside it.
    const QcCsv::LotReport report =
        QcCsv::lotReport(db, QStringLiteral("LQ-GLU-2611"), QDate::currentDate().addDays(-31),
                         QDate::currentDate(), &error);
    ASSERT_TRUE(error.isEmpty());
    QImage page(794, 1123, QImage::Format_RGB32);  // A4 at 96 dpi, as the PDF lays it out
    page.fill(Qt::white);
    {
        // The painter lives in its own block, so it ends before the image is saved.
        QPainter painter(&page);
        painter.setRenderHint(QPainter::Antialiasing);
        LeveyJennings::paintReport(painter, QRectF(page.rect()), report, [] {});
    }
    ASSERT_TRUE(page.save(out + QStringLiteral("/qc-chart.png")));

    QTemporaryDir home;
    Session session(Paths::under(home.path()), QStringLiteral("[ QC1 ]"));
    // The window's session gets its own connection to the same database.
    session.setDatabase(tdb.openAnother());
    session.rights[SectLaboratory] = {true, true, true, false, false};
    frmQC window(session);
    window.resize(1280, 800);
    // Set back 31 days so the window's range covers the imported month.
    window.c.from->setDate(QDate::currentDate().addDays(-31));
    window.show();
    // Selects the first lot's cell before the window is grabbed.
    window.c.lots->setCurrentCell(0, 0);
    ASSERT_TRUE(window.grab().save(out + QStringLiteral("/qc-window.png")));
}
