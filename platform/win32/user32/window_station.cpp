#include "window_station.h"

#include <algorithm>

#include "../../base/platform_clock.h"
#include "../../base/utf16_text.h"
#include "../../base/winerror.h"
#include "../kernel32/thread_identity.h"

namespace platform::win32::user32 {
namespace {

ULONGLONG NowMs() { return PlatformClock::MonotonicMilliseconds(); }

bool IsAtom(LPCWSTR nameOrAtom) { return IS_INTRESOURCE(nameOrAtom); }

ATOM AtomValue(LPCWSTR nameOrAtom) { return static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(nameOrAtom)); }

std::u16string_view TextOf(LPCWSTR text) { return TextView(text, SIZE_MAX); }

// Closes the thread's queue when the thread ends, however it was started.
struct QueueOfThisThread {
  std::shared_ptr<ThreadQueue> queue;
  ~QueueOfThisThread() {
    if (queue) WindowStation::OfComputer().ThreadEnded(queue);
  }
};

thread_local QueueOfThisThread t_queue;

}  // namespace

WindowStation& WindowStation::OfComputer() {
  // Never destroyed: threads that end during process exit still close their queues here.
  static WindowStation* station = new WindowStation;
  return *station;
}

// ---- atoms and classes ----

UINT WindowStation::RegisterMessage(std::u16string_view name) {
  std::lock_guard<std::mutex> guard(lock_);
  ATOM atom = atoms_.Find(name);
  if (atom != 0 && std::find(registeredMessages_.begin(), registeredMessages_.end(), atom) != registeredMessages_.end()) {
    return atom;
  }
  // A registered message keeps its atom for the life of the station.
  atom = atoms_.Add(name);
  if (atom != 0) registeredMessages_.push_back(atom);
  return atom;
}

ATOM WindowStation::ClassAtom(LPCWSTR nameOrAtom) {
  if (nameOrAtom == nullptr) return 0;
  std::lock_guard<std::mutex> guard(lock_);
  if (IsAtom(nameOrAtom)) return atoms_.Name(AtomValue(nameOrAtom)).empty() ? 0 : AtomValue(nameOrAtom);
  return atoms_.Find(TextOf(nameOrAtom));
}

std::shared_ptr<WindowClass> WindowStation::FindClassLocked(LPCWSTR nameOrAtom, HINSTANCE instance) {
  if (nameOrAtom == nullptr) return nullptr;
  ATOM atom = IsAtom(nameOrAtom) ? AtomValue(nameOrAtom) : atoms_.Find(TextOf(nameOrAtom));
  if (atom == 0) return nullptr;
  DWORD process = GetCurrentProcessId();
  for (const std::shared_ptr<WindowClass>& c : classes_) {
    if (c->atom == atom && c->processId == process && c->instance == instance) return c;
  }
  return nullptr;
}

std::shared_ptr<WindowClass> WindowStation::FindClass(LPCWSTR nameOrAtom, HINSTANCE instance) {
  std::lock_guard<std::mutex> guard(lock_);
  return FindClassLocked(nameOrAtom, instance);
}

ATOM WindowStation::RegisterClass(const WNDCLASSEXW& wc, DWORD* error) {
  std::lock_guard<std::mutex> guard(lock_);
  if (FindClassLocked(wc.lpszClassName, wc.hInstance) != nullptr) {
    *error = ERROR_CLASS_ALREADY_EXISTS;
    return 0;
  }
  std::u16string_view name = TextOf(wc.lpszClassName);
  ATOM atom = atoms_.Add(name);
  if (atom == 0) {
    *error = name.size() > AtomTable::kMaxNameLength ? ERROR_INVALID_PARAMETER : ERROR_NOT_ENOUGH_MEMORY;
    return 0;
  }
  auto c = std::make_shared<WindowClass>();
  c->atom = atom;
  c->name = std::u16string(name);
  c->processId = GetCurrentProcessId();
  c->instance = wc.hInstance;
  c->style = wc.style;
  c->proc = wc.lpfnWndProc;
  c->classExtra = wc.cbClsExtra;
  c->windowExtra = wc.cbWndExtra;
  classes_.push_back(std::move(c));
  return atom;
}

