/*
 * Shows the due cards in a grid and checks every four seconds, reloading only when the worklist
 * signal or the history's mark has moved. Print and Print All lay out each card with invoiceCards,
 * then hand PrintQueueStore::print a publish step that sends every document to the session's
 * printer. After printing, the window settles the queue and forces a reload. The window owns its
 * CardHistory, and store_ works over that same history. Show Card opens the chosen invoice in the
 * test report window through the registry.
 */
#include "frmPrintQueue.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "core/Session.h"
#include "core/WorklistSignal.h"
#include "db/DbError.h"
#include "printqueue/QueueCards.h"
#include "reports/PrintTarget.h"
#include "reports/ReportContext.h"
#include "reports/engine/ReportError.h"
#include "ui/FlexGrid.h"
#include "ui/LoadingStep.h"
#include "ui/Messages.h"
#include "ui/WindowRegistry.h"

namespace {

const char* const kTitle = "Print Queue";

}  // namespace

// Formats the wait as minutes, hours and minutes, or days and hours; a start in the future counts
// as 0 min. Example: 65 minutes gives "1 h 05 min", and 1505 minutes gives "1 d 1 h".
QString waitedText(const QDateTime& since, const QDateTime& now) {
    const qint64 minutes = std::max<qint64>(0, since.secsTo(now) / 60);
    if (minutes < 60) return QStringLiteral("%1 min").arg(minutes);
    if (minutes < 24 * 60)
        return QStringLiteral("%1 h %2 min")
            .arg(minutes / 60)
            .arg(minutes % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1 d %2 h").arg(minutes / (24 * 60)).arg(minutes % (24 * 60) / 60);
}

frmPrintQueue::frmPrintQueue(Session& session, std::unique_ptr<CardHistory> history,
                             WindowRegistry* registry, QWidget* parent)
    : QWidget(parent),
      session_(session),
      history_(std::move(history)),
      store_(session.db(), *history_),
      registry_(registry),
      count_(new QLabel(this)),
      grid_(new FlexGrid(this)),
      print_(new QPushButton(QStringLiteral("&Print"), this)),
      printAll_(new QPushButton(QStringLiteral("Print &All"), this)),
      show_(new QPushButton(QStringLiteral("&Show Card"), this)),
      timer_(new QTimer(this)) {
    setObjectName(QStringLiteral("frmPrintQueue"));
    setWindowTitle(QLatin1String(kTitle));
    auto* caption = new QLabel(QStringLiteral("Cards Due"), this);
    QFont bold = caption->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.3);
    caption->setFont(bold);
    count_->setObjectName(QStringLiteral("LbCount"));
    grid_->setObjectName(QStringLiteral("MSQueue"));
    print_->setObjectName(QStringLiteral("cmdPrint"));
    printAll_->setObjectName(QStringLiteral("cmdPrintAll"));
    show_->setObjectName(QStringLiteral("cmdShow"));
    auto* close = new QPushButton(QStringLiteral("&Close"), this);
    close->setObjectName(QStringLiteral("cmdClose"));

    auto* top = new QHBoxLayout;
    top->addWidget(caption);
    top->addStretch();
    top->addWidget(count_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton* b : {print_, printAll_, show_, close}) buttons->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(grid_, 1);
    layout->addLayout(buttons);

    // Without the report right both print buttons are disabled, and printCards checks the same
    // right again.
    const bool mayPrint = session_.rights[SectLabReports].Report;
    print_->setEnabled(mayPrint);
    printAll_->setEnabled(mayPrint);
    connect(print_, &QPushButton::clicked, this, &frmPrintQueue::onPrint);
    connect(printAll_, &QPushButton::clicked, this, &frmPrintQueue::onPrintAll);
    connect(show_, &QPushButton::clicked, this, &frmPrintQueue::onShowCard);
    connect(grid_, &FlexGrid::cellDoubleClicked, this, [this] { onShowCard(); });
    connect(close, &QPushButton::clicked, this, [this] { closeWindowFrame(this); });
    // The first tick runs at once, so the grid is filled before the timer starts.
    timer_->setInterval(4000);
    connect(timer_, &QTimer::timeout, this, &frmPrintQueue::Timer1Tick);
    Timer1Tick();
    timer_->start();
}

frmPrintQueue::~frmPrintQueue() = default;

void frmPrintQueue::setClock(std::function<QDateTime()> clock) {
    clock_ = clock;
    store_.setClock(std::move(clock));
    reload();
}

void frmPrintQueue::Timer1Tick() {
    try {
        // Read before loading: a change saved while the list loads shows at the next tick. A
        // card printed from the test report window moves only the history.
        const QString state = QStringLiteral("%1/%2")
                                  .arg(WorklistSignal::read(session_.db()))
                                  .arg(history_->mark().toString());
        // When the state is unchanged since the last load, the query of due cards is skipped.
        if (loadedState_ && *loadedState_ == state) return;
        reload();
        // The state is stored only after a reload succeeds, so a reload that threw is tried again
        // at the next tick.
        loadedState_ = state;
    } catch (const DbError&) {
        // Tried again at the next tick.
    }
}

