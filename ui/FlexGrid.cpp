/*
 * Backs a table view with rows read from a database query in batches, paints each cell as one
 * cached, elided line, and lets callers address cells in grid terms where row 0 is the header and
 * column 0 the serial number. FlexGridModel holds a RowReader in pending_ between batches.
 * readRows appends each batch and then either restarts the idle timer or drops the read once the
 * query runs dry. When the reader was closed from outside, fetchBatch reopens the query and steps
 * over the rows it already holds. Calls that need a far or final row (cell, setCell, resize, rows)
 * pull batches until that row exists. FillGrid and FillGridRows load the model before setting
 * widths, so the columns are known.
 */
#include "FlexGrid.h"

#include <QApplication>
#include <QFont>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QSqlRecord>
#include <QTextLayout>

#include "db/Database.h"

namespace {
// Scrolling to the end reads another batch; a far cell, bigger ones.
constexpr int kScrollBatch = 200;
constexpr int kFarBatch = 2000;
// A list left half read for this long gives its read up.
constexpr int kIdleReleaseMs = 30000;
// Lines a grid keeps shaped: a few screens of cells.
constexpr int kKeptLines = 1000;
}  // namespace

// Converts at 1440 twips per inch using the primary screen's logical DPI, or 96 with no screen:
// 1500 twips at 96 dpi gives 1500*96/1440 = 100 pixels.
int twipsToPixels(int twips) {
    int dpi = 96;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        dpi = qRound(screen->logicalDotsPerInchX());
    return qRound(twips * dpi / 1440.0);
}

// The idle timer is single-shot and restarted by each batch that leaves rows unread. A list nobody
// scrolls for kIdleReleaseMs has its read dropped, while more_ stays true so the next fetch
// reopens the query.
FlexGridModel::FlexGridModel(QObject* parent) : QAbstractTableModel(parent) {
    idle_.setSingleShot(true);
    idle_.setInterval(kIdleReleaseMs);
    connect(&idle_, &QTimer::timeout, this, &FlexGridModel::releaseIdleRead);
}

void FlexGridModel::releaseIdleRead() {
    dropQuery();
}

FlexGridModel::~FlexGridModel() {
    dropQuery();
}

// Stops the idle timer and, if a reader is held, destroys it and tells the database this model's
// read is closed. It leaves more_ alone, so each caller decides whether rows remain.
void FlexGridModel::dropQuery() {
    idle_.stop();
    if (!pending_) return;
    pending_.reset();
    if (db_) db_->closeRead(this);
}

void FlexGridModel::setQuery(Database& db, const QString& sql, const QVariantList& values) {
    dropQuery();
    // openRead runs before the model reset, so a DbError leaves the old rows and headers shown,
    // though any earlier read has already been dropped. The callback empties pending_ when the
    // database invokes it, which fetchBatch later treats as a closed read.
    RowReader q = db.openRead(this, sql, values, [this] { pending_.reset(); });
    beginResetModel();
    db_ = &db;
    sql_ = sql;
    values_ = values;
    rows_.clear();
    boldRows_.clear();
    rowColours_.clear();
    headers_.clear();
    headers_ << QStringLiteral("S.NO");
    const QSqlRecord rec = q.record();
    // One label per result column after the serial header, so header index c matches row index c,
    // and readRows takes its column count from headers_.
    for (int i = 0; i < rec.count(); ++i) headers_ << Database::columnLabel(rec.fieldName(i));
    pending_.emplace(std::move(q));
    more_ = true;
    endResetModel();
    // The first batch is read after the reset, so it arrives as an insertion through readRows with
    // serial numbers starting at 1.
    readRows(*pending_, FlexGridModel::kFirstBatch);
}

// Drops the open read and all rows, flags and colours; column alignments are kept. more_ false
// stops the view asking for more rows.
void FlexGridModel::clear() {
    beginResetModel();
    dropQuery();
    more_ = false;
    rows_.clear();
    boldRows_.clear();
    rowColours_.clear();
    headers_.clear();
    endResetModel();
}

