#pragma once

class Session;
class WindowRegistry;

/// Registers the accounts window ("frmRep").
void registerAccountsWindows(WindowRegistry& registry, Session& session);
