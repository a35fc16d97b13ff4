#include "frmAd.h"

#include <QTimer>

#include "core/Session.h"
#include "core/WorklistSignal.h"
#include "db/DbError.h"
#include "labels/LabelPrinting.h"
#include "reports/PrintedTextDelegate.h"
#include "ui/FlexGrid.h"
#include "ui/LoadingStep.h"
#include "ui/Messages.h"
#include "ui/WindowRegistry.h"
#include "ui_frmAd.h"

frmAd::frmAd(Session& session, WindowRegistry* registry, Clock clock, QWidget* parent)
    : QWidget(parent),
      session_(session),
      registry_(registry),
      clock_(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); })),
      store_(session.db()),
      ui(std::make_unique<Ui::frmAd>()),
      Timer1(new QTimer(this)) {
    ui->setupUi(this);
    setObjectName(QStringLiteral("frmAd"));
    ui->Image3->lower();
    QFont clockFont(QStringLiteral("Times New Roman"));
    clockFont.setPointSizeF(15.75);
    clockFont.setBold(true);
    ui->Label5_16->setFont(clockFont);
    ui->Label5_17->setFont(clockFont);
    ui->MSF->setItemDelegateForColumn(2, new report::PrintedTextDelegate(ui->MSF));
    // Any invoice of the day list gets its tube labels again (column 1 is its number).
    labels::addPrintLabelsAction(ui->MSF, 1, session_);

    const SectionRights& rights = session_.rights;
    ui->WanButton2->setEnabled(rights[SectReception].View);
    ui->WanButton3->setEnabled(rights[SectLaboratory].View);
    ui->WanButton4->setEnabled(rights[SectAccount].View);
    connect(ui->WanButton2, &QPushButton::clicked, this,
            [this] { showWindow(QStringLiteral("frmRec")); });
    connect(ui->WanButton3, &QPushButton::clicked, this,
            [this] { showWindow(QStringLiteral("frmLabMain")); });
    connect(ui->WanButton4, &QPushButton::clicked, this,
            [this] { showWindow(QStringLiteral("frmRep")); });
    connect(ui->WanButton5, &QPushButton::clicked, this, &frmAd::closeWindow);

    clockDay_ = clock_().date();
    ui->Dt1->setDate(clockDay_);
    setClock();
    ShowDay();
    // Connected after the first load, which the line above already made.
    connect(ui->Dt1, &QDateEdit::dateChanged, this, [this] { ShowDay(); });

    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &frmAd::Timer1Tick);
    Timer1->start();
}

frmAd::~frmAd() = default;

void frmAd::setClock() {
    const QDateTime now = clock_();
    ui->Label5_16->setText(now.date().toString(QStringLiteral("dd-MMM-yyyy")));
    ui->Label5_17->setText(now.time().toString(QStringLiteral("hh:mm:ss AP")));
}

void frmAd::ShowDay() {
    if (!session_.rights[SectAdministration].View) return;
    std::optional<long long> counter;
    ignoringErrors([&] { counter = WorklistSignal::read(session_.db()); });
    loadDay(counter);
}

void frmAd::loadDay(std::optional<long long> counter) {
    const QDate day = ui->Dt1->date();
    const QVariantList values = DayViewStore::dayValues(day);
    bool loaded = true;
    const auto fill = [&](const QString& sql, FlexGrid* grid, auto widths) {
        grid->clear();
        try {
            FillGrid(session_.db(), sql, grid, values);
            widths(grid);
        } catch (const DbError&) {
            loaded = false;
        }
    };
    fill(store_.dayListSql(), ui->MSF, [](FlexGrid* g) {
        // Invoice number, date, name and doctor are wider than the old twips, which cut "LabNo",
        // "dd-MMM-yyyy" and longer names in this font.
        g->setColWidths(
            {{1, 700}, {2, 1300}, {3, 500}, {4, 1900}, {5, 1200}, {6, 2000}, {7, 1200}});
        g->gridModel()->setAlignment(5, Qt::AlignLeft | Qt::AlignBottom);
        // Amounts line up with their totals below the grid.
        for (int col : {7, 8, 9})
            g->gridModel()->setAlignment(col, Qt::AlignRight | Qt::AlignVCenter);
    });
    const auto worklistWidths = [](FlexGrid* g) {
        g->setColWidths({{1, 700}, {2, 500}, {3, 1815}, {4, 1350}});
    };
    fill(store_.pendingSql(), ui->MST1, worklistWidths);
    fill(store_.conductedSql(), ui->MST2, worklistWidths);
    setClock();

    try {
        const DayMoney m = store_.totals(day);
        ui->Label3->setText(QString::number(m.billTotal));
        ui->Label6->setText(QString::number(m.received));
        ui->Label7->setText(QString::number(m.balance));
    } catch (const DbError&) {
        // No figure rather than a wrong one; the next change or tick loads again.
        for (QLabel* l : {ui->Label3, ui->Label6, ui->Label7}) l->clear();
        loaded = false;
    }
    alignTotals();
    // A failed load keeps no counter, so the next tick tries again.
    loadedCounter_ = loaded ? counter : std::nullopt;
}

void frmAd::Timer1Tick() {
    setClock();
    const QDate today = clock_().date();
    if (today != clockDay_) {
        const bool followingToday = ui->Dt1->date() == clockDay_;
        clockDay_ = today;
        if (followingToday) ui->Dt1->setDate(today);  // loads the new day
    }
    if (!session_.rights[SectAdministration].View) return;
    long long counter = 0;
    try {
        counter = WorklistSignal::read(session_.db());
    } catch (const DbError&) {
        return;  // the next tick asks again
    }
    if (loadedCounter_ == counter) return;
    loadDay(counter);
}

void frmAd::alignTotals() {
    // The totals stand under the money columns of the day's grid, whatever their widths.
    FlexGrid* g = ui->MSF;
    const int x0 = g->geometry().x() - ui->totalsRow->geometry().x() + g->frameWidth();
    const int h = ui->totalsRow->height();
    const auto columnBox = [&](int col) {
        return QRect(x0 + g->columnViewportPosition(col), 0, g->columnWidth(col), h);
    };
    QLabel* const sums[] = {ui->Label3, ui->Label6, ui->Label7};
    if (g->cols() < 10) {
        // Before the first load (or without the view right) the grid has no columns yet.
        const int w = twipsToPixels(1500);
        const int right = ui->totalsRow->width();
        ui->Label1->setGeometry(0, 0, right - 3 * w, h);
        for (int i = 0; i < 3; ++i) sums[i]->setGeometry(right - (3 - i) * w, 0, w, h);
        return;
    }
    ui->Label1->setGeometry(0, 0, columnBox(7).x(), h);
    for (int i = 0; i < 3; ++i) sums[i]->setGeometry(columnBox(7 + i));
}

void frmAd::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // After the layout has placed the grid.
    QTimer::singleShot(0, this, [this] { alignTotals(); });
}

void frmAd::showWindow(const QString& name) {
    QWidget* w = registry_ ? registry_->show(name) : nullptr;
    if (!w)
        Messages::information(this,
                              QStringLiteral("This part of the program is not available yet."));
}

void frmAd::closeWindow() {
    closeWindowFrame(this);
}
