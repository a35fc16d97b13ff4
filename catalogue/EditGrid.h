#pragma once

#include <QAbstractTableModel>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTableView>

/// Rows of an editable grid kept in memory, each cell as text, with an empty row at the end
/// where a new record is typed. The window stores a row and then marks it stored.
class EditGridModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    explicit EditGridModel(QObject* parent = nullptr);

    void setColumns(const QStringList& captions);
    /// Replaces every row; the rows count as stored. `allowNew` adds the empty row at the end.
    void setRows(const QList<QStringList>& rows, bool allowNew);
    void clear();
    void setKeyColumns(const QSet<int>& columns) { keyColumns_ = columns; }
    bool isKeyColumn(int column) const { return keyColumns_.contains(column); }

    /// Rows that exist in the database (the empty new row excluded).
    int storedRows() const;
    bool isNewRow(int row) const;
    bool isDirty(int row) const;
    QString cell(int row, int column) const;
    void setCell(int row, int column, const QString& text);
    /// The row now exists in the database with these cells; a stored new row gets a fresh
    /// empty row below it.
    void markStored(int row, const QStringList& cells);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    struct Row {
        QStringList cells;
        bool stored = false;
        bool dirty = false;
    };
    QStringList captions_;
    QList<Row> rows_;
    QSet<int> keyColumns_;
    bool allowNew_ = false;
};

/// A grid that edits an EditGridModel in place: keys typed in a key column are discarded,
/// number columns refuse other characters, and Enter on a row (or in a cell editor) asks the
/// window to store the row.
class EditGrid : public QTableView {
    Q_OBJECT
  public:
    explicit EditGrid(QWidget* parent = nullptr);

    EditGridModel* gridModel() const { return model_; }
    /// Cells of these columns take digits only.
    void setDigitColumns(const QSet<int>& columns) { digitColumns_ = columns; }
    /// Cells of these columns take digits and one decimal point.
    void setDecimalColumns(const QSet<int>& columns) { decimalColumns_ = columns; }
    void setColWidth(int col, int twips);
    /// Current row, -1 when none.
    int currentRow() const;
    bool isEditing() const { return state() == QAbstractItemView::EditingState; }
    /// Writes an open cell editor's text into the model and closes it.
    void finishEdit();
    /// A double click in `column` asks for the window's own editor (popupRequested) instead of
    /// opening the cell editor; -1 for none.
    void setPopupColumn(int column) { popupColumn_ = column; }

  Q_SIGNALS:
    void rowEntered(int row);
    void currentRowChanged(int current, int previous);
    void popupRequested(int row);

  public:
    using QTableView::edit;

  protected:
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

  private:
    friend class EditGridDelegate;
    EditGridModel* model_;
    QSet<int> digitColumns_;
    QSet<int> decimalColumns_;
    QPointer<QWidget> editor_;
    int editorRow_ = -1;
    int popupColumn_ = -1;
};