bool WindowStation::UnregisterClass(LPCWSTR nameOrAtom, HINSTANCE instance, DWORD* error) {
  std::lock_guard<std::mutex> guard(lock_);
  std::shared_ptr<WindowClass> c = FindClassLocked(nameOrAtom, instance);
  if (c == nullptr) {
    *error = ERROR_CLASS_DOES_NOT_EXIST;
    return false;
  }
  if (c->windows > 0) {
    *error = ERROR_CLASS_HAS_WINDOWS;
    return false;
  }
  std::erase(classes_, c);
  atoms_.Release(c->atom);
  return true;
}

// ---- windows ----

Window* WindowStation::FindLocked(HWND hwnd) {
  auto it = windows_.find(reinterpret_cast<ULONG_PTR>(hwnd));
  return it == windows_.end() ? nullptr : it->second.get();
}

HWND WindowStation::AddWindow(std::shared_ptr<Window> window) {
  std::lock_guard<std::mutex> guard(lock_);
  HWND hwnd = reinterpret_cast<HWND>(nextHandle_);
  nextHandle_ += 2;
  window->hwnd = hwnd;
  ++window->windowClass->windows;
  windows_.emplace(reinterpret_cast<ULONG_PTR>(hwnd), std::move(window));
  return hwnd;
}

void WindowStation::RemoveWindowLocked(HWND hwnd) {
  auto it = windows_.find(reinterpret_cast<ULONG_PTR>(hwnd));
  if (it == windows_.end()) return;
  std::shared_ptr<Window> window = std::move(it->second);
  windows_.erase(it);
  --window->windowClass->windows;
  window->queue->PurgeWindow(hwnd);
  for (auto& [handle, other] : windows_) {
    if (other->owner == hwnd) other->owner = nullptr;
  }
  for (HWND child : ChildrenOfLocked(hwnd)) RemoveWindowLocked(child);
}

void WindowStation::RemoveWindow(HWND hwnd) {
  std::lock_guard<std::mutex> guard(lock_);
  RemoveWindowLocked(hwnd);
}

bool WindowStation::IsWindow(HWND hwnd) {
  std::lock_guard<std::mutex> guard(lock_);
  return FindLocked(hwnd) != nullptr;
}

bool WindowStation::WithWindow(HWND hwnd, const std::function<void(Window&)>& access) {
  std::lock_guard<std::mutex> guard(lock_);
  Window* window = FindLocked(hwnd);
  if (window == nullptr) return false;
  access(*window);
  return true;
}

bool WindowStation::IsOwnThread(HWND hwnd) {
  std::lock_guard<std::mutex> guard(lock_);
  Window* window = FindLocked(hwnd);
  return window != nullptr && window->queue == t_queue.queue;
}

std::vector<HWND> WindowStation::ChildrenOf(HWND hwnd) {
  std::lock_guard<std::mutex> guard(lock_);
  return ChildrenOfLocked(hwnd);
}

std::vector<HWND> WindowStation::ChildrenOfLocked(HWND hwnd) {
  std::vector<HWND> children;
  for (const auto& [handle, window] : windows_) {
    if (window->parent == hwnd) children.push_back(window->hwnd);
  }
  return children;
}

std::vector<HWND> WindowStation::OwnedBy(HWND hwnd) {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<HWND> owned;
  for (const auto& [handle, window] : windows_) {
    if (window->owner == hwnd) owned.push_back(window->hwnd);
  }
  return owned;
}

std::vector<HWND> WindowStation::TopLevelWindows() {
  std::lock_guard<std::mutex> guard(lock_);
  return TopLevelWindowsLocked();
}

std::vector<HWND> WindowStation::TopLevelWindowsLocked() {
  std::vector<HWND> result;
  for (const auto& [handle, window] : windows_) {
    if (window->TopLevel()) result.push_back(window->hwnd);
  }
  return result;
}