// Each given row gets its 1-based serial number, nulls become 0, and it is padded or cut to the
// header count. With two headers (three columns), a given row of four values keeps only its first
// two.
void FlexGridModel::setRows(const QStringList& headers, const QList<QVariantList>& rows) {
    beginResetModel();
    dropQuery();
    more_ = false;
    headers_ = QStringList{QStringLiteral("S.NO")} + headers;
    rows_.clear();
    for (const QVariantList& given : rows) {
        QVariantList row{static_cast<int>(rows_.size() + 1)};
        for (const QVariant& v : given) row << (v.isNull() ? QVariant(0) : v);
        row.resize(headers_.size());
        rows_ << row;
    }
    boldRows_ = QList<bool>(rows_.size(), false);
    rowColours_.clear();
    endResetModel();
}

// Batches of kFarBatch*10, i.e. 20000 rows, until readRows or a failed reopen clears more_.
void FlexGridModel::fetchAll() {
    while (more_) fetchBatch(kFarBatch * 10);
}

void FlexGridModel::fetchBatch(int count) {
    if (!more_) return;
    // An empty pending_ while more_ is true means the read was closed from outside, by the
    // database callback or the idle timer, so the saved SQL and values are run again.
    if (!pending_) {
        // Another statement closed the query: run it again and step over the rows shown. Rows
        // another workstation added or removed since may shift the rest by as many.
        try {
            pending_.emplace(db_->openRead(this, sql_, values_, [this] { pending_.reset(); }));
            const int shown = static_cast<int>(rows_.size());
            // If the reopened query cannot step over the rows already held, the list ends at its
            // current length.
            if (!pending_->skip(shown)) {
                dropQuery();
                more_ = false;
                Q_EMIT fetchFinished();
                return;
            }
        } catch (const DbError&) {
            // The list keeps what it shows; the window's next refill reports the failure.
            pending_.reset();
            // A failed reopen also ends fetching, so canFetchMore turns false and the view stops
            // pulling.
            more_ = false;
            Q_EMIT fetchFinished();
            return;
        }
    }
    readRows(*pending_, count);
}

// Reads up to count rows into a local batch and appends them in one insertion. The column count is
// the header count minus the serial column, so each row gets exactly one value per header.
void FlexGridModel::readRows(RowReader& q, int count) {
    const int columns = static_cast<int>(headers_.size()) - 1;
    QList<QVariantList> batch;
    batch.reserve(count);
    q.setBatch(count);
    bool finished = false;
    for (int i = 0; i < count; ++i) {
        if (!q.next()) {
            finished = true;
            break;
        }
        QVariantList row;
        row.reserve(columns + 1);
        // Serial = rows held + rows in this batch + 1; with 60 rows held, the third row of the
        // next batch gets 63.
        row << static_cast<int>(rows_.size() + batch.size() + 1);
        for (int c = 0; c < columns; ++c) {
            const QVariant v = q.value(c);
            row << (v.isNull() ? QVariant(0) : v);
        }
        batch << row;
    }
    // A short read means the query is exhausted: the reader is dropped and more_ cleared.
    // Otherwise the idle countdown starts again.
    if (finished) {
        dropQuery();
        more_ = false;
    } else {
        idle_.start();
    }
    if (!batch.isEmpty()) {
        const int first = static_cast<int>(rows_.size());
        beginInsertRows({}, first, first + static_cast<int>(batch.size()) - 1);
        rows_ << batch;
        // Grows the bold flags with false for the new rows, so setBold can index them by row.
        boldRows_.resize(rows_.size());
        endInsertRows();
    }
    // Emitted after the insertion, so listeners see the final count, even when the last batch was
    // empty.
    if (finished) Q_EMIT fetchFinished();
}

int FlexGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int FlexGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(headers_.size());
}

