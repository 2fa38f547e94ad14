#include "window_station.h"

#include <algorithm>
#include <cstring>

#include "../../base/platform_clock.h"
#include "../../base/utf16_text.h"
#include "../../base/winerror.h"
#include "../../kernel/access_token_control.h"
#include "../../kernel/dispatcher_control.h"
#include "../../kernel/system_thread.h"
#include "../../kernel/user_process_control.h"
#include "clipboard_store.h"

namespace platform::win32::user32 {
namespace {

ULONGLONG NowMs() { return PlatformClock::MonotonicMilliseconds(); }

std::u16string_view TextOf(LPCWSTR text) { return TextView(text, SIZE_MAX); }

std::u16string_view NameOf(const USER_CLASS_NAME& name) { return TextView(name.name, std::size(name.name)); }

// The program thread and process the calling kernel thread acts for.
DWORD CallerThreadId() { return static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(PsGetCurrentThreadId())); }
DWORD CallerProcessId() { return static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(PsGetCurrentProcessId())); }

// The integrity level of a process of the computer (untrusted 0 when it has gone).
ULONG IntegrityOf(DWORD processId) {
  PEPROCESS process = kernel::ReferenceProcessById(reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(processId)));
  if (process == nullptr) return 0;
  ULONG level = kernel::IntegrityLevelOf(process);
  ObfDereferenceObject(process);
  return level;
}

// Closes the thread's queue when the thread ends, however it was started.
struct QueueOfThisThread {
  std::shared_ptr<ThreadQueue> queue;
  ~QueueOfThisThread() {
    if (queue) WindowStation::OfComputer().ThreadEnded(queue);
  }
};

thread_local QueueOfThisThread t_queue;

void EndProcessWindows(PEPROCESS process) {
  WindowStation::OfComputer().ProcessEnded(static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(PsGetProcessId(process))));
}

MSG MakeMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  MSG m{};
  m.hwnd = hwnd;
  m.message = message;
  m.wParam = wParam;
  m.lParam = lParam;
  m.time = MessageTime(NowMs());
  return m;
}

USER_SEND_REPLY Failed(DWORD error) {
  USER_SEND_REPLY reply{};
  reply.outcome = UserSendFailed;
  reply.error = error;
  return reply;
}

}  // namespace