HWND WindowStation::FindWindow(WindowScope scope, HWND parent, HWND after, LPCWSTR className, LPCWSTR title) {
  std::lock_guard<std::mutex> guard(lock_);
  ATOM atom = 0;
  if (className != nullptr) {
    atom = IsAtom(className) ? AtomValue(className) : atoms_.Find(TextOf(className));
    if (atom == 0) return nullptr;
  }
  bool passedAfter = after == nullptr;
  for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
    const Window& w = *it->second;
    bool inScope = scope == WindowScope::TopLevel      ? w.TopLevel()
                   : scope == WindowScope::MessageOnly ? w.messageOnly
                                                       : w.parent == parent;
    if (!inScope) continue;
    if (!passedAfter) {
      passedAfter = w.hwnd == after;
      continue;
    }
    if (className != nullptr && w.windowClass->atom != atom) continue;
    if (title != nullptr && CompareTextInsensitive(w.text, TextOf(title)) != 0) continue;
    return w.hwnd;
  }
  return nullptr;
}

LRESULT WindowStation::CallProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool* delivered) {
  WNDPROC proc = nullptr;
  {
    std::lock_guard<std::mutex> guard(lock_);
    Window* window = FindLocked(hwnd);
    if (window != nullptr) proc = window->proc;
  }
  if (delivered != nullptr) *delivered = proc != nullptr;
  return proc == nullptr ? 0 : proc(hwnd, message, wParam, lParam);
}

// ---- queues and delivery ----

std::shared_ptr<ThreadQueue> WindowStation::CurrentQueue() {
  if (t_queue.queue) return t_queue.queue;
  auto queue = std::make_shared<ThreadQueue>(GetCurrentThreadId());
  {
    std::lock_guard<std::mutex> guard(lock_);
    queue->NotePump(NowMs());
    queues_[queue->ThreadId()] = queue;
  }
  t_queue.queue = queue;
  return queue;
}

void WindowStation::ThreadEnded(const std::shared_ptr<ThreadQueue>& queue) {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<HWND> own;
  for (const auto& [handle, window] : windows_) {
    if (window->queue == queue) own.push_back(window->hwnd);
  }
  for (HWND hwnd : own) RemoveWindowLocked(hwnd);
  auto it = queues_.find(queue->ThreadId());
  if (it != queues_.end() && it->second == queue) queues_.erase(it);
  queue->Close();
}

namespace {
MSG MakeMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  MSG m{};
  m.hwnd = hwnd;
  m.message = message;
  m.wParam = wParam;
  m.lParam = lParam;
  m.time = MessageTime(NowMs());
  return m;
}
}  // namespace

DWORD WindowStation::PostToWindow(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  std::lock_guard<std::mutex> guard(lock_);
  Window* window = FindLocked(hwnd);
  if (window == nullptr) return ERROR_INVALID_WINDOW_HANDLE;
  window->queue->Post(MakeMessage(hwnd, message, wParam, lParam));
  return ERROR_SUCCESS;
}

DWORD WindowStation::PostToThread(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = queues_.find(threadId);
  if (it == queues_.end()) return ERROR_INVALID_THREAD_ID;
  it->second->Post(MakeMessage(nullptr, message, wParam, lParam));
  return ERROR_SUCCESS;
}

void WindowStation::PostToTopLevelWindows(UINT message, WPARAM wParam, LPARAM lParam) {
  std::lock_guard<std::mutex> guard(lock_);
  for (HWND hwnd : TopLevelWindowsLocked()) {
    FindLocked(hwnd)->queue->Post(MakeMessage(hwnd, message, wParam, lParam));
  }
}

void WindowStation::PostQuit(INT exitCode) {
  std::shared_ptr<ThreadQueue> queue = CurrentQueue();
  std::lock_guard<std::mutex> guard(lock_);
  queue->RequestQuit(exitCode);
}

void WindowStation::ServeSent(std::unique_lock<std::mutex>& lock, ThreadQueue& queue) {
  while (std::shared_ptr<SentMessage> sent = queue.NextSent()) {
    sent->state = SentMessage::State::Running;
    queue.NotePump(NowMs());
    lock.unlock();
    bool delivered = false;
    LRESULT result = CallProcedure(sent->hwnd, sent->message, sent->wParam, sent->lParam, &delivered);
    if (sent->data) sent->data->Retire();
    lock.lock();
    sent->state = SentMessage::State::Done;
    sent->answered = delivered;
    sent->result = result;
    if (sent->sender) sent->sender->wake.notify_all();
  }
}

