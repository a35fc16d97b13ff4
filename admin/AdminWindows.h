#pragma once

class Session;
class WindowRegistry;

/// Registers the administration windows (options, printers) by their names.
void registerAdminWindows(WindowRegistry& registry, Session& session);
