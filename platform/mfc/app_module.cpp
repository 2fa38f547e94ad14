// The entry of a program written with the class library, linked into the program's module as
// the library's start-up object: the program defines its `theApp` and no entry of its own.
//
// The program host calls wmain once the module has loaded, so theApp has been constructed by
// then. wmain runs AfxWinMain with the text of the command line after the program's name and
// the show state the program was started with, then destroys the module's static objects
// (theApp among them) in the reverse order of their construction, as the C runtime does when a
// program returns from its entry, before the process ends with AfxWinMain's answer.
#include "../win32/kernel32/module_loader.h"
#include "../win32/kernel32/processes.h"
#include "win_app.h"

extern "C" {
extern void* __dso_handle;  // this module's handle for the destructors of its static objects
int __cxa_finalize(void* module);
}

namespace {

// The command line without the program's name (quoted or not) and the blanks after it.
LPWSTR TextAfterProgramName(LPWSTR commandLine) {
  LPWSTR at = commandLine;
  if (*at == u'"') {
    ++at;
    while (*at != 0 && *at != u'"') ++at;
    if (*at == u'"') ++at;
  } else {
    while (*at != 0 && *at != u' ' && *at != u'\t') ++at;
  }
  while (*at == u' ' || *at == u'\t') ++at;
  return at;
}

int StartShowState() {
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  GetStartupInfoW(&startup);
  return (startup.dwFlags & STARTF_USESHOWWINDOW) != 0 ? startup.wShowWindow : SW_SHOWDEFAULT;
}

}  // namespace

extern "C" int wmain(int, WCHAR**) {
  int exitCode = AfxWinMain(GetModuleHandleW(nullptr), nullptr, TextAfterProgramName(GetCommandLineW()),
                            StartShowState());
  __cxa_finalize(&__dso_handle);
  return exitCode;
}
