/*
 * Paints fixed-size sample pages that sketch each report layout for the user. examplePicture draws
 * the shared frame and header with drawPage, then places bold titles and sample parameter rows at
 * fixed y positions chosen for each layout. For the long-result layout, plain lines take the place
 * of rows.
 */
#include "ExamplePictures.h"

#include <QPainter>

namespace {

// Every picture is 420 by 300 pixels, and drawPage and all the fixed coordinates below assume this
// size.
constexpr int kWidth = 420;
constexpr int kHeight = 300;

void drawPage(QPainter& p, const QString& caption) {
    // QPixmap starts with undefined content, so this white fill must come before any other
    // drawing.
    p.fillRect(0, 0, kWidth, kHeight, Qt::white);
    p.setPen(Qt::black);
    // The border is drawn one pixel in from the width and height so its right and bottom lines
    // fall inside the pixmap.
    p.drawRect(0, 0, kWidth - 1, kHeight - 1);
    QFont f = p.font();
    f.setPointSize(9);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(0, 6, kWidth, 18), Qt::AlignCenter, QStringLiteral("LABORATORY NAME"));
    f.setBold(false);
    f.setPointSize(7);
    p.setFont(f);
    p.drawText(QRect(0, 22, kWidth, 14), Qt::AlignCenter,
               QStringLiteral("Patient  |  Doctor  |  Date"));
    p.drawLine(10, 38, kWidth - 10, 38);
    // The layout caption sits in the bottom 18 pixels, below the lowest rows drawn.
    p.drawText(QRect(0, kHeight - 18, kWidth, 14), Qt::AlignCenter, caption);
}

// y is a text baseline and rows are 14 pixels apart; for example, 5 rows from top 94 use baselines
// 94, 108, 122, 136 and 150. withColumns adds value, unit and range columns at x 180, 250 and 320.
void drawRows(QPainter& p, int top, int rows, bool withColumns) {
    QFont f = p.font();
    f.setBold(false);
    p.setFont(f);
    for (int i = 0; i < rows; ++i) {
        const int y = top + i * 14;
        p.drawText(30, y, QStringLiteral("Parameter %1").arg(i + 1));
        if (withColumns) {
            p.drawText(180, y, QStringLiteral("12.5"));
            p.drawText(250, y, QStringLiteral("mg/dl"));
            p.drawText(320, y, QStringLiteral("5 - 20"));
        }
    }
}

// Only the weight changes and the size from drawPage stays, so the rows drawn afterwards use the
// same small, non-bold font.
void drawTitle(QPainter& p, int y, const QString& text) {
    QFont f = p.font();
    f.setBold(true);
    p.setFont(f);
    p.drawText(20, y, text);
    f.setBold(false);
    p.setFont(f);
}

}  // namespace

QPixmap examplePicture(ExampleLayout layout) {
    QPixmap pixmap(kWidth, kHeight);
    QPainter p(&pixmap);
    switch (layout) {
        case ExampleLayout::OneTestPerPage:
            drawPage(p, QStringLiteral("Type A: one test on a single page"));
            drawTitle(p, 58, QStringLiteral("TEST NAME"));
            drawTitle(p, 78, QStringLiteral("Heading 1"));
            drawRows(p, 94, 5, true);
            drawTitle(p, 170, QStringLiteral("Heading 2"));
            drawRows(p, 186, 5, true);
            break;
        case ExampleLayout::MixedTestsPerPage:
            drawPage(p, QStringLiteral("Type B: several tests on a single page"));
            drawTitle(p, 58, QStringLiteral("TEST ONE"));
            drawRows(p, 74, 4, true);
            drawTitle(p, 140, QStringLiteral("TEST TWO"));
            drawRows(p, 156, 3, true);
            drawTitle(p, 210, QStringLiteral("TEST THREE"));
            drawRows(p, 226, 2, true);
            break;
        case ExampleLayout::ShortResult:
            drawPage(p, QStringLiteral("Type C: one line per test, short results"));
            drawTitle(p, 58, QStringLiteral("CLINICAL CHEMISTRY"));
            drawRows(p, 76, 8, true);
            drawTitle(p, 200, QStringLiteral("SEROLOGY"));
            drawRows(p, 218, 3, true);
            break;
        case ExampleLayout::LongResult:
            drawPage(p, QStringLiteral("Type D: descriptive and long results"));
            drawTitle(p, 58, QStringLiteral("TEST NAME"));
            for (int i = 0; i < 8; ++i)
                p.drawLine(30, 74 + i * 14, i == 7 ? 220 : kWidth - 30, 74 + i * 14);
            drawTitle(p, 200, QStringLiteral("ANOTHER TEST"));
            for (int i = 0; i < 3; ++i) p.drawLine(30, 216 + i * 14, kWidth - 30, 216 + i * 14);
            break;
    }
    return pixmap;
}
