#include "common_controls.h"

#include <mutex>

#include "list_view.h"
#include "progress_bar.h"
#include "status_bar.h"
#include "tooltip.h"

namespace {

// The classes registered so far, as ICC_ flags; each group registers once per process.
std::mutex registrationLock;
DWORD registeredGroups = 0;

void RegisterGroups(DWORD groups) {
  std::lock_guard<std::mutex> hold(registrationLock);
  DWORD missing = groups & ~registeredGroups;
  if ((missing & ICC_LISTVIEW_CLASSES) != 0) platform::win32::comctl32::RegisterListViewClass();
  if ((missing & ICC_BAR_CLASSES) != 0) platform::win32::comctl32::RegisterStatusBarClass();
  if ((missing & ICC_BAR_CLASSES) != 0) platform::win32::comctl32::RegisterTooltipClass();
  if ((missing & ICC_PROGRESS_CLASS) != 0) platform::win32::comctl32::RegisterProgressBarClass();
  registeredGroups |= groups;
}

}  // namespace

extern "C" BOOL WINAPI InitCommonControlsEx(const INITCOMMONCONTROLSEX* picce) {
  if (picce == nullptr || picce->dwSize != sizeof(INITCOMMONCONTROLSEX)) return FALSE;
  RegisterGroups(picce->dwICC);
  return TRUE;
}

extern "C" void WINAPI InitCommonControls() { RegisterGroups(ICC_WIN95_CLASSES); }
