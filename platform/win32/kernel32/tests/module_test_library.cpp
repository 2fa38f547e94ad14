// A library the loader tests install under Windows names. It reports its DllMain calls to the
// debug log ("<tag> attach <own path>", "<tag> detach"), loads kernel32 from its attach as the
// system's libraries do, and has two unnamed exports. Built twice: TestLib, and FailLib whose
// attach fails (TEST_LIBRARY_FAILS_ATTACH).
#include <string>

#include "platform/base/utf16_text.h"
#include "platform/win32/kernel32/debug_output.h"
#include "platform/win32/kernel32/module_loader.h"

namespace {

HMODULE kernel32 = nullptr;

void Report(const std::string& text) { OutputDebugStringA((std::string(TEST_LIBRARY_TAG " ") + text).c_str()); }

std::string OwnPath(HINSTANCE instance) {
  WCHAR path[MAX_PATH] = {};
  GetModuleFileNameW(instance, path, MAX_PATH);
  return platform::NarrowUtf16(path);
}

}  // namespace

extern "C" {

int TestLibAnswer() { return 42; }
int TestLibUnnamed() { return 660; }

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reserved != nullptr) Report("reserved not null");
  if (reason == DLL_PROCESS_ATTACH) {
    kernel32 = LoadLibraryW(u"kernel32.dll");
    Report("attach " + OwnPath(instance) + (kernel32 ? "" : " without kernel32"));
    DisableThreadLibraryCalls(instance);
#ifdef TEST_LIBRARY_FAILS_ATTACH
    return FALSE;
#endif
  } else if (reason == DLL_PROCESS_DETACH) {
    FreeLibrary(kernel32);
    Report("detach");
  }
  return TRUE;
}

}  // extern "C"

extern "C" const TdModuleOrdinal td_module_ordinals[] = {
    {7, "TestLibAnswer"}, {660, "TestLibUnnamed"}, {9, "NotInTheLibrary"}, {0, nullptr}};

// One resource of each kind of name, so that the loader's tests see a library's own table.
#include "platform/win32/kernel32/module_resources.h"

namespace {
const char kGreeting[] = "resource bytes";
const TdModuleResource kResources[] = {
    {RT_RCDATA, MAKEINTRESOURCEW(101), 0, kGreeting, sizeof kGreeting},
    {u"IMG", u"Logo", 0, kGreeting, 8},
    {nullptr, nullptr, 0, nullptr, 0},
};
}  // namespace

extern "C" const TdModuleResource* td_module_resources() { return kResources; }
