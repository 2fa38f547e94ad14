// Test controls and records of the app-visibility service (app_visibility.h): what the "shell"
// shows, changed by tests, and every call the program made.
#pragma once

#include <string>
#include <vector>

#include "app_visibility.h"

namespace platform::win32::com::app_visibility {

// Changes what is visible; when it differs from before, each advised sink is told from the
// service's thread (LauncherVisibilityChange / AppVisibilityOnMonitorChanged, previous mode from
// what was last set, MAV_NO_APP_VISIBLE at first).
void SetLauncherVisible(bool visible);
void SetMonitorAppVisibility(HMONITOR monitor, MONITOR_APP_VISIBILITY mode);

// Changes not yet handed to every sink (a sink in a single-threaded apartment waits for its loop).
size_t PendingNotifications();
size_t AdvisedSinkCount();

// "IsLauncherVisible", "GetAppVisibilityOnMonitor <monitor in hex>", "Advise <cookie>",
// "Unadvise <cookie>", in call order.
std::vector<std::string> Calls();

// Whether the system has the service (Windows 8 on); without it CoCreateInstance of
// CLSID_AppVisibility answers REGDB_E_CLASSNOTREG. It has it at first.
void SetServiceInstalled(bool installed);

// How sinks are reached. By default a sink is marshalled at Advise and so reached in its own
// apartment (a single-threaded one through its messages). With `direct`, sinks advised from now
// on are kept as the raw pointers they were given and called on the service's thread whatever
// their apartment, as an in-process service that skips marshalling would.
void SetCallsSinksDirectly(bool direct);

// Back to nothing visible, no records, sinks marshalled. Sinks still advised stay.
void Reset();

}  // namespace platform::win32::com::app_visibility
