// user32's side of the computer's window station: the station's system calls
// (window_station_calls.h) wrapped for the user32 functions, and the running of window procedures,
// which happens only here, in the window's own process and on its own thread: a window of the
// calling thread is called directly, a message sent to another thread's window waits in the
// station until that thread serves it (inside its GetMessageW, PeekMessageW or a send of its own).
// Whose a window is and its procedure come from the station's published records where they are
// there, so a send to a window of the calling thread calls its procedure without a system call.
#pragma once

#include <vector>

#include "user32_types.h"
#include "window_records.h"
#include "window_station_calls.h"

namespace platform::win32::user32 {

// A send that waits without limit.
constexpr ULONGLONG kNoTimeout = ~0ull;

struct SendOutcome {
  bool answered = false;
  LRESULT result = 0;
  DWORD error = 0;  // when not answered: ERROR_INVALID_WINDOW_HANDLE or ERROR_TIMEOUT
};

// One window's answer to a broadcast.
struct BroadcastAnswer {
  HWND hwnd = nullptr;
  bool answered = false;  // false: timed out, hung, or gone
  LRESULT result = 0;
};

// Data a sent message carries by value: the receiver gets its own copy for the call, and its
// lParam points at it (see USER_DATA_KIND).
struct CarriedData {
  const void* bytes = nullptr;
  size_t size = 0;
  ULONG kind = UserDataNone;
};

USER_CLASS_NAME ClassNameOf(LPCWSTR nameOrAtom);

bool IsWindowHandle(HWND hwnd);
// False (the last error untouched) when `hwnd` is not a window.
bool QueryWindow(HWND hwnd, USER_WINDOW_INFO* info);
// The window's record as the station publishes it (window_records.h), read without a call; false
// when it is not published (the window is gone, or its record not there: ask the station).
bool PublishedRecordOf(HWND hwnd, WindowRecord* record);
// GetWindowLongPtrW's value of `index` from the published record; false when the record does not
// hold it (ask the station).
bool PublishedLong(HWND hwnd, INT index, LONG_PTR* value);
// True when the window belongs to the calling thread.
bool IsOwnThread(HWND hwnd);
bool IsOwnProcess(HWND hwnd);
std::vector<HWND> ListWindows(ULONG list, HWND hwnd = nullptr);
// The window's geometry and show state; false (the last error set) when `hwnd` is not a window.
bool PlaceOf(HWND hwnd, USER_WINDOW_PLACE* place);
// Where the window's client area starts on the screen.
POINT ClientOriginOnScreen(const USER_WINDOW_PLACE& place);

// A window's rectangles in its parent's client coordinates (the screen's for a top-level window)
// and where those coordinates start on the screen.
struct WindowRects {
  RECT window{};
  RECT client{};
  POINT origin{};
};
// From the published records of the window and its ancestors where they are all there, else from
// the station; false (the last error set) when `hwnd` is not a window.
bool RectsOf(HWND hwnd, WindowRects* rects);

// Calls the window's current procedure on the calling thread; 0 when `hwnd` is gone or not the
// calling process's.
LRESULT CallProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool* delivered = nullptr);

SendOutcome SendToWindow(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool block, bool abortIfHung,
                         ULONGLONG timeoutMs, const CarriedData& data = {});
// Sends `message` to every top-level window of the computer (message-only and child windows do
// not take part), one window after the other, each with its own time-out, and collects every
// window's answer. Callable from any thread, also one with no window of its own; device, power
// and session notifications go out through here.
std::vector<BroadcastAnswer> SendToTopLevelWindows(UINT message, WPARAM wParam, LPARAM lParam, bool block,
                                                   bool abortIfHung, ULONGLONG timeoutMs, const CarriedData& data = {});

// The same to this process's top-level windows only: for events that every process hears for
// itself (power, drive changes), so that each window hears each event once.
std::vector<BroadcastAnswer> SendToOwnTopLevelWindows(UINT message, WPARAM wParam, LPARAM lParam, ULONGLONG timeoutMs,
                                                      const CarriedData& data = {});

// Serves sent messages, then returns the next message the filter accepts (see
// WindowStation::Retrieve; `kinds` the QS_ bits it looks at, 0 for all). False when nothing was
// there (never when waiting).
bool RetrieveMessage(HWND hwnd, UINT first, UINT last, bool remove, bool wait, MSG* out, UINT kinds = 0);

}  // namespace platform::win32::user32
