#include "ole_initialize.h"

#include "../../base/verifier.h"
#include "../../base/winerror.h"
#include "apartments.h"
#include "ole_clipboard.h"
#include "process_channel.h"

namespace {

thread_local ULONG g_oleInitializations = 0;

}  // namespace

extern "C" HRESULT WINAPI OleInitialize(LPVOID pvReserved) {
  if (pvReserved != nullptr) return E_INVALIDARG;
  // OLE lives in a single-threaded apartment: a thread already in the multithreaded one cannot
  // have it (RPC_E_CHANGED_MODE).
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(com)) return com;
  return g_oleInitializations++ == 0 && com == S_OK ? S_OK : S_FALSE;
}

extern "C" void WINAPI OleUninitialize() {
  if (g_oleInitializations == 0) {
    platform::VerifierFail("OleUninitialize on a thread that has not initialised OLE");
    return;
  }
  if (g_oleInitializations == 1) {
    platform::win32::ole32::ReleaseThreadClipboard();
    platform::win32::ole32::ReleaseThreadChannel();
  }
  --g_oleInitializations;
  CoUninitialize();
}

namespace platform::win32::ole32 {

bool OleInitializedOnThisThread() { return g_oleInitializations != 0; }

}  // namespace platform::win32::ole32
