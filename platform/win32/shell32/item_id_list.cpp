#include "item_id_list.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "../../base/utf16_text.h"
#include "../../base/winerror.h"
#include "../kernel32/file_attributes.h"
#include "../kernel32/last_error.h"
#include "../kernel32/system_information.h"
#include "../kernel32/win32_path.h"
#include "../ole32/task_memory.h"

namespace platform::win32::shell32 {
namespace {

constexpr size_t kLargestList = 65536;
constexpr size_t kItemHeader = sizeof(USHORT) + 1;  // cb and the kind byte

struct Item {
  BYTE kind;
  std::u16string name;
};

const BYTE* Bytes(PCUIDLIST_RELATIVE pidl) { return reinterpret_cast<const BYTE*>(pidl); }

USHORT ItemSize(const BYTE* item) {
  USHORT cb;
  std::memcpy(&cb, item, sizeof cb);
  return cb;
}

// The byte offsets of the items, or nothing when the list runs past kLargestList.
std::optional<std::vector<size_t>> ItemOffsets(PCUIDLIST_RELATIVE pidl) {
  std::vector<size_t> offsets;
  size_t offset = 0;
  for (;;) {
    if (offset + sizeof(USHORT) > kLargestList) return std::nullopt;
    USHORT cb = ItemSize(Bytes(pidl) + offset);
    if (cb == 0) return offsets;
    if (cb < sizeof(USHORT)) return std::nullopt;
    offsets.push_back(offset);
    offset += cb;
  }
}

// The item's kind and name when it is one of the shell's file-system items.
std::optional<Item> FileSystemItem(const BYTE* item) {
  const USHORT cb = ItemSize(item);
  if (cb < kItemHeader + 2 * sizeof(char16_t) || (cb - kItemHeader) % sizeof(char16_t) != 0) return std::nullopt;
  const BYTE kind = item[sizeof(USHORT)];
  if (kind != kDriveItem && kind != kFolderItem && kind != kFileItem) return std::nullopt;
  std::u16string name((cb - kItemHeader) / sizeof(char16_t), u'\0');
  std::memcpy(name.data(), item + kItemHeader, name.size() * sizeof(char16_t));
  if (name.back() != u'\0') return std::nullopt;
  name.pop_back();
  if (name.empty() || name.find(u'\0') != std::u16string::npos) return std::nullopt;
  return Item{kind, name};
}

// "C:\a\b" from the items, or nothing when one is no file-system item or they are out of order.
std::optional<std::u16string> PathOfItems(PCIDLIST_ABSOLUTE pidl) {
  std::optional<std::vector<size_t>> offsets = ItemOffsets(pidl);
  if (!offsets || offsets->empty()) return std::nullopt;
  std::u16string path;
  for (size_t i = 0; i < offsets->size(); ++i) {
    std::optional<Item> item = FileSystemItem(Bytes(pidl) + (*offsets)[i]);
    if (!item) return std::nullopt;
    const bool last = i + 1 == offsets->size();
    if (i == 0) {
      if (item->kind != kDriveItem || item->name.size() != 3 || item->name.substr(1) != u":\\") return std::nullopt;
      path = item->name;
      continue;
    }
    if (item->kind == kDriveItem || (item->kind == kFileItem && !last)) return std::nullopt;
    if (item->name.find(u'\\') != std::u16string::npos) return std::nullopt;
    if (path.back() != u'\\') path += u'\\';
    path += item->name;
  }
  return path;
}

PIDLIST_RELATIVE Allocate(size_t size) {
  return static_cast<PIDLIST_RELATIVE>(CoTaskMemAlloc(size));
}

PIDLIST_ABSOLUTE ListOfItems(const std::vector<Item>& items) {
  std::vector<BYTE> bytes;
  for (const Item& item : items) {
    const size_t cb = kItemHeader + (item.name.size() + 1) * sizeof(char16_t);
    const size_t at = bytes.size();
    bytes.resize(at + cb, 0);
    const USHORT size = static_cast<USHORT>(cb);
    std::memcpy(&bytes[at], &size, sizeof size);
    bytes[at + sizeof(USHORT)] = item.kind;
    std::memcpy(&bytes[at + kItemHeader], item.name.c_str(), item.name.size() * sizeof(char16_t));
  }
  bytes.resize(bytes.size() + sizeof(USHORT), 0);
  PIDLIST_ABSOLUTE list = Allocate(bytes.size());
  if (list != nullptr) std::memcpy(list, bytes.data(), bytes.size());
  return list;
}

// The items of an existing path, or the Win32 error that says why there are none.
DWORD ItemsOfPath(LPCWSTR text, std::vector<Item>* items, DWORD* fileAttributes) {
  WindowsPath path;
  DWORD error = ParseWindowsPath(text, path);
  if (error != ERROR_SUCCESS) return error;
  const std::u16string whole = path.Text();
  *fileAttributes = GetFileAttributesW(whole.c_str());
  if (*fileAttributes == INVALID_FILE_ATTRIBUTES) return GetLastError();
  if (path.trailingSeparator && (*fileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return ERROR_INVALID_NAME;
  items->push_back({kDriveItem, std::u16string(1, path.drive) + u":\\"});
  for (size_t i = 0; i < path.components.size(); ++i) {
    const bool last = i + 1 == path.components.size();
    const bool file = last && (*fileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    items->push_back({file ? kFileItem : kFolderItem, path.components[i]});
  }
  return ERROR_SUCCESS;
}

}  // namespace
}  // namespace platform::win32::shell32

using namespace platform::win32::shell32;

extern "C" {

PIDLIST_ABSOLUTE WINAPI ILCreateFromPathW(LPCWSTR pszPath) {
  std::vector<Item> items;
  DWORD attributes = 0;
  DWORD error = ItemsOfPath(pszPath, &items, &attributes);
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return nullptr;
  }
  PIDLIST_ABSOLUTE list = ListOfItems(items);
  if (list == nullptr) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return list;
}

HRESULT WINAPI SHParseDisplayName(LPCWSTR pszName, IBindCtx*, PIDLIST_ABSOLUTE* ppidl, SFGAOF sfgaoIn, SFGAOF* psfgaoOut) {
  if (ppidl == nullptr) return E_INVALIDARG;
  *ppidl = nullptr;
  if (psfgaoOut != nullptr) *psfgaoOut = 0;
  if (pszName == nullptr) return E_INVALIDARG;
  std::vector<Item> items;
  DWORD attributes = 0;
  DWORD error = ItemsOfPath(pszName, &items, &attributes);
  if (error != ERROR_SUCCESS) return HRESULT_FROM_WIN32(error);
  *ppidl = ListOfItems(items);
  if (*ppidl == nullptr) return E_OUTOFMEMORY;
  if (psfgaoOut != nullptr) *psfgaoOut = ItemAttributes(attributes) & sfgaoIn;
  return S_OK;
}

BOOL WINAPI SHGetPathFromIDListW(PCIDLIST_ABSOLUTE pidl, LPWSTR pszPath) {
  if (pszPath == nullptr) return FALSE;
  pszPath[0] = u'\0';
  if (pidl == nullptr) return FALSE;
  if (ItemSize(Bytes(pidl)) == 0) return SHGetSpecialFolderPathW(nullptr, pszPath, CSIDL_DESKTOPDIRECTORY, FALSE);
  std::optional<std::u16string> path = PathOfItems(pidl);
  if (!path || path->size() >= MAX_PATH) return FALSE;
  platform::CopyText(pszPath, MAX_PATH, *path);
  return TRUE;
}

UINT WINAPI ILGetSize(PCUIDLIST_RELATIVE pidl) {
  if (pidl == nullptr) return 0;
  std::optional<std::vector<size_t>> offsets = ItemOffsets(pidl);
  if (!offsets) return 0;
  if (offsets->empty()) return sizeof(USHORT);
  const size_t last = offsets->back();
  return static_cast<UINT>(last + ItemSize(Bytes(pidl) + last) + sizeof(USHORT));
}

PIDLIST_RELATIVE WINAPI ILClone(PCUIDLIST_RELATIVE pidl) {
  const UINT size = ILGetSize(pidl);
  if (size == 0) return nullptr;
  PIDLIST_RELATIVE copy = Allocate(size);
  if (copy != nullptr) std::memcpy(copy, pidl, size);
  return copy;
}

PIDLIST_ABSOLUTE WINAPI ILCombine(PCIDLIST_ABSOLUTE pidl1, PCUIDLIST_RELATIVE pidl2) {
  if (pidl1 == nullptr) return ILClone(pidl2);
  if (pidl2 == nullptr) return ILClone(pidl1);
  const UINT first = ILGetSize(pidl1);
  const UINT second = ILGetSize(pidl2);
  if (first == 0 || second == 0) return nullptr;
  const size_t firstItems = first - sizeof(USHORT);
  PIDLIST_ABSOLUTE combined = Allocate(firstItems + second);
  if (combined == nullptr) return nullptr;
  std::memcpy(combined, pidl1, firstItems);
  std::memcpy(reinterpret_cast<BYTE*>(combined) + firstItems, pidl2, second);
  return combined;
}

PUIDLIST_RELATIVE WINAPI ILFindLastID(PCUIDLIST_RELATIVE pidl) {
  if (pidl == nullptr) return nullptr;
  std::optional<std::vector<size_t>> offsets = ItemOffsets(pidl);
  const size_t at = offsets && !offsets->empty() ? offsets->back() : 0;
  return reinterpret_cast<PUIDLIST_RELATIVE>(const_cast<BYTE*>(Bytes(pidl) + at));
}

BOOL WINAPI ILRemoveLastID(PUIDLIST_RELATIVE pidl) {
  if (pidl == nullptr) return FALSE;
  std::optional<std::vector<size_t>> offsets = ItemOffsets(pidl);
  if (!offsets || offsets->empty()) return FALSE;
  std::memset(reinterpret_cast<BYTE*>(pidl) + offsets->back(), 0, sizeof(USHORT));
  return TRUE;
}

void WINAPI ILFree(PIDLIST_RELATIVE pidl) { CoTaskMemFree(pidl); }

}  // extern "C"
