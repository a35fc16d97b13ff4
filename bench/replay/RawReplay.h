#pragma once

#include <QList>
#include <memory>

#include "db/Database.h"

/// A second connection to the same database through its own C interface (sqlite3 or libpq),
/// with no Qt in between: what an action's statements cost when sent as plainly as possible.
class RawConnection {
  public:
    virtual ~RawConnection() = default;
    static std::unique_ptr<RawConnection> open(const ConnectionSpec& spec);

    /// Runs the statements in order, reading every row of every result, or its first
    /// `rowsPerResult` rows as a grid's first screen does (the rest is read untimed); milliseconds
    /// taken. Throws DbError when one fails (the replay no longer matches the action).
    virtual double replay(const QList<RanStatement>& statements, int rowsPerResult = -1) = 0;
};

/// The middle value of `samples` (the mean of the two middle ones for an even count).
double median(QList<double> samples);
