#pragma once

class Session;
class WindowRegistry;

/// Makes the reception window "frmRec" available to the main window.
void registerReceptionWindows(WindowRegistry& registry, Session& session);