WindowStation& WindowStation::OfComputer() {
  // Never destroyed: threads that end during process exit still close their queues here.
  static WindowStation* station = [] {
    kernel::AddProcessEndWork(EndProcessWindows);
    return new WindowStation;
  }();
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

std::u16string WindowStation::AtomName(ATOM atom) {
  std::lock_guard<std::mutex> guard(lock_);
  return atoms_.Name(atom);
}

ATOM WindowStation::AtomOfLocked(const USER_CLASS_NAME& name) {
  if (name.atom != 0) return static_cast<ATOM>(name.atom);
  return atoms_.Find(NameOf(name));
}

std::shared_ptr<WindowClass> WindowStation::FindClassLocked(const USER_CLASS_NAME& name, HINSTANCE instance,
                                                            DWORD process) {
  if (name.present == 0) return nullptr;
  ATOM atom = AtomOfLocked(name);
  if (atom == 0) return nullptr;
  for (const std::shared_ptr<WindowClass>& c : classes_) {
    if (c->atom == atom && c->processId == process && c->instance == instance) return c;
  }
  return nullptr;
}

std::shared_ptr<WindowClass> WindowStation::FindClassForWindowLocked(const USER_CLASS_NAME& name, HINSTANCE instance,
                                                                     DWORD process) {
  if (std::shared_ptr<WindowClass> own = FindClassLocked(name, instance, process)) return own;
  ATOM atom = name.present != 0 ? AtomOfLocked(name) : 0;
  for (const std::shared_ptr<WindowClass>& c : classes_) {
    if (atom != 0 && c->atom == atom && c->processId == process && (c->style & CS_GLOBALCLASS) != 0) return c;
  }
  return nullptr;
}

ATOM WindowStation::RegisterClass(const USER_CLASS_RECORD& record, DWORD* error) {
  std::lock_guard<std::mutex> guard(lock_);
  DWORD process = CallerProcessId();
  if (FindClassLocked(record.name, record.instance, process) != nullptr) {
    *error = ERROR_CLASS_ALREADY_EXISTS;
    return 0;
  }
  std::u16string_view name = NameOf(record.name);
  ATOM atom = atoms_.Add(name);
  if (atom == 0) {
    *error = name.size() > AtomTable::kMaxNameLength ? ERROR_INVALID_PARAMETER : ERROR_NOT_ENOUGH_MEMORY;
    return 0;
  }
  auto c = std::make_shared<WindowClass>();
  c->atom = atom;
  c->name = std::u16string(name);
  c->processId = process;
  c->instance = record.instance;
  c->style = record.style;
  c->proc = record.proc;
  c->background = record.background;
  c->cursor = record.cursor;
  c->classExtra = record.classExtra;
  c->windowExtra = record.windowExtra;
  classes_.push_back(std::move(c));
  return atom;
}

bool WindowStation::UnregisterClass(const USER_CLASS_NAME& name, HINSTANCE instance, DWORD* error) {
  std::lock_guard<std::mutex> guard(lock_);
  std::shared_ptr<WindowClass> c = FindClassLocked(name, instance, CallerProcessId());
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

DWORD WindowStation::CreateWindow(const USER_WINDOW_CREATE& create, HWND* hwnd) {
  std::shared_ptr<ThreadQueue> queue = CurrentQueue();
  std::lock_guard<std::mutex> guard(lock_);
  std::shared_ptr<WindowClass> windowClass =
      FindClassForWindowLocked(create.className, create.instance, queue->ProcessId());
  if (windowClass == nullptr) return ERROR_CANNOT_FIND_WND_CLASS;
  if (create.rect.right < create.rect.left || create.rect.bottom < create.rect.top) return ERROR_INVALID_PARAMETER;
  HWND above = create.parent != nullptr ? create.parent : create.owner;
  if (above != nullptr && FindLocked(above) == nullptr) return ERROR_INVALID_WINDOW_HANDLE;
  auto window = std::make_shared<Window>();
  window->processId = queue->ProcessId();
  window->queue = queue;
  window->windowClass = windowClass;
  window->style = create.style & ~WS_VISIBLE;
  window->exStyle = create.exStyle;
  window->id = create.id;
  window->proc = windowClass->proc;
  window->instance = create.instance;
  window->parent = create.parent;
  window->owner = create.owner;
  window->messageOnly = create.messageOnly != 0;
  window->extra.assign(static_cast<size_t>(windowClass->windowExtra), 0);
  window->window = create.rect;
  window->client = create.rect;
  window->normal = create.rect;
  *hwnd = reinterpret_cast<HWND>(nextHandle_);
  nextHandle_ += 2;
  window->hwnd = *hwnd;
  ++windowClass->windows;
  Window& entered = *window;
  windows_.emplace(reinterpret_cast<ULONG_PTR>(*hwnd), std::move(window));
  if (entered.parent != nullptr) {
    // A new child goes to the bottom of its siblings: the first child created stays the topmost.
    FindLocked(entered.parent)->children.push_back(entered.hwnd);
  } else if (!entered.messageOnly) {
    Window* owner = FindLocked(entered.owner);
    if (owner != nullptr && (owner->exStyle & WS_EX_TOPMOST) != 0) entered.exStyle |= WS_EX_TOPMOST;
    PlaceInZOrderLocked(entered, HWND_TOP, false);
  }
  PublishLocked(entered);
  return ERROR_SUCCESS;
}

DWORD WindowStation::BeginDestroy(HWND hwnd, bool* already) {
  std::lock_guard<std::mutex> guard(lock_);
  Window* window = FindLocked(hwnd);
  if (window == nullptr) return ERROR_INVALID_WINDOW_HANDLE;
  if (window->queue->ThreadId() != CallerThreadId() || window->processId != CallerProcessId()) {
    return ERROR_ACCESS_DENIED;
  }
  *already = window->destroying;
  window->destroying = true;
  return ERROR_SUCCESS;
}

void WindowStation::RemoveWindowLocked(HWND hwnd) {
  auto it = windows_.find(reinterpret_cast<ULONG_PTR>(hwnd));
  if (it == windows_.end()) return;
  std::shared_ptr<Window> window = std::move(it->second);
  windows_.erase(it);
  if (records_ != nullptr) records_->Withdraw(hwnd);
  --window->windowClass->windows;
  window->queue->PurgeWindow(hwnd);
  std::erase(SiblingsLocked(*window), hwnd);
  ForgetActivationLocked(hwnd);
  ForgetInputWindowLocked(hwnd);
  for (auto& [handle, other] : windows_) {
    if (other->owner != hwnd) continue;
    other->owner = nullptr;
    PublishLocked(*other);
  }
  for (HWND child : std::vector<HWND>(window->children)) RemoveWindowLocked(child);
  ClipboardStore::OfComputer().ForgetWindow(hwnd);
}

void WindowStation::RemoveWindow(HWND hwnd) {
  std::lock_guard<std::mutex> guard(lock_);
  Window* window = FindLocked(hwnd);
  // Only the window's own process takes it out.
  if (window != nullptr && window->processId == CallerProcessId()) RemoveWindowLocked(hwnd);
}

bool WindowStation::IsWindow(HWND hwnd) {
  std::lock_guard<std::mutex> guard(lock_);
  return FindLocked(hwnd) != nullptr;
}

DWORD WindowStation::Query(HWND hwnd, USER_WINDOW_INFO* info) {
  std::lock_guard<std::mutex> guard(lock_);
  Window* w = FindLocked(hwnd);
  if (w == nullptr) return ERROR_INVALID_WINDOW_HANDLE;
  *info = USER_WINDOW_INFO{};
  info->processId = w->processId;
  info->threadId = w->queue->ThreadId();
  info->style = w->style;
  info->exStyle = w->exStyle;
  info->parent = w->parent;
  info->owner = w->owner;
  info->proc = w->proc;
  info->messageOnly = w->messageOnly ? 1 : 0;
  info->destroying = w->destroying ? 1 : 0;
  info->textLength = static_cast<ULONG>(w->text.size());
  CopyText(info->className, std::size(info->className), w->windowClass->name);
  info->classStyle = w->windowClass->style;
  info->classBackground = w->windowClass->background;
  info->classCursor = w->windowClass->cursor;
  return ERROR_SUCCESS;
}

DWORD WindowStation::GetLong(HWND hwnd, INT index, LONG_PTR* value) {
  std::lock_guard<std::mutex> guard(lock_);
  Window* w = FindLocked(hwnd);
  if (w == nullptr) return ERROR_INVALID_WINDOW_HANDLE;
  switch (index) {
    case GWLP_WNDPROC:
      *value = reinterpret_cast<LONG_PTR>(w->proc);
      return ERROR_SUCCESS;
    case GWLP_HINSTANCE:
      *value = reinterpret_cast<LONG_PTR>(w->instance);
      return ERROR_SUCCESS;
    case GWLP_HWNDPARENT:
      *value = reinterpret_cast<LONG_PTR>(w->parent != nullptr ? w->parent : w->owner);
      return ERROR_SUCCESS;
    case GWLP_ID:
      *value = w->id;
      return ERROR_SUCCESS;
    case GWL_STYLE:
      *value = static_cast<LONG_PTR>(w->style);
      return ERROR_SUCCESS;
    case GWL_EXSTYLE:
      *value = static_cast<LONG_PTR>(w->exStyle);
      return ERROR_SUCCESS;
    case GWLP_USERDATA:
      *value = w->userData;
      return ERROR_SUCCESS;
    default:
      break;
  }
  if (index < 0 || static_cast<size_t>(index) + sizeof(LONG_PTR) > w->extra.size()) return ERROR_INVALID_INDEX;
  std::memcpy(value, w->extra.data() + index, sizeof *value);
  return ERROR_SUCCESS;
}

void WindowStation::PublishLocked(const Window& window) {
  if (records_ == nullptr) return;
  WindowRecord record;
  record.hwnd = window.hwnd;
  record.processId = window.processId;
  record.threadId = window.queue->ThreadId();
  record.proc = window.proc;
  record.id = window.id;
  record.userData = window.userData;
  record.instance = window.instance;
  record.style = window.style;
  record.exStyle = window.exStyle;
  record.parent = window.parent;
  record.owner = window.owner;
  record.window = window.window;
  record.client = window.client;
  record.extraSize = static_cast<ULONG>(window.extra.size());
  if (!window.extra.empty())
    std::memcpy(record.extra, window.extra.data(), std::min(window.extra.size(), sizeof record.extra));
  records_->Publish(record);
}

DWORD WindowStation::SetLong(HWND hwnd, INT index, LONG_PTR value, LONG_PTR* previous) {
  std::lock_guard<std::mutex> guard(lock_);
  Window* found = FindLocked(hwnd);
  if (found == nullptr) return ERROR_INVALID_WINDOW_HANDLE;
  DWORD error = SetLongLocked(*found, index, value, previous);
  if (error == ERROR_SUCCESS) PublishLocked(*found);
  return error;
}

DWORD WindowStation::SetLongLocked(Window& w, INT index, LONG_PTR value, LONG_PTR* previous) {
  auto swap = [&](auto& field) {
    using Field = std::remove_reference_t<decltype(field)>;
    *previous = static_cast<LONG_PTR>(field);
    field = static_cast<Field>(value);
    return ERROR_SUCCESS;
  };
  switch (index) {
    case GWLP_WNDPROC:
      // A procedure means something only in the window's own process.
      if (w.processId != CallerProcessId()) return ERROR_ACCESS_DENIED;
      *previous = reinterpret_cast<LONG_PTR>(w.proc);
      w.proc = reinterpret_cast<WNDPROC>(value);
      return ERROR_SUCCESS;
    case GWLP_HINSTANCE:
      *previous = reinterpret_cast<LONG_PTR>(w.instance);
      w.instance = reinterpret_cast<HINSTANCE>(value);
      return ERROR_SUCCESS;
    case GWLP_HWNDPARENT:
      if (w.parent != nullptr) return ERROR_INVALID_PARAMETER;
      *previous = reinterpret_cast<LONG_PTR>(w.owner);
      w.owner = reinterpret_cast<HWND>(value);
      return ERROR_SUCCESS;
    case GWLP_ID:
      return swap(w.id);
    case GWL_STYLE:
      return swap(w.style);
    case GWL_EXSTYLE: {
      DWORD error = swap(w.exStyle);
      // Without WS_EX_LAYERED the window's blending goes: layered again, it starts afresh.
      if ((w.exStyle & WS_EX_LAYERED) == 0) w.layered = USER_LAYERED{};
      return error;
    }
    case GWLP_USERDATA:
      return swap(w.userData);
    default:
      break;
  }
  if (index < 0 || static_cast<size_t>(index) + sizeof(LONG_PTR) > w.extra.size()) return ERROR_INVALID_INDEX;
  std::memcpy(previous, w.extra.data() + index, sizeof *previous);
  std::memcpy(w.extra.data() + index, &value, sizeof value);
  return ERROR_SUCCESS;
}

DWORD WindowStation::GetText(HWND hwnd, std::u16string* text) {
  std::lock_guard<std::mutex> guard(lock_);
  Window* w = FindLocked(hwnd);
  if (w == nullptr) return ERROR_INVALID_WINDOW_HANDLE;
  *text = w->text;
  return ERROR_SUCCESS;
}

DWORD WindowStation::SetText(HWND hwnd, std::u16string text) {
  std::lock_guard<std::mutex> guard(lock_);
  Window* w = FindLocked(hwnd);
  if (w == nullptr) return ERROR_INVALID_WINDOW_HANDLE;
  w->text = std::move(text);
  return ERROR_SUCCESS;
}

std::vector<HWND> WindowStation::ChildrenOfLocked(HWND hwnd) {
  Window* window = FindLocked(hwnd);
  return window != nullptr ? window->children : std::vector<HWND>{};
}

std::vector<HWND> WindowStation::List(ULONG list, HWND hwnd) {
  std::lock_guard<std::mutex> guard(lock_);
  if (list == UserListTopLevel) return TopLevelWindowsLocked();
  if (list == UserListTopLevelZOrder) return topLevel_;
  if (list == UserListChildren) return ChildrenOfLocked(hwnd);
  std::vector<HWND> owned;
  for (const auto& [handle, window] : windows_) {
    if (window->owner == hwnd) owned.push_back(window->hwnd);
  }
  // In z-order, the topmost first.
  std::sort(owned.begin(), owned.end(), [this](HWND a, HWND b) {
    return std::find(topLevel_.begin(), topLevel_.end(), a) < std::find(topLevel_.begin(), topLevel_.end(), b);
  });
  return owned;
}

std::vector<HWND> WindowStation::TopLevelWindowsLocked() {
  std::vector<HWND> result;
  for (const auto& [handle, window] : windows_) {
    if (window->TopLevel()) result.push_back(window->hwnd);
  }
  return result;
}

HWND WindowStation::FindWindow(WindowScope scope, HWND parent, HWND after, const USER_CLASS_NAME* className,
                               LPCWSTR title) {
  std::lock_guard<std::mutex> guard(lock_);
  bool anyClass = className == nullptr || className->present == 0;
  ATOM atom = anyClass ? 0 : AtomOfLocked(*className);
  if (!anyClass && atom == 0) return nullptr;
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
    if (!anyClass && w.windowClass->atom != atom) continue;
    if (title != nullptr && CompareTextInsensitive(w.text, TextOf(title)) != 0) continue;
    return w.hwnd;
  }
  return nullptr;
}

// ---- queues and delivery ----

std::shared_ptr<ThreadQueue> WindowStation::CurrentQueue() {
  DWORD thread = CallerThreadId();
  DWORD process = CallerProcessId();
  // A kernel thread serves one program thread for its whole life, so its queue is that thread's.
  if (t_queue.queue && t_queue.queue->ThreadId() == thread && t_queue.queue->ProcessId() == process) {
    return t_queue.queue;
  }
  auto queue = std::make_shared<ThreadQueue>(thread, process);
  {
    std::lock_guard<std::mutex> guard(lock_);
    queue->NotePump(NowMs());
    queues_[queue->ThreadId()] = queue;
  }
  t_queue.queue = queue;
  return queue;
}

void WindowStation::CloseQueueLocked(const std::shared_ptr<ThreadQueue>& queue) {
  std::vector<HWND> own;
  for (const auto& [handle, window] : windows_) {
    if (window->queue == queue) own.push_back(window->hwnd);
  }
  for (HWND hwnd : own) RemoveWindowLocked(hwnd);
  auto it = queues_.find(queue->ThreadId());
  if (it != queues_.end() && it->second == queue) queues_.erase(it);
  FinishThreadInputLocked(*queue);
  queue->Close();
  // Its hooks and hot keys go; an event its low-level hook had moves on.
  ForgetHooksOfThreadLocked(*queue);
  RouteInputLocked();
}

void WindowStation::ThreadEnded(const std::shared_ptr<ThreadQueue>& queue) {
  std::lock_guard<std::mutex> guard(lock_);
  CloseQueueLocked(queue);
}

void WindowStation::ProcessEnded(DWORD processId) {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<std::shared_ptr<ThreadQueue>> queues;
  for (const auto& [thread, queue] : queues_) {
    if (queue->ProcessId() == processId) queues.push_back(queue);
  }
  for (const std::shared_ptr<ThreadQueue>& queue : queues) CloseQueueLocked(queue);
  allowedFromBelow_.erase(processId);
  std::erase_if(classes_, [&](const std::shared_ptr<WindowClass>& c) {
    if (c->processId != processId) return false;
    atoms_.Release(c->atom);
    return true;
  });
}

bool WindowStation::DeliveryAllowedLocked(DWORD senderProcess, const Window& receiver, UINT message) {
  if (senderProcess == receiver.processId || IntegrityOf(senderProcess) >= IntegrityOf(receiver.processId)) return true;
  if (receiver.allowedFromBelow.count(message) != 0) return true;
  auto process = allowedFromBelow_.find(receiver.processId);
  return process != allowedFromBelow_.end() && process->second.count(message) != 0;
}

DWORD WindowStation::ChangeMessageFilter(HWND hwnd, UINT message, ULONG action) {
  std::lock_guard<std::mutex> guard(lock_);
  if (hwnd == nullptr) {
    std::set<UINT>& allowed = allowedFromBelow_[CallerProcessId()];
    if (action == 1) allowed.insert(message);
    else if (action == 2) allowed.erase(message);
    else return ERROR_INVALID_PARAMETER;
    return ERROR_SUCCESS;
  }
  Window* window = FindLocked(hwnd);
  if (window == nullptr) return ERROR_INVALID_WINDOW_HANDLE;
  if (window->processId != CallerProcessId()) return ERROR_ACCESS_DENIED;
  if (action == 0) window->allowedFromBelow.clear();
  else if (action == 1) window->allowedFromBelow.insert(message);
  else if (action == 2) window->allowedFromBelow.erase(message);
  else return ERROR_INVALID_PARAMETER;
  return ERROR_SUCCESS;
}

void WindowStation::WakeEveryQueue() {
  WindowStation& station = OfComputer();
  std::lock_guard<std::mutex> guard(station.lock_);
  for (const auto& [thread, queue] : station.queues_) queue->wake.notify_all();
}

DWORD WindowStation::PostToWindow(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  DWORD sender = CallerProcessId();
  std::lock_guard<std::mutex> guard(lock_);
  Window* window = FindLocked(hwnd);
  if (window == nullptr) return ERROR_INVALID_WINDOW_HANDLE;
  if (!DeliveryAllowedLocked(sender, *window, message)) return ERROR_ACCESS_DENIED;
  window->queue->Post(MakeMessage(hwnd, message, wParam, lParam));
  return ERROR_SUCCESS;
}

DWORD WindowStation::PostToThread(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  if (threadId == CallerThreadId()) CurrentQueue();
  std::lock_guard<std::mutex> guard(lock_);
  auto it = queues_.find(threadId);
  if (it == queues_.end()) return ERROR_INVALID_THREAD_ID;
  it->second->Post(MakeMessage(nullptr, message, wParam, lParam));
  return ERROR_SUCCESS;
}

void WindowStation::PostToTopLevelWindows(UINT message, WPARAM wParam, LPARAM lParam) {
  DWORD sender = CallerProcessId();
  std::lock_guard<std::mutex> guard(lock_);
  for (HWND hwnd : TopLevelWindowsLocked()) {
    Window* window = FindLocked(hwnd);
    if (DeliveryAllowedLocked(sender, *window, message)) window->queue->Post(MakeMessage(hwnd, message, wParam, lParam));
  }
}

void WindowStation::NotifyTopLevelWindows(UINT message, WPARAM wParam, LPARAM lParam) {
  std::lock_guard<std::mutex> guard(lock_);
  for (HWND hwnd : TopLevelWindowsLocked()) {
    Window* window = FindLocked(hwnd);
    if (window == nullptr || !window->queue->Alive()) continue;
    auto sent = std::make_shared<SentMessage>();
    sent->id = nextSent_++;
    sent->hwnd = hwnd;
    sent->message = message;
    sent->wParam = wParam;
    sent->lParam = lParam;
    window->queue->Queue(sent);  // no sender: nobody waits for the answer
  }
}

void WindowStation::PostQuit(INT exitCode) {
  std::shared_ptr<ThreadQueue> queue = CurrentQueue();
  std::lock_guard<std::mutex> guard(lock_);
  queue->RequestQuit(exitCode);
}

USER_SENT_MESSAGE WindowStation::RecordOf(const SentMessage& sent) {
  USER_SENT_MESSAGE record{};
  record.id = sent.id;
  record.hwnd = sent.hwnd;
  record.message = sent.message;
  record.wParam = sent.wParam;
  record.lParam = sent.lParam;
  record.dataKind = sent.dataKind;
  record.dataSize = static_cast<ULONG>(sent.data.size());
  return record;
}

USER_SEND_REPLY WindowStation::Send(SendRequest request) {
  std::shared_ptr<ThreadQueue> self = CurrentQueue();
  std::unique_lock<std::mutex> lock(lock_);
  Window* window = FindLocked(request.hwnd);
  if (window == nullptr || !window->queue->Alive()) return Failed(ERROR_INVALID_WINDOW_HANDLE);
  if (!DeliveryAllowedLocked(self->ProcessId(), *window, request.message)) return Failed(ERROR_ACCESS_DENIED);
  if (window->queue == self) {
    USER_SEND_REPLY reply{};
    reply.outcome = UserSendCallHere;
    return reply;
  }
  std::shared_ptr<ThreadQueue> target = window->queue;
  if (request.abortIfHung && target->IsHung(NowMs())) return Failed(ERROR_TIMEOUT);
  auto sent = std::make_shared<SentMessage>();
  sent->id = nextSent_++;
  sent->hwnd = request.hwnd;
  sent->message = request.message;
  sent->wParam = request.wParam;
  sent->lParam = request.lParam;
  sent->data = std::move(request.data);
  sent->dataKind = request.dataKind;
  sent->sender = self;
  target->Queue(sent);
  ThreadQueue::PendingSend pending;
  pending.sent = sent;
  pending.target = target;
  pending.block = request.block;
  pending.limited = request.timeoutMs != kNoTimeout;
  pending.deadlineMs = pending.limited ? NowMs() + request.timeoutMs : 0;
  self->PendingSends()[sent->id] = pending;
  return AwaitAnswerLocked(lock, *self, sent->id);
}

USER_SEND_REPLY WindowStation::WaitSentAnswer(ULONGLONG token) {
  std::shared_ptr<ThreadQueue> self = CurrentQueue();
  std::unique_lock<std::mutex> lock(lock_);
  if (self->PendingSends().count(token) == 0) return Failed(ERROR_INVALID_PARAMETER);
  return AwaitAnswerLocked(lock, *self, token);
}

USER_SEND_REPLY WindowStation::AwaitAnswerLocked(std::unique_lock<std::mutex>& lock, ThreadQueue& self,
                                                 ULONGLONG token) {
  kernel::UserWaitScope abortable(&WakeEveryQueue);
  for (;;) {
    auto found = self.PendingSends().find(token);
    if (found == self.PendingSends().end()) return Failed(ERROR_INVALID_WINDOW_HANDLE);
    ThreadQueue::PendingSend pending = found->second;
    const SentMessage& sent = *pending.sent;
    if (sent.state == SentMessage::State::Done) {
      self.PendingSends().erase(found);
      if (!sent.answered) return Failed(ERROR_INVALID_WINDOW_HANDLE);
      USER_SEND_REPLY reply{};
      reply.outcome = UserSendAnswered;
      reply.result = sent.result;
      return reply;
    }
    if (!pending.block) {
      if (std::shared_ptr<SentMessage> incoming = self.NextSent()) {
        self.StartServing(incoming);
        self.NotePump(NowMs());
        USER_SEND_REPLY reply{};
        reply.outcome = UserSendServe;
        reply.token = token;
        reply.serve = RecordOf(*incoming);
        return reply;
      }
    }
    ULONGLONG now = NowMs();
    bool timedOut = pending.limited && now >= pending.deadlineMs;
    if (timedOut || kernel::UserWaitsAborted()) {
      // A message not yet started is taken back; one already running finishes unobserved.
      pending.target->Withdraw(pending.sent);
      self.PendingSends().erase(found);
      return Failed(ERROR_TIMEOUT);
    }
    self.SetWaiting(!pending.block);
    if (pending.limited) {
      self.wake.wait_until(lock, PlatformClock::RealDeadline((pending.deadlineMs - now) * k100nsPerMillisecond));
    } else {
      self.wake.wait(lock);
    }
    self.SetWaiting(false);
    self.NotePump(NowMs());
  }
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

USER_RETRIEVED WindowStation::Retrieve(const MessageFilter& filter, bool remove, bool wait, UINT kinds) {
  std::shared_ptr<ThreadQueue> queue = CurrentQueue();
  auto accepts = [this, &filter](HWND hwnd) { return FilterAcceptsWindow(filter, hwnd); };
  auto asked = [kinds](UINT kind) { return kinds == 0 || (kinds & kind) != 0; };
  USER_RETRIEVED out{};
  std::unique_lock<std::mutex> lock(lock_);
  kernel::UserWaitScope abortable(&WakeEveryQueue);
  for (;;) {
    queue->NotePump(NowMs());
    if (OfferDeadlineLocked() != 0) RouteInputLocked();
    if (std::shared_ptr<SentMessage> sent = queue->NextSent()) {
      queue->StartServing(sent);
      out.kind = UserRetrievedSent;
      out.sent = RecordOf(*sent);
      return out;
    }
    out.kind = UserRetrievedMessage;
    const bool posted = asked(QS_POSTMESSAGE | QS_HOTKEY);
    if (posted && queue->TakePosted(filter, accepts, remove, &out.message)) return out;
    if (asked(QS_INPUT) && TakeInputLocked(*queue, filter, remove, &out.input)) {
      out.kind = UserRetrievedInput;
      return out;
    }
    if (posted && queue->TakeQuit(remove, &out.message)) return out;
    // Painting: WM_PAINT only once nothing is posted (window_station_paint.cpp).
    if (asked(QS_PAINT) && TakePaintMessageLocked(*queue, filter, remove, &out.message)) return out;
    ULONGLONG now = NowMs();
    if (asked(QS_TIMER) && queue->TakeDueTimer(filter, accepts, remove, now, &out.message)) return out;
    if (asked(QS_TIMER) && TakeDueHoverLocked(*queue, filter, remove, now, &out.message)) return out;
    out.kind = UserRetrievedNothing;
    if (!wait || kernel::UserWaitsAborted()) return out;
    ULONGLONG due = queue->NextTimerDue(filter, accepts);
    if (queue->hoverDueMs != 0 && (due == 0 || queue->hoverDueMs < due)) due = queue->hoverDueMs;
    // A low-level hook that does not answer in time is passed over by whichever thread wakes first.
    ULONGLONG hookDue = OfferDeadlineLocked();
    if (hookDue != 0 && (due == 0 || hookDue < due)) due = hookDue;
    queue->SetWaiting(true);
    if (due != 0) {
      queue->wake.wait_until(lock, PlatformClock::RealDeadline((due > now ? due - now : 0) * k100nsPerMillisecond));
    } else {
      queue->wake.wait(lock);
    }
    queue->SetWaiting(false);
  }
}

USER_WAKE_STATE WindowStation::WatchQueue(void* event, UINT kinds) {
  std::shared_ptr<ThreadQueue> queue = CurrentQueue();
  std::lock_guard<std::mutex> guard(lock_);
  const ULONGLONG now = NowMs();
  if (event != nullptr) {
    queue->wake.Attach(event);
  } else {
    queue->wake.Detach();
  }
  // A thread waiting for messages sent to it is not hung.
  queue->SetWaiting(event != nullptr);
  queue->NotePump(now);
  USER_WAKE_STATE state{};
  state.ready = (QueueKindsLocked(*queue, now) & kinds) != 0 ? 1 : 0;
  state.timerDueMs = 0xFFFFFFFFu;
  auto anyWindow = [](HWND) { return true; };
  const ULONGLONG due = (kinds & QS_TIMER) != 0 ? queue->NextTimerDue(MessageFilter{}, anyWindow) : 0;
  if (due != 0) state.timerDueMs = static_cast<ULONG>(std::min<ULONGLONG>(due > now ? due - now : 0, 0xFFFFFFFEu));
  return state;
}

UINT WindowStation::QueueKindsLocked(ThreadQueue& queue, ULONGLONG nowMs) {
  if (OfferDeadlineLocked() != 0) RouteInputLocked();
  UINT kinds = queue.PostedKinds() | InputKindsLocked(queue);
  if (queue.HasSent()) kinds |= QS_SENDMESSAGE;
  auto anyWindow = [](HWND) { return true; };
  const ULONGLONG due = queue.NextTimerDue(MessageFilter{}, anyWindow);
  if (due != 0 && due <= nowMs) kinds |= QS_TIMER;
  Window* toPaint = nullptr;
  if (FindWindowToPaintLocked(topLevel_, queue, MessageFilter{}, &toPaint)) kinds |= QS_PAINT;
  return kinds;
}

UINT WindowStation::InputKindsLocked(const ThreadQueue& queue) const {
  UINT kinds = 0;
  for (const USER_INPUT_MESSAGE& m : queue.input) {
    if (m.kind == UserInputKeyboard) kinds |= QS_KEY;
    else kinds |= m.message == WM_MOUSEMOVE ? QS_MOUSEMOVE : QS_MOUSEBUTTON;
  }
  return kinds;
}

DWORD WindowStation::TakeSentData(ULONGLONG id, void* buffer, size_t size) {
  std::shared_ptr<ThreadQueue> queue = CurrentQueue();
  std::lock_guard<std::mutex> guard(lock_);
  std::shared_ptr<SentMessage> sent = queue->Serving(id);
  if (sent == nullptr) return ERROR_INVALID_PARAMETER;
  std::memcpy(buffer, sent->data.data(), std::min(size, sent->data.size()));
  return ERROR_SUCCESS;
}

DWORD WindowStation::AnswerSent(ULONGLONG id, bool delivered, LRESULT result) {
  std::shared_ptr<ThreadQueue> queue = CurrentQueue();
  std::lock_guard<std::mutex> guard(lock_);
  std::shared_ptr<SentMessage> sent = queue->FinishServing(id);
  if (sent == nullptr) return ERROR_INVALID_PARAMETER;
  sent->state = SentMessage::State::Done;
  sent->answered = delivered;
  sent->result = result;
  if (sent->sender) sent->sender->wake.notify_all();
  if (sent->dataKind == UserDataLowLevelHook) RouteInputLocked();
  return ERROR_SUCCESS;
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
