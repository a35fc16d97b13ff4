#pragma once

class Session;
class WindowRegistry;

/// Registers the administrator window and the password window.
void registerUserWindows(WindowRegistry& registry, Session& session);
