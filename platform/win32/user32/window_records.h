// What the window station publishes of each window for the programs of the computer to read
// without a system call, as Windows' user32 reads a window's fields from the desktop's memory: a
// table of slots in a memory file of the kernel's process, which each program maps read-only
// (NtUserMapWindowRecords). A record holds the window's thread and process, its procedure, id,
// user value, instance, styles, parent and owner, its first window bytes and its window and client
// rectangles; the station writes it again wherever one of those changes.
//
// A window's slot is its handle's number halved, modulo the table's size; a slot holds one window
// at a time, so a window whose slot was taken when it was made is not published, nor are window
// bytes past the record's room: for those a reader asks the station as before. The station writes
// a slot under its own lock, its sequence odd while it does; a reader copies the record between two
// equal even sequences, and takes it only when it names the window asked for.
#pragma once

#include <cstdint>
#include <memory>

#include "user32_types.h"

namespace platform::win32::user32 {

// The published fields of one window.
struct WindowRecord {
  HWND hwnd = nullptr;
  DWORD processId = 0;
  DWORD threadId = 0;
  WNDPROC proc = nullptr;
  LONG_PTR id = 0;
  LONG_PTR userData = 0;
  HINSTANCE instance = nullptr;
  DWORD style = 0;
  DWORD exStyle = 0;
  HWND parent = nullptr;
  HWND owner = nullptr;
  // In the parent's client coordinates (the screen's for a top-level window).
  RECT window{};
  RECT client{};
  // The window's bytes (its class's cbWndExtra) and the first of them, as far as they fit.
  ULONG extraSize = 0;
  BYTE extra[64] = {};
};

class WindowRecords {
 public:
  static constexpr ULONG kDefaultSlots = 16384;

  // A new table of `slots` (a power of two) empty slots in a memory file of its own, writable; null
  // when the memory cannot be had.
  static std::unique_ptr<WindowRecords> Create(ULONG slots = kDefaultSlots);
  // The table in the memory file `descriptor` (taken: closed at once) of `slots` slots, read-only;
  // null when it cannot be mapped.
  static std::unique_ptr<WindowRecords> Map(int descriptor, ULONG slots);
  ~WindowRecords();
  WindowRecords(const WindowRecords&) = delete;
  WindowRecords& operator=(const WindowRecords&) = delete;

  ULONG Slots() const { return slots_; }
  // The table's memory file (the writable table's only; -1 for a mapped one).
  int Descriptor() const { return descriptor_; }

  // The writer's (one at a time): publishes the record in its window's slot when the slot is
  // free or already that window's; false when another window holds it.
  bool Publish(const WindowRecord& record);
  // Empties the window's slot when it holds that window.
  void Withdraw(HWND hwnd);

  // The reader's: the window's record as published; false when it is not there.
  bool Read(HWND hwnd, WindowRecord* record) const;

 private:
  // One slot: its sequence and the record's words.
  struct Slot;

  WindowRecords() = default;
  Slot* SlotOf(HWND hwnd) const;

  int descriptor_ = -1;
  void* mapping_ = nullptr;
  size_t bytes_ = 0;
  ULONG slots_ = 0;
};

}  // namespace platform::win32::user32
