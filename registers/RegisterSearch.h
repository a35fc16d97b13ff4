#pragma once

#include <QString>

/// LIKE pattern matching `text` anywhere in a column; the user's '%' and '_' are plain characters.
/// Pair it with `ESCAPE '\'`.
QString containsPattern(const QString& text);
