#pragma once

class Session;
class WindowRegistry;

/// Registers the catalogue's windows: "frmTestEntry" (test catalogue) and "frmMrkt" (prices).
void registerCatalogueWindows(WindowRegistry& registry, Session& session);
