#include "power_event_queue.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "../base/platform_clock.h"
#include "dispatcher_control.h"
#include "irql_control.h"
#include "user_process_control.h"
#include "wait_deadline.h"

namespace platform::kernel::power {
namespace {

struct Queue {
  ULONG id = 0;
  PEPROCESS owner = nullptr;  // the process whose number it is
  std::deque<POWER_USER_EVENT> events;
  bool closed = false;
};

struct Queues {
  std::mutex lock;
  std::condition_variable changed;
  std::map<ULONG, std::shared_ptr<Queue>> queues;
  std::map<ULONG, ULONG> unanswered;  // the queue that owes the answer, by event sequence
  ULONG nextId = 1;
  ULONG nextSequence = 1;
};

// Made on first use and never destroyed: user32 creates its queue while it is loaded, and its
// reader may still wait here while the process ends.
Queues& State() {
  static Queues* state = new Queues();
  return *state;
}

// Queue `id` of the calling process: another process's number names none.
std::shared_ptr<Queue> FindQueue(Queues& s, ULONG id) {
  auto it = s.queues.find(id);
  return it == s.queues.end() || it->second->owner != CurrentUserProcess() ? nullptr : it->second;
}

// Ends the queue: its events go, a thread waiting on it returns, the answers it owes count as given.
void CloseQueueLocked(Queues& s, ULONG id) {
  auto it = s.queues.find(id);
  if (it == s.queues.end()) return;
  it->second->closed = true;
  it->second->events.clear();
  s.queues.erase(it);
  std::erase_if(s.unanswered, [id](const auto& entry) { return entry.second == id; });
  s.changed.notify_all();
}

// A process's queues end with it.
void CloseQueuesOf(PEPROCESS process) {
  Queues& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  std::vector<ULONG> owned;
  for (auto& [id, queue] : s.queues)
    if (queue->owner == process) owned.push_back(id);
  for (ULONG id : owned) CloseQueueLocked(s, id);
}

// Wakes the threads waiting in NtGetPowerEvent, so that one whose waits were aborted returns.
void WakeEventWaiters() {
  Queues& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  s.changed.notify_all();
}

// Posts one event to every queue; the sequences of the events posted. Called with the lock.
std::vector<ULONG> PostToEveryQueue(Queues& s, POWER_USER_EVENT_KIND kind, SYSTEM_POWER_STATE sleepState, bool slept) {
  std::vector<ULONG> posted;
  for (auto& [id, queue] : s.queues) {
    POWER_USER_EVENT event{};
    event.Kind = kind;
    event.Sequence = s.nextSequence++;
    event.SleepState = sleepState;
    event.Slept = slept ? 1 : 0;
    queue->events.push_back(event);
    s.unanswered[event.Sequence] = id;
    posted.push_back(event.Sequence);
  }
  return posted;
}

}  // namespace

void PostPowerEventAndWait(POWER_USER_EVENT_KIND kind, SYSTEM_POWER_STATE sleepState, bool slept) {
  Queues& s = State();
  std::unique_lock<std::mutex> guard(s.lock);
  std::vector<ULONG> posted = PostToEveryQueue(s, kind, sleepState, slept);
  if (posted.empty()) return;
  s.changed.notify_all();
  auto allAnswered = [&] {
    return std::none_of(posted.begin(), posted.end(), [&](ULONG sequence) { return s.unanswered.contains(sequence); });
  };
  s.changed.wait_until(guard, PlatformClock::RealDeadline(kPowerEventAnswerLimit100ns), allAnswered);
  for (ULONG sequence : posted) s.unanswered.erase(sequence);
}

}  // namespace platform::kernel::power

using namespace platform::kernel;
using namespace platform::kernel::power;

extern "C" {

NTSTATUS NTAPI NtCreatePowerEventQueue(PULONG Queue) {
  if (Queue == nullptr) return STATUS_ACCESS_VIOLATION;
  static std::once_flag registered;
  std::call_once(registered, [] { AddProcessEndWork(CloseQueuesOf); });
  Queues& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  auto queue = std::make_shared<power::Queue>();
  queue->id = s.nextId++;
  queue->owner = CurrentUserProcess();
  s.queues[queue->id] = queue;
  *Queue = queue->id;
  return STATUS_SUCCESS;
}

NTSTATUS NTAPI NtClosePowerEventQueue(ULONG Queue) {
  Queues& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  if (FindQueue(s, Queue) == nullptr) return STATUS_INVALID_HANDLE;
  CloseQueueLocked(s, Queue);
  return STATUS_SUCCESS;
}

NTSTATUS NTAPI NtGetPowerEvent(ULONG Queue, PLARGE_INTEGER Timeout, PPOWER_USER_EVENT Event) {
  if (Event == nullptr) return STATUS_ACCESS_VIOLATION;
  if (IrqlAbove(PASSIVE_LEVEL, "NtGetPowerEvent")) return STATUS_INVALID_DEVICE_STATE;
  UserWaitScope userWait(WakeEventWaiters);
  Queues& s = State();
  std::unique_lock<std::mutex> guard(s.lock);
  std::shared_ptr<power::Queue> queue = FindQueue(s, Queue);
  if (queue == nullptr) return STATUS_INVALID_HANDLE;
  return TakeOldestEvent(guard, s.changed, *queue, Timeout, Event);
}

NTSTATUS NTAPI NtAnswerPowerEvent(ULONG Queue, ULONG Sequence) {
  Queues& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  auto it = s.unanswered.find(Sequence);
  if (it == s.unanswered.end() || it->second != Queue || FindQueue(s, Queue) == nullptr) return STATUS_NOT_FOUND;
  s.unanswered.erase(it);
  s.changed.notify_all();
  return STATUS_SUCCESS;
}

}  // extern "C"
