/*
 * Shows a patient's cumulative results in a grid and prints them. Patient number and dates go to
 * Cumulative::load, and the loaded data_ fills the grid and is kept for printing, so printReport
 * prints what was last shown. Enter moves from the patient box to the dates and then shows the
 * results. The Print button follows the session's report right for laboratory reports.
 */
#include "frmCumulative.h"

#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include "core/Session.h"
#include "db/DbError.h"
#include "history/CumulativePrint.h"
#include "history/TrendLine.h"
#include "reports/ReportContext.h"
#include "reports/ReportPreview.h"
#include "reports/ShowReport.h"
#include "reports/engine/ReportError.h"
#include "ui/InputHelpers.h"
#include "ui/Messages.h"
#include "ui/WindowRegistry.h"

namespace {

const char* const kTitle = "Cumulative Report";

QDate today() {
    return QDate::currentDate();
}

}  // namespace

frmCumulative::frmCumulative(Session& session, QWidget* parent)
    : QWidget(parent),
      session_(session),
      TxtPID(new QLineEdit(this)),
      LbName(new QLabel(this)),
      DtFrom(new QDateEdit(this)),
      DtTo(new QDateEdit(this)),
      CmdShow(new QPushButton(QStringLiteral("&Show"), this)),
      CmdPrint(new QPushButton(QStringLiteral("&Print"), this)),
      CmdClose(new QPushButton(QStringLiteral("&Close"), this)),
      Grid(new QTableWidget(this)) {
    setObjectName(QStringLiteral("frmCumulative"));
    setWindowTitle(QLatin1String(kTitle));
    TxtPID->setObjectName(QStringLiteral("TxtPID"));
    LbName->setObjectName(QStringLiteral("LbName"));
    DtFrom->setObjectName(QStringLiteral("DtFrom"));
    DtTo->setObjectName(QStringLiteral("DtTo"));
    CmdShow->setObjectName(QStringLiteral("CmdShow"));
    CmdPrint->setObjectName(QStringLiteral("CmdPrint"));
    CmdClose->setObjectName(QStringLiteral("CmdClose"));
    Grid->setObjectName(QStringLiteral("Grid"));
    installDigitFilter(TxtPID);
    selectAllOnFocus(TxtPID);
    for (QDateEdit* d : {DtFrom, DtTo}) {
        d->setDisplayFormat(QStringLiteral("dd-MMM-yyyy"));
        d->setCalendarPopup(true);
    }
    // Both the constructor and showPatient default to the last ten years up to today.
    DtTo->setDate(today());
    DtFrom->setDate(today().addYears(-10));
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->verticalHeader()->hide();
    Grid->setWordWrap(false);
    // The trend column's items are drawn to this icon size, and fillGrid sizes that column from
    // it.
    Grid->setIconSize(QSize(90, 22));

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Patient No:"), this));
    top->addWidget(TxtPID);
    top->addWidget(LbName, 1);
    top->addWidget(new QLabel(QStringLiteral("From:"), this));
    top->addWidget(DtFrom);
    top->addWidget(new QLabel(QStringLiteral("To:"), this));
    top->addWidget(DtTo);
    top->addWidget(CmdShow);
    top->addWidget(CmdPrint);
    top->addWidget(CmdClose);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(Grid, 1);
    setTabOrder(TxtPID, DtFrom);
    setTabOrder(DtFrom, DtTo);
    setTabOrder(DtTo, CmdShow);
    // Enter in these three boxes is handled by eventFilter.
    for (QWidget* w : {static_cast<QWidget*>(TxtPID), static_cast<QWidget*>(DtFrom),
                       static_cast<QWidget*>(DtTo)})
        w->installEventFilter(this);

    connect(CmdShow, &QPushButton::clicked, this, &frmCumulative::showResults);
    connect(CmdPrint, &QPushButton::clicked, this, [this] { printReport(); });
    connect(CmdClose, &QPushButton::clicked, this, [this] { closeWindowFrame(this); });
    const SectionRight& rights = session_.rights[SectLabReports];
    // Print is enabled only with the Report right of the laboratory reports section.
    CmdPrint->setEnabled(rights.Report);
    resize(1000, 600);
}

void frmCumulative::showPatient(long long pid) {
    TxtPID->setText(QString::number(pid));
    DtTo->setDate(today());
    DtFrom->setDate(today().addYears(-10));
    showResults();
}

void frmCumulative::showResults() {
    const std::optional<long long> pid = wholeNumberIn(TxtPID, QLatin1String(kTitle));
    // A missing or invalid patient number stops here and leaves the grid as it was.
    if (!pid) return;
    if (DtFrom->date() > DtTo->date()) {
        Messages::exclamation(this, QStringLiteral("The From date is after the To date."),
                              QLatin1String(kTitle));
        DtFrom->setFocus();
        return;
    }
    try {
        data_ = Cumulative::load(session_.db(), *pid, DtFrom->date(), DtTo->date());
    } catch (const DbError& e) {
        // After a database error the data is emptied, so the name and grid below are cleared
        // instead of showing the previous patient.
        data_ = CumulativeData{};
        Messages::critical(this, e.message(), QLatin1String(kTitle));
    }
    LbName->setText(data_.name);
    fillGrid();
}

