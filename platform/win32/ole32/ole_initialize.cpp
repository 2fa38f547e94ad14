#include "ole_initialize.h"

#include "../../base/verifier.h"
#include "../../base/winerror.h"

namespace {

thread_local ULONG g_oleInitializations = 0;

}  // namespace

extern "C" HRESULT OleInitialize(LPVOID pvReserved) {
  if (pvReserved != nullptr) return E_INVALIDARG;
  return g_oleInitializations++ == 0 ? S_OK : S_FALSE;
}

extern "C" void OleUninitialize() {
  if (g_oleInitializations == 0) {
    platform::VerifierFail("OleUninitialize on a thread that has not initialised OLE");
    return;
  }
  --g_oleInitializations;
}

namespace platform::win32::ole32 {

bool OleInitializedOnThisThread() { return g_oleInitializations != 0; }

}  // namespace platform::win32::ole32
