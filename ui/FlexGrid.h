#pragma once

#include <QAbstractTableModel>
#include <QCache>
#include <QColor>
#include <QFont>
#include <QHash>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTextLayout>
#include <QTimer>
#include <QVariantList>
#include <initializer_list>
#include <optional>
#include <utility>

#include "db/Database.h"

/// Rows of a grid: column 0 the serial number, the query's columns after it. Rows arrive from
/// the query in batches as the view scrolls, so a list of 100,000 rows shows its first screen
/// at once and holds no more than was shown. The query stays open only until the next statement
/// on the connection (Database::openRead); scrolling on runs it again past the rows read.
class FlexGridModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    /// Rows a list reads before it first shows: a tall screen's worth. Scrolling reads on.
    static constexpr int kFirstBatch = 60;

    explicit FlexGridModel(QObject* parent = nullptr);
    ~FlexGridModel() override;

    /// Replaces the contents with the result of `sql` on `db`; headers from its columns, serial
    /// header "S.NO". A failure of the statement reaches the caller as DbError.
    void setQuery(Database& db, const QString& sql, const QVariantList& values = {});
    void clear();
    /// Replaces the contents with rows already read: `headers` name the columns after the serial
    /// one; a null value shows as 0, as in a query's rows.
    void setRows(const QStringList& headers, const QList<QVariantList>& rows);
    /// Reads every remaining row now.
    void fetchAll();
    /// Whether rows may remain unread.
    bool isFetching() const { return more_; }
    /// Ends the open read of a list nobody has scrolled for a while; scrolling on runs it again.
    /// On PostgreSQL the read is a transaction, which must not stay open while a user looks.
    void releaseIdleRead();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role = Qt::EditRole) override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    /// Cell of the whole grid: row 0 the headers, column 0 the serial number.
    QString cell(int row, int col);
    void setCell(int row, int col, const QString& text);
    /// Grid size in the same terms (header row and serial column included).
    void resize(int rows, int cols);
    int loadedRows() const { return static_cast<int>(rows_.size()); }

    void setAlignment(int col, Qt::Alignment alignment);
    void setBold(int row, bool bold);
    /// Text colour of a whole row (a critical result, an invoice holding one); an invalid colour
    /// puts the usual one back. Cleared with the contents.
    void setRowColour(int row, const QColor& colour);

  Q_SIGNALS:
    void fetchFinished();

  private:
    void fetchBatch(int count);
    void readRows(RowReader& q, int count);
    void dropQuery();

    QStringList headers_;
    QList<QVariantList> rows_;
    QList<bool> boldRows_;
    QHash<int, QColor> rowColours_;
    QHash<int, Qt::Alignment> alignment_;
    Database* db_ = nullptr;
    QString sql_;
    QVariantList values_;
    std::optional<RowReader> pending_;
    QTimer idle_;
    bool more_ = false;
};

/// Paints a grid cell as one line, elided at the right when it does not fit: the style's own
/// item painting laid each cell's text out twice (once to elide, once to draw) and wrapped words.
/// Rows have the grid's one height, so no cell is measured. A line, once laid out and shaped,
/// is kept by its text and font and drawn from there at every later paint (scrolling, a
/// selection, the next key of a search that shows the same rows): shaping was most of a grid's
/// paint. A changed value is another text, so nothing kept goes stale.
class FlexGridDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    explicit FlexGridDelegate(QObject* parent = nullptr);
    ~FlexGridDelegate() override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

    /// A painted line: the cell's text on one line, the font and direction it is shaped in, and
    /// the width it is elided to (-1 when it shows whole).
    struct Line {
        QString text;
        QFont font;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        Qt::TextElideMode elide = Qt::ElideRight;
        int elidedTo = -1;
        bool operator==(const Line&) const = default;
    };

  private:
    const QTextLayout& laidOut(const Line& line) const;

    mutable QCache<Line, QTextLayout> lines_;
};
size_t qHash(const FlexGridDelegate::Line& line, size_t seed = 0);

/// The grid the windows use, addressed like a flex grid: TextMatrix(row, col) with row 0 the
/// column names and column 0 the serial number, widths in twips, width 0 hiding a column.
class FlexGrid : public QTableView {
    Q_OBJECT
  public:
    explicit FlexGrid(QWidget* parent = nullptr);

    FlexGridModel* gridModel() const { return model_; }

    /// Whole grid including the header row; reads every pending row first.
    int rows();
    int cols() const;
    void setRows(int rows);
    QString textMatrix(int row, int col);
    void setColWidth(int col, int twips);
    /// Widths by column; a column the query did not give is skipped.
    void setColWidths(std::initializer_list<std::pair<int, int>> twipsByColumn);
    int colWidth(int col) const;
    /// Current row in grid terms (1 is the first data row, 0 when none).
    int row() const;
    void setRow(int row);
    int col() const;
    void clear();

  Q_SIGNALS:
    /// Grid coordinates of a click, a double click, or Enter on a row.
    void cellClicked(int row, int col);
    void cellDoubleClicked(int row, int col);
    void enterPressed(int row, int col);

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    FlexGridModel* model_;
};

/// Fills `grid` from `sql`: column names in row 0, serial numbers in column 0, NULL shown as 0;
/// widths 1500 twips, column 0 hidden, column 1 600 twips. Errors reach the caller as DbError.
void FillGrid(Database& db, const QString& sql, FlexGrid* grid, const QVariantList& values = {});
/// As FillGrid, with rows a store has read (so a window holds the keys of exactly the rows shown).
void FillGridRows(FlexGrid* grid, const QStringList& headers, const QList<QVariantList>& rows);

/// Pixels for a length in twips on this screen.
int twipsToPixels(int twips);
