#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <memory>
#include <optional>

#include "db/Database.h"

namespace report {

/// Rows of named columns, each row optionally owning its ordered child rows (one named child
/// level per level): a flat list, or a two- or three-level shape built from separate queries.
class RecordSet {
  public:
    struct Row {
        QVariantList values;
        std::shared_ptr<RecordSet> children;  // rows of the child level; null when flat
    };

    RecordSet() : levels_{Level{}} {}
    explicit RecordSet(QStringList columns)
        : columns_(columns), levels_{Level{QString(), std::move(columns)}} {}

    /// Runs `sql` with bound `values`; errors reach the caller as DbError.
    static RecordSet fromQuery(Database& db, const QString& sql, const QVariantList& values = {});

    const QStringList& columns() const { return columns_; }
    const QList<Row>& rows() const { return rows_; }
    int rowCount() const { return static_cast<int>(rows_.size()); }
    bool isEmpty() const { return rows_.isEmpty(); }
    void addRow(QVariantList values) { rows_.append(Row{std::move(values), nullptr}); }
    void clearRows() { rows_.clear(); }

    /// Index of a column by name without regard to case; -1 when absent.
    int columnIndex(const QString& name) const;
    QVariant value(int row, const QString& column) const;

    /// Levels including this one: 1 for flat, 2 or 3 for shaped sets.
    int depth() const { return static_cast<int>(levels_.size()); }
    /// Name of a level ("" for this one, "Level2" for its child); known even with no rows.
    QString levelMember(int level) const { return levels_.value(level).member; }
    /// Column names of a level.
    QStringList levelColumns(int level) const { return levels_.value(level).columns; }
    /// The level a DataMember names (case-blind, "" is this level); -1 when none does.
    int levelOf(const QString& member) const;

    /// Gives every row the rows of `child` whose `childKeys` equal its `parentKeys` (text
    /// compared without regard to case, as the server compares), in the child's order.
    void relate(const QString& childMember, const RecordSet& child, const QStringList& parentKeys,
                const QStringList& childKeys);

  private:
    std::shared_ptr<RecordSet> emptyCopy() const;

    struct Level {
        QString member;
        QStringList columns;
    };

    QStringList columns_;
    QList<Row> rows_;
    QList<Level> levels_;
};

/// Rows of a flat list handed over one at a time, so a long list is never held whole. A layout
/// that must read its rows more than once (sums and counts, page totals, roll paper) starts
/// them again.
class RowSource {
  public:
    virtual ~RowSource() = default;
    /// Starts from the first row (again); the columns are known from here on.
    virtual void start() = 0;
    virtual QStringList columns() const = 0;
    /// The next row's values; false after the last.
    virtual bool next(QVariantList& values) = 0;
};

/// A query's rows as they come from the database (Database::openRead); each start runs the
/// query again. Another statement on the connection while the rows are read is an error.
class QueryRows final : public RowSource {
  public:
    QueryRows(Database& db, QString sql, QVariantList values = {});
    ~QueryRows() override;
    QueryRows(const QueryRows&) = delete;
    QueryRows& operator=(const QueryRows&) = delete;

    void start() override;
    QStringList columns() const override { return columns_; }
    bool next(QVariantList& values) override;

  private:
    void close();

    Database& db_;
    QString sql_;
    QVariantList values_;
    QStringList columns_;
    std::optional<RowReader> reader_;
    bool stepped_ = false;
    bool cutShort_ = false;
};

/// The shape of a hierarchical record set: two or three queries related on named columns.
struct ShapeLevel {
    QString member;  // name of this level (empty for the top)
    QString sql;
    QVariantList values;
    QStringList parentKeys;  // columns of the level above
    QStringList keys;        // matching columns of this level
};

/// Builds a hierarchical record set: the first level is the top, each further level becomes
/// the child of the one before it.
RecordSet shapeRecordSet(Database& db, const QList<ShapeLevel>& levels);

}  // namespace report
