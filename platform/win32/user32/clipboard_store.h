// The clipboard of a computer's window station, in the kernel's process: who has it open, who
// owns it, its formats as bytes (or owed by the owner), the viewer chain, the format listeners
// and the sequence number. Each program's user32 reaches it through NtUserClipboard
// (clipboard_calls.h) and does the sending of the clipboard's messages itself; the store only
// posts WM_CLIPBOARDUPDATE.
//
// One lock guards it. The window station calls in (ForgetWindow) with its own lock held, so the
// store never calls the station while it holds its lock.
#pragma once

#include <mutex>
#include <set>
#include <vector>

#include "clipboard_calls.h"

namespace platform::win32::user32 {

class ClipboardStore {
 public:
  static ClipboardStore& OfComputer();

  // NtUserClipboard for the calling program thread.
  DWORD Call(ULONG operation, const USER_CLIPBOARD_ARGS& in, USER_CLIPBOARD_ARGS* out, void* data, ULONG size);

  // A window has gone: it is no longer opener, owner, viewer or listener; formats it owed go.
  void ForgetWindow(HWND hwnd);
  // A program thread has ended: the clipboard it had open is closed.
  void ForgetThread(DWORD threadId);

 private:
  struct Format {
    UINT format = 0;
    bool delayed = false;
    bool handleValue = false;
    std::vector<BYTE> bytes;
  };
  struct Thread {
    DWORD thread = 0;
    DWORD process = 0;
    bool operator==(const Thread&) const = default;
  };

  ClipboardStore() = default;

  DWORD Open(const USER_CLIPBOARD_ARGS& in);
  DWORD Close(USER_CLIPBOARD_ARGS* out);
  DWORD Empty(USER_CLIPBOARD_ARGS* out);
  DWORD Set(const USER_CLIPBOARD_ARGS& in, const void* data, ULONG size);
  DWORD Get(const USER_CLIPBOARD_ARGS& in, USER_CLIPBOARD_ARGS* out, void* data, ULONG size);
  DWORD Enumerate(const USER_CLIPBOARD_ARGS& in, USER_CLIPBOARD_ARGS* out);
  DWORD SetViewer(const USER_CLIPBOARD_ARGS& in, USER_CLIPBOARD_ARGS* out);
  DWORD ChangeChain(const USER_CLIPBOARD_ARGS& in, USER_CLIPBOARD_ARGS* out);
  DWORD Listener(bool add, HWND hwnd);
  DWORD FormatName(const USER_CLIPBOARD_ARGS& in, USER_CLIPBOARD_ARGS* out, void* data, ULONG size);

  bool CallerHasItOpenLocked() const;
  Format* FindLocked(UINT format);
  // Every format a reader finds: those set, in order, then those made from them.
  std::vector<UINT> FormatsLocked() const;
  // The format set that `format` is made from, 0 when it is not made (or is set itself).
  UINT SourceOfLocked(UINT format) const;
  void FillStateLocked(USER_CLIPBOARD_ARGS* out) const;

  mutable std::mutex lock_;
  bool open_ = false;
  Thread opener_;
  HWND openWindow_ = nullptr;
  HWND owner_ = nullptr;
  DWORD ownerThread_ = 0;  // the thread of the owner window, which renders what it owes
  bool changed_ = false;   // the contents changed since the clipboard was opened
  std::vector<Format> formats_;
  HWND viewer_ = nullptr;
  std::vector<HWND> listeners_;
  DWORD sequence_ = 0;
};

}  // namespace platform::win32::user32
