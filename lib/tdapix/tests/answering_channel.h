// A control channel for tests that need no link device: it answers every I/O control with
// success and IOCTL_TDBUS_GET_DISPLAY_NUMBER with the number listed for the display id (an id not
// listed fails); it sends and receives nothing.
#pragma once

#include <map>
#include <mutex>

#include "lib/tdapix/tdap_socket.h"
#include "tdbus_ioctl.h"

namespace tdap_test {

class AnsweringChannel : public ITandorSocket {
 public:
  std::map<ULONG, ULONG> numbers;
  // For a channel that another thread is using.
  void SetNumber(ULONG displayId, ULONG number) {
    std::lock_guard guard(lock);
    numbers[displayId] = number;
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE Start(ITandorSocketCallback*, bool) override { return S_OK; }
  void STDMETHODCALLTYPE Stop() override {}
  HRESULT STDMETHODCALLTYPE IoControl(ULONG code, void* in, ULONG, void* out, ULONG) override {
    if (code != IOCTL_TDBUS_GET_DISPLAY_NUMBER) return S_OK;
    std::lock_guard guard(lock);
    auto it = numbers.find(*static_cast<ULONG*>(in));
    if (it == numbers.end()) return E_FAIL;
    *static_cast<ULONG*>(out) = it->second;
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE Send(const void*, ULONG, const void*, ULONG, BOOL) override { return 0; }
  ULONG STDMETHODCALLTYPE Receive(void*, ULONG) override { return 0; }

 private:
  std::mutex lock;
};

}  // namespace tdap_test
