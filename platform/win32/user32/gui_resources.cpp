#include "gui_resources.h"

#include "../../base/winerror.h"
#include "../gdi32/gdi_leak_report.h"
#include "../kernel32/last_error.h"
#include "../kernel32/processes.h"
#include "../kernel32/synchronization.h"
#include "../kernel32/thread_identity.h"

extern "C" DWORD WINAPI GetGuiResources(HANDLE process, DWORD flags) {
  bool own = process == GetCurrentProcess() || GetProcessId(process) == GetCurrentProcessId();
  if (!own || flags != GR_GDIOBJECTS) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return 0;
  }
  return platform::win32::gdi32::OwnGdiObjectCount();
}
