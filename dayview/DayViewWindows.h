#pragma once

class Session;
class WindowRegistry;

/// Makes the administration view "frmAd" available to the main window.
void registerDayViewWindows(WindowRegistry& registry, Session& session);
