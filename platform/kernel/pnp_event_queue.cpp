#include "pnp_event_queue.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "../base/platform_clock.h"
#include "../base/utf16_text.h"
#include "device_node.h"
#include "dispatcher_control.h"
#include "irql_control.h"
#include "object_manager.h"
#include "user_process_control.h"
#include "wait_deadline.h"

namespace platform::kernel::pnp {
namespace {

struct Filter {
  ULONG id = 0;
  bool forHandle = false;
  bool allClasses = false;
  GUID interfaceClass{};
  std::u16string device;  // handle filters: the device's instance id
};

struct Queue {
  ULONG id = 0;
  PEPROCESS owner = nullptr;  // the process whose number it is
  std::deque<PNP_USER_EVENT> events;
  std::vector<Filter> filters;
  bool closed = false;
};

// A query waiting for one queue's answer.
struct Query {
  ULONG queue = 0;
  ULONG filter = 0;
  bool answered = false;
  bool veto = false;
};

struct Queues {
  std::mutex lock;
  std::condition_variable changed;
  std::map<ULONG, std::shared_ptr<Queue>> queues;
  std::map<ULONG, Query> queries;  // by sequence
  ULONG nextId = 1;
  ULONG nextSequence = 1;
};

Queues& State() {
  static Queues* state = new Queues();
  return *state;
}

PNP_USER_EVENT MakeEvent(PNP_USER_EVENT_KIND kind, ULONG filter, const GUID& interfaceClass, std::u16string_view name) {
  PNP_USER_EVENT event{};
  event.Kind = kind;
  event.Filter = filter;
  event.InterfaceClassGuid = interfaceClass;
  size_t length = std::min<size_t>(name.size(), PNP_MAX_INTERFACE_NAME_LENGTH);
  std::copy_n(name.data(), length, event.Name);
  return event;
}

bool SameDevice(std::u16string_view a, std::u16string_view b) { return CompareTextInsensitive(a, b) == 0; }

// Calls `each` for every handle filter on one of `devices`, device by device.
template <typename Each>
void ForHandleFiltersOn(Queues& s, const std::vector<std::u16string>& devices, Each each) {
  for (const std::u16string& device : devices)
    for (auto& [id, queue] : s.queues)
      for (const Filter& filter : queue->filters)
        if (filter.forHandle && SameDevice(filter.device, device)) each(*queue, filter, device);
}

// Queue `id` of `process`: another process's number names none.
std::shared_ptr<Queue> FindQueue(Queues& s, ULONG id, PEPROCESS process) {
  auto it = s.queues.find(id);
  return it == s.queues.end() || it->second->owner != process ? nullptr : it->second;
}

// Adds `filter` to queue `queueId` under a new id, written to `filterId`.
NTSTATUS AddFilter(ULONG queueId, Filter filter, PULONG filterId) {
  PEPROCESS process = CurrentUserProcess();
  Queues& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  std::shared_ptr<Queue> queue = FindQueue(s, queueId, process);
  if (queue == nullptr) return STATUS_INVALID_HANDLE;
  filter.id = s.nextId++;
  *filterId = filter.id;
  queue->filters.push_back(std::move(filter));
  return STATUS_SUCCESS;
}

// Queries still owed by `queue` (or only by its `filter`) count as agreed.
void ReleaseQueries(Queues& s, ULONG queue, ULONG filter) {
  for (auto& [sequence, query] : s.queries)
    if (query.queue == queue && (filter == 0 || query.filter == filter)) query.answered = true;
  s.changed.notify_all();
}

// Ends the queue: its events go, a thread waiting on it returns, the queries it owes count as agreed.
void CloseQueueLocked(Queues& s, Queue& queue) {
  queue.closed = true;
  queue.events.clear();
  ULONG id = queue.id;
  s.queues.erase(id);
  ReleaseQueries(s, id, 0);
}

// A process's queues end with it.
void CloseQueuesOf(PEPROCESS process) {
  Queues& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  std::vector<std::shared_ptr<Queue>> owned;
  for (auto& [id, queue] : s.queues)
    if (queue->owner == process) owned.push_back(queue);
  for (const std::shared_ptr<Queue>& queue : owned) CloseQueueLocked(s, *queue);
}

void CloseQueuesAtProcessEnd() {
  static std::once_flag registered;
  std::call_once(registered, [] { AddProcessEndWork(CloseQueuesOf); });
}

// Wakes the threads waiting in NtGetPlugPlayEvent, so that one whose waits were aborted returns.
void WakeEventWaiters() {
  Queues& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  s.changed.notify_all();
}

}  // namespace

void PostInterfaceEvent(PNP_USER_EVENT_KIND kind, const GUID& interfaceClass, const std::u16string& symbolicLink) {
  Queues& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  for (auto& [id, queue] : s.queues)
    for (const Filter& filter : queue->filters)
      if (!filter.forHandle && (filter.allClasses || filter.interfaceClass == interfaceClass))
        queue->events.push_back(MakeEvent(kind, filter.id, interfaceClass, symbolicLink));
  s.changed.notify_all();
}

void PostHandleEvents(PNP_USER_EVENT_KIND kind, const std::vector<std::u16string>& devices) {
  Queues& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  ForHandleFiltersOn(s, devices, [&](Queue& queue, const Filter& filter, const std::u16string& device) {
    queue.events.push_back(MakeEvent(kind, filter.id, GUID{}, device));
  });
  s.changed.notify_all();
}

bool QueryRemoveOfHandles(const std::vector<std::u16string>& devices) {
  Queues& s = State();
  std::unique_lock<std::mutex> guard(s.lock);
  std::vector<ULONG> asked;
  ForHandleFiltersOn(s, devices, [&](Queue& queue, const Filter& filter, const std::u16string& device) {
    PNP_USER_EVENT event = MakeEvent(PnpEventHandleQueryRemove, filter.id, GUID{}, device);
    event.Sequence = s.nextSequence++;
    s.queries[event.Sequence] = Query{queue.id, filter.id, false, false};
    asked.push_back(event.Sequence);
    queue.events.push_back(event);
  });
  if (asked.empty()) return false;
  s.changed.notify_all();
  auto deadline = PlatformClock::RealDeadline(kQueryAnswerLimit100ns);
  auto allAnswered = [&] {
    return std::all_of(asked.begin(), asked.end(), [&](ULONG sequence) { return s.queries[sequence].answered; });
  };
  s.changed.wait_until(guard, deadline, allAnswered);
  bool veto = false;
  for (ULONG sequence : asked) {
    veto = veto || (s.queries[sequence].answered && s.queries[sequence].veto);
    s.queries.erase(sequence);
  }
  return veto;
}

}  // namespace platform::kernel::pnp