// Keeps the chosen invoice selected across reloads: its new row while it is still due, otherwise
// row 1, or no row when the queue is empty.
void frmPrintQueue::reload() {
    const long long chosenInvoice = chosen() ? chosen()->invNo : 0;
    cards_ = store_.due();
    QList<QVariantList> rows;
    const QDateTime at = now();
    for (const DueCard& c : cards_)
        rows << QVariantList{c.invNo,
                             c.patient,
                             c.dat.toString(QStringLiteral("dd-MMM-yyyy")),
                             waitedText(c.waitingSince, at),
                             c.amended ? QStringLiteral("AMENDED") : QString(),
                             c.openCalls > 0 ? QString::number(c.openCalls) : QString()};
    FillGridRows(
        grid_,
        {QStringLiteral("LabNo"), QStringLiteral("Name"), QStringLiteral("Date"),
         QStringLiteral("Waiting"), QStringLiteral("Amended"), QStringLiteral("Open Calls")},
        rows);
    // The column numbers start at 1, like the grid rows used below and in chosen.
    grid_->setColWidths({{1, 900}, {2, 2800}, {3, 1400}, {4, 1300}, {5, 1100}, {6, 1100}});
    // Rows of cards with open critical-value calls are coloured red.
    for (int row = 1; row <= cards_.size(); ++row)
        if (cards_[row - 1].openCalls > 0) grid_->gridModel()->setRowColour(row, QColor(Qt::red));
    count_->setText(QStringLiteral("%1 card(s)").arg(cards_.size()));
    int row = cards_.isEmpty() ? 0 : 1;
    for (int i = 0; i < cards_.size(); ++i)
        if (cards_[i].invNo == chosenInvoice) row = i + 1;
    if (row > 0) grid_->setRow(row);
}

// Row 1 holds the first card; any row outside 1 to the card count, such as 0, gives null.
const DueCard* frmPrintQueue::chosen() const {
    const int row = grid_->row();
    return row >= 1 && row <= cards_.size() ? &cards_[row - 1] : nullptr;
}

void frmPrintQueue::onPrint() {
    if (const DueCard* c = chosen()) printCards({*c});
}

void frmPrintQueue::onPrintAll() {
    printCards(cards_);
}

// Each card is laid out before it is claimed. The publish step prints every document and returns
// false at the first one the printer refuses, leaving its reason in why for the failure list.
void frmPrintQueue::printCards(const QList<DueCard>& cards) {
    if (!session_.rights[SectLabReports].Report) return;
    PrintTarget& printer = report::contextOf(session_).printTarget();
    QStringList failed;
    QStringList printedElsewhere;
    for (const DueCard& card : cards) {
        QString why;
        try {
            const QList<report::RenderedReport> docs = invoiceCards(
                session_.db(), session_.paths(), card.invNo, session_.workstationName());
            if (docs.isEmpty()) {
                failed << QStringLiteral("%1: no test of a printable report type").arg(card.invNo);
                continue;
            }
            const PrintQueueStore::Claim claim = store_.print(
                card,
                [&] {
                    for (const report::RenderedReport& doc : docs)
                        if (!printer.print(doc, 1, &why)) return false;
                    return true;
                },
                session_.currentUserName, session_.workstationName());
            // NotDue cards are reported apart from failures, as printed elsewhere or changed.
            if (claim == PrintQueueStore::Claim::NotDue)
                printedElsewhere << QString::number(card.invNo);
            if (claim == PrintQueueStore::Claim::Failed)
                failed << QStringLiteral("%1: %2").arg(card.invNo).arg(why);
        } catch (const report::ReportError& e) {
            failed << QStringLiteral("%1: %2").arg(card.invNo).arg(e.message());
        } catch (const DbError& e) {
            failed << QStringLiteral("%1: %2").arg(card.invNo).arg(e.message());
        }
    }
    // Errors from settle are ignored; a start that did not move only makes later reads walk more
    // invoices.
    ignoringErrors([&] { store_.settle(); });
    // Clearing the loaded state makes the next tick reload, whatever state was stored before.
    loadedState_.reset();
    Timer1Tick();
    if (!failed.isEmpty())
        Messages::critical(this,
                           QStringLiteral("These cards were not printed and stay in the queue:\n") +
                               failed.join(QLatin1Char('\n')),
                           QStringLiteral("Error in Printing"));
    if (!printedElsewhere.isEmpty())
        Messages::information(this,
                              QStringLiteral("These cards were printed on another workstation or "
                                             "changed meanwhile, so they were not printed here: ") +
                                  printedElsewhere.join(QStringLiteral(", ")),
                              QLatin1String(kTitle));
}

void frmPrintQueue::onShowCard() {
    const DueCard* c = chosen();
    if (!c || !registry_) return;
    QWidget* report = registry_->show(QStringLiteral("frmTestRep"));
    if (!report) return;
    // showInvoice is called by name through Qt's meta-object system, so the window registered as
    // frmTestRep must declare it as invokable with a long long argument.
    QMetaObject::invokeMethod(report, "showInvoice", Q_ARG(long long, c->invNo));
}