// Text is the stored value as a string, and cells past a short row show empty. Colour and font
// come from per-row state, alignment from per-column state; other roles fall back to the view's
// defaults.
QVariant FlexGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size()) return {};
    const QVariantList& row = rows_.at(index.row());
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return index.column() < row.size() ? row.at(index.column()).toString() : QString();
        case Qt::TextAlignmentRole:
            if (alignment_.contains(index.column()))
                return QVariant::fromValue(alignment_.value(index.column()));
            return {};
        case Qt::ForegroundRole:
            if (rowColours_.contains(index.row())) return rowColours_.value(index.row());
            return {};
        case Qt::FontRole:
            // value() yields false for a row beyond the flags, so such a row stays in the normal
            // font.
            if (boldRows_.value(index.row())) {
                QFont f;
                f.setBold(true);
                return f;
            }
            return {};
        default:
            return {};
    }
}

// Only EditRole is accepted. A short row is padded with empty strings up to the column before the
// value is stored.
bool FlexGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::EditRole) return false;
    QVariantList& row = rows_[index.row()];
    while (row.size() <= index.column()) row << QString();
    row[index.column()] = value;
    Q_EMIT dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

QVariant FlexGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Vertical headers number rows from 1; roles other than display go to the base class.
    if (role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
    if (orientation == Qt::Horizontal) return headers_.value(section);
    return section + 1;
}

bool FlexGridModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                                  int role) {
    // Renames an existing horizontal section only; it never adds a column.
    if (orientation != Qt::Horizontal || role != Qt::EditRole || section >= headers_.size())
        return false;
    headers_[section] = value.toString();
    Q_EMIT headerDataChanged(orientation, section, section);
    return true;
}

// The view calls this and fetchMore as it scrolls near the end; each pull reads kScrollBatch rows.
bool FlexGridModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && more_;
}

void FlexGridModel::fetchMore(const QModelIndex& parent) {
    if (!parent.isValid()) fetchBatch(kScrollBatch);
}

QString FlexGridModel::cell(int row, int col) {
    if (row == 0) return headers_.value(col);
    while (more_ && row > rows_.size()) fetchBatch(kFarBatch);
    if (row < 1 || row > rows_.size()) return {};
    return rows_.at(row - 1).value(col).toString();
}

void FlexGridModel::setCell(int row, int col, const QString& text) {
    if (row == 0) {
        setHeaderData(col, Qt::Horizontal, text);
        return;
    }
    // Reads every remaining row, then writes only into an existing row and column; other
    // coordinates are ignored.
    fetchAll();
    if (row < 1 || row > rows_.size() || col < 0 || col >= headers_.size()) return;
    setData(index(row - 1, col), text);
}

// Sizes are in grid terms: resize(11, 4) leaves 10 data rows of 4 values each, and cols is at
// least 1. Reading everything first leaves more_ false, so no later batch adds rows past the new
// size.
void FlexGridModel::resize(int rows, int cols) {
    fetchAll();
    beginResetModel();
    cols = qMax(cols, 1);
    while (headers_.size() < cols) headers_ << QString();
    headers_.resize(cols);
    const int dataRows = qMax(rows - 1, 0);
    while (rows_.size() < dataRows) rows_ << QVariantList();
    rows_.resize(dataRows);
    for (QVariantList& r : rows_) r.resize(cols);
    boldRows_.resize(dataRows);
    endResetModel();
}

void FlexGridModel::setAlignment(int col, Qt::Alignment alignment) {
    alignment_.insert(col, alignment);
}

// Grid row 1 is the first data row; row 0 or a row beyond the loaded ones is ignored. The whole
// row is repainted.
void FlexGridModel::setBold(int row, bool bold) {
    if (row < 1 || row > boldRows_.size()) return;
    boldRows_[row - 1] = bold;
    Q_EMIT dataChanged(index(row - 1, 0), index(row - 1, columnCount() - 1), {Qt::FontRole});
}

FlexGridDelegate::FlexGridDelegate(QObject* parent)
    : QStyledItemDelegate(parent), lines_(kKeptLines) {}

FlexGridDelegate::~FlexGridDelegate() = default;

// Hashes every field that operator== compares, so equal lines hash equal and share one cache
// entry.
size_t qHash(const FlexGridDelegate::Line& line, size_t seed) {
    return qHashMulti(seed, line.text, line.font, static_cast<int>(line.direction),
                      static_cast<int>(line.elide), line.elidedTo);
}

