#pragma once

class Session;
class WindowRegistry;

/// Registers the administration windows (options, printers) by their names, and makes the
/// computer's own printing system the one PrinterSystem::current() gives.
void registerAdminWindows(WindowRegistry& registry, Session& session);
