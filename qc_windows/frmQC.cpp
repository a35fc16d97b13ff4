/*
 * Lets the laboratory define control lots, enter and accept runs, and view or print Levey-Jennings
 * charts. reload fetches lots_ and parameters_ from the Qc::Store and refills the lot grid and
 * both combo boxes. It runs at construction and after each saved lot or stored run. The lot chosen
 * in runLot drives showRunLevels, showRuns and showChart, in that order, because the chart reads
 * the level list that showRunLevels refills. A store call reports a refusal as text or throws
 * DbError; either way a message is shown and the window's data stays as it was.
 */
#include "frmQC.h"

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/Session.h"
#include "db/DbError.h"
#include "qc/QcCsv.h"
#include "qc_windows/LeveyJennings.h"
#include "ui/Messages.h"

namespace {

const QString kTitle = QStringLiteral("Quality Control");

QString shownTime(const QDateTime& t) {
    return t.toString(QStringLiteral("dd-MMM-yyyy hh:mm"));
}

// Uses up to six significant digits and gives empty text for no value, so a lot without a target
// shows blank cells.
QString number(const std::optional<double>& v) {
    return v ? QString::number(*v, 'g', 6) : QString();
}

/// A typed number (point or the user's decimal sign); nullopt for an empty box.
bool readNumber(const QString& text, std::optional<double>& out) {
    // Tries the C locale first, so point-decimal text always reads, and then the user's locale,
    // which accepts its own decimal sign. Returns false only for non-empty text that neither
    // locale reads; `out` is empty in that case.
    const QString t = text.trimmed();
    out.reset();
    if (t.isEmpty()) return true;
    bool ok = false;
    double v = QLocale::c().toDouble(t, &ok);
    if (!ok) v = QLocale().toDouble(t, &ok);
    if (ok) out = v;
    return ok;
}

QTableWidget* newGrid(const QStringList& headers) {
    // Makes read-only grids that select one whole row at a time and hide row numbers; the callers
    // fill the cells.
    auto* grid = new QTableWidget(0, static_cast<int>(headers.size()));
    grid->setHorizontalHeaderLabels(headers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->verticalHeader()->hide();
    grid->verticalHeader()->setDefaultSectionSize(22);
    grid->horizontalHeader()->setStretchLastSection(true);
    return grid;
}

}  // namespace

// Every control in c must exist before reload and the rights checks below use them, so all three
// panels are built first.
frmQC::frmQC(Session& session, QWidget* parent)
    : QWidget(parent), session_(session), store_(session.db()) {
    setObjectName(QStringLiteral("frmQC"));
    setWindowTitle(kTitle);
    auto* split = new QSplitter(Qt::Horizontal);
    split->addWidget(buildLotPanel());
    auto* right = new QSplitter(Qt::Vertical);
    right->addWidget(buildRunPanel());
    right->addWidget(buildChartPanel());
    right->setStretchFactor(1, 1);
    split->addWidget(right);
    split->setStretchFactor(1, 1);
    split->setSizes({420, 860});
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(split);

    // Saving a lot or storing a run needs Edit or Save on the laboratory section; accepting needs
    // Edit.
    const bool mayEdit = session_.rights[SectLaboratory].Edit;
    const bool maySave = session_.rights[SectLaboratory].Save;
    c.saveLot->setEnabled(mayEdit || maySave);
    c.storeRun->setEnabled(maySave || mayEdit);
    c.acceptRun->setEnabled(mayEdit);
    reload();
}

QWidget* frmQC::buildLotPanel() {
    auto* box = new QGroupBox(QStringLiteral("Control Lots"));
    auto* v = new QVBoxLayout(box);
    c.lots = newGrid({QStringLiteral("Lot"), QStringLiteral("Level"), QStringLiteral("Parameter"),
                      QStringLiteral("Lot No."), QStringLiteral("Expiry"), QStringLiteral("Mean"),
                      QStringLiteral("SD")});
    v->addWidget(c.lots, 1);
    auto* form = new QFormLayout;
    c.lotName = new QLineEdit;
    c.lotName->setMaxLength(50);
    c.lotLevel = new QSpinBox;
    c.lotLevel->setRange(1, 9);
    c.lotParameter = new QComboBox;
    c.lotNumber = new QLineEdit;
    c.lotNumber->setMaxLength(50);
    c.lotExpiry = new QDateEdit(QDate::currentDate().addYears(1));
    c.lotExpiry->setDisplayFormat(QStringLiteral("dd-MMM-yyyy"));
    c.lotExpiry->setCalendarPopup(true);
    c.lotMean = new QLineEdit;
    c.lotSd = new QLineEdit;
    c.lotMean->setPlaceholderText(
        QStringLiteral("empty: from the first %1 runs").arg(Qc::kBaselineRuns));
    form->addRow(QStringLiteral("Lot name"), c.lotName);
    form->addRow(QStringLiteral("Level"), c.lotLevel);
    form->addRow(QStringLiteral("Parameter"), c.lotParameter);
    form->addRow(QStringLiteral("Lot number"), c.lotNumber);
    form->addRow(QStringLiteral("Expiry"), c.lotExpiry);
    form->addRow(QStringLiteral("Target mean"), c.lotMean);
    form->addRow(QStringLiteral("Target SD"), c.lotSd);
    v->addLayout(form);
    c.saveLot = new QPushButton(QStringLiteral("Save Lot"));
    v->addWidget(c.saveLot);
    connect(c.saveLot, &QPushButton::clicked, this, &frmQC::onSaveLot);
    // Choosing a lot in the list fills the form, so its target can be corrected.
    connect(c.lots, &QTableWidget::currentCellChanged, this, [this](int row) {
        if (row < 0 || row >= lots_.size()) return;
        const Qc::ControlLot& l = lots_.at(row);
        c.lotName->setText(l.name);
        c.lotLevel->setValue(l.level);
        // Each item's data is its index into parameters_. The code is matched case-blind and hsno
        // and dsno exactly; with no match, the current choice stays.
        for (int i = 0; i < c.lotParameter->count(); ++i)
            if (c.lotParameter->itemData(i).toInt() >= 0) {
                const Qc::Parameter& p = parameters_.at(c.lotParameter->itemData(i).toInt());
                if (p.code.compare(l.code, Qt::CaseInsensitive) == 0 && p.hsno == l.hsno &&
                    p.dsno == l.dsno)
                    c.lotParameter->setCurrentIndex(i);
            }
        c.lotNumber->setText(l.lotNumber);
        if (l.expiry.isValid()) c.lotExpiry->setDate(l.expiry);
        // A computed target shows as empty boxes, so saving again without typing keeps the
        // computed target (see onSaveLot).
        c.lotMean->setText(l.computed ? QString() : number(l.mean));
        c.lotSd->setText(l.computed ? QString() : number(l.sd));
        // Also switches the run panel to this lot's name, which refreshes its level boxes, runs
        // and chart through the runLot signal.
        const int index = c.runLot->findText(l.name);
        if (index >= 0) c.runLot->setCurrentIndex(index);
    });
    return box;
}

QWidget* frmQC::buildRunPanel() {
    auto* box = new QGroupBox(QStringLiteral("Runs"));
    auto* h = new QHBoxLayout(box);
    auto* entry = new QVBoxLayout;
    auto* form = new QFormLayout;
    c.runLot = new QComboBox;
    c.runTime = new QDateTimeEdit(QDateTime::currentDateTime());
    c.runTime->setDisplayFormat(QStringLiteral("dd-MMM-yyyy hh:mm"));
    c.runInstrument = new QLineEdit;
    c.runInstrument->setMaxLength(50);
    form->addRow(QStringLiteral("Lot"), c.runLot);
    form->addRow(QStringLiteral("Run time"), c.runTime);
    form->addRow(QStringLiteral("Instrument"), c.runInstrument);
    entry->addLayout(form);
    // One value box per level of the chosen lot; showRunLevels rebuilds them.
    valueForm_ = new QFormLayout;
    entry->addLayout(valueForm_);
    c.storeRun = new QPushButton(QStringLiteral("Store Run"));
    entry->addWidget(c.storeRun);
    c.evaluation = new QLabel;
    c.evaluation->setWordWrap(true);
    c.evaluation->setMinimumWidth(260);
    entry->addWidget(c.evaluation);
    entry->addStretch();
    h->addLayout(entry);

    auto* list = new QVBoxLayout;
    c.runs = newGrid({QStringLiteral("Run time"), QStringLiteral("Status"),
                      QStringLiteral("Instrument"), QStringLiteral("Values (z, rules)")});
    c.runs->setColumnWidth(0, 130);
    c.runs->setColumnWidth(1, 170);
    c.runs->setColumnWidth(2, 80);
    list->addWidget(c.runs, 1);
    auto* accept = new QHBoxLayout;
    c.acceptComment = new QLineEdit;
    c.acceptComment->setMaxLength(200);
    c.acceptComment->setPlaceholderText(QStringLiteral("Why the chosen rejected run is accepted"));
    c.acceptRun = new QPushButton(QStringLiteral("Accept Run"));
    accept->addWidget(c.acceptComment, 1);
    accept->addWidget(c.acceptRun);
    list->addLayout(accept);
    h->addLayout(list, 1);

    // The level boxes and level list must be rebuilt before the chart, which reads the lot id from
    // chartLevel.
    connect(c.runLot, &QComboBox::currentIndexChanged, this, [this] {
        showRunLevels();
        showRuns();
        showChart();
    });
    connect(c.storeRun, &QPushButton::clicked, this, &frmQC::onStoreRun);
    connect(c.acceptRun, &QPushButton::clicked, this, &frmQC::onAcceptRun);
    connect(c.acceptComment, &QLineEdit::returnPressed, this, &frmQC::onAcceptRun);
    return box;
}

QWidget* frmQC::buildChartPanel() {
    auto* box = new QGroupBox(QStringLiteral("Levey-Jennings Chart"));
    auto* v = new QVBoxLayout(box);
    auto* bar = new QHBoxLayout;
    c.chartLevel = new QComboBox;
    // The period defaults to the last 60 days through today.
    c.from = new QDateEdit(QDate::currentDate().addDays(-60));
    c.to = new QDateEdit(QDate::currentDate());
    for (QDateEdit* d : {c.from, c.to}) {
        d->setDisplayFormat(QStringLiteral("dd-MMM-yyyy"));
        d->setCalendarPopup(true);
    }
    c.print = new QPushButton(QStringLiteral("Print"));
    bar->addWidget(new QLabel(QStringLiteral("Level")));
    bar->addWidget(c.chartLevel);
    bar->addWidget(new QLabel(QStringLiteral("From")));
    bar->addWidget(c.from);
    bar->addWidget(new QLabel(QStringLiteral("To")));
    bar->addWidget(c.to);
    bar->addStretch();
    bar->addWidget(c.print);
    v->addLayout(bar);
    c.chart = new QChartView;
    c.chart->setRenderHint(QPainter::Antialiasing);
    c.chart->setMinimumHeight(260);
    v->addWidget(c.chart, 1);
    connect(c.chartLevel, &QComboBox::currentIndexChanged, this, &frmQC::showChart);
    // The "to" date is inclusive: showRuns and showChart query up to the start of the following
    // day.
    connect(c.from, &QDateEdit::dateChanged, this, [this] {
        showRuns();
        showChart();
    });
    connect(c.to, &QDateEdit::dateChanged, this, [this] {
        showRuns();
        showChart();
    });
    connect(c.print, &QPushButton::clicked, this, &frmQC::onPrint);
    return box;
}

void frmQC::reload() {
    try {
        lots_ = store_.lots();
        parameters_ = store_.parameters();
    } catch (const DbError& e) {
        Messages::critical(this, e.message(), kTitle);
        return;
    }
    // The grid rows follow lots_ one for one, which the selection handler relies on.
    c.lots->setRowCount(static_cast<int>(lots_.size()));
    for (int r = 0; r < lots_.size(); ++r) {
        const Qc::ControlLot& l = lots_.at(r);
        const QStringList cells = {l.name,
                                   QString::number(l.level),
                                   QStringLiteral("%1 %2/%3").arg(l.code).arg(l.hsno).arg(l.dsno),
                                   l.lotNumber,
                                   l.expiry.toString(QStringLiteral("dd-MMM-yyyy")),
                                   number(l.mean),
                                   number(l.sd) + (l.computed ? QStringLiteral(" *") : QString())};
        for (int col = 0; col < cells.size(); ++col)
            c.lots->setItem(r, col, new QTableWidgetItem(cells.at(col)));
    }
    // The parameter and lot choices are restored by their shown text after refilling; when that
    // text is gone, the first entry is chosen.
    const QString chosenParameter = c.lotParameter->currentText();
    c.lotParameter->clear();
    for (int i = 0; i < parameters_.size(); ++i) {
        const Qc::Parameter& p = parameters_.at(i);
        c.lotParameter->addItem(
            QStringLiteral("%1 %2/%3  %4").arg(p.code).arg(p.hsno).arg(p.dsno).arg(p.des), i);
    }
    c.lotParameter->setCurrentIndex(std::max(0, c.lotParameter->findText(chosenParameter)));
    const QString chosen = c.runLot->currentText();
    QStringList names;
    for (const Qc::ControlLot& l : lots_)
        if (!names.contains(l.name)) names << l.name;
    {
        // The signal is blocked so refilling does not refresh the panels once for each index
        // change; they are refreshed once below.
        const QSignalBlocker block(c.runLot);
        c.runLot->clear();
        c.runLot->addItems(names);
        c.runLot->setCurrentIndex(std::max(0, static_cast<int>(names.indexOf(chosen))));
    }
    showRunLevels();
    showRuns();
    showChart();
}

// Selects the levels whose name exactly matches the chosen lot name (case-sensitive), in lots_
// order. readRun and showRunLevels both rely on that shared order.
QList<Qc::ControlLot> frmQC::chosenLevels() const {
    QList<Qc::ControlLot> out;
    for (const Qc::ControlLot& l : lots_)
        if (l.name == c.runLot->currentText()) out << l;
    return out;
}

void frmQC::showRunLevels() {
    // Deleted later: the box whose Enter stored the run is still handling that key.
    while (valueForm_->rowCount() > 0) {
        const QFormLayout::TakeRowResult row = valueForm_->takeRow(0);
        for (QLayoutItem* item : {row.labelItem, row.fieldItem}) {
            if (!item) continue;
            if (QWidget* w = item->widget()) {
                w->hide();
                w->deleteLater();
            }
            delete item;
        }
    }
    c.runValues.clear();
    const QString chosenLevel = c.chartLevel->currentText();
    // The signal is blocked so clearing and refilling does not redraw the chart at each step;
    // every caller shows the chart afterwards.
    const QSignalBlocker block(c.chartLevel);
    c.chartLevel->clear();
    for (const Qc::ControlLot& l : chosenLevels()) {
        auto* box = new QLineEdit;
        valueForm_->addRow(QStringLiteral("Level %1").arg(l.level), box);
        c.runValues << box;
        // The item data is the lot id, which showChart reads; the text is the level number.
        c.chartLevel->addItem(QString::number(l.level), l.lotId);
        connect(box, &QLineEdit::textChanged, this, &frmQC::showPreview);
        // Enter moves on through the levels, and stores the run from the last one.
        connect(box, &QLineEdit::returnPressed, this, [this, box] {
            // Focus moves to the next level's box in the order the boxes were added; Enter in the
            // last box clicks Store Run, which does nothing if the button is disabled.
            const qsizetype i = c.runValues.indexOf(box);
            if (i + 1 < c.runValues.size())
                c.runValues.at(i + 1)->setFocus();
            else
                c.storeRun->click();
        });
    }
    // Keeps the previously shown level number when the new lot has it; otherwise the first level
    // is chosen.
    c.chartLevel->setCurrentIndex(std::max(0, c.chartLevel->findText(chosenLevel)));
}

void frmQC::showRuns() {
    QList<long long> ids;
    for (const Qc::ControlLot& l : chosenLevels()) ids << l.lotId;
    QList<Qc::ControlRun> runs;
    // With no levels, or after a read error has been shown, runs stays empty and the grid is
    // cleared.
    if (!ids.isEmpty()) {
        try {
            runs = store_.runsOf(ids, c.from->date().startOfDay(),
                                 c.to->date().addDays(1).startOfDay());
        } catch (const DbError& e) {
            Messages::critical(this, e.message(), kTitle);
        }
    }
    c.runs->setRowCount(static_cast<int>(runs.size()));
    // Newest first: the run to judge is at the top.
    for (int r = 0; r < runs.size(); ++r) {
        // runsOf returns the oldest run first, so reading from the end puts the newest run in row
        // 0.
        const Qc::ControlRun& run = runs.at(runs.size() - 1 - r);
        QStringList values;
        for (const Qc::ControlValue& v : run.values)
            values << QStringLiteral("L%1 %2 (%3%4)")
                          .arg(v.level)
                          .arg(QString::number(v.value, 'g', 6),
                               v.z ? QString::number(*v.z, 'f', 2) : QStringLiteral("-"),
                               v.rules ? QStringLiteral(", ") + Westgard::names(v.rules)
                                       : QString());
        const QString status =
            run.holds()    ? QStringLiteral("REJECTED: holds results")
            : run.rejected ? QStringLiteral("accepted by %1 on %2: %3")
                                 .arg(run.acceptedBy, shownTime(run.acceptedAt), run.acceptNote)
                           : QStringLiteral("in control");
        const QStringList cells = {shownTime(run.runTime), status, run.instrument,
                                   values.join(QStringLiteral("   "))};
        for (int col = 0; col < cells.size(); ++col) {
            auto* item = new QTableWidgetItem(cells.at(col));
            // Every cell carries the run id; onAcceptRun reads it from column 0 of the current
            // row.
            item->setData(Qt::UserRole, run.runId);
            item->setToolTip(cells.at(col));
            if (run.holds()) item->setForeground(QColor(200, 0, 0));
            c.runs->setItem(r, col, item);
        }
    }
}

void frmQC::showChart() {
    // An empty level list gives id 0. When no lot in lots_ has the id, the placeholder chart below
    // is shown.
    const long long lotId = c.chartLevel->currentData().toLongLong();
    QChart* chart = nullptr;
    for (const Qc::ControlLot& l : lots_)
        if (l.lotId == lotId) {
            QList<Qc::ControlValue> values;
            try {
                values = store_.values(lotId, c.from->date().startOfDay(),
                                       c.to->date().addDays(1).startOfDay());
            } catch (const DbError& e) {
                Messages::critical(this, e.message(), kTitle);
            }
            chart = LeveyJennings::makeChart(l, values);
        }
    if (!chart) {
        chart = new QChart;
        chart->setTitle(QStringLiteral("No control lot chosen"));
    }
    // QChartView::setChart releases the previous chart without deleting it, so it is deleted here
    // once it has been replaced.
    QChart* old = c.chart->chart();
    c.chart->setChart(chart);
    delete old;
}

void frmQC::onSaveLot() {
    // An existing lot with the same trimmed, case-blind name and the same level is copied first.
    // Its id, target and computed flag carry over, so the save updates that level instead of
    // adding another.
    Qc::ControlLot lot;
    for (const Qc::ControlLot& l : lots_)
        if (l.name.compare(c.lotName->text().trimmed(), Qt::CaseInsensitive) == 0 &&
            l.level == c.lotLevel->value())
            lot = l;  // saving over an existing level corrects it
    lot.name = c.lotName->text();
    lot.level = c.lotLevel->value();
    // A combo box with no items or no current choice has no valid data and gets -1, which is
    // refused below.
    const int p =
        c.lotParameter->currentData().isValid() ? c.lotParameter->currentData().toInt() : -1;
    if (p < 0 || p >= parameters_.size()) {
        Messages::exclamation(this, QStringLiteral("Choose the parameter the lot controls."),
                              kTitle);
        return;
    }
    lot.code = parameters_.at(p).code;
    lot.hsno = parameters_.at(p).hsno;
    lot.dsno = parameters_.at(p).dsno;
    lot.lotNumber = c.lotNumber->text();
    lot.expiry = c.lotExpiry->date();
    std::optional<double> mean;
    std::optional<double> sd;
    if (!readNumber(c.lotMean->text(), mean) || !readNumber(c.lotSd->text(), sd)) {
        Messages::exclamation(this, QStringLiteral("The target mean and SD must be numbers."),
                              kTitle);
        return;
    }
    // Typed targets replace computed ones; empty boxes keep a computed target.
    if (mean || sd || !lot.computed) {
        lot.mean = mean;
        lot.sd = sd;
        lot.computed = false;
    }
    QString problem;
    try {
        // A new lot has lotId 0, and the store gives it its number; reload then fetches every lot
        // again.
        problem = store_.saveLot(lot);
    } catch (const DbError& e) {
        problem = QStringLiteral("The lot was not saved: ") + e.message();
    }
    if (!problem.isEmpty()) {
        Messages::exclamation(this, problem, kTitle);
        return;
    }
    reload();
}

namespace {

/// The evaluation in words: each level's z and rules, then what it means for the run.
QString evaluationText(const QList<Qc::ControlValue>& values, const QString& code, bool stored) {
    // `code` names the parameter in the rejection sentence, and `stored` chooses between the
    // preview wording and the final wording.
    QStringList lines;
    if (!stored) lines << QStringLiteral("Before storing:");
    // The OR of every level's rules decides the verdict. Example: 1-2s on one level and 2-2s on
    // another gives "REJECTED (1-2s;2-2s)".
    Westgard::Rules all = 0;
    for (const Qc::ControlValue& v : values) {
        all |= v.rules;
        lines << QStringLiteral("Level %1: %2  z %3  %4")
                     .arg(v.level)
                     .arg(QString::number(v.value, 'g', 6),
                          v.z ? QString::number(*v.z, 'f', 2) : QStringLiteral("- (no target yet)"),
                          v.rules ? Westgard::names(v.rules) : QStringLiteral("no rule broken"));
    }
    if (Westgard::rejects(all))
        lines << (stored ? QStringLiteral("The run is REJECTED (%1): patients' %2 results "
                                          "measured after it are held until it is accepted.")
                         : QStringLiteral("The run would be REJECTED (%1)."))
                     .arg(Westgard::names(all), code);
    else
        lines << (all ? QStringLiteral("Warning only (1-2s): the run is not rejected.")
                      : QStringLiteral("The run is in control."));
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

// Pairs the value boxes with chosenLevels by position; showRunLevels built the boxes from the same
// list in the same order. An empty box adds no value, so a run may carry fewer values than there
// are levels. With `quiet` set, a non-number returns false without a message or focus change.
bool frmQC::readRun(Qc::RunInput& input, bool quiet) {
    const QList<Qc::ControlLot> levels = chosenLevels();
    input.runTime = c.runTime->dateTime();
    input.instrument = c.runInstrument->text();
    input.user = session_.currentUserName;
    for (qsizetype i = 0; i < levels.size() && i < c.runValues.size(); ++i) {
        std::optional<double> value;
        if (!readNumber(c.runValues.at(i)->text(), value)) {
            if (quiet) return false;
            Messages::exclamation(
                this,
                QStringLiteral("The value of level %1 is not a number.").arg(levels.at(i).level),
                kTitle);
            c.runValues.at(i)->setFocus();
            return false;
        }
        if (value) input.values.append({levels.at(i).lotId, *value});
    }
    return true;
}

void frmQC::showPreview() {
    Qc::RunInput input;
    // Nothing is previewed while a box holds a non-number or every box is empty, and the earlier
    // text stays shown.
    if (!readRun(input, true) || input.values.isEmpty()) return;
    try {
        const QList<Qc::ControlValue> values = store_.preview(input);
        const QList<Qc::ControlLot> levels = chosenLevels();
        c.evaluation->setText(
            evaluationText(values, levels.isEmpty() ? QString() : levels.first().code, false));
    } catch (const DbError&) {
        // Only a preview: storing says what went wrong.
    }
}

void frmQC::onStoreRun() {
    Qc::RunInput input;
    if (!readRun(input, false)) return;
    Qc::ControlRun run;
    QString problem;
    try {
        // addRun fills `run` with the stored values, z-scores, rules and the parameter code used
        // in the message below.
        problem = store_.addRun(input, &run);
    } catch (const DbError& e) {
        problem = QStringLiteral("The run was not stored: ") + e.message();
    }
    if (!problem.isEmpty()) {
        Messages::exclamation(this, problem, kTitle);
        return;
    }
    c.evaluation->setText(evaluationText(run.values, run.code, true));
    for (QLineEdit* box : c.runValues) {
        const QSignalBlocker quiet(box);  // the stored run's evaluation stays shown
        box->clear();
    }
    reload();
}

void frmQC::onAcceptRun() {
    // With no current row, currentRow is -1 and no item is found. Any chosen run is sent, rejected
    // or not.
    const QTableWidgetItem* item = c.runs->item(c.runs->currentRow(), 0);
    if (!item) {
        Messages::exclamation(this, QStringLiteral("Choose the rejected run to accept."), kTitle);
        return;
    }
    QString problem;
    try {
        problem = store_.acceptRun(item->data(Qt::UserRole).toLongLong(), session_.currentUserName,
                                   session_.rights, c.acceptComment->text());
    } catch (const DbError& e) {
        problem = QStringLiteral("The run was not accepted: ") + e.message();
    }
    if (!problem.isEmpty()) {
        Messages::exclamation(this, problem, kTitle);
        return;
    }
    c.acceptComment->clear();
    // Refreshes the run list so the run shows its acceptance.
    showRuns();
}

void frmQC::onPrint() {
    const QList<Qc::ControlLot> levels = chosenLevels();
    if (levels.isEmpty()) return;
    QString error;
    const QcCsv::LotReport report =
        QcCsv::lotReport(session_.db(), levels.first().name, c.from->date(), c.to->date(), &error);
    if (!error.isEmpty()) {
        Messages::exclamation(this, error, kTitle);
        return;
    }
    QPrinter printer;
    if (!session_.defaultPrinterName.isEmpty()) printer.setPrinterName(session_.defaultPrinterName);
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted) return;
    QPainter painter(&printer);
    // paintRectPixels gives the printable area at the printer's resolution. Painting starts at
    // (0,0), because a QPainter on a QPrinter has its origin at that area's top-left corner.
    const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution());
    LeveyJennings::paintReport(painter, QRectF(QPointF(0, 0), page.size()), report,
                               [&] { printer.newPage(); });
}
