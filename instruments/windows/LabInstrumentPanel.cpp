/*
 * Shows the instrument values recorded for the laboratory window's current invoice and lets the
 * user accept or discard the selected one. attach builds the panel, adds it under the window's
 * contents and connects invoiceShown to showInvoice. showInvoice rebuilds the table from
 * AnalyzerReview plus one LabTest/TDes lookup per value, and stores each value's id in its row's
 * first cell. chosenValue reads that id back for the two button handlers. Accepting asks the
 * window to show the invoice again, while discarding only reloads the panel.
 */
#include "LabInstrumentPanel.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "core/Session.h"
#include "db/Database.h"
#include "instruments/ResultPlacement.h"
#include "lab/frmLabMain.h"
#include "ui/Messages.h"

using namespace analyzers;

LabInstrumentPanel::LabInstrumentPanel(Session& session, frmLabMain& lab)
    : QGroupBox(QStringLiteral("Results from instruments")), session_(session), lab_(lab) {
    setObjectName(QStringLiteral("LabInstrumentPanel"));
    // Six columns, matching the six header labels and the six cells each row of showInvoice fills.
    values = new QTableWidget(0, 6);
    values->setObjectName(QStringLiteral("instrumentValues"));
    values->setHorizontalHeaderLabels({QStringLiteral("Parameter"), QStringLiteral("Result"),
                                       QStringLiteral("Result from"),
                                       QStringLiteral("Instrument value"),
                                       QStringLiteral("Instrument"), QStringLiteral("State")});
    values->setSelectionBehavior(QAbstractItemView::SelectRows);
    values->setSelectionMode(QAbstractItemView::SingleSelection);
    values->setEditTriggers(QAbstractItemView::NoEditTriggers);
    values->horizontalHeader()->setStretchLastSection(true);
    values->verticalHeader()->hide();
    // The height is capped and rows are a little taller than one text line, so the panel stays
    // compact under the invoice and extra rows scroll.
    values->setMaximumHeight(130);
    values->verticalHeader()->setDefaultSectionSize(values->fontMetrics().height() + 6);
    acceptButton = new QPushButton(QStringLiteral("Accept Value"));
    discardButton = new QPushButton(QStringLiteral("Discard Value"));
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(acceptButton);
    buttons->addWidget(discardButton);
    buttons->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(values, 1);
    layout->addLayout(buttons);
    // Accept needs both Edit and Save in the laboratory section, Discard only Edit; the click
    // handlers do not check these rights again.
    const SectionRight& r = session_.rights[SectLaboratory];
    acceptButton->setEnabled(r.Edit && r.Save);
    discardButton->setEnabled(r.Edit);
    connect(acceptButton, &QPushButton::clicked, this, &LabInstrumentPanel::acceptChosen);
    connect(discardButton, &QPushButton::clicked, this, &LabInstrumentPanel::discardChosen);
    // Starts hidden; showInvoice makes it visible only when the invoice has instrument values.
    hide();
}

LabInstrumentPanel* LabInstrumentPanel::attach(Session& session, frmLabMain& lab) {
    // Created without a parent and placed by the window's layout: in a grid it takes row
    // rowCount() and spans every column, at least one, e.g. a grid with 5 rows and 3 columns puts
    // it at row 5, columns 0 to 2.
    auto* panel = new LabInstrumentPanel(session, lab);
    // Below everything the window had, in a row of its own.
    if (auto* grid = qobject_cast<QGridLayout*>(lab.layout()))
        grid->addWidget(panel, grid->rowCount(), 0, 1, qMax(1, grid->columnCount()));
    else if (lab.layout())
        lab.layout()->addWidget(panel);
    // From here on, each invoice the window reports reloads the panel; Qt drops the connection
    // when either object is destroyed.
    QObject::connect(&lab, &frmLabMain::invoiceShown, panel, &LabInstrumentPanel::showInvoice);
    // Catches up on an invoice already on screen at attach time; a number of 0 or less is taken as
    // none shown.
    if (lab.shownInvoice() > 0) panel->showInvoice(lab.shownInvoice());
    return panel;
}

