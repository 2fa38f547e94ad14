// NtUserMapWindowRecords in a program process: the table's memory file comes with the reply as a
// descriptor, which goes into the record for user32 to map.
#include "../user32/window_station_calls.h"
#include "syscall_client.h"

extern "C" NTSTATUS NtUserMapWindowRecords(USER_WINDOW_RECORDS* records) {
  platform::syscall_wire::Request request{};
  request.number = platform::syscall_wire::Number::NtUserMapWindowRecords;
  request.args[0] = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(records));
  return platform::ntdll::ExchangeForDescriptor(request, records == nullptr ? nullptr : &records->descriptor);
}