SendOutcome WindowStation::Send(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool block, bool abortIfHung,
                                ULONGLONG timeoutMs, const DataCopier& copier) {
  CurrentQueue();
  std::unique_lock<std::mutex> lock(lock_);
  return SendLocked(lock, hwnd, message, wParam, lParam, block, abortIfHung, timeoutMs, copier);
}

SendOutcome WindowStation::SendLocked(std::unique_lock<std::mutex>& lock, HWND hwnd, UINT message, WPARAM wParam,
                                      LPARAM lParam, bool block, bool abortIfHung, ULONGLONG timeoutMs,
                                      const DataCopier& copier) {
  ThreadQueue& self = *t_queue.queue;
  Window* window = FindLocked(hwnd);
  if (window == nullptr || !window->queue->Alive()) return SendOutcome{false, 0, ERROR_INVALID_WINDOW_HANDLE};
  std::unique_ptr<MessageDataCopy> data = copier ? copier() : nullptr;
  if (data) lParam = reinterpret_cast<LPARAM>(data->Data());

  if (window->queue.get() == &self) {
    lock.unlock();
    bool delivered = false;
    LRESULT result = CallProcedure(hwnd, message, wParam, lParam, &delivered);
    if (data) data->Retire();
    lock.lock();
    return SendOutcome{delivered, result, delivered ? ERROR_SUCCESS : ERROR_INVALID_WINDOW_HANDLE};
  }

  std::shared_ptr<ThreadQueue> target = window->queue;
  if (abortIfHung && target->IsHung(NowMs())) return SendOutcome{false, 0, ERROR_TIMEOUT};
  auto sent = std::make_shared<SentMessage>();
  sent->hwnd = hwnd;
  sent->message = message;
  sent->wParam = wParam;
  sent->lParam = lParam;
  sent->data = std::move(data);
  sent->sender = t_queue.queue;
  target->Queue(sent);

  bool limited = timeoutMs != kNoTimeout;
  auto deadline = PlatformClock::RealDeadline(limited ? timeoutMs * k100nsPerMillisecond : 0);
  while (sent->state != SentMessage::State::Done) {
    if (!block) {
      ServeSent(lock, self);
      if (sent->state == SentMessage::State::Done) break;
    }
    self.SetWaiting(!block);
    bool timedOut = false;
    if (limited) {
      timedOut = self.wake.wait_until(lock, deadline) == std::cv_status::timeout;
    } else {
      self.wake.wait(lock);
    }
    self.SetWaiting(false);
    self.NotePump(NowMs());
    if (timedOut && sent->state != SentMessage::State::Done) {
      // A message not yet started is taken back; one already running finishes unobserved.
      target->Withdraw(sent);
      return SendOutcome{false, 0, ERROR_TIMEOUT};
    }
  }
  return SendOutcome{sent->answered, sent->result, sent->answered ? ERROR_SUCCESS : ERROR_INVALID_WINDOW_HANDLE};
}

std::vector<BroadcastAnswer> WindowStation::SendToTopLevelWindows(UINT message, WPARAM wParam, LPARAM lParam,
                                                                  bool block, bool abortIfHung, ULONGLONG timeoutMs,
                                                                  const void* data, size_t size) {
  DataCopier copier;
  if (data != nullptr) copier = [data, size] { return std::make_unique<MessageDataCopy>(data, size); };
  return SendToTopLevelWindows(message, wParam, lParam, block, abortIfHung, timeoutMs, copier);
}

