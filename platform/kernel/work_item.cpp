#include "work_item_control.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../base/verifier.h"
#include "driver_object_control.h"
#include "irql_control.h"
#include "object_manager.h"

struct _IO_WORKITEM {
  PDEVICE_OBJECT device;
  bool queued;
};

namespace platform::kernel {
namespace {

constexpr int kWorkerThreads = 4;

struct WorkQueue {
  std::mutex lock;
  std::condition_variable ready;
  std::deque<std::function<void()>> items;
  bool started = false;
  bool holding = false;                      // a test's ScopedWorkItemHold is in place
  std::vector<std::function<void()>> held;  // the drivers' work items it holds, oldest first

  // Hands `work` to the worker threads; the caller holds `lock`.
  void Push(std::function<void()> work) {
    if (!started) {
      started = true;
      for (int i = 0; i < kWorkerThreads; ++i) std::thread([this] { Run(); }).detach();
    }
    items.push_back(std::move(work));
    ready.notify_one();
  }

  // Ends a hold: its items run one after another on one worker thread, in the order given.
  void EndHold(bool newestFirst) {
    holding = false;
    std::vector<std::function<void()>> run = std::move(held);
    held.clear();
    if (run.empty()) return;
    if (newestFirst) std::reverse(run.begin(), run.end());
    Push([run = std::move(run)] {
      for (const auto& work : run) work();
    });
  }

  void Run() {
    while (true) {
      std::function<void()> work;
      {
        std::unique_lock<std::mutex> guard(lock);
        ready.wait(guard, [&] { return !items.empty(); });
        work = std::move(items.front());
        items.pop_front();
      }
      work();
    }
  }
};

WorkQueue& Queue() {
  static WorkQueue* queue = new WorkQueue();  // its threads run as long as the process
  return *queue;
}

void RunWorkItem(PIO_WORKITEM item, PIO_WORKITEM_ROUTINE routine, PVOID context) {
  PDEVICE_OBJECT device = item->device;
  PDRIVER_OBJECT driver = device->DriverObject;
  {
    std::lock_guard<std::mutex> guard(Queue().lock);
    item->queued = false;
  }
  {
    std::string what = "the work item routine of driver " + DriverNameOf(driver);
    DriverScope scope(driver);
    CallCheckingIrql(what.c_str(), [&] { routine(device, context); });
  }
  ObfDereferenceObject(device);
}

}  // namespace

void QueueSystemWork(std::function<void()> work) {
  WorkQueue& q = Queue();
  std::lock_guard<std::mutex> guard(q.lock);
  q.Push(std::move(work));
}

namespace testing {

ScopedWorkItemHold::ScopedWorkItemHold() {
  {
    std::lock_guard<std::mutex> guard(Queue().lock);
    owner_ = !Queue().holding;
    Queue().holding = true;
  }
  if (!owner_) platform::VerifierFail("a work item hold while another one is in place");
}

ScopedWorkItemHold::~ScopedWorkItemHold() {
  if (!owner_) return;
  size_t left = 0;
  {
    std::lock_guard<std::mutex> guard(Queue().lock);
    left = Queue().held.size();
    Queue().EndHold(false);
  }
  if (left != 0)
    platform::VerifierFail("a work item hold ended with " + std::to_string(left) + " work items never released");
}

size_t ScopedWorkItemHold::Held() const {
  std::lock_guard<std::mutex> guard(Queue().lock);
  return owner_ ? Queue().held.size() : 0;
}

void ScopedWorkItemHold::ReleaseNewestFirst() {
  if (!owner_) return;
  owner_ = false;
  std::lock_guard<std::mutex> guard(Queue().lock);
  Queue().EndHold(true);
}

}  // namespace testing

}  // namespace platform::kernel

using namespace platform::kernel;

extern "C" {

PIO_WORKITEM NTAPI IoAllocateWorkItem(PDEVICE_OBJECT DeviceObject) {
  if (DeviceObject == nullptr) return nullptr;
  return new _IO_WORKITEM{DeviceObject, false};
}

VOID NTAPI IoQueueWorkItem(PIO_WORKITEM IoWorkItem, PIO_WORKITEM_ROUTINE WorkerRoutine, WORK_QUEUE_TYPE QueueType,
                           PVOID Context) {
  UNREFERENCED_PARAMETER(QueueType);
  if (IrqlAbove(DISPATCH_LEVEL, "IoQueueWorkItem")) return;
  {
    std::lock_guard<std::mutex> guard(Queue().lock);
    if (IoWorkItem->queued) {
      platform::VerifierFail("IoQueueWorkItem on a work item of driver " + DriverNameOf(IoWorkItem->device->DriverObject) +
                             " that is still queued");
      return;
    }
    IoWorkItem->queued = true;
  }
  ObfReferenceObject(IoWorkItem->device);
  std::function<void()> work = [IoWorkItem, WorkerRoutine, Context] { RunWorkItem(IoWorkItem, WorkerRoutine, Context); };
  std::lock_guard<std::mutex> guard(Queue().lock);
  if (Queue().holding)
    Queue().held.push_back(std::move(work));
  else
    Queue().Push(std::move(work));
}

VOID NTAPI IoFreeWorkItem(PIO_WORKITEM IoWorkItem) {
  {
    std::lock_guard<std::mutex> guard(Queue().lock);
    if (IoWorkItem->queued) {
      platform::VerifierFail("IoFreeWorkItem on a work item of driver " + DriverNameOf(IoWorkItem->device->DriverObject) +
                             " that is still queued");
      return;
    }
  }
  delete IoWorkItem;
}

}  // extern "C"
