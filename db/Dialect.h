#pragma once

#include <QString>
#include <memory>

/// The few places where SQLite and PostgreSQL differ: column types, formatted dates in views,
/// locking for "next number" and the server version tag.
class Dialect {
  public:
    enum class Kind { Sqlite, Postgres };

    /// Column kinds of the schema, rendered per back end.
    enum class Type { Int, Dec, Real, Text, Date, DateTime, Bit, Blob };

    virtual ~Dialect() = default;
    virtual Kind kind() const = 0;

    /// SQL type for a column; `length` 0 means unlimited text.
    virtual QString columnType(Type type, int length) const = 0;
    /// Expression giving "Monday, Jan 06, 2025" for a date or date-time column, NULL stays NULL.
    virtual QString weekdayDateExpr(const QString& column) const = 0;
    /// Statement that takes the write lock for `table` inside an open transaction ("" if the
    /// transaction itself already holds it).
    virtual QString lockTableStatement(const QString& table) const = 0;
    /// Statement that opens a transaction; `forWriting` asks for the write lock up front.
    virtual QString beginStatement(bool forWriting) const = 0;
    /// Opens a write transaction whose commit need not wait for the disk, where the back end
    /// allows it per transaction.
    virtual QString beginScratchStatement() const = 0;
    /// Short version tag of the server, as it goes into backup file names ("SQLITE3", "PG15").
    virtual QString versionTagQuery() const = 0;
    virtual QString versionTag(const QString& versionText) const = 0;
    /// "DROP VIEW IF EXISTS" and friends.
    virtual QString dropViewStatement(const QString& view) const = 0;
    /// Scalar subquery: the distinct non-blank values of `column` in the rows of `table` that
    /// match `condition` (which may refer to the outer query), sorted and joined with ", ";
    /// NULL when there are none.
    virtual QString joinedValuesExpr(const QString& table, const QString& column,
                                     const QString& condition) const = 0;

    static std::unique_ptr<Dialect> create(Kind kind);
};
