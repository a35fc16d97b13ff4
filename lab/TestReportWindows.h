#pragma once

class Session;
class WindowRegistry;

/// Registers the test report window ("frmTestRep").
void registerTestReportWindows(WindowRegistry& registry, Session& session);
