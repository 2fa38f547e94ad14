// The proxy of ITestCounter, which the tests register so that counters can be called from other
// apartments.
#pragma once

#include "platform/win32/ole32/interface_marshaling_control.h"
#include "platform/win32/ole32/tests/test_counter.h"

namespace ole32_test {

struct CounterProxy : platform::win32::com::ApartmentProxy<ITestCounter, IID_ITestCounter> {
  using ApartmentProxy::ApartmentProxy;
  HRESULT STDMETHODCALLTYPE Add(LONG amount) override {
    return Forward([&](ITestCounter* target) { return target->Add(amount); });
  }
  HRESULT STDMETHODCALLTYPE Get(LONG* value) override {
    return Forward([&](ITestCounter* target) { return target->Get(value); });
  }
  HRESULT STDMETHODCALLTYPE RunningThread(DWORD* threadId) override {
    return Forward([&](ITestCounter* target) { return target->RunningThread(threadId); });
  }
};

inline void RegisterCounterProxy() {
  platform::win32::com::RegisterInterfaceProxy(IID_ITestCounter, platform::win32::com::MakeProxy<CounterProxy>);
}

}  // namespace ole32_test
