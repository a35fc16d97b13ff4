#include "frmMain.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QValueAxis>

#include "HomeCharts.h"
#include "LoginLogic.h"
#include "app/shared/FlexGrid.h"
#include "app/shared/Session.h"
#include "db/Helpers.h"
#include "db/Settings.h"
#include "frmMD.h"

namespace {

QChartView* makeChart(const QString& name, QWidget* parent) {
    auto* view = new QChartView(new QChart, parent);
    view->setObjectName(name);
    view->setRenderHint(QPainter::Antialiasing);
    view->chart()->legend()->hide();
    view->setMinimumHeight(250);
    return view;
}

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
    if (labels.size() > 3) x->setLabelsAngle(-90);
    QFont small = x->labelsFont();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    x->setLabelsFont(small);
    x->setTruncateLabels(false);
    chart->addAxis(x, Qt::AlignBottom);
    series->attachAxis(x);
    auto* y = new QValueAxis;
    y->setMin(0);
    y->setLabelFormat(QStringLiteral("%.0f"));
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(y);
}

}  // namespace

frmMain::frmMain(Session& session, frmMD& md, QWidget* parent)
    : QWidget(parent), session_(session), md_(md) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Main"));
    buildControls();
    load();
}

void frmMain::buildControls() {
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("frmMain { background:#e8eef7; }"));
    FrmMn = new QFrame(this);
    FrmMn->setObjectName(QStringLiteral("FrmMn"));
    FrmMn->setFixedSize(twipsToPixels(17790), twipsToPixels(11805));
    FrmMn->setStyleSheet(QStringLiteral(
        "#FrmMn QPushButton { font-size:12pt; font-weight:bold; min-height:52px; "
        "text-align:left; padding-left:14px; background:#ffffff; border:1px solid #8aa0c8; "
        "border-radius:6px; }"
        "#FrmMn QPushButton:disabled { color:#a0a0a0; background:#f0f0f0; }"
        "#FrmMn QPushButton:hover { background:#dce6f8; }"));

    Label8 = new QLabel(FrmMn);
    Label8->setObjectName(QStringLiteral("Label8"));
    Label8->setStyleSheet(QStringLiteral("font-size:24pt; font-weight:bold; color:#1f3c88;"));
    Label3 = new QLabel(FrmMn);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setStyleSheet(QStringLiteral("font-size:12pt; color:#333333;"));
    ImgMono = new QLabel(FrmMn);
    ImgMono->setObjectName(QStringLiteral("ImgMono"));
    ImgMono->setFixedSize(96, 96);
    ImgMono->setScaledContents(true);

    auto button = [this](const char* name, const char* caption) {
        auto* b = new QPushButton(QString::fromLatin1(caption), FrmMn);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    WanButton1 = button("WanButton1", "Reception  (F2)");
    WanButton5 = button("WanButton5", "Laboratory (F3)");
    WanButton2 = button("WanButton2", "Report Printing (F4)");
    WanButton3 = button("WanButton3", "Test Management (F5)");
    WanButton4 = button("WanButton4", "Administration View  (F6)");
    WanButton6 = button("WanButton6", "Doctors (F7)");
    WanButton7 = button("WanButton7", "Patients (F8)");
    WanButton8 = button("WanButton8", "Accounts (F9)");
    WanButton10 = button("WanButton10", "Options (F11)");
    WanButton9 = button("WanButton9", "Close (F12)");

    auto& r = session_.rights;
    connect(WanButton1, &QPushButton::clicked, this,
            [this, &r] { md_.openGated(QStringLiteral("frmRec"), r[SectReception].View); });
    connect(WanButton5, &QPushButton::clicked, this,
            [this] { md_.openWindow(QStringLiteral("frmLabMain")); });
    connect(WanButton2, &QPushButton::clicked, this,
            [this] { md_.openWindow(QStringLiteral("frmTestRep")); });
    connect(WanButton3, &QPushButton::clicked, this,
            [this] { md_.openWindow(QStringLiteral("frmTestEntry")); });
    connect(WanButton4, &QPushButton::clicked, this,
            [this] { md_.openWindow(QStringLiteral("frmAd")); });
    connect(WanButton6, &QPushButton::clicked, this,
            [this] { md_.openWindow(QStringLiteral("frmDoc")); });
    connect(WanButton7, &QPushButton::clicked, this,
            [this, &r] { md_.openGated(QStringLiteral("frmPatient"), r[SectPatient].View); });
    connect(WanButton8, &QPushButton::clicked, this,
            [this, &r] { md_.openGated(QStringLiteral("frmRep"), r[SectAccount].Report); });
    connect(WanButton10, &QPushButton::clicked, this,
            [this, &r] { md_.openGated(QStringLiteral("frmOptions"), r[SectGeneral].View); });
    connect(WanButton9, &QPushButton::clicked, this, [this] { md_.endProgram(); });

    Chart1 = makeChart(QStringLiteral("Chart1"), FrmMn);
    Chart2 = makeChart(QStringLiteral("Chart2"), FrmMn);
    auto* accounts = new QLabel(QStringLiteral("Accounts"), FrmMn);
    auto* invoices = new QLabel(QStringLiteral("Invoices"), FrmMn);
    for (QLabel* l : {accounts, invoices})
        l->setStyleSheet(QStringLiteral("font-size:12pt; font-weight:bold; color:#1f3c88;"));

    auto* heading = new QGridLayout;
    heading->addWidget(ImgMono, 0, 0, 2, 1);
    heading->addWidget(Label8, 0, 1);
    heading->addWidget(Label3, 1, 1);
    heading->setColumnStretch(1, 1);

    auto* buttons = new QGridLayout;
    buttons->setSpacing(12);
    const QList<QPushButton*> order = {WanButton1, WanButton5, WanButton2, WanButton3,  WanButton4,
                                       WanButton6, WanButton7, WanButton8, WanButton10, WanButton9};
    for (int i = 0; i < order.size(); ++i) buttons->addWidget(order[i], i / 2, i % 2);

    auto* charts = new QVBoxLayout;
    charts->addWidget(accounts);
    charts->addWidget(Chart1, 1);
    charts->addWidget(invoices);
    charts->addWidget(Chart2, 1);

    auto* body = new QHBoxLayout;
    body->addLayout(buttons, 1);
    body->addSpacing(20);
    body->addLayout(charts, 1);

    auto* layout = new QVBoxLayout(FrmMn);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->addLayout(heading);
    layout->addSpacing(16);
    layout->addLayout(body, 1);

    Chart1->hide();
    Chart2->hide();
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &frmMain::onTimer1Timer);
}

