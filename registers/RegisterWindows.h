#pragma once

class Session;
class WindowRegistry;

/// Registers the patient ("frmPatient") and doctor ("frmDoc") windows.
void registerRegisterWindows(WindowRegistry& registry, Session& session);
