#pragma once

class Session;
class WindowRegistry;

/// Registers "frmCumulative" with the main window's registry.
void registerHistoryWindows(WindowRegistry& registry, Session& session);

/// Opens the cumulative report of a patient through the registry; does nothing when the window
/// is not registered.
void openCumulativeReport(WindowRegistry& registry, long long pid);
