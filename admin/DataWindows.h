#pragma once

class Session;
class WindowRegistry;

/// Registers the backup window ("frmDataSetting") and the data-editing window ("frmData").
void registerDataWindows(WindowRegistry& registry, Session& session);
