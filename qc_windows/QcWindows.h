#pragma once

class Session;
class WindowRegistry;

/// Makes the "Quality Control" window (frmQC) available to the main window.
void registerQcWindows(WindowRegistry& registry, Session& session);
