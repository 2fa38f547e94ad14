// tdcalls.exe: times the system call kinds of system_call_kinds.h in a program process and writes
// the figures to C:\calls.txt.
#include "bench/system_call_kinds.h"
#include "platform/win32/kernel32/file_api.h"

extern "C" int wmain(int, WCHAR**) {
  const std::string figures = system_call_kinds::TimeAll();
  HANDLE file = CreateFileW(u"C:\\calls.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  const BOOL wrote = WriteFile(file, figures.data(), static_cast<DWORD>(figures.size()), &written, nullptr);
  CloseHandle(file);
  return wrote ? 0 : 1;
}
