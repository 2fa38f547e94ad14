// What the COM tests share: a message pump that runs until a condition holds, and a counter object
// made in the test itself that notes the thread of each call and whether its thread was pumping.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/win32/kernel32/thread_identity.h"
#include "platform/win32/ole32/tests/test_counter.h"
#include "platform/win32/user32/window_messages.h"

namespace ole32_test {

// Set by PumpUntil on its thread while it serves messages.
inline thread_local bool t_pumping = false;

// Serves the calling thread's messages until `done()` (true) or a generous deadline (false).
template <class Condition>
bool PumpUntil(Condition done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    MSG msg;
    t_pumping = true;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    t_pumping = false;
    std::this_thread::yield();
  }
  return true;
}

// Waits without pumping until `done()` or the deadline.
template <class Condition>
bool WaitUntil(Condition done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

class LocalCounter final : public ITestCounter {
 public:
  static inline std::atomic<int> live{0};

  LocalCounter() { ++live; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_ITestCounter) ||
        (agile_ && IsEqualGUID(riid, IID_IAgileObject))) {
      *ppv = static_cast<ITestCounter*>(this);
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Add(LONG amount) override {
    lastThread = GetCurrentThreadId();
    ranWhilePumping = t_pumping;
    value += amount;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Get(LONG* out) override {
    if (out == nullptr) return E_POINTER;
    *out = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RunningThread(DWORD* threadId) override {
    if (threadId == nullptr) return E_POINTER;
    *threadId = GetCurrentThreadId();
    return S_OK;
  }

  void MakeAgile() { agile_ = true; }

  std::atomic<LONG> value{0};
  std::atomic<DWORD> lastThread{0};
  std::atomic<bool> ranWhilePumping{false};

 private:
  ~LocalCounter() { --live; }
  std::atomic<ULONG> references_{1};
  bool agile_ = false;
};

}  // namespace ole32_test
