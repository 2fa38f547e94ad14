#include "clipboard_store.h"

#include <algorithm>
#include <cstring>

#include "../../base/utf16_text.h"
#include "../../base/winerror.h"
#include "../../kernel/system_thread.h"
#include "../../kernel/user_process.h"
#include "clipboard.h"
#include "window_station.h"

namespace platform::win32::user32 {
namespace {

DWORD CallerThreadId() { return static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(PsGetCurrentThreadId())); }
DWORD CallerProcessId() { return static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(PsGetCurrentProcessId())); }

bool IsText(UINT format) { return format == CF_UNICODETEXT || format == CF_TEXT || format == CF_OEMTEXT; }

// Closes the clipboard a program thread left open when the thread ends: a kernel thread serves
// one program thread for its whole life (as the station's queues rely on).
struct OpenedByThisThread {
  DWORD thread = 0;  // set once the thread has opened the clipboard
  ~OpenedByThisThread() {
    if (thread != 0) ClipboardStore::OfComputer().ForgetThread(thread);
  }
};

thread_local OpenedByThisThread t_opened;

// The thread of a window, 0 when it is none. Asked before the store's lock is taken.
DWORD ThreadOfWindow(HWND hwnd) {
  USER_WINDOW_INFO info{};
  if (WindowStation::OfComputer().Query(hwnd, &info) != ERROR_SUCCESS) return 0;
  return info.threadId;
}

}  // namespace

ClipboardStore& ClipboardStore::OfComputer() {
  // Never destroyed: threads that end during process exit still close the clipboard here.
  static ClipboardStore* store = new ClipboardStore;
  return *store;
}

DWORD ClipboardStore::Call(ULONG operation, const USER_CLIPBOARD_ARGS& in, USER_CLIPBOARD_ARGS* out, void* data,
                           ULONG size) {
  *out = USER_CLIPBOARD_ARGS{};
  DWORD error = ERROR_SUCCESS;
  switch (operation) {
    case UserClipboardOpen:
      error = Open(in);
      break;
    case UserClipboardClose:
      return Close(out);
    case UserClipboardEmpty:
      error = Empty(out);
      break;
    case UserClipboardSet:
      error = Set(in, data, size);
      break;
    case UserClipboardGet:
      error = Get(in, out, data, size);
      break;
    case UserClipboardAvailable: {
      std::lock_guard<std::mutex> guard(lock_);
      std::vector<UINT> formats = FormatsLocked();
      out->count = std::find(formats.begin(), formats.end(), in.format) != formats.end() ? 1 : 0;
      break;
    }
    case UserClipboardCount: {
      std::lock_guard<std::mutex> guard(lock_);
      out->count = static_cast<ULONG>(FormatsLocked().size());
      break;
    }
    case UserClipboardEnumerate:
      error = Enumerate(in, out);
      break;
    case UserClipboardState: {
      std::lock_guard<std::mutex> guard(lock_);
      out->count = CallerHasItOpenLocked() ? 1 : 0;
      break;
    }
    case UserClipboardSetViewer:
      error = SetViewer(in, out);
      break;
    case UserClipboardChangeChain:
      error = ChangeChain(in, out);
      break;
    case UserClipboardAddListener:
    case UserClipboardRemoveListener:
      error = Listener(operation == UserClipboardAddListener, in.hwnd);
      break;
    case UserClipboardFormatName:
      return FormatName(in, out, data, size);
    case UserClipboardOwnerLeaving: {
      std::lock_guard<std::mutex> guard(lock_);
      if (in.hwnd != nullptr && in.hwnd == owner_) {
        out->count = static_cast<ULONG>(
            std::count_if(formats_.begin(), formats_.end(), [](const Format& f) { return f.delayed; }));
      }
      break;
    }
    default:
      return ERROR_INVALID_PARAMETER;
  }
  std::lock_guard<std::mutex> guard(lock_);
  FillStateLocked(out);
  return error;
}

void ClipboardStore::FillStateLocked(USER_CLIPBOARD_ARGS* out) const {
  out->sequence = sequence_;
  out->owner = owner_;
  out->viewer = viewer_;
  out->hwnd = open_ ? openWindow_ : nullptr;
}

bool ClipboardStore::CallerHasItOpenLocked() const {
  return open_ && opener_ == Thread{CallerThreadId(), CallerProcessId()};
}

DWORD ClipboardStore::Open(const USER_CLIPBOARD_ARGS& in) {
  if (in.hwnd != nullptr && ThreadOfWindow(in.hwnd) == 0) return ERROR_INVALID_WINDOW_HANDLE;
  std::lock_guard<std::mutex> guard(lock_);
  if (open_ && !CallerHasItOpenLocked()) return ERROR_ACCESS_DENIED;
  if (!open_) changed_ = false;
  open_ = true;
  opener_ = Thread{CallerThreadId(), CallerProcessId()};
  openWindow_ = in.hwnd;
  t_opened.thread = opener_.thread;
  return ERROR_SUCCESS;
}