void frmMain::load() {
    ticks_ = 0;
    md_.enableMenus();
    LoginLogic::readDefaultPrinter(session_);
    md_.setPrinterCaption(session_.defaultPrinterName);
    md_.enableToolbar();

    Database& db = session_.db();
    Label8->setText(
        LookupValue(db, QStringLiteral("Info"), QStringLiteral("Valu1"), QStringLiteral("NBR=1"))
            .toString());
    Label3->setText(
        LookupValue(db, QStringLiteral("Info"), QStringLiteral("Valu1"), QStringLiteral("NBR=3"))
            .toString());
    const QString mono = session_.paths().picture(QStringLiteral("LabMono.jpg"));
    if (QFile::exists(mono)) ImgMono->setPixmap(QPixmap(mono));

    try {
        fillCharts();
    } catch (const DbError&) {
        // The charts are a convenience; a database that cannot give them leaves them empty.
    }
    // A database without a schema version starts at 0 for the upgrade that follows.
    db.tryExec(
        QStringLiteral("Update info set Valu2='0' where (valu2 is null or valu2='') and nbr=9"));

    const auto& r = session_.rights;
    WanButton1->setEnabled(r[SectReception].View);
    WanButton5->setEnabled(r[SectLaboratory].View);
    WanButton2->setEnabled(r[SectLabReports].View);
    WanButton3->setEnabled(r[SectTestManagement].View);
    WanButton4->setEnabled(r[SectAdministration].View);
    WanButton6->setEnabled(r[SectDoctor].View);
    WanButton7->setEnabled(r[SectPatient].View);
    WanButton8->setEnabled(r[SectAccount].View);
    WanButton10->setEnabled(r[SectGeneral].View);
    WanButton9->setEnabled(true);

    const long long special = Settings(db).number(Settings::ReceiptSize, Settings::Field::Valu2);
    session_.labSpecialNumber = special >= 0 && special <= 999 ? static_cast<int>(special) : 0;
    md_.applyLabSpecialNumber(session_.labSpecialNumber);
    Timer1->start();
}

void frmMain::fillCharts() {
    const QList<MonthTotal> months = monthlyTotals(session_.db());
    fillChart(Chart1, months, false);
    fillChart(Chart2, months, true);
}

void frmMain::onTimer1Timer() {
    if (ticks_ > 32766) return;
    ++ticks_;
    const bool show = session_.rights[SectAccount].View;
    Chart1->setVisible(show);
    Chart2->setVisible(show);
    Timer1->stop();
    ticks_ = 0;
}

void frmMain::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    FrmMn->move(std::max(0, (width() - FrmMn->width()) / 2), 0);
}
