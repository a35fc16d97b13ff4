#pragma once

#include <QString>

/// Damage inside an embedded database file whose header is intact: such a file opens and works
/// until a statement reaches the broken pages, and saving into it can spread the damage.
namespace DamageCheck {

/// What SQLite's quick check finds wrong with the file, in its words; empty when the file is
/// sound. Opens a connection of its own, so it may run on any thread; the whole file is read.
QString findDamage(const QString& sqlitePath);

/// The message for the user: what is wrong and what to do.
QString message(const QString& sqlitePath, const QString& damage);

}  // namespace DamageCheck
