// The interface of the test server library (test_inproc_server.cpp) and of the objects the
// apartment tests make: a counter that tells which thread ran each call.
#pragma once

#include "platform/win32/ole32/com_base.h"

// {6A1C0B52-3E47-4F0D-9B21-7D5E33A1C001}
DEFINE_GUID(IID_ITestCounter, 0x6A1C0B52, 0x3E47, 0x4F0D, 0x9B, 0x21, 0x7D, 0x5E, 0x33, 0xA1, 0xC0, 0x01);
// The class the server registers. {6A1C0B52-3E47-4F0D-9B21-7D5E33A1C002}
DEFINE_GUID(CLSID_TestCounter, 0x6A1C0B52, 0x3E47, 0x4F0D, 0x9B, 0x21, 0x7D, 0x5E, 0x33, 0xA1, 0xC0, 0x02);
// A class the server registers but whose class object it does not have.
// {6A1C0B52-3E47-4F0D-9B21-7D5E33A1C003}
DEFINE_GUID(CLSID_TestMissingInServer, 0x6A1C0B52, 0x3E47, 0x4F0D, 0x9B, 0x21, 0x7D, 0x5E, 0x33, 0xA1, 0xC0, 0x03);

constexpr const char16_t* kTestCounterProgId = u"TdTest.Counter";

struct ITestCounter : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Add(LONG amount) = 0;
  virtual HRESULT STDMETHODCALLTYPE Get(LONG* value) = 0;
  // The thread that runs this call.
  virtual HRESULT STDMETHODCALLTYPE RunningThread(DWORD* threadId) = 0;

 protected:
  ~ITestCounter() = default;
};
