#include "clipboard.h"

#include <cstring>
#include <map>
#include <mutex>

#include "../../base/winerror.h"
#include "../gdi32/gdi_objects.h"
#include "../kernel32/global_memory.h"
#include "call_failure.h"
#include "clipboard_bitmap.h"
#include "clipboard_calls.h"
#include "clipboard_text.h"
#include "window_messages.h"

namespace user32 = platform::win32::user32;
using user32::FailWith;

namespace {

// How deep a format made from another is followed (text from text, a DIB from a bitmap).
constexpr int kMostSynthesisSteps = 2;

DWORD Clip(ULONG operation, const USER_CLIPBOARD_ARGS& in, USER_CLIPBOARD_ARGS* out, void* data = nullptr,
           ULONG size = 0);

// What GetClipboardData has handed out in this process: valid until the clipboard is closed or its
// contents change, then freed (the clipboard's, not the reader's).
class HandedOut {
 public:
  static HandedOut& OfProcess() {
    static HandedOut* handed = new HandedOut;  // outlives every thread's last call
    return *handed;
  }
  // The clipboard is closed: readers may not use what they were handed any more, so it goes.
  void ReleaseAll() {
    std::map<UINT, HANDLE> handed;
    {
      std::lock_guard<std::mutex> guard(lock_);
      handed.swap(handles_);
    }
    for (const auto& [format, handle] : handed) Release(format, handle);
  }

  // The contents are at `sequence` now: what was handed out of earlier contents goes.
  void NoteSequence(DWORD sequence) {
    std::map<UINT, HANDLE> stale;
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (sequence == sequence_) return;
      sequence_ = sequence;
      stale.swap(handles_);
    }
    for (const auto& [format, handle] : stale) Release(format, handle);
  }
  HANDLE Find(UINT format) {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = handles_.find(format);
    return it == handles_.end() ? nullptr : it->second;
  }
  // Keeps `handle` for `format` of the contents at `sequence` and hands out what is kept: a handle
  // of other contents, or a second one of the same, is freed.
  HANDLE Keep(UINT format, HANDLE handle, DWORD sequence) {
    HANDLE kept = nullptr;
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (sequence == sequence_) kept = handles_.emplace(format, handle).first->second;
    }
    if (kept != handle) Release(format, handle);
    return kept;
  }

 private:
  static void Release(UINT format, HANDLE handle) {
    if (format == CF_BITMAP) {
      // The reader may have deleted it, against the rules: deleting a dead bitmap does no harm.
      DeleteObject(static_cast<HGDIOBJ>(handle));
    } else if (format < CF_PRIVATEFIRST || format > CF_PRIVATELAST) {
      GlobalFree(handle);
    }
  }

  std::mutex lock_;
  DWORD sequence_ = 0;
  std::map<UINT, HANDLE> handles_;
};

DWORD Clip(ULONG operation, const USER_CLIPBOARD_ARGS& in, USER_CLIPBOARD_ARGS* out, void* data, ULONG size) {
  DWORD error = static_cast<DWORD>(NtUserClipboard(operation, &in, out, data, size));
  if (error == ERROR_SUCCESS || error == ERROR_MORE_DATA) HandedOut::OfProcess().NoteSequence(out->sequence);
  return error;
}

USER_CLIPBOARD_ARGS About(HWND hwnd, UINT format = 0) {
  USER_CLIPBOARD_ARGS in{};
  in.hwnd = hwnd;
  in.format = format;
  return in;
}

// A private format's data is a value of the setter's; the others' are blocks (or a bitmap) whose
// bytes the clipboard keeps.
bool IsHandleValueFormat(UINT format) { return format >= CF_PRIVATEFIRST && format <= CF_PRIVATELAST; }

// GDI handles the clipboard cannot carry between programs as bytes.
bool IsUncarriedFormat(UINT format) {
  return format == CF_METAFILEPICT || format == CF_PALETTE || format == CF_ENHMETAFILE || format == CF_DSPBITMAP ||
         format == CF_DSPMETAFILEPICT || format == CF_DSPENHMETAFILE ||
         (format >= CF_GDIOBJFIRST && format <= CF_GDIOBJLAST);
}