DWORD ClipboardStore::Close(USER_CLIPBOARD_ARGS* out) {
  std::vector<HWND> listeners;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!CallerHasItOpenLocked()) return ERROR_CLIPBOARD_NOT_OPEN;
    open_ = false;
    openWindow_ = nullptr;
    out->changed = changed_ ? 1 : 0;
    if (changed_) listeners = listeners_;
    changed_ = false;
    FillStateLocked(out);
  }
  // Posted outside the lock: the station's own lock comes first (clipboard_store.h).
  for (HWND listener : listeners) WindowStation::OfComputer().PostToWindow(listener, WM_CLIPBOARDUPDATE, 0, 0);
  return ERROR_SUCCESS;
}

DWORD ClipboardStore::Empty(USER_CLIPBOARD_ARGS* out) {
  HWND window = nullptr;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!CallerHasItOpenLocked()) return ERROR_CLIPBOARD_NOT_OPEN;
    window = openWindow_;
  }
  DWORD windowThread = window != nullptr ? ThreadOfWindow(window) : 0;
  std::lock_guard<std::mutex> guard(lock_);
  if (!CallerHasItOpenLocked()) return ERROR_CLIPBOARD_NOT_OPEN;
  out->next = owner_;
  formats_.clear();
  owner_ = windowThread != 0 ? openWindow_ : nullptr;
  ownerThread_ = windowThread;
  changed_ = true;
  ++sequence_;
  return ERROR_SUCCESS;
}

DWORD ClipboardStore::Set(const USER_CLIPBOARD_ARGS& in, const void* data, ULONG size) {
  bool delayed = (in.flags & UserClipboardDelayed) != 0;
  if (in.format == 0 || (!delayed && data == nullptr && size != 0)) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::mutex> guard(lock_);
  Format* existing = FindLocked(in.format);
  // The owner's thread fills in what it owes, asked or not, with the clipboard open or not: that
  // is no change of the contents.
  bool rendering = !delayed && existing != nullptr && existing->delayed && owner_ != nullptr &&
                   ownerThread_ == CallerThreadId();
  if (!rendering && !CallerHasItOpenLocked()) return ERROR_CLIPBOARD_NOT_OPEN;
  // Data owed needs a window to ask for it.
  if (delayed && owner_ == nullptr) return ERROR_INVALID_WINDOW_HANDLE;
  Format format;
  format.format = in.format;
  format.delayed = delayed;
  format.handleValue = (in.flags & UserClipboardHandleValue) != 0;
  if (!delayed && size != 0) {
    const auto* bytes = static_cast<const BYTE*>(data);
    format.bytes.assign(bytes, bytes + size);
  }
  if (existing != nullptr) {
    *existing = std::move(format);
  } else {
    formats_.push_back(std::move(format));
  }
  if (!rendering) {
    changed_ = true;
    ++sequence_;
  }
  return ERROR_SUCCESS;
}

DWORD ClipboardStore::Get(const USER_CLIPBOARD_ARGS& in, USER_CLIPBOARD_ARGS* out, void* data, ULONG size) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!CallerHasItOpenLocked()) return ERROR_CLIPBOARD_NOT_OPEN;
  Format* format = FindLocked(in.format);
  if (format == nullptr) {
    UINT source = SourceOfLocked(in.format);
    if (source == 0) return ERROR_NOT_FOUND;
    out->outcome = UserClipboardSynthesize;
    out->source = source;
    return ERROR_SUCCESS;
  }
  if (format->delayed) {
    if ((in.flags & UserClipboardNoRender) != 0 || owner_ == nullptr) return ERROR_NOT_FOUND;
    out->outcome = UserClipboardRender;
    return ERROR_SUCCESS;
  }
  out->outcome = UserClipboardData;
  out->flags = format->handleValue ? ULONG{UserClipboardHandleValue} : 0u;
  out->dataSize = static_cast<ULONG>(format->bytes.size());
  if (format->bytes.size() > size || (data == nullptr && !format->bytes.empty())) return ERROR_MORE_DATA;
  if (!format->bytes.empty()) std::memcpy(data, format->bytes.data(), format->bytes.size());
  return ERROR_SUCCESS;
}

ClipboardStore::Format* ClipboardStore::FindLocked(UINT format) {
  auto it = std::find_if(formats_.begin(), formats_.end(), [&](const Format& f) { return f.format == format; });
  return it == formats_.end() ? nullptr : &*it;
}

