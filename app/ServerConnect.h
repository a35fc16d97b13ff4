#pragma once

#include <memory>

#include "db/Database.h"

class QWidget;

/// Opens the connection the program keeps without freezing its windows. A server is first
/// reached from a worker thread while a "Connecting…" box with a Cancel button shows (a server
/// that does not answer takes up to the connect timeout); the connection itself is made once
/// the server has answered. An embedded file opens at once.
///
/// Returns nothing when the user cancelled. Throws DbError, in words, when the server cannot be
/// reached or refuses the log-in.
std::unique_ptr<Database> connectWithoutFreezing(QWidget* parent, const ConnectionSpec& spec);