std::vector<BroadcastAnswer> WindowStation::SendToTopLevelWindows(UINT message, WPARAM wParam, LPARAM lParam,
                                                                  bool block, bool abortIfHung, ULONGLONG timeoutMs,
                                                                  const DataCopier& copier) {
  CurrentQueue();
  std::unique_lock<std::mutex> lock(lock_);
  std::vector<BroadcastAnswer> answers;
  for (HWND hwnd : TopLevelWindowsLocked()) {
    SendOutcome outcome = SendLocked(lock, hwnd, message, wParam, lParam, block, abortIfHung, timeoutMs, copier);
    answers.push_back(BroadcastAnswer{hwnd, outcome.answered, outcome.result});
  }
  return answers;
}

bool WindowStation::IsWithin(HWND hwnd, HWND ancestor) {
  for (Window* w = FindLocked(hwnd); w != nullptr; w = FindLocked(w->parent)) {
    if (w->hwnd == ancestor) return true;
  }
  return false;
}

bool WindowStation::FilterAcceptsWindow(const MessageFilter& filter, HWND hwnd) {
  if (filter.hwnd == nullptr) return true;
  if (filter.hwnd == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1))) return hwnd == nullptr;
  return hwnd != nullptr && IsWithin(hwnd, filter.hwnd);
}

bool WindowStation::Retrieve(const MessageFilter& filter, bool remove, bool wait, MSG* out) {
  std::shared_ptr<ThreadQueue> queue = CurrentQueue();
  auto accepts = [this, &filter](HWND hwnd) { return FilterAcceptsWindow(filter, hwnd); };
  std::unique_lock<std::mutex> lock(lock_);
  for (;;) {
    queue->NotePump(NowMs());
    ServeSent(lock, *queue);
    if (queue->TakePosted(filter, accepts, remove, out)) return true;
    if (queue->TakeQuit(remove, out)) return true;
    ULONGLONG now = NowMs();
    if (queue->TakeDueTimer(filter, accepts, remove, now, out)) return true;
    if (!wait) return false;
    ULONGLONG due = queue->NextTimerDue(filter, accepts);
    queue->SetWaiting(true);
    if (due != 0) {
      queue->wake.wait_until(lock, PlatformClock::RealDeadline((due > now ? due - now : 0) * k100nsPerMillisecond));
    } else {
      queue->wake.wait(lock);
    }
    queue->SetWaiting(false);
  }
}

// ---- timers ----

UINT_PTR WindowStation::SetTimer(HWND hwnd, UINT_PTR id, UINT periodMs, TIMERPROC proc, DWORD* error) {
  std::shared_ptr<ThreadQueue> queue = CurrentQueue();
  std::lock_guard<std::mutex> guard(lock_);
  if (hwnd != nullptr) {
    Window* window = FindLocked(hwnd);
    if (window == nullptr) {
      *error = ERROR_INVALID_WINDOW_HANDLE;
      return 0;
    }
    if (window->queue != queue) {
      *error = ERROR_ACCESS_DENIED;
      return 0;
    }
  }
  periodMs = std::clamp(periodMs, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
  Timer* timer = queue->FindTimer(hwnd, id);
  if (timer == nullptr) {
    if (hwnd == nullptr) id = queue->NewThreadTimerId();
    queue->Timers().push_back(Timer{hwnd, id, 0, nullptr, 0});
    timer = &queue->Timers().back();
  }
  timer->periodMs = periodMs;
  timer->proc = proc;
  timer->dueMs = NowMs() + periodMs;
  return hwnd != nullptr && id == 0 ? 1 : id;
}

bool WindowStation::KillTimer(HWND hwnd, UINT_PTR id) {
  std::shared_ptr<ThreadQueue> queue = CurrentQueue();
  std::lock_guard<std::mutex> guard(lock_);
  return std::erase_if(queue->Timers(), [hwnd, id](const Timer& t) { return t.hwnd == hwnd && t.id == id; }) > 0;
}

bool WindowStation::IsTimerProcedure(HWND hwnd, UINT_PTR id, TIMERPROC proc) {
  std::shared_ptr<ThreadQueue> queue = CurrentQueue();
  std::lock_guard<std::mutex> guard(lock_);
  Timer* timer = queue->FindTimer(hwnd, id);
  return timer != nullptr && timer->proc == proc;
}

}  // namespace platform::win32::user32
