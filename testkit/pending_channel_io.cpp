#include "testkit/pending_channel_io.h"

#include <gtest/gtest.h>

#include "platform/base/platform_clock.h"

namespace link_testing {

PendingIo::~PendingIo() {
  if (event != nullptr) NtClose(event);
}

namespace {

std::unique_ptr<PendingIo> NewPendingIo(std::vector<uint8_t> buffer) {
  auto io = std::make_unique<PendingIo>();
  io->buffer = std::move(buffer);
  EXPECT_EQ(NtCreateEvent(&io->event, EVENT_ALL_ACCESS, nullptr, NotificationEvent, FALSE), STATUS_SUCCESS);
  return io;
}

}  // namespace

std::unique_ptr<PendingIo> StartRead(HANDLE file, ULONG length) {
  auto io = NewPendingIo(std::vector<uint8_t>(length, 0xEE));
  io->submitted = NtReadFile(file, io->event, nullptr, nullptr, &io->status, io->buffer.data(), length, nullptr, nullptr);
  return io;
}

std::unique_ptr<PendingIo> StartWrite(HANDLE file, std::vector<uint8_t> data) {
  auto io = NewPendingIo(std::move(data));
  io->submitted = NtWriteFile(file, io->event, nullptr, nullptr, &io->status, io->buffer.data(),
                              static_cast<ULONG>(io->buffer.size()), nullptr, nullptr);
  return io;
}

LARGE_INTEGER RelativeTimeout(std::chrono::microseconds deadline) {
  LARGE_INTEGER timeout;
  double us = static_cast<double>(deadline.count());
  timeout.QuadPart = -static_cast<LONGLONG>(us * 10 * platform::PlatformClock::TimeScale());
  return timeout;
}

bool Wait(PendingIo& io, std::chrono::microseconds deadline) {
  if (io.submitted != STATUS_PENDING) return true;
  LARGE_INTEGER timeout = RelativeTimeout(deadline);
  return NtWaitForSingleObject(io.event, FALSE, &timeout) == STATUS_SUCCESS;
}

}  // namespace link_testing