// With elidedTo ≥ 0, the text is first elided to that many pixels, then laid out as one unwrapped
// line. The cache owns the layout, and the reference holds only until a later insert evicts it.
const QTextLayout& FlexGridDelegate::laidOut(const Line& line) const {
    if (const QTextLayout* kept = lines_.object(line)) return *kept;
    const QString text = line.elidedTo < 0 ? line.text
                                           : QFontMetrics(line.font).elidedText(
                                                 line.text, line.elide, line.elidedTo);
    auto* layout = new QTextLayout(text, line.font);
    QTextOption textOption;
    textOption.setWrapMode(QTextOption::NoWrap);
    textOption.setTextDirection(line.direction);
    layout->setTextOption(textOption);
    // Keeps the shaped glyphs past endLayout(), so drawing does not shape the line again.
    layout->setCacheEnabled(true);
    layout->beginLayout();
    layout->createLine();
    layout->endLayout();
    lines_.insert(line, layout);
    return *layout;
}

void FlexGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString text = opt.text;
    // Background, selection and focus as the style draws them; the text is ours. Without its
    // text the style does not lay the cell out to size it.
    opt.text.clear();
    opt.features &= ~QStyleOptionViewItem::HasDisplay;
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // Draws background, selection and focus only, since the text was cleared above.
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    if (text.isEmpty()) return;

    // A table paints the whole cell as selected, so its text rectangle is the cell's whatever
    // the text; elsewhere the style sizes it by the text.
    if (!opt.showDecorationSelected) {
        opt.text = text;
        opt.features |= QStyleOptionViewItem::HasDisplay;
    }
    // The text rectangle is inset on each side by the focus-frame margin plus one pixel.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect rect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget)
                           .adjusted(margin, 0, -margin, 0);
    if (rect.width() <= 0) return;
    // Disabled when the cell is disabled, otherwise Normal in the active window and Inactive
    // elsewhere.
    const QPalette::ColorGroup group = !(opt.state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : (opt.state & QStyle::State_Active) ? QPalette::Normal
                                                                            : QPalette::Inactive;
    // A line break in a value (the item delegate's displayText made it a line separator) shows
    // as a blank, as on one line it must.
    Line line{text, opt.font, opt.direction, opt.textElideMode};
    for (QChar& c : line.text)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    const QTextLayout* layout = &laidOut(line);
    // Text 180 px wide in a 120 px rectangle is laid out again with elidedTo 120. Both layouts are
    // kept, so the next paint at that width finds both in the cache.
    if (layout->lineAt(0).naturalTextWidth() > rect.width()) {
        // Only text wider than its column is laid out again, elided, and kept as well.
        line.elidedTo = rect.width();
        layout = &laidOut(line);
    }
    const QTextLine textLine = layout->lineAt(0);
    const Qt::Alignment align = QStyle::visualAlignment(opt.direction, opt.displayAlignment);
    const qreal width = textLine.naturalTextWidth();
    qreal x = rect.left();
    // QRect::right() is left + width - 1: with left 10, width 100 and text 40 wide, x = 10 + 99 +
    // 1 - 40 = 70.
    if (align & Qt::AlignRight)
        x = rect.right() + 1 - width;
    else if (align & Qt::AlignHCenter)
        x = rect.left() + (rect.width() - width) / 2;
    // Centred vertically unless top or bottom alignment is asked for.
    qreal y = rect.top() + (rect.height() - textLine.height()) / 2;
    if (align & Qt::AlignTop)
        y = rect.top();
    else if (align & Qt::AlignBottom)
        y = rect.bottom() + 1 - textLine.height();
    // Saving and restoring keeps this cell's pen and clip from leaking into the next cell painted.
    painter->save();
    painter->setPen(opt.palette.color(
        group, (opt.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text));
    painter->setClipRect(rect);
    layout->draw(painter, QPointF(x, y));
    painter->restore();
}

// Stored by 0-based row; an invalid colour removes the entry so data() returns no foreground.
void FlexGridModel::setRowColour(int row, const QColor& colour) {
    if (row < 1 || row > rows_.size()) return;
    if (colour.isValid())
        rowColours_.insert(row - 1, colour);
    else
        rowColours_.remove(row - 1);
    Q_EMIT dataChanged(index(row - 1, 0), index(row - 1, columnCount() - 1), {Qt::ForegroundRole});
}

// The model is a child of the view. Rows are selected whole, one at a time, with no editing. The
// click signals add 1 to the row so listeners get grid rows.
FlexGrid::FlexGrid(QWidget* parent) : QTableView(parent), model_(new FlexGridModel(this)) {
    setModel(model_);
    setItemDelegate(new FlexGridDelegate(this));
    // One height for every row and one line per cell: nothing is measured to lay rows out.
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAlternatingRowColors(true);
    horizontalHeader()->setHighlightSections(false);
    connect(this, &QTableView::clicked, this,
            [this](const QModelIndex& i) { Q_EMIT cellClicked(i.row() + 1, i.column()); });
    connect(this, &QTableView::doubleClicked, this,
            [this](const QModelIndex& i) { Q_EMIT cellDoubleClicked(i.row() + 1, i.column()); });
}

int FlexGrid::rows() {
    model_->fetchAll();
    // Adds the header row after reading everything, so the count is final.
    return model_->rowCount() + 1;
}

int FlexGrid::cols() const {
    return model_->columnCount();
}

void FlexGrid::setRows(int rows) {
    // Keeps the current column count and changes only the rows.
    model_->resize(rows, model_->columnCount());
}
QString FlexGrid::textMatrix(int row, int col) {
    return model_->cell(row, col);
}

void FlexGrid::setColWidth(int col, int twips) {
    // A zero or negative width hides the column instead of sizing it.
    if (twips <= 0) {
        setColumnHidden(col, true);
        return;
    }
    setColumnHidden(col, false);
    setColumnWidth(col, twipsToPixels(twips));
}

void FlexGrid::setColWidths(std::initializer_list<std::pair<int, int>> twipsByColumn) {
    for (const auto& [col, twips] : twipsByColumn)
        if (col < cols()) setColWidth(col, twips);
}

int FlexGrid::colWidth(int col) const {
    // Converts back through the pixels in 1440 twips: at 96 dpi, 100 px gives 100*1440/96 = 1500.
    // Hidden columns report 0.
    return isColumnHidden(col) ? 0 : qRound(columnWidth(col) * 1440.0 / twipsToPixels(1440));
}

int FlexGrid::row() const {
    const QModelIndex i = currentIndex();
    return i.isValid() ? i.row() + 1 : 0;
}

void FlexGrid::setRow(int row) {
    // Pulls scroll batches until the row is loaded or no rows remain. It keeps the current column,
    // or column 1 when there is none, past the serial column.
    if (row < 1) return;
    while (model_->isFetching() && row > model_->loadedRows()) model_->fetchMore({});
    const int c = currentIndex().isValid() ? currentIndex().column() : 1;
    setCurrentIndex(model_->index(row - 1, c));
}

int FlexGrid::col() const {
    return currentIndex().isValid() ? currentIndex().column() : 0;
}

void FlexGrid::clear() {
    model_->clear();
}

// Return or Enter on a current cell emits grid coordinates and is consumed. Other keys, or no
// current cell, go to the table's own handling.
void FlexGrid::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        currentIndex().isValid()) {
        Q_EMIT enterPressed(row(), col());
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

namespace {

// Every data column gets 1500 twips, then column 0 is hidden and column 1 narrowed to 600 when it
// exists.
void setDefaultWidths(FlexGrid* grid) {
    for (int c = 1; c < grid->cols(); ++c) grid->setColWidth(c, 1500);
    grid->setColWidth(0, 0);
    if (grid->cols() > 1) grid->setColWidth(1, 600);
}

}  // namespace

void FillGrid(Database& db, const QString& sql, FlexGrid* grid, const QVariantList& values) {
    // The model is loaded first, so cols() counts the query's columns when widths are set.
    grid->gridModel()->setQuery(db, sql, values);
    setDefaultWidths(grid);
}

void FillGridRows(FlexGrid* grid, const QStringList& headers, const QList<QVariantList>& rows) {
    grid->gridModel()->setRows(headers, rows);
    setDefaultWidths(grid);
}