UINT ClipboardStore::SourceOfLocked(UINT format) const {
  auto has = [this](UINT f) {
    return std::any_of(formats_.begin(), formats_.end(), [&](const Format& set) { return set.format == f; });
  };
  if (has(format)) return 0;
  // Text is made from the form the setter gave first, as Windows prefers it: Unicode, then ANSI,
  // then OEM.
  if (IsText(format) || format == CF_LOCALE) {
    for (UINT source : {CF_UNICODETEXT, CF_TEXT, CF_OEMTEXT}) {
      if (source != format && has(source)) return source;
    }
    return 0;
  }
  if (format == CF_BITMAP && has(CF_DIB)) return CF_DIB;
  if (format == CF_DIB && has(CF_BITMAP)) return CF_BITMAP;
  return 0;
}

std::vector<UINT> ClipboardStore::FormatsLocked() const {
  std::vector<UINT> formats;
  for (const Format& f : formats_) formats.push_back(f.format);
  for (UINT made : {CF_UNICODETEXT, CF_TEXT, CF_OEMTEXT, CF_LOCALE, CF_BITMAP, CF_DIB}) {
    if (SourceOfLocked(made) != 0) formats.push_back(made);
  }
  return formats;
}

DWORD ClipboardStore::Enumerate(const USER_CLIPBOARD_ARGS& in, USER_CLIPBOARD_ARGS* out) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!CallerHasItOpenLocked()) return ERROR_CLIPBOARD_NOT_OPEN;
  std::vector<UINT> formats = FormatsLocked();
  if (in.format == 0) {
    out->format = formats.empty() ? 0 : formats.front();
    return ERROR_SUCCESS;
  }
  auto it = std::find(formats.begin(), formats.end(), in.format);
  out->format = it == formats.end() || it + 1 == formats.end() ? 0 : *(it + 1);
  return ERROR_SUCCESS;
}

DWORD ClipboardStore::SetViewer(const USER_CLIPBOARD_ARGS& in, USER_CLIPBOARD_ARGS* out) {
  if (ThreadOfWindow(in.hwnd) == 0) return ERROR_INVALID_WINDOW_HANDLE;
  std::lock_guard<std::mutex> guard(lock_);
  out->next = viewer_;
  viewer_ = in.hwnd;
  return ERROR_SUCCESS;
}

DWORD ClipboardStore::ChangeChain(const USER_CLIPBOARD_ARGS& in, USER_CLIPBOARD_ARGS* out) {
  std::lock_guard<std::mutex> guard(lock_);
  // The windows after the head learn of the removal through the head; when the head itself
  // leaves, no window points at it and the chain simply starts at the next one.
  if (viewer_ == in.hwnd) {
    viewer_ = in.next;
    out->next = nullptr;
  } else {
    out->next = viewer_;
  }
  return ERROR_SUCCESS;
}

DWORD ClipboardStore::Listener(bool add, HWND hwnd) {
  if (add && ThreadOfWindow(hwnd) == 0) return ERROR_INVALID_WINDOW_HANDLE;
  std::lock_guard<std::mutex> guard(lock_);
  auto it = std::find(listeners_.begin(), listeners_.end(), hwnd);
  if (add) {
    if (it != listeners_.end()) return ERROR_INVALID_PARAMETER;
    listeners_.push_back(hwnd);
    return ERROR_SUCCESS;
  }
  if (it == listeners_.end()) return ERROR_NOT_FOUND;
  listeners_.erase(it);
  return ERROR_SUCCESS;
}

DWORD ClipboardStore::FormatName(const USER_CLIPBOARD_ARGS& in, USER_CLIPBOARD_ARGS* out, void* data, ULONG size) {
  *out = USER_CLIPBOARD_ARGS{};
  if (in.format < AtomTable::kFirst || in.format > 0xFFFF) return ERROR_INVALID_PARAMETER;
  std::u16string name = WindowStation::OfComputer().AtomName(static_cast<ATOM>(in.format));
  if (name.empty()) return ERROR_INVALID_PARAMETER;
  ULONG capacity = size / sizeof(WCHAR);
  if (data == nullptr || capacity == 0) return ERROR_INSUFFICIENT_BUFFER;
  CopyText(static_cast<WCHAR*>(data), capacity, name);
  out->dataSize = static_cast<ULONG>(TextLength(static_cast<const WCHAR*>(data), capacity));
  return ERROR_SUCCESS;
}

void ClipboardStore::ForgetWindow(HWND hwnd) {
  std::lock_guard<std::mutex> guard(lock_);
  if (openWindow_ == hwnd) openWindow_ = nullptr;
  if (owner_ == hwnd) {
    owner_ = nullptr;
    ownerThread_ = 0;
    // What it still owed can never be rendered.
    std::erase_if(formats_, [](const Format& f) { return f.delayed; });
  }
  if (viewer_ == hwnd) viewer_ = nullptr;
  std::erase(listeners_, hwnd);
}

void ClipboardStore::ForgetThread(DWORD threadId) {
  std::lock_guard<std::mutex> guard(lock_);
  if (open_ && opener_.thread == threadId) {
    open_ = false;
    openWindow_ = nullptr;
    changed_ = false;
  }
}

}  // namespace platform::win32::user32
