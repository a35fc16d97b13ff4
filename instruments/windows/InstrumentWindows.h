#pragma once

class Session;
class WindowRegistry;

/// Makes "frmAnalyzers" available to the main window, and gives the laboratory window its
/// panel of instrument values (call after registerLabWindows).
void registerInstrumentWindows(WindowRegistry& registry, Session& session);
