/*
 * Runs the home screen. The constructor only wires buttons to frmMD's open calls and hides the
 * charts, reading nothing. load then applies the logged-in user's rights, the lab heading, the
 * default printer and the lab special number, and starts Timer1. The timer's first tick fills both
 * charts from monthlyTotals for users with the Account view right and stops itself, so the chart
 * queries never delay load.
 */
#include "frmMain.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

#include "HomeCharts.h"
#include "LoginLogic.h"
#include "core/Pictures.h"
#include "core/Session.h"
#include "db/Settings.h"
#include "frmMD.h"
#include "ui/FlexGrid.h"
#include "ui/WindowLayout.h"
#include "ui_frmMain.h"

namespace {

void prepareChart(QChartView* view) {
    view->setRenderHint(QPainter::Antialiasing);
    view->chart()->legend()->hide();
}

// Replaces whatever the chart held with one bar set over months: received amounts when invoices is
// false, invoice counts when true. Every series and axis is removed first, so an empty list leaves
// a blank chart rather than the previous bars.
void fillChart(QChartView* view, const QList<MonthTotal>& months, bool invoices) {
    QChart* chart = view->chart();
    chart->removeAllSeries();
    for (QAbstractAxis* axis : chart->axes()) chart->removeAxis(axis);
    if (months.isEmpty()) return;
    auto* set = new QBarSet(invoices ? QStringLiteral("Inv") : QStringLiteral("Amt"));
    set->setColor(invoices ? QColor(0x2e, 0x8b, 0x57) : QColor(0x1f, 0x3c, 0x88));
    QStringList labels;
    for (const MonthTotal& m : months) {
        *set << (invoices ? static_cast<double>(m.invoices) : m.received);
        labels << m.label;
    }
    auto* series = new QBarSeries;
    series->append(set);
    chart->addSeries(series);
    auto* x = new QBarCategoryAxis;
    x->append(labels);
    // More than three month labels are turned upright; the smaller font and truncation turned off
    // keep each label whole.
    if (labels.size() > 3) x->setLabelsAngle(-90);
    QFont small = x->labelsFont();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    x->setLabelsFont(small);
    x->setTruncateLabels(false);
    chart->addAxis(x, Qt::AlignBottom);
    series->attachAxis(x);
    // Ticks at whole, round steps (1, 2 or 5 times a power of ten): counts never show a
    // fraction rounded to a repeated or skipped label.
    double top = 0;
    for (const MonthTotal& m : months)
        top = std::max(top, invoices ? static_cast<double>(m.invoices) : m.received);
    // The step grows through 1, 2, 5, 10, 20, 50 and so on until five steps reach top. For top 37:
    // 5 < 37, and 10 and 25 fall short, so step becomes 10, and 50 ≥ 37 ends the loop. For top 8
    // the step stops at 2.
    double step = 1;
    while (step * 5 < top) {
        if (step * 2 * 5 >= top) {
            step *= 2;
            break;
        }
        if (step * 5 * 5 >= top) {
            step *= 5;
            break;
        }
        step *= 10;
    }
    auto* y = new QValueAxis;
    // The top is the highest value rounded up to a whole step, and at least one step. 37 with step
    // 10 gives 40. When every month is 0 the loop never runs and the range is 0 to 1.
    y->setRange(0, std::max(step, std::ceil(top / step) * step));
    y->setTickType(QValueAxis::TicksDynamic);
    // Anchored at 0 with a fixed interval, the ticks fall on multiples of step.
    y->setTickAnchor(0);
    y->setTickInterval(step);
    y->setLabelFormat(QStringLiteral("%.0f"));
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(y);
}

}  // namespace

frmMain::frmMain(Session& session, frmMD& md, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::frmMain>()), session_(session), md_(md) {
    setUpControls();
}

frmMain::~frmMain() = default;

