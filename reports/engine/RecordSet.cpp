/*
 * Loads query results into RecordSets, streams them through QueryRows and joins separate queries
 * into a parent-child shape. fromQuery reads every row at once and names the columns with
 * Database::columnLabel. QueryRows holds a RowReader opened on the database and hands rows over
 * one by one, running the query again on each start unless no row has been read yet. relate groups
 * child rows by a normalised key, attaches a shared bucket to each parent row and records the
 * child's levels under this one. shapeRecordSet runs each level's query and relates the levels.
 */
#include "RecordSet.h"

#include <QHash>
#include <QSqlRecord>

#include "db/Database.h"

namespace report {

RecordSet RecordSet::fromQuery(Database& db, const QString& sql, const QVariantList& values) {
    QSqlQuery q = db.query(sql, values);
    const QSqlRecord rec = q.record();
    QStringList columns;
    for (int i = 0; i < rec.count(); ++i) columns << Database::columnLabel(rec.fieldName(i));
    RecordSet set(columns);
    while (q.next()) {
        QVariantList row;
        row.reserve(rec.count());
        for (int i = 0; i < rec.count(); ++i) row << q.value(i);
        set.addRow(std::move(row));
    }
    return set;
}

namespace {
// Rows fetched from the server at a time; a page holds about fifty.
constexpr int kRowBatch = 500;
}  // namespace

QueryRows::QueryRows(Database& db, QString sql, QVariantList values)
    : db_(db), sql_(std::move(sql)), values_(std::move(values)) {}

// Closing here tells the database the read ended even when the rows were not read to the end.
QueryRows::~QueryRows() {
    close();
}

void QueryRows::close() {
    // Without a reader there is nothing to close, so a second call, or a call after an
    // interruption, does not reach closeRead again.
    if (!reader_) return;
    reader_.reset();
    db_.closeRead(this);
}

void QueryRows::start() {
    // A read not stepped into yet is already at the first row: the query is not run again.
    if (reader_ && !stepped_) return;
    close();
    cutShort_ = false;
    stepped_ = false;
    // When this callback runs, the reader is dropped and cutShort_ is set, so the next call to
    // next throws instead of reporting a normal end.
    reader_.emplace(db_.openRead(this, sql_, values_, [this] {
        reader_.reset();
        cutShort_ = true;
    }));
    reader_->setBatch(kRowBatch);
    const QSqlRecord rec = reader_->record();
    columns_.clear();
    for (int i = 0; i < rec.count(); ++i) columns_ << Database::columnLabel(rec.fieldName(i));
}

bool QueryRows::next(QVariantList& values) {
    if (!reader_) {
        // A printout that silently stopped half way would look complete.
        if (cutShort_)
            throw DbError(QStringLiteral("The list was interrupted before all its rows were "
                                         "read; nothing more was printed."),
                          sql_);
        return false;
    }
    // Once a row has been asked for, the next start runs the query again.
    stepped_ = true;
    if (!reader_->next()) {
        // At the end the read is closed at once; later calls return false without throwing,
        // because cutShort_ stays false.
        close();
        return false;
    }
    values.clear();
    values.reserve(columns_.size());
    for (int i = 0; i < columns_.size(); ++i) values << reader_->value(i);
    return true;
}

int RecordSet::columnIndex(const QString& name) const {
    for (int i = 0; i < columns_.size(); ++i)
        if (columns_[i].compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

QVariant RecordSet::value(int row, const QString& column) const {
    const int c = columnIndex(column);
    if (c < 0 || row < 0 || row >= rows_.size()) return {};
    // A row shorter than the column list yields an invalid QVariant rather than failing.
    return rows_[row].values.value(c);
}

std::shared_ptr<RecordSet> RecordSet::emptyCopy() const {
    auto copy = std::make_shared<RecordSet>(columns_);
    // The copy keeps the levels, so an empty child still reports its depth and columns.
    copy->levels_ = levels_;
    return copy;
}

int RecordSet::levelOf(const QString& member) const {
    for (int i = 0; i < levels_.size(); ++i)
        if (levels_[i].member.compare(member, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

namespace {
QString keyOf(const QVariantList& values, const QList<int>& columns) {
    QStringList parts;
    for (int c : columns) {
        const QVariant v = values.value(c);
        // Numbers from different drivers (12 vs 12.0) must meet.
        bool ok = false;
        const double d = v.toDouble(&ok);
        // An integer 12 and a double 12.0 both become "12"; the text " AB " becomes "ab".
        parts << (ok && v.typeId() != QMetaType::QString ? QString::number(d, 'g', 17)
                                                         : v.toString().trimmed().toLower());
    }
    // Joining with the unit separator keeps the keys ("a","bc") and ("ab","c") apart.
    return parts.join(QChar(0x1f));
}

QList<int> indexesOf(const RecordSet& set, const QStringList& names) {
    QList<int> idx;
    for (const QString& n : names) {
        const int i = set.columnIndex(n);
        if (i < 0)
            throw DbError(QStringLiteral("Column '%1' not found for relating levels").arg(n));
        idx << i;
    }
    return idx;
}
}  // namespace

void RecordSet::relate(const QString& childMember, const RecordSet& child,
                       const QStringList& parentKeys, const QStringList& childKeys) {
    const QList<int> pk = indexesOf(*this, parentKeys);
    const QList<int> ck = indexesOf(child, childKeys);
    QHash<QString, std::shared_ptr<RecordSet>> byKey;
    // Rows are appended in the child's order, so each bucket keeps that order.
    for (const Row& r : child.rows_) {
        const QString k = keyOf(r.values, ck);
        auto& bucket = byKey[k];
        // Every parent row with the same key shares this one bucket.
        if (!bucket) bucket = child.emptyCopy();
        bucket->rows_.append(r);
    }
    for (Row& r : rows_) {
        auto found = byKey.constFind(keyOf(r.values, pk));
        if (found != byKey.constEnd()) {
            r.children = found.value();
        } else {
            // A parent with no matching child rows gets an empty set with the child's columns,
            // never null.
            r.children = child.emptyCopy();
        }
    }
    // This level is kept and any deeper ones are replaced by the child's. A child with levels
    // [top, L3] turns this set's levels into [this, childMember, L3].
    levels_ = {levels_.first()};
    levels_ << Level{childMember, child.columns_};
    for (int i = 1; i < child.levels_.size(); ++i) levels_ << child.levels_[i];
}

RecordSet shapeRecordSet(Database& db, const QList<ShapeLevel>& levels) {
    // With no levels the result is an empty one-level set with no columns.
    if (levels.isEmpty()) return {};
    QList<RecordSet> sets;
    for (const ShapeLevel& l : levels) sets << RecordSet::fromQuery(db, l.sql, l.values);
    // Relate from the innermost level outward so each child already carries its own children.
    for (int i = static_cast<int>(sets.size()) - 1; i > 0; --i)
        sets[i - 1].relate(levels[i].member, sets[i], levels[i].parentKeys, levels[i].keys);
    return sets.first();
}

}  // namespace report
