#include "window_tree.h"

#include <algorithm>
#include <string>

#include "../../base/verifier.h"
#include "../../base/winerror.h"
#include "call_failure.h"
#include "window.h"
#include "window_station_client.h"

namespace user32 = platform::win32::user32;
using user32::FailWith;

namespace {

constexpr HWND kNone = nullptr;

std::vector<HWND> SiblingsOf(const USER_WINDOW_INFO& info) {
  if (info.messageOnly != 0) return {};
  return info.parent != nullptr ? user32::ListWindows(UserListChildren, info.parent)
                                : user32::ListWindows(UserListTopLevelZOrder);
}

bool EnumDescendants(HWND parent, WNDENUMPROC proc, LPARAM lParam) {
  for (HWND child : user32::ListWindows(UserListChildren, parent)) {
    if (!user32::IsWindowHandle(child)) continue;
    if (!proc(child, lParam)) return false;
    if (!EnumDescendants(child, proc, lParam)) return false;
  }
  return true;
}

}  // namespace

extern "C" {

HWND WINAPI GetWindow(HWND hwnd, UINT relation) {
  USER_WINDOW_INFO w{};
  if (!user32::QueryWindow(hwnd, &w)) return FailWith(ERROR_INVALID_WINDOW_HANDLE, kNone);
  switch (relation) {
    case GW_OWNER:
      return w.owner;
    case GW_CHILD: {
      std::vector<HWND> children = user32::ListWindows(UserListChildren, hwnd);
      return children.empty() ? kNone : children.front();
    }
    case GW_HWNDFIRST:
    case GW_HWNDLAST:
    case GW_HWNDNEXT:
    case GW_HWNDPREV: {
      std::vector<HWND> siblings = SiblingsOf(w);
      auto at = std::find(siblings.begin(), siblings.end(), hwnd);
      if (at == siblings.end()) return kNone;
      if (relation == GW_HWNDFIRST) return siblings.front();
      if (relation == GW_HWNDLAST) return siblings.back();
      if (relation == GW_HWNDNEXT) return at + 1 == siblings.end() ? kNone : *(at + 1);
      return at == siblings.begin() ? kNone : *(at - 1);
    }
    default:
      platform::VerifierFail("GetWindow relation " + std::to_string(relation) + " is not provided");
      return FailWith(ERROR_INVALID_PARAMETER, kNone);
  }
}

HWND WINAPI GetNextWindow(HWND hwnd, UINT relation) {
  if (relation != GW_HWNDNEXT && relation != GW_HWNDPREV) return FailWith(ERROR_INVALID_PARAMETER, kNone);
  return GetWindow(hwnd, relation);
}

HWND WINAPI GetTopWindow(HWND hwnd) {
  if (hwnd != nullptr && !user32::IsWindowHandle(hwnd)) return FailWith(ERROR_INVALID_WINDOW_HANDLE, kNone);
  std::vector<HWND> windows = hwnd == nullptr ? user32::ListWindows(UserListTopLevelZOrder)
                                              : user32::ListWindows(UserListChildren, hwnd);
  return windows.empty() ? kNone : windows.front();
}

BOOL WINAPI EnumWindows(WNDENUMPROC proc, LPARAM lParam) {
  if (proc == nullptr) return FailWith(ERROR_INVALID_PARAMETER, FALSE);
  for (HWND hwnd : user32::ListWindows(UserListTopLevelZOrder)) {
    if (user32::IsWindowHandle(hwnd) && !proc(hwnd, lParam)) return FALSE;
  }
  return TRUE;
}

BOOL WINAPI EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam) {
  if (proc == nullptr) return FailWith(ERROR_INVALID_PARAMETER, FALSE);
  if (parent == nullptr) return EnumWindows(proc, lParam);
  if (!user32::IsWindowHandle(parent)) return FailWith(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  return EnumDescendants(parent, proc, lParam) ? TRUE : FALSE;
}

BOOL WINAPI EnumThreadWindows(DWORD threadId, WNDENUMPROC proc, LPARAM lParam) {
  if (proc == nullptr) return FailWith(ERROR_INVALID_PARAMETER, FALSE);
  for (HWND hwnd : user32::ListWindows(UserListTopLevelZOrder)) {
    USER_WINDOW_INFO info{};
    if (!user32::QueryWindow(hwnd, &info) || info.threadId != threadId) continue;
    if (!proc(hwnd, lParam)) return FALSE;
  }
  return TRUE;
}

HWND WINAPI GetAncestor(HWND hwnd, UINT kind) {
  USER_WINDOW_INFO w{};
  if (!user32::QueryWindow(hwnd, &w)) return FailWith(ERROR_INVALID_WINDOW_HANDLE, kNone);
  switch (kind) {
    case GA_PARENT:
      return w.parent;
    case GA_ROOT: {
      HWND root = hwnd;
      while (w.parent != nullptr) {
        root = w.parent;
        if (!user32::QueryWindow(root, &w)) break;
      }
      return root;
    }
    case GA_ROOTOWNER: {
      HWND current = GetAncestor(hwnd, GA_ROOT);
      for (HWND next = GetParent(current); next != nullptr; next = GetParent(current)) current = next;
      return current;
    }
    default:
      return FailWith(ERROR_INVALID_PARAMETER, kNone);
  }
}

BOOL WINAPI IsChild(HWND parent, HWND hwnd) {
  USER_WINDOW_INFO w{};
  for (HWND current = hwnd; user32::QueryWindow(current, &w) && w.parent != nullptr; current = w.parent) {
    if (w.parent == parent) return TRUE;
  }
  return FALSE;
}

HWND WINAPI SetParent(HWND hwnd, HWND parent) {
  if (parent == HWND_MESSAGE) {
    platform::VerifierFail("SetParent to HWND_MESSAGE is not provided");
    return FailWith(ERROR_INVALID_PARAMETER, kNone);
  }
  HWND previous = nullptr;
  NTSTATUS status = NtUserSetParent(hwnd, parent, &previous);
  if (status != ERROR_SUCCESS) return FailWith(static_cast<DWORD>(status), kNone);
  SetLastError(ERROR_SUCCESS);
  return previous;
}
}
