// Test clients on an engine's channels, in place of the inject and capture clients: the inject
// client keeps read requests queued and records every entry delivered to them, the capture client
// records its notifications. Waits end on what the clients record, with a deadline.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "drivers/tditdrv/transfer_engine.h"

namespace tdit_test {

struct DeliveredEntry {
  UCHAR type;
  std::vector<UCHAR> payload;
};

class InjectClient {
 public:
  // `resubmit`: each delivery queues a new read request in place of the one it used.
  InjectClient(PTDIT_LINK_ENGINE engine, bool resubmit);
  ~InjectClient();

  // Queues `count` read requests; how many the engine took.
  int SubmitReads(int count);
  NTSTATUS Cancel(int request);
  void StopResubmitting();
  // Makes the next delivery to `request` fail, as a read being cancelled does.
  void RefuseOnce(int request);

  // True once `condition` holds on the recorded state, false after the deadline.
  bool WaitFor(const std::function<bool(const InjectClient&)>& condition,
               std::chrono::seconds deadline = std::chrono::seconds(30));

  // Read under WaitFor or after the engine stopped.
  std::vector<DeliveredEntry> entries;
  std::vector<int> deliveredTo;  // the request of each entry
  int resets = 0;
  int resetDeliveries = 0;

 private:
  static NTSTATUS NTAPI Deliver(PTDIT_CHANNEL channel, PVOID context, PTDIT_DELIVERY_DESCRIPTOR descriptor);
  static NTSTATUS NTAPI Reset(PTDIT_CHANNEL channel, PVOID context);
  NTSTATUS Submit(int request);

  PTDIT_LINK_ENGINE engine_;
  bool resubmit_;
  int refused_ = -1;
  int next_ = 1;
  std::vector<int> requests_;  // request n is &requests_[n]
  mutable std::mutex mutex_;
  std::condition_variable changed_;
};

class CaptureClient {
 public:
  explicit CaptureClient(PTDIT_LINK_ENGINE engine);
  ~CaptureClient();
  std::vector<std::vector<UCHAR>> ledFlags;

 private:
  static NTSTATUS NTAPI Notify(PTDIT_CHANNEL channel, PVOID context, ULONG type, ULONG operation, PVOID data, ULONG size);
  PTDIT_LINK_ENGINE engine_;
  std::mutex mutex_;
};

// The entry's payload as text "type:b0 b1 ..." in hex.
std::string Describe(const DeliveredEntry& entry);

}  // namespace tdit_test
