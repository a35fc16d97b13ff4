#pragma once

class Session;
class WindowRegistry;

/// Makes the laboratory window "frmLabMain" available to the main window.
void registerLabWindows(WindowRegistry& registry, Session& session);
