// Reads and writes on a link driver's channel handle that tests leave in flight and wait for with
// a deadline, for both link drivers' test fixtures.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/kernel/syscall.h"

namespace link_testing {

// A read or write in flight: its event, its status block and the buffer it reads into or writes.
struct PendingIo {
  HANDLE event = nullptr;
  IO_STATUS_BLOCK status{};
  NTSTATUS submitted = STATUS_PENDING;
  std::vector<uint8_t> buffer;
  PendingIo() = default;
  PendingIo(const PendingIo&) = delete;
  PendingIo& operator=(const PendingIo&) = delete;
  ~PendingIo();
};

// The read's buffer is filled with 0xEE first, so bytes the driver did not write stand out.
std::unique_ptr<PendingIo> StartRead(HANDLE file, ULONG length);
std::unique_ptr<PendingIo> StartWrite(HANDLE file, std::vector<uint8_t> data);

// `deadline` in platform time at the clock's current scale, as a relative wait.
LARGE_INTEGER RelativeTimeout(std::chrono::microseconds deadline);
// Waits for the request to end; false after the deadline.
bool Wait(PendingIo& io, std::chrono::microseconds deadline);

}  // namespace link_testing
