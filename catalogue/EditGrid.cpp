/*
 * Implements an editable grid held in memory. EditGridModel keeps rows of text with stored and
 * dirty flags, plus an optional empty row at the end for a new entry, and EditGrid shows that
 * model in a QTableView. The delegate adds digit or decimal validators to cell editors and records
 * the open editor and its row on the grid, which finishEdit and closeEditor then use. Keystrokes
 * are filtered before an edit starts. Enter with no editor open, or an edit submitted while
 * staying on the same row, emits rowEntered so the window can store the row and then call
 * markStored.
 */
#include "EditGrid.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QStyledItemDelegate>

#include "ui/FlexGrid.h"
#include "ui/InputHelpers.h"

class EditGridDelegate : public QStyledItemDelegate {
  public:
    explicit EditGridDelegate(EditGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        auto* line = qobject_cast<QLineEdit*>(editor);
        // Only line editors get a validator. "\d*" also accepts an empty cell.
        if (line && grid_->digitColumns_.contains(index.column()))
            line->setValidator(
                new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*")), line));
        // A column in both sets ends up with the decimal validator, because setting it second
        // replaces the digit one.
        if (line && grid_->decimalColumns_.contains(index.column()))
            line->setValidator(new QRegularExpressionValidator(
                QRegularExpression(QStringLiteral("\\d*\\.?\\d*")), line));
        // Recorded so finishEdit can commit this editor and closeEditor can compare rows once the
        // edit ends; the grid holds it in a QPointer, which clears when the editor is destroyed.
        grid_->editor_ = editor;
        grid_->editorRow_ = index.row();
        return editor;
    }

  private:
    EditGrid* grid_;
};

namespace {

bool isEnter(const QKeyEvent* event) {
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

}  // namespace

EditGridModel::EditGridModel(QObject* parent) : QAbstractTableModel(parent) {}

void EditGridModel::setColumns(const QStringList& captions) {
    // A change of columns drops every row, so setRows must follow setColumns.
    beginResetModel();
    captions_ = captions;
    rows_.clear();
    endResetModel();
}

void EditGridModel::setRows(const QList<QStringList>& rows, bool allowNew) {
    beginResetModel();
    rows_.clear();
    // Loaded rows count as stored and clean. The empty row is sized from the current captions,
    // which is why the columns must be set first.
    for (const QStringList& cells : rows) rows_ << Row{cells, true, false};
    allowNew_ = allowNew;
    if (allowNew_) rows_ << Row{QStringList(captions_.size(), QString()), false, false};
    endResetModel();
}

void EditGridModel::clear() {
    beginResetModel();
    rows_.clear();
    allowNew_ = false;
    endResetModel();
}

int EditGridModel::storedRows() const {
    int n = 0;
    for (const Row& r : rows_)
        if (r.stored) ++n;
    return n;
}

bool EditGridModel::isNewRow(int row) const {
    return row >= 0 && row < rows_.size() && !rows_.at(row).stored;
}

bool EditGridModel::isDirty(int row) const {
    return row >= 0 && row < rows_.size() && rows_.at(row).dirty;
}

QString EditGridModel::cell(int row, int column) const {
    if (row < 0 || row >= rows_.size()) return {};
    // value() gives an empty string for a column beyond the row's cells.
    return rows_.at(row).cells.value(column);
}

void EditGridModel::setCell(int row, int column, const QString& text) {
    setData(index(row, column), text);
}

void EditGridModel::markStored(int row, const QStringList& cells) {
    if (row < 0 || row >= rows_.size()) return;
    const bool wasNew = !rows_.at(row).stored;
    // The whole row is replaced, which also clears its dirty flag.
    rows_[row] = Row{cells, true, false};
    Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
    // A fresh empty row is added only when the row just stored was the new last row. For example,
    // with stored rows 0 to 2 and new row 3, storing row 3 appends an empty row 4, while storing
    // row 1 adds nothing.
    if (wasNew && allowNew_ && row == rows_.size() - 1) {
        beginInsertRows({}, static_cast<int>(rows_.size()), static_cast<int>(rows_.size()));
        rows_ << Row{QStringList(captions_.size(), QString()), false, false};
        endInsertRows();
    }
}

int EditGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int EditGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(captions_.size());
}

QVariant EditGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
    return cell(index.row(), index.column());
}