bool BytesOfBlock(HGLOBAL block, std::vector<BYTE>* bytes) {
  SIZE_T size = GlobalSize(block);
  const void* memory = GlobalLock(block);
  if (memory == nullptr) return false;
  const auto* first = static_cast<const BYTE*>(memory);
  bytes->assign(first, first + size);
  GlobalUnlock(block);
  return true;
}

// The bytes a SetClipboardData call gives the clipboard, and how they are kept.
bool BytesToSet(UINT format, HANDLE data, std::vector<BYTE>* bytes, ULONG* flags) {
  if (IsHandleValueFormat(format)) {
    bytes->resize(sizeof data);
    std::memcpy(bytes->data(), &data, sizeof data);
    *flags |= UserClipboardHandleValue;
    return true;
  }
  if (format == CF_BITMAP) {
    *bytes = user32::PackedDibOfBitmap(static_cast<HBITMAP>(data));
    return !bytes->empty() || FailWith(ERROR_INVALID_HANDLE, false);
  }
  return BytesOfBlock(data, bytes);
}

struct Fetched {
  std::vector<BYTE> bytes;
  bool handleValue = false;
  DWORD sequence = 0;
};

// The clipboard's messages to other programs' windows: a hung window is not waited for, so that
// it cannot hold up every program that uses the clipboard.
void Tell(HWND hwnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
  SendMessageTimeoutW(hwnd, message, wParam, lParam, SMTO_ABORTIFHUNG, 0, nullptr);
}

// Asks the owner to render `format` it owes.
void AskOwnerToRender(HWND owner, UINT format) { Tell(owner, WM_RENDERFORMAT, format); }

bool FetchSet(UINT format, bool mayRender, Fetched* fetched, USER_CLIPBOARD_ARGS* out);

// The data of `format` as the clipboard has it, made from another format where it is not set.
bool Fetch(UINT format, int steps, Fetched* fetched) {
  USER_CLIPBOARD_ARGS out{};
  if (!FetchSet(format, true, fetched, &out)) return false;
  if (out.outcome == UserClipboardRender) {
    AskOwnerToRender(out.owner, format);
    if (!FetchSet(format, false, fetched, &out)) return false;
  }
  if (out.outcome != UserClipboardSynthesize) return true;
  if (steps >= kMostSynthesisSteps) return FailWith(ERROR_NOT_FOUND, false);
  Fetched source;
  if (!Fetch(out.source, steps + 1, &source)) return false;
  fetched->sequence = source.sequence;
  if (format == CF_BITMAP || format == CF_DIB) {
    // Both are kept as a packed DIB.
    fetched->bytes = std::move(source.bytes);
  } else {
    fetched->bytes = user32::ConvertClipboardText(out.source, source.bytes, format);
  }
  return true;
}

// One Get of the store, its data copied out whatever its size; `out` tells what was found.
bool FetchSet(UINT format, bool mayRender, Fetched* fetched, USER_CLIPBOARD_ARGS* out) {
  USER_CLIPBOARD_ARGS in = About(nullptr, format);
  in.flags = mayRender ? 0u : ULONG{UserClipboardNoRender};
  fetched->bytes.clear();
  DWORD error = Clip(UserClipboardGet, in, out);
  while (error == ERROR_MORE_DATA) {
    fetched->bytes.resize(out->dataSize);
    error = Clip(UserClipboardGet, in, out, fetched->bytes.data(), static_cast<ULONG>(fetched->bytes.size()));
  }
  if (error != ERROR_SUCCESS) return FailWith(error, false);
  fetched->bytes.resize(out->outcome == UserClipboardData ? out->dataSize : 0);
  fetched->handleValue = (out->flags & UserClipboardHandleValue) != 0;
  fetched->sequence = out->sequence;
  return true;
}

// The handle a reader in this process gets for the data.
HANDLE HandleOf(UINT format, const Fetched& fetched) {
  if (fetched.handleValue) {
    HANDLE value = nullptr;
    if (fetched.bytes.size() == sizeof value) std::memcpy(&value, fetched.bytes.data(), sizeof value);
    return value;
  }
  if (format == CF_BITMAP) {
    HBITMAP bitmap = user32::BitmapOfPackedDib(fetched.bytes);
    return bitmap != nullptr ? static_cast<HANDLE>(bitmap) : FailWith(ERROR_INVALID_DATA, HANDLE{nullptr});
  }
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, fetched.bytes.size());
  if (block == nullptr) return nullptr;
  if (!fetched.bytes.empty()) {
    std::memcpy(GlobalLock(block), fetched.bytes.data(), fetched.bytes.size());
    GlobalUnlock(block);
  }
  return block;
}