void frmCumulative::fillGrid() {
    Grid->clear();
    const int visits = static_cast<int>(data_.visits.size());
    // The columns are the parameter, one per visit, then unit/range and trend.
    Grid->setColumnCount(visits + 3);
    QStringList headers{QStringLiteral("Parameter")};
    for (const CumulativeVisit& v : data_.visits)
        headers << v.date.toString(QStringLiteral("dd-MMM-yyyy")) + QStringLiteral("\nInv ") +
                       QString::number(v.invNo);
    headers << QStringLiteral("Unit / Range") << QStringLiteral("Trend");
    Grid->setHorizontalHeaderLabels(headers);
    // A row naming each test above its parameters.
    int rows = static_cast<int>(data_.rows.size());
    for (int i = 0; i < data_.rows.size(); ++i)
        if (i == 0 || data_.rows[i].code.compare(data_.rows[i - 1].code, Qt::CaseInsensitive))
            ++rows;
    Grid->setRowCount(rows);
    QFont bold = Grid->font();
    bold.setBold(true);
    int at = 0;
    for (int i = 0; i < data_.rows.size(); ++i) {
        const CumulativeRow& r = data_.rows[i];
        if (i == 0 || r.code.compare(data_.rows[i - 1].code, Qt::CaseInsensitive)) {
            auto* test = new QTableWidgetItem(r.testName);
            test->setFont(bold);
            Grid->setItem(at, 0, test);
            // The heading spans every column.
            Grid->setSpan(at, 0, 1, visits + 3);
            ++at;
        }
        Grid->setItem(at, 0, new QTableWidgetItem(QStringLiteral("  ") + r.des));
        for (int c = 0; c < visits; ++c) {
            // A visit without a result for this parameter stays blank.
            if (!r.cells[c]) continue;
            auto* cell = new QTableWidgetItem(r.cells[c]->text());
            cell->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // Flagged results are shown in dark red and bold.
            if (!r.cells[c]->flag.isEmpty()) {
                cell->setForeground(QColor(0xC0, 0, 0));
                cell->setFont(bold);
            }
            Grid->setItem(at, c + 1, cell);
        }
        auto* unit = new QTableWidgetItem(r.unitAndRange());
        unit->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        Grid->setItem(at, visits + 1, unit);
        // Drawn at twice the icon size (180 by 44) and scaled down smoothly to 90 by 22. Fewer
        // than two values give a null image and no trend item.
        const QImage trend = trendLine(r.trend(), Grid->iconSize() * 2);
        if (!trend.isNull()) {
            auto* item = new QTableWidgetItem;
            item->setData(Qt::DecorationRole,
                          QPixmap::fromImage(trend).scaled(Grid->iconSize(), Qt::IgnoreAspectRatio,
                                                           Qt::SmoothTransformation));
            Grid->setItem(at, visits + 2, item);
        }
        ++at;
    }
    Grid->resizeColumnsToContents();
    // The trend column is fixed at the icon width plus 12, which is 102 pixels.
    Grid->setColumnWidth(visits + 2, Grid->iconSize().width() + 12);
}

ReportPreview* frmCumulative::printReport() {
    if (data_.rows.isEmpty()) {
        Messages::information(this, QStringLiteral("No record to print."), QLatin1String(kTitle));
        return nullptr;
    }
    std::shared_ptr<report::Report> layout =
        AcquireLayout(session_, QStringLiteral("rptCumulative"), this);
    // A null layout ends printing here and returns nullptr.
    if (!layout) return nullptr;
    try {
        FillLabHeading(session_.db(), session_.paths(), *layout, QStringLiteral("Section4"));
        report::RenderedReport doc = Cumulative::renderReport(*layout, data_);
        ReportPreview* preview =
            ReportPreview::show(report::contextOf(session_), layout, std::move(doc), this);
        // The suggested file name carries the patient number, for example "Cumulative 123".
        if (preview) preview->setSuggestedFileName(QStringLiteral("Cumulative %1").arg(data_.pid));
        return preview;
    } catch (const report::ReportError& e) {
        Messages::critical(this, e.message(), QStringLiteral("Error in Printing"));
    } catch (const DbError& e) {
        Messages::critical(this, e.message(), QStringLiteral("Error in Printing"));
    }
    return nullptr;
}

// Enter moves from the patient number to From and from From to To, and Enter in To shows the
// results. Returning true keeps the key from reaching the box; other events go to QWidget.
bool frmCumulative::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == TxtPID) {
                DtFrom->setFocus();
            } else if (watched == DtFrom) {
                DtTo->setFocus();
            } else {
                showResults();
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