using namespace platform::kernel;
using namespace platform::kernel::pnp;

extern "C" {

NTSTATUS NTAPI NtCreatePlugPlayEventQueue(PULONG Queue) {
  if (Queue == nullptr) return STATUS_ACCESS_VIOLATION;
  CloseQueuesAtProcessEnd();
  PEPROCESS process = CurrentUserProcess();
  Queues& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  auto queue = std::make_shared<pnp::Queue>();
  queue->id = s.nextId++;
  queue->owner = process;
  s.queues[queue->id] = queue;
  *Queue = queue->id;
  return STATUS_SUCCESS;
}

NTSTATUS NTAPI NtClosePlugPlayEventQueue(ULONG Queue) {
  PEPROCESS process = CurrentUserProcess();
  Queues& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  std::shared_ptr<pnp::Queue> queue = FindQueue(s, Queue, process);
  if (queue == nullptr) return STATUS_INVALID_HANDLE;
  CloseQueueLocked(s, *queue);
  return STATUS_SUCCESS;
}

NTSTATUS NTAPI NtAddPlugPlayInterfaceFilter(ULONG Queue, const GUID* InterfaceClassGuid, PULONG Filter) {
  if (Filter == nullptr) return STATUS_ACCESS_VIOLATION;
  pnp::Filter filter;
  filter.allClasses = InterfaceClassGuid == nullptr;
  if (InterfaceClassGuid != nullptr) filter.interfaceClass = *InterfaceClassGuid;
  return AddFilter(Queue, std::move(filter), Filter);
}

NTSTATUS NTAPI NtAddPlugPlayHandleFilter(ULONG Queue, HANDLE FileHandle, PULONG Filter) {
  if (Filter == nullptr) return STATUS_ACCESS_VIOLATION;
  PVOID object = nullptr;
  NTSTATUS status = ObReferenceObjectByHandle(FileHandle, 0, *IoFileObjectType, UserMode, &object, nullptr);
  if (!NT_SUCCESS(status)) return status;
  std::u16string device;
  bool found = InstancePathOfStackDevice(static_cast<PFILE_OBJECT>(object)->DeviceObject, &device);
  ObfDereferenceObject(object);
  if (!found) return STATUS_INVALID_DEVICE_REQUEST;
  pnp::Filter filter;
  filter.forHandle = true;
  filter.device = device;
  return AddFilter(Queue, std::move(filter), Filter);
}

NTSTATUS NTAPI NtRemovePlugPlayFilter(ULONG Queue, ULONG Filter) {
  PEPROCESS process = CurrentUserProcess();
  Queues& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  std::shared_ptr<pnp::Queue> queue = FindQueue(s, Queue, process);
  if (queue == nullptr) return STATUS_INVALID_HANDLE;
  auto it = std::find_if(queue->filters.begin(), queue->filters.end(), [&](const pnp::Filter& f) { return f.id == Filter; });
  if (it == queue->filters.end()) return STATUS_INVALID_PARAMETER;
  queue->filters.erase(it);
  ReleaseQueries(s, Queue, Filter);
  return STATUS_SUCCESS;
}

NTSTATUS NTAPI NtGetPlugPlayEvent(ULONG Queue, PLARGE_INTEGER Timeout, PPNP_USER_EVENT Event) {
  if (Event == nullptr) return STATUS_ACCESS_VIOLATION;
  if (IrqlAbove(PASSIVE_LEVEL, "NtGetPlugPlayEvent")) return STATUS_INVALID_DEVICE_STATE;
  PEPROCESS process = CurrentUserProcess();
  UserWaitScope userWait(WakeEventWaiters);
  Queues& s = State();
  std::unique_lock<std::mutex> guard(s.lock);
  std::shared_ptr<pnp::Queue> queue = FindQueue(s, Queue, process);
  if (queue == nullptr) return STATUS_INVALID_HANDLE;
  return TakeOldestEvent(guard, s.changed, *queue, Timeout, Event);
}

NTSTATUS NTAPI NtAnswerPlugPlayEvent(ULONG Queue, ULONG Sequence, BOOLEAN Veto) {
  PEPROCESS process = CurrentUserProcess();
  Queues& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  auto it = s.queries.find(Sequence);
  if (it == s.queries.end() || it->second.queue != Queue || it->second.answered || FindQueue(s, Queue, process) == nullptr)
    return STATUS_NOT_FOUND;
  it->second.answered = true;
  it->second.veto = Veto != FALSE;
  s.changed.notify_all();
  return STATUS_SUCCESS;
}

}  // extern "C"
