/*
 * Builds a register list's query, adding a bound, backslash-escaped contains filter on one column
 * only when the trimmed search is non-empty.
 */
#include "RegisterList.h"

#include "db/Helpers.h"

namespace registers {

ListQuery containsSearch(const QString& select, const QString& column, const QString& search,
                         const QString& order) {
    const QString s = search.trimmed();
    if (s.isEmpty()) return {select + order, {}};
    return {select + QStringLiteral(" WHERE %1 LIKE ? ESCAPE '\\'").arg(column) + order,
            {ContainsPattern(s)}};
}

}  // namespace registers