bool EditGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // Only EditRole writes are accepted; any other role returns false.
    if (!index.isValid() || role != Qt::EditRole || index.row() >= rows_.size()) return false;
    Row& row = rows_[index.row()];
    while (row.cells.size() <= index.column()) row.cells << QString();
    const QString text = value.toString();
    // Writing the same text reports success without setting dirty, so an editor opened and closed
    // unchanged does not mark the row for storing.
    if (row.cells.at(index.column()) == text) return true;
    row.cells[index.column()] = text;
    row.dirty = true;
    Q_EMIT dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

Qt::ItemFlags EditGridModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Key columns never get the editable flag, so no editor opens in them.
    if (!keyColumns_.contains(index.column())) f |= Qt::ItemIsEditable;
    return f;
}

QVariant EditGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
    if (orientation == Qt::Horizontal) return captions_.value(section);
    // The vertical header shows "*" only on the empty new row.
    return isNewRow(section) ? QStringLiteral("*") : QString();
}

EditGrid::EditGrid(QWidget* parent) : QTableView(parent), model_(new EditGridModel(this)) {
    setModel(model_);
    setItemDelegate(new EditGridDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    // AnyKeyPressed opens an editor on typing; keyPressEvent drops the keys it rejects before this
    // can happen.
    setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::DoubleClicked);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The view's index change is passed on as plain row numbers, with -1 for an invalid index, so
    // the window can store the row being left.
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current, const QModelIndex& previous) {
                Q_EMIT currentRowChanged(current.isValid() ? current.row() : -1,
                                         previous.isValid() ? previous.row() : -1);
            });
}

void EditGrid::setColWidth(int col, int twips) {
    // A width of zero or less hides the column. A positive width shows it again, since an earlier
    // call may have hidden it.
    if (twips <= 0) {
        setColumnHidden(col, true);
        return;
    }
    setColumnHidden(col, false);
    setColumnWidth(col, twipsToPixels(twips));
}

int EditGrid::currentRow() const {
    return currentIndex().isValid() ? currentIndex().row() : -1;
}

void EditGrid::finishEdit() {
    // Nothing happens unless an editor is open. commitData runs before the close so the text
    // reaches the model, and NoHint keeps closeEditor from emitting rowEntered.
    if (state() != QAbstractItemView::EditingState || !editor_) return;
    QWidget* editor = editor_;
    commitData(editor);
    QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
}

bool EditGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    if (trigger == QAbstractItemView::DoubleClicked && index.isValid() &&
        index.column() == popupColumn_) {
        Q_EMIT popupRequested(index.row());
        return true;
    }
    return QTableView::edit(index, trigger, event);
}

void EditGrid::keyPressEvent(QKeyEvent* event) {
    const QModelIndex current = currentIndex();
    // Enter and printable keys are dropped in key columns, so neither an edit nor rowEntered
    // starts from them.
    if (current.isValid() && model_->isKeyColumn(current.column()) &&
        (isEnter(event) || (!event->text().isEmpty() && event->text().at(0).isPrint()))) {
        event->accept();  // key columns are numbered by the program, never typed
        return;
    }
    const QString text = event->text();
    // Before an editor is open, a printable key that the column's filter turns into 0 is dropped,
    // so AnyKeyPressed never opens an editor with it; once an editor is open, the validator takes
    // over.
    if (current.isValid() && !text.isEmpty() && text.at(0).isPrint() &&
        state() != QAbstractItemView::EditingState) {
        const int code = text.at(0).unicode();
        if ((digitColumns_.contains(current.column()) && DigitKeyFilter(code) == 0) ||
            (decimalColumns_.contains(current.column()) && DecimalKeyFilter(code) == 0)) {
            event->accept();
            return;
        }
    }
    // Enter with no editor open asks for the current row to be stored. Inside an editor, Enter
    // goes to the editor and arrives in closeEditor instead.
    if (current.isValid() && isEnter(event) && state() != QAbstractItemView::EditingState) {
        event->accept();
        Q_EMIT rowEntered(current.row());
        return;
    }
    QTableView::keyPressEvent(event);
}

void EditGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    // editorRow_ was set by the delegate when the editor opened, so after the base close it tells
    // whether the current index is still on the edited row.
    QTableView::closeEditor(editor, hint);
    // Enter in a cell editor ends the edit with this hint; so does moving to another row, which
    // the window handles as leaving the row.
    if (hint == QAbstractItemDelegate::SubmitModelCache && currentIndex().isValid() &&
        currentIndex().row() == editorRow_)
        Q_EMIT rowEntered(editorRow_);
}