BOOL Succeeds(DWORD error) { return error == ERROR_SUCCESS ? TRUE : FailWith(error, FALSE); }

}  // namespace

extern "C" {

BOOL WINAPI OpenClipboard(HWND hwnd) {
  USER_CLIPBOARD_ARGS out{};
  return Succeeds(Clip(UserClipboardOpen, About(hwnd), &out));
}

BOOL WINAPI CloseClipboard() {
  USER_CLIPBOARD_ARGS out{};
  DWORD error = Clip(UserClipboardClose, About(nullptr), &out);
  if (error != ERROR_SUCCESS) return FailWith(error, FALSE);
  HandedOut::OfProcess().ReleaseAll();
  // The viewers hear of it once the clipboard is closed, so that they can open it and look.
  if (out.changed != 0 && out.viewer != nullptr) Tell(out.viewer, WM_DRAWCLIPBOARD);
  return TRUE;
}

BOOL WINAPI EmptyClipboard() {
  USER_CLIPBOARD_ARGS out{};
  DWORD error = Clip(UserClipboardEmpty, About(nullptr), &out);
  if (error != ERROR_SUCCESS) return FailWith(error, FALSE);
  if (out.next != nullptr) Tell(out.next, WM_DESTROYCLIPBOARD);
  return TRUE;
}

HANDLE WINAPI SetClipboardData(UINT format, HANDLE data) {
  if (format == 0 || IsUncarriedFormat(format)) return FailWith(ERROR_INVALID_PARAMETER, HANDLE{nullptr});
  USER_CLIPBOARD_ARGS in = About(nullptr, format);
  std::vector<BYTE> bytes;
  if (data == nullptr) {
    in.flags = UserClipboardDelayed;
  } else if (!BytesToSet(format, data, &bytes, &in.flags)) {
    return nullptr;
  }
  USER_CLIPBOARD_ARGS out{};
  DWORD error = Clip(UserClipboardSet, in, &out, bytes.empty() ? nullptr : bytes.data(), static_cast<ULONG>(bytes.size()));
  if (error != ERROR_SUCCESS) return FailWith(error, HANDLE{nullptr});
  // The clipboard has its own copy and owns the caller's block or bitmap now, as the caller
  // expects: a program that followed the rules would otherwise leak it.
  if (format == CF_BITMAP) {
    DeleteObject(static_cast<HGDIOBJ>(data));
  } else if (data != nullptr && (in.flags & UserClipboardHandleValue) == 0) {
    GlobalFree(data);
  }
  return data;
}

HANDLE WINAPI GetClipboardData(UINT format) {
  USER_CLIPBOARD_ARGS out{};
  // The same handle again while the contents are the same (the state call notes their sequence).
  DWORD error = Clip(UserClipboardState, About(nullptr), &out);
  if (error == ERROR_SUCCESS && out.count == 0) error = ERROR_CLIPBOARD_NOT_OPEN;
  if (error != ERROR_SUCCESS) return FailWith(error, HANDLE{nullptr});
  if (HANDLE known = HandedOut::OfProcess().Find(format)) return known;
  Fetched fetched;
  if (!Fetch(format, 0, &fetched)) return nullptr;
  HANDLE handle = HandleOf(format, fetched);
  if (handle == nullptr || fetched.handleValue) return handle;
  HANDLE kept = HandedOut::OfProcess().Keep(format, handle, fetched.sequence);
  return kept != nullptr ? kept : FailWith(ERROR_CLIPBOARD_NOT_OPEN, HANDLE{nullptr});
}

BOOL WINAPI IsClipboardFormatAvailable(UINT format) {
  USER_CLIPBOARD_ARGS out{};
  if (Clip(UserClipboardAvailable, About(nullptr, format), &out) != ERROR_SUCCESS) return FALSE;
  return out.count != 0 ? TRUE : FailWith(ERROR_SUCCESS, FALSE);
}

INT WINAPI CountClipboardFormats() {
  USER_CLIPBOARD_ARGS out{};
  DWORD error = Clip(UserClipboardCount, About(nullptr), &out);
  return error == ERROR_SUCCESS ? static_cast<INT>(out.count) : FailWith(error, 0);
}

UINT WINAPI EnumClipboardFormats(UINT format) {
  USER_CLIPBOARD_ARGS out{};
  DWORD error = Clip(UserClipboardEnumerate, About(nullptr, format), &out);
  if (error != ERROR_SUCCESS) return FailWith(error, 0u);
  return out.format != 0 ? out.format : FailWith(ERROR_SUCCESS, 0u);
}

HWND WINAPI GetClipboardOwner() {
  USER_CLIPBOARD_ARGS out{};
  return Clip(UserClipboardState, About(nullptr), &out) == ERROR_SUCCESS ? out.owner : nullptr;
}

HWND WINAPI GetOpenClipboardWindow() {
  USER_CLIPBOARD_ARGS out{};
  return Clip(UserClipboardState, About(nullptr), &out) == ERROR_SUCCESS ? out.hwnd : nullptr;
}

HWND WINAPI GetClipboardViewer() {
  USER_CLIPBOARD_ARGS out{};
  return Clip(UserClipboardState, About(nullptr), &out) == ERROR_SUCCESS ? out.viewer : nullptr;
}

DWORD WINAPI GetClipboardSequenceNumber() {
  USER_CLIPBOARD_ARGS out{};
  return Clip(UserClipboardState, About(nullptr), &out) == ERROR_SUCCESS ? out.sequence : 0;
}

UINT WINAPI RegisterClipboardFormatW(LPCWSTR name) {
  // Formats and window messages share one table of names.
  return RegisterWindowMessageW(name);
}

INT WINAPI GetClipboardFormatNameW(UINT format, LPWSTR name, INT maxCount) {
  if (name == nullptr || maxCount <= 0) return FailWith(ERROR_INVALID_PARAMETER, 0);
  USER_CLIPBOARD_ARGS out{};
  DWORD error = Clip(UserClipboardFormatName, About(nullptr, format), &out, name,
                     static_cast<ULONG>(maxCount) * static_cast<ULONG>(sizeof(WCHAR)));
  return error == ERROR_SUCCESS ? static_cast<INT>(out.dataSize) : FailWith(error, 0);
}

HWND WINAPI SetClipboardViewer(HWND hwnd) {
  USER_CLIPBOARD_ARGS out{};
  DWORD error = Clip(UserClipboardSetViewer, About(hwnd), &out);
  if (error != ERROR_SUCCESS) return FailWith(error, HWND{nullptr});
  Tell(hwnd, WM_DRAWCLIPBOARD);
  return FailWith(ERROR_SUCCESS, out.next);
}

BOOL WINAPI ChangeClipboardChain(HWND remove, HWND next) {
  USER_CLIPBOARD_ARGS in = About(remove);
  in.next = next;
  USER_CLIPBOARD_ARGS out{};
  DWORD error = Clip(UserClipboardChangeChain, in, &out);
  if (error != ERROR_SUCCESS) return FailWith(error, FALSE);
  if (out.next != nullptr) {
    Tell(out.next, WM_CHANGECBCHAIN, reinterpret_cast<WPARAM>(remove), reinterpret_cast<LPARAM>(next));
  }
  return TRUE;
}

BOOL WINAPI AddClipboardFormatListener(HWND hwnd) {
  USER_CLIPBOARD_ARGS out{};
  return Succeeds(Clip(UserClipboardAddListener, About(hwnd), &out));
}

BOOL WINAPI RemoveClipboardFormatListener(HWND hwnd) {
  USER_CLIPBOARD_ARGS out{};
  return Succeeds(Clip(UserClipboardRemoveListener, About(hwnd), &out));
}
}

namespace platform::win32::user32 {

void RenderOwedFormatsBeforeDestroy(HWND hwnd) {
  USER_CLIPBOARD_ARGS out{};
  if (Clip(UserClipboardOwnerLeaving, About(hwnd), &out) == ERROR_SUCCESS && out.count != 0) {
    Tell(hwnd, WM_RENDERALLFORMATS);
  }
}

}  // namespace platform::win32::user32
