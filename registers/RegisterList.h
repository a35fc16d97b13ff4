#pragma once

#include <QString>
#include <QVariantList>

namespace registers {

/// A register's list as the window shows it: the query and the values bound to it.
struct ListQuery {
    QString sql;
    QVariantList values;
};

/// What a delete found: no such record, kept by its invoices, free to go, or gone.
enum class DeleteStatus { NotStored, HasInvoices, Deletable, Deleted };

/// `select` with `order` when `search` (trimmed) is empty, else only the rows whose `column`
/// contains it, case-blind, with quotes, `%` and `_` taken as plain characters.
ListQuery containsSearch(const QString& select, const QString& column, const QString& search,
                         const QString& order);

}  // namespace registers
