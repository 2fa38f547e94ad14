// NtUserMapWindowRecords in a program process: the table's memory file comes with the reply as a
// descriptor, which goes into the record for user32 to map.
#include <unistd.h>

#include "../../base/winerror.h"
#include "../user32/window_station_calls.h"
#include "syscall_client.h"

extern "C" NTSTATUS NtUserMapWindowRecords(USER_WINDOW_RECORDS* records) {
  platform::syscall_wire::Request request{};
  request.number = platform::syscall_wire::Number::NtUserMapWindowRecords;
  request.args[0] = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(records));
  int descriptor = -1;
  platform::syscall_wire::Reply reply = platform::ntdll::Exchange(request, &descriptor);
  if (reply.status != static_cast<NTSTATUS>(ERROR_SUCCESS) || records == nullptr) {
    if (descriptor >= 0) close(descriptor);
    return reply.status;
  }
  records->descriptor = descriptor;
  return reply.status;
}
