#pragma once

class Session;
class WindowRegistry;

/// Registers the windows of every area with the registry: one line per area.
void registerAllWindows(WindowRegistry& registry, Session& session);