void frmMain::setUpControls() {
    ui->setupUi(this);
    setAttribute(Qt::WA_StyledBackground);
    // The home screen shrinks to small screens down to what its buttons and charts need, and
    // scrolls below that.
    ui->FrmMn->setMaximumSize(twipsToPixels(17790), twipsToPixels(11805));
    scrollWhenSmall(this, ui->FrmMn);
    prepareChart(ui->Chart1);
    prepareChart(ui->Chart2);

    // r refers to the session's rights, so each gated button reads the rights at click time and
    // follows whichever user is logged in then.
    auto& r = session_.rights;
    connect(ui->WanButton1, &QPushButton::clicked, this,
            [this, &r] { md_.openGated(QStringLiteral("frmRec"), r[SectReception].View); });
    connect(ui->WanButton5, &QPushButton::clicked, this,
            [this] { md_.openWindow(QStringLiteral("frmLabMain")); });
    connect(ui->WanButton2, &QPushButton::clicked, this,
            [this] { md_.openWindow(QStringLiteral("frmTestRep")); });
    connect(ui->WanButton3, &QPushButton::clicked, this,
            [this] { md_.openWindow(QStringLiteral("frmTestEntry")); });
    connect(ui->WanButton4, &QPushButton::clicked, this,
            [this] { md_.openWindow(QStringLiteral("frmAd")); });
    connect(ui->WanButton6, &QPushButton::clicked, this,
            [this] { md_.openWindow(QStringLiteral("frmDoc")); });
    connect(ui->WanButton7, &QPushButton::clicked, this,
            [this, &r] { md_.openGated(QStringLiteral("frmPatient"), r[SectPatient].View); });
    // load enables this button by the Account view right, but opening the report window needs the
    // Account report right; a user with view only gets the rights-denied message.
    connect(ui->WanButton8, &QPushButton::clicked, this,
            [this, &r] { md_.openGated(QStringLiteral("frmRep"), r[SectAccount].Report); });
    connect(ui->WanButton10, &QPushButton::clicked, this,
            [this, &r] { md_.openGated(QStringLiteral("frmOptions"), r[SectGeneral].View); });
    connect(ui->WanButton9, &QPushButton::clicked, this, [this] { md_.requestEnd(); });

    // Both charts stay hidden, and Timer1 is created stopped; only load starts it.
    ui->Chart1->hide();
    ui->Chart2->hide();
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &frmMain::onTimer1Timer);
}

// readDefaultPrinter must run before setPrinterCaption, which shows the name it stores in the
// session.
void frmMain::load() {
    ticks_ = 0;
    md_.enableMenus();
    LoginLogic::readDefaultPrinter(session_);
    md_.setPrinterCaption(session_.defaultPrinterName);
    md_.enableToolbar();

    Database& db = session_.db();
    const Settings settings(db);
    ui->Label8->setText(settings.text(Settings::LabName));
    ui->Label3->setText(settings.text(Settings::LabAddress));
    const QString mono = session_.paths().picture(pictureFileName(LabPicture::Monogram));
    // A missing monogram file leaves the image empty instead of failing the load.
    if (QFile::exists(mono)) ui->ImgMono->setPixmap(QPixmap(mono));

    // The charts are filled at the tick that shows them: they are hidden until then, and a
    // user without the accounts right never sees them, so the login does not wait for them.

    const auto& r = session_.rights;
    ui->WanButton1->setEnabled(r[SectReception].View);
    ui->WanButton5->setEnabled(r[SectLaboratory].View);
    ui->WanButton2->setEnabled(r[SectLabReports].View);
    ui->WanButton3->setEnabled(r[SectTestManagement].View);
    ui->WanButton4->setEnabled(r[SectAdministration].View);
    ui->WanButton6->setEnabled(r[SectDoctor].View);
    ui->WanButton7->setEnabled(r[SectPatient].View);
    ui->WanButton8->setEnabled(r[SectAccount].View);
    ui->WanButton10->setEnabled(r[SectGeneral].View);
    ui->WanButton9->setEnabled(true);

    const long long special = Settings(db).number(Settings::ReceiptSize, Settings::Field::Valu2);
    // A stored value outside 0 to 999, such as -1 or 1500, becomes 0 before it reaches
    // applyLabSpecialNumber.
    session_.labSpecialNumber = special >= 0 && special <= 999 ? static_cast<int>(special) : 0;
    md_.applyLabSpecialNumber(session_.labSpecialNumber);
    Timer1->start();
}

void frmMain::fillCharts() {
    const QList<MonthTotal> months = monthlyTotals(session_.db());
    fillChart(ui->Chart1, months, false);
    fillChart(ui->Chart2, months, true);
}

// Runs once per load, because the first tick stops the timer and resets the count. Users without
// the Account view right cause no query and get hidden charts.
void frmMain::onTimer1Timer() {
    if (ticks_ > 32766) return;
    ++ticks_;
    const bool show = session_.rights[SectAccount].View;
    if (show) {
        try {
            fillCharts();
        } catch (const DbError&) {
            // The charts are a convenience; a database that cannot give them leaves them empty.
        }
    }
    ui->Chart1->setVisible(show);
    ui->Chart2->setVisible(show);
    Timer1->stop();
    ticks_ = 0;
}