void LabInstrumentPanel::showInvoice(long long invNo) {
    // Kept so the Accept and Discard handlers can redisplay or reload the same invoice afterwards.
    invNo_ = invNo;
    // Cleared first so an empty or failed load leaves no rows from the previous invoice.
    values->setRowCount(0);
    QList<InstrumentValue> rows;
    try {
        rows = AnalyzerReview(session_.db()).values(invNo);
    } catch (const DbError&) {
        // The panel only adds to the window; the invoice shows without it.
    }
    // No values, or a failed load, hides the whole panel.
    setVisible(!rows.isEmpty());
    if (rows.isEmpty()) return;
    // What waits for a person comes first.
    std::stable_partition(rows.begin(), rows.end(), [](const InstrumentValue& v) {
        // stable_partition keeps the order values() returned within each group, e.g. rows in
        // states x, waiting, y, waiting become waiting, waiting, x, y.
        return v.state == QLatin1String("waiting");
    });
    try {
        // One AnalyzerReview serves the sourceOf lookups of every row.
        AnalyzerReview review(session_.db());
        values->setRowCount(int(rows.size()));
        for (int i = 0; i < rows.size(); ++i) {
            const InstrumentValue& v = rows[i];
            // Fetches the line's current result and its parameter description by invoice, code,
            // HSNO and DSNO; the LEFT JOIN keeps the result when TDes has no matching description.
            QSqlQuery q = session_.db().query(
                QStringLiteral("SELECT LabTest.Result, TDes.DES FROM LabTest LEFT JOIN TDes ON "
                               "TDes.CODE = LabTest.Code AND TDes.HSNO = LabTest.HSNO AND "
                               "TDes.DSNO = LabTest.DSNO WHERE LabTest.Invno=? AND LabTest.Code=? "
                               "AND LabTest.HSNO=? AND LabTest.DSNO=?"),
                {v.key.invNo, v.key.code, v.key.hsno, v.key.dsno});
            QVariant result;
            QString des;
            // With no matching LabTest line the result stays null and the description empty, and
            // the row is still shown.
            if (q.next()) {
                result = q.value(0);
                des = q.value(1).toString();
            }
            // Releases the query before the next row runs another.
            q.finish();
            // sourceOf receives the line's current result; an empty answer is shown as "typed" in
            // the Result from column.
            const QString from = review.sourceOf(v.key, result);
            QString state = v.state;
            // A value someone has handled shows as "<state> by <user>".
            if (!v.doneBy.isEmpty()) state += QStringLiteral(" by ") + v.doneBy;
            const QStringList cells{QStringLiteral("%1 %2").arg(v.key.code, des),
                                    result.toString(),
                                    from.isEmpty() ? QStringLiteral("typed") : from,
                                    v.value,
                                    v.instrument,
                                    state};
            for (int c = 0; c < cells.size(); ++c)
                values->setItem(i, c, new QTableWidgetItem(cells[c]));
            // The value's id is stored under Qt::UserRole in column 0, where chosenValue reads it
            // back.
            values->item(i, 0)->setData(Qt::UserRole, v.id);
            // Waiting rows are tinted across all six cells so they stand out.
            if (v.state == QLatin1String("waiting"))
                for (int c = 0; c < cells.size(); ++c)
                    values->item(i, c)->setBackground(QColor(255, 244, 200));
        }
        // Sized after all rows are filled so each column fits its widest cell.
        values->resizeColumnsToContents();
    } catch (const DbError&) {
        // A database error partway through empties the table, but the panel stays visible because
        // the first load returned rows.
        values->setRowCount(0);
    }
}

long long LabInstrumentPanel::chosenValue() const {
    const int row = values->currentRow();
    // Returns 0 when no row is current or its first cell is missing; both handlers treat 0 as
    // nothing chosen.
    if (row < 0 || !values->item(row, 0)) return 0;
    return values->item(row, 0)->data(Qt::UserRole).toLongLong();
}

void LabInstrumentPanel::acceptChosen() {
    const long long id = chosenValue();
    if (id == 0) return;
    // Carries the current user and workstation into accept together with the value id.
    ResultOrigin who;
    who.user = session_.currentUserName;
    who.workstation = session_.workstationName();
    try {
        // accept returns an empty string on success or a reason that is shown to the user; a
        // DbError is reported as not saved.
        const QString why = AnalyzerReview(session_.db()).accept(id, who);
        if (!why.isEmpty()) {
            Messages::exclamation(this, why, QStringLiteral("Accept Value"));
            return;
        }
    } catch (const DbError& e) {
        Messages::critical(this, QStringLiteral("Record not saved: ") + e.message(),
                           QStringLiteral("Accept Value"));
        return;
    }
    // On success the lab window is asked to show the same invoice again, rather than only
    // reloading the panel as Discard does.
    lab_.ShowLabInvoice(invNo_);
}

void LabInstrumentPanel::discardChosen() {
    const long long id = chosenValue();
    if (id == 0) return;
    try {
        const QString why =
            AnalyzerReview(session_.db()).discardValue(id, session_.currentUserName);
        if (!why.isEmpty()) Messages::exclamation(this, why, QStringLiteral("Discard Value"));
    } catch (const DbError& e) {
        Messages::critical(this, e.message(), QStringLiteral("Discard Value"));
        return;
    }
    // Reached after success or a returned reason, but not after a DbError.
    showInvoice(invNo_);
}
