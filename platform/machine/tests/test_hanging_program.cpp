// A program that never finishes loading: its image's initialisation waits for an event nobody
// sets, so the program host never reports it loaded.
#include "platform/win32/kernel32/synchronization.h"
#include "platform/win32/kernel32/time_services.h"

namespace {

__attribute__((constructor)) void WaitForever() {
  WaitForSingleObject(CreateEventW(nullptr, TRUE, FALSE, u"TdHangNeverSet"), INFINITE);
}

}  // namespace

extern "C" int wmain(int, WCHAR**) { return 0; }
