#pragma once

#include "admin/DataMaintenance.h"

class QWidget;
class Session;
class WindowRegistry;

/// Registers the backup window ("frmDataSetting") and the data-editing window ("frmData").
void registerDataWindows(WindowRegistry& registry, Session& session);

/// "Execute" of the query boxes of both windows: runs the typed text and shows what happened.
void runQueryBox(QWidget* parent, Database& db, const QString& typed);
