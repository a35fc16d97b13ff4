/*
 * Implements the window shared by the registers. setUpControls stores the form's controls, limits
 * and wires them, then clears the boxes, fills the list and applies the section's rights. Save and
 * delete go through the subclass hooks and, when they succeed, refill the list with GRD; each
 * DbError from the database is caught here and shown as a message. ClearAll calls nextNumber and
 * then the cleared hook, so a subclass can tell a proposed number from one shown from the list.
 */
#include "RegisterWindow.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "registers/WindowSupport.h"
#include "reports/ShowReport.h"
#include "ui/FlexGrid.h"
#include "ui/InputHelpers.h"
#include "ui/Messages.h"
#include "ui/WindowRegistry.h"

namespace {
// A text that a list does not offer leaves its choice empty.
void setBoxText(QWidget* box, const QString& text) {
    // QLineEdit, QPlainTextEdit and QComboBox are unrelated classes, so at most one cast matches;
    // a widget of any other type is left unchanged.
    if (auto* line = qobject_cast<QLineEdit*>(box)) line->setText(text);
    if (auto* area = qobject_cast<QPlainTextEdit*>(box)) area->setPlainText(text);
    // MatchFixedString compares without case, so a stored "male" still selects "Male"; findText's
    // -1 clears the current choice.
    if (auto* choice = qobject_cast<QComboBox*>(box))
        choice->setCurrentIndex(choice->findText(text, Qt::MatchFixedString));
}
}  // namespace

RegisterWindow::RegisterWindow(Session& session, Kind kind, QWidget* parent)
    : QWidget(parent), session_(session), kind_(std::move(kind)) {}

void RegisterWindow::setUpControls(const Controls& c) {
    c_ = c;
    for (const auto& [box, column] : c.limited)
        limitToColumn(box, kind_.table, QString::fromLatin1(column));
    registers::coverWithBackground(c.backgroundFrame, c.background);

    installEnterMovesFocus(c.number);
    for (QWidget* box : c.entries) installEnterMovesFocus(box);

    connect(c.save, &QPushButton::clicked, this, &RegisterWindow::onSaveClicked);
    connect(c.add, &QPushButton::clicked, this, &RegisterWindow::onAddClicked);
    connect(c.remove, &QPushButton::clicked, this, &RegisterWindow::deleteShown);
    connect(c.print, &QPushButton::clicked, this, &RegisterWindow::onPrintClicked);
    connect(c.close, &QPushButton::clicked, this, &RegisterWindow::onCloseClicked);
    // Every edit of the search text, including ClearAll emptying a non-empty box, runs the list
    // query again.
    connect(c.search, &QLineEdit::textChanged, this, &RegisterWindow::GRD);
    // A double-click on row 0 fills nothing; only rows from 1 on are read into the boxes.
    connect(c.list, &FlexGrid::cellDoubleClicked, this, [this](int row, int) {
        if (row >= 1) showRow(row);
    });

    // The search box starts empty, so ClearAll's clear emits no textChanged and the list has to be
    // filled explicitly by the GRD call that follows.
    ClearAll();
    GRD();
    applyRights();
}

void RegisterWindow::applyRights() {
    // Each button follows one right of the window's own section, read from the session when the
    // controls are set up.
    const SectionRight& rights = session_.rights[kind_.section];
    c_.save->setEnabled(rights.Save);
    c_.remove->setEnabled(rights.Delete);
    c_.print->setEnabled(rights.Report);
}

void RegisterWindow::GRD() {
    // The query is built before the try; only a DbError from FillGrid is caught, and the list is
    // then emptied so no rows of an earlier query remain.
    const registers::ListQuery list = listQuery();
    try {
        FillGrid(session_.db(), list.sql, c_.list, list.values);
    } catch (const DbError& e) {
        c_.list->clear();
        Messages::critical(this, e.message(), kind_.title);
        return;
    }
    // Widths go to columns 1 onward in the order of Kind::columnWidths; the patient window's {800,
    // 2400, 800, 2400, 1600} sets column 1 to 800 and column 5 to 1600.
    for (int c = 0; c < kind_.columnWidths.size(); ++c)
        c_.list->setColWidth(c + 1, kind_.columnWidths[c]);
}

void RegisterWindow::ClearAll() {
    // Without a readable next number the box stays empty; saving asks for one again.
    try {
        c_.number->setText(QString::number(nextNumber()));
    } catch (const DbError&) {
        c_.number->clear();
    }
    // A list choice ends empty too: nothing is assumed for the next record.
    for (QWidget* box : c_.entries) setBoxText(box, QString());
    c_.search->clear();
    cleared();
}

void RegisterWindow::reopen() {
    // Read before ClearAll empties the box: with a search, the clear emits textChanged and the
    // list refills once; without one nothing is emitted, so GRD is called here.
    const bool searched = !c_.search->text().isEmpty();
    ClearAll();  // clearing a search refills the list itself
    if (!searched) GRD();
}

void RegisterWindow::showRow(int row) {
    // Each box gets the cell of its column in the clicked row; the number box is among them, so
    // the stored number replaces the proposed one before rowShown runs.
    for (const auto& [box, column] : c_.rowColumns)
        setBoxText(box, c_.list->textMatrix(row, column));
    rowShown();
}

void RegisterWindow::onSaveClicked() {
    try {
        // An empty box means ClearAll could not read a next number; asking again here lets a
        // DbError reach the catch below.
        if (c_.number->text().trimmed().isEmpty())
            c_.number->setText(QString::number(nextNumber()));
        const std::optional<long long> number = wholeNumberIn(c_.number, kind_.title);
        // A missing number or a false from saveShown ends here, leaving the list as it was, since
        // nothing was stored.
        if (!number || !saveShown(*number)) return;
    } catch (const DbError& e) {
        Messages::critical(this, e.message(), kind_.title);
        return;
    }
    GRD();
}

void RegisterWindow::onAddClicked() {
    ClearAll();
    c_.name->setFocus();
}

void RegisterWindow::deleteRecord(const std::function<registers::DeleteStatus()>& check,
                                  const std::function<registers::DeleteStatus()>& remove,
                                  const QString& kept) {
    using registers::DeleteStatus;
    try {
        // Only Deletable asks the user; remove then checks again and may still answer HasInvoices
        // or NotStored. E.g. an invoice added after the check turns Deletable into HasInvoices,
        // and the refusal is shown. Every status but Deleted returns without clearing the boxes.
        DeleteStatus status = check();
        if (status == DeleteStatus::Deletable) {
            if (!Messages::question(this, QStringLiteral("Are you sure to delete this record?"),
                                    QStringLiteral("Delete")))
                return;
            status = remove();
        }
        if (status == DeleteStatus::HasInvoices) {
            Messages::critical(this, kept);
            return;
        }
        if (status != DeleteStatus::Deleted) return;
    } catch (const DbError& e) {
        Messages::critical(this, e.message(), QStringLiteral("Delete"));
        return;
    }
    // Only a delete that went through empties the boxes and refills the list.
    ClearAll();
    GRD();
}

void RegisterWindow::onPrintClicked() {
    const std::shared_ptr<report::Report> layout = AcquireLayout(session_, kind_.layout, this);
    // Without a layout nothing is shown.
    if (!layout) return;
    // The report's data is the whole register from Kind::reportSql, not listQuery, so the printout
    // ignores the current search.
    ShowReport(session_, layout, kind_.reportSql, 0, true, true, {}, this);
}

void RegisterWindow::onCloseClicked() {
    closeWindowFrame(this);
}
