#pragma once

class Session;
class WindowRegistry;

/// Registers "frmImportLegacy" with the main window.
void registerLegacyWindows(WindowRegistry& registry, Session& session);
