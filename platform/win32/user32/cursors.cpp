#include "cursors.h"

#include "../../base/winerror.h"
#include "call_failure.h"
#include "icons.h"
#include "image_loading.h"
#include "input_calls.h"

using platform::win32::user32::FailWith;

namespace {

constexpr WORD kSystemCursors[] = {32512, 32513, 32514, 32515, 32516, 32642, 32643,
                                   32644, 32645, 32646, 32648, 32649, 32650};

bool IsSystemCursorId(ULONG_PTR id) {
  for (WORD known : kSystemCursors) {
    if (known == id) return true;
  }
  return false;
}

}  // namespace

namespace platform::win32::user32 {

WORD SystemCursorId(HCURSOR cursor) {
  auto value = reinterpret_cast<ULONG_PTR>(cursor);
  if (value < kSystemCursorBase || !IsSystemCursorId(value - kSystemCursorBase)) return 0;
  return static_cast<WORD>(value - kSystemCursorBase);
}

}  // namespace platform::win32::user32

extern "C" {

HCURSOR WINAPI LoadCursorW(HINSTANCE instance, LPCWSTR name) {
  if (instance != nullptr) return platform::win32::user32::LoadModuleCursor(instance, name);
  if (!IS_INTRESOURCE(name) || !IsSystemCursorId(reinterpret_cast<ULONG_PTR>(name))) {
    return FailWith(ERROR_RESOURCE_NAME_NOT_FOUND, static_cast<HCURSOR>(nullptr));
  }
  return platform::win32::user32::SystemCursor(name);
}

HCURSOR WINAPI SetCursor(HCURSOR cursor) {
  USER_CURSOR_ARGS in{};
  USER_CURSOR_ARGS out{};
  in.cursor = cursor;
  NtUserCursor(UserCursorSet, &in, &out);
  return out.cursor;
}

HCURSOR WINAPI GetCursor() {
  USER_CURSOR_ARGS in{};
  USER_CURSOR_ARGS out{};
  NtUserCursor(UserCursorGet, &in, &out);
  return out.cursor;
}

INT WINAPI ShowCursor(BOOL show) {
  USER_CURSOR_ARGS in{};
  USER_CURSOR_ARGS out{};
  in.flags = show ? 1 : 0;
  NtUserCursor(UserCursorShow, &in, &out);
  return out.count;
}

BOOL WINAPI GetCursorInfo(PCURSORINFO info) {
  if (info == nullptr || info->cbSize != sizeof(CURSORINFO)) return FailWith(ERROR_INVALID_PARAMETER, FALSE);
  USER_CURSOR_ARGS in{};
  USER_CURSOR_ARGS out{};
  if (NtUserCursor(UserCursorInfo, &in, &out) != ERROR_SUCCESS) return FALSE;
  info->flags = out.flags;
  info->hCursor = out.cursor;
  info->ptScreenPos = out.point;
  return TRUE;
}

// The system cursors are shared: they are never destroyed. Other cursors are icon objects.
BOOL WINAPI DestroyCursor(HCURSOR cursor) {
  if (platform::win32::user32::SystemCursorId(cursor) != 0) return TRUE;
  return platform::win32::user32::RemoveIcon(cursor) ? TRUE : FailWith(ERROR_INVALID_CURSOR_HANDLE, FALSE);
}
}
