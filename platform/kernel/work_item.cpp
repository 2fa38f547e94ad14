#include "platform/kernel/work_item.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/base/verifier.h"
#include "platform/kernel/driver_object.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/object_manager.h"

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
  if (!q.started) {
    q.started = true;
    for (int i = 0; i < kWorkerThreads; ++i) std::thread([&q] { q.Run(); }).detach();
  }
  q.items.push_back(std::move(work));
  q.ready.notify_one();
}

}  // namespace platform::kernel

using namespace platform::kernel;

extern "C" {

PIO_WORKITEM IoAllocateWorkItem(PDEVICE_OBJECT DeviceObject) {
  if (DeviceObject == nullptr) return nullptr;
  return new _IO_WORKITEM{DeviceObject, false};
}

VOID IoQueueWorkItem(PIO_WORKITEM IoWorkItem, PIO_WORKITEM_ROUTINE WorkerRoutine, WORK_QUEUE_TYPE QueueType,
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
  QueueSystemWork([IoWorkItem, WorkerRoutine, Context] { RunWorkItem(IoWorkItem, WorkerRoutine, Context); });
}

VOID IoFreeWorkItem(PIO_WORKITEM IoWorkItem) {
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
