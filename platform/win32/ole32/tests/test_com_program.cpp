// A program that the COM process tests start as tdcom.exe: "register <library>" and
// "unregister <library>" do the registration tool's work; "create" makes the test server's class
// by its ProgID and CLSID and uses the object. It writes what it sees to the debug log ("tdcom: ...").
#include <cstdio>
#include <string>

#include "platform/win32/kernel32/debug_output.h"
#include "platform/win32/ole32/apartments.h"
#include "platform/win32/ole32/com_activation.h"
#include "platform/win32/ole32/guid_strings.h"
#include "platform/win32/ole32/server_registration.h"
#include "platform/win32/ole32/tests/test_counter.h"

namespace {

void Log(const std::string& text) { OutputDebugStringA(("tdcom: " + text + "\n").c_str()); }

std::string Hex(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(hr));
  return text;
}

int Create() {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  CLSID clsid{};
  HRESULT hr = CLSIDFromProgID(kTestCounterProgId, &clsid);
  ITestCounter* counter = nullptr;
  if (SUCCEEDED(hr))
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_ITestCounter, reinterpret_cast<void**>(&counter));
  if (FAILED(hr)) {
    Log("create failed " + Hex(hr));
    CoUninitialize();
    return 3;
  }
  counter->Add(7);
  LONG value = 0;
  counter->Get(&value);
  Log("created by " + std::string(IsEqualCLSID(clsid, CLSID_TestCounter) ? "its CLSID" : "another CLSID") +
      ", value " + std::to_string(value));
  counter->Release();
  CoUninitialize();
  return 0;
}

}  // namespace

extern "C" int wmain(int argc, WCHAR** argv) {
  const std::u16string what = argc > 1 ? argv[1] : u"";
  if (what == u"create") return Create();
  if ((what == u"register" || what == u"unregister") && argc == 3) {
    HRESULT hr = what == u"register" ? platform::win32::com::RegisterServerLibrary(argv[2])
                                     : platform::win32::com::UnregisterServerLibrary(argv[2]);
    Log(std::string(what == u"register" ? "register " : "unregister ") + Hex(hr));
    return SUCCEEDED(hr) ? 0 : 1;
  }
  Log("unknown command");
  return 99;
}
