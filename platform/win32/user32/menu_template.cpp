// LoadMenuIndirectW: a menu built from a menu template in memory, in the standard layout (version
// 0: each item a WORD of MF_ flags, a WORD id unless it opens a submenu, its NUL-terminated text;
// a submenu's items follow its item; MF_END marks the last item of each level) or the extended one
// (version 1: each item its type, state and id as DWORDs, a WORD whose bit 0x01 says it opens a
// submenu and 0x80 that it is the last, its text, padding to a DWORD, and for a submenu its help
// id before the submenu's items).
#include <cstring>

#include "../../base/utf16_text.h"
#include "../../base/winerror.h"
#include "call_failure.h"
#include "menu.h"

namespace platform::win32::user32 {
namespace {

constexpr int kDeepest = 16;
constexpr WORD kExtendedPopup = 0x01;
constexpr WORD kExtendedLast = 0x80;

template <typename T>
T Read(const BYTE*& at) {
  T value;
  std::memcpy(&value, at, sizeof(T));
  at += sizeof(T);
  return value;
}

std::u16string ReadText(const BYTE*& at) {
  std::u16string text;
  for (WCHAR c = Read<WCHAR>(at); c != 0; c = Read<WCHAR>(at)) text.push_back(c);
  return text;
}

bool AddStandardItems(HMENU menu, const BYTE*& at, int depth) {
  if (depth > kDeepest) return false;
  for (;;) {
    WORD flags = Read<WORD>(at);
    bool popup = (flags & MF_POPUP) != 0;
    WORD id = popup ? 0 : Read<WORD>(at);
    std::u16string text = ReadText(at);
    UINT itemFlags = flags & ~(MF_END | MF_POPUP);
    if (text.empty() && !popup && id == 0) itemFlags |= MF_SEPARATOR;
    if (popup) {
      HMENU submenu = CreatePopupMenu();
      if (!AddStandardItems(submenu, at, depth + 1)) return false;
      AppendMenuW(menu, itemFlags | MF_POPUP, reinterpret_cast<UINT_PTR>(submenu), text.c_str());
    } else {
      AppendMenuW(menu, itemFlags, id, text.c_str());
    }
    if ((flags & MF_END) != 0) return true;
  }
}

bool AddExtendedItems(HMENU menu, const BYTE* start, const BYTE*& at, int depth) {
  if (depth > kDeepest) return false;
  for (;;) {
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_STRING;
    info.fType = Read<DWORD>(at);
    info.fState = Read<DWORD>(at);
    info.wID = Read<DWORD>(at);
    WORD resInfo = Read<WORD>(at);
    std::u16string text = ReadText(at);
    at = start + ((at - start + 3) & ~static_cast<std::ptrdiff_t>(3));
    info.dwTypeData = text.data();
    if ((resInfo & kExtendedPopup) != 0) {
      Read<DWORD>(at);  // the submenu's help id
      HMENU submenu = CreatePopupMenu();
      if (!AddExtendedItems(submenu, start, at, depth + 1)) return false;
      info.fMask |= MIIM_SUBMENU;
      info.hSubMenu = submenu;
    }
    InsertMenuItemW(menu, static_cast<UINT>(GetMenuItemCount(menu)), TRUE, &info);
    if ((resInfo & kExtendedLast) != 0) return true;
  }
}

}  // namespace
}  // namespace platform::win32::user32

using namespace platform::win32::user32;

extern "C" HMENU WINAPI LoadMenuIndirectW(const MENUTEMPLATEW* menuTemplate) {
  if (menuTemplate == nullptr) return FailWith(ERROR_INVALID_PARAMETER, static_cast<HMENU>(nullptr));
  const auto* start = static_cast<const BYTE*>(menuTemplate);
  const BYTE* at = start;
  WORD version = Read<WORD>(at);
  WORD offset = Read<WORD>(at);
  HMENU menu = CreateMenu();
  bool built = false;
  if (version == 0) {
    at += offset;
    built = AddStandardItems(menu, at, 0);
  } else if (version == 1) {
    at += offset;
    built = AddExtendedItems(menu, start, at, 0);
  }
  if (!built) {
    DestroyMenu(menu);
    return FailWith(ERROR_INVALID_PARAMETER, static_cast<HMENU>(nullptr));
  }
  return menu;
}
