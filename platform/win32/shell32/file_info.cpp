#include "file_info.h"
#include "file_info_control.h"

#include <atomic>
#include <string>

#include "../../base/utf16_text.h"
#include "../kernel32/file_attributes.h"
#include "file_type_table.h"
#include "system_image_list.h"

namespace platform::win32::shell32 {
namespace {

constexpr UINT kIconFlags = SHGFI_ICON | SHGFI_SYSICONINDEX;
constexpr UINT kFieldFlags = SHGFI_TYPENAME | SHGFI_DISPLAYNAME | SHGFI_ATTRIBUTES | kIconFlags;

// The item's path, or nothing when the ITEMIDLIST has none.
bool ItemPath(LPCWSTR pszPath, UINT flags, std::u16string* path) {
  if (pszPath == nullptr) return false;
  if ((flags & SHGFI_PIDL) == 0) {
    *path = std::u16string(TextView(pszPath, MAX_PATH));
    return !path->empty();
  }
  WCHAR text[MAX_PATH] = {};
  if (!SHGetPathFromIDListW(reinterpret_cast<PCIDLIST_ABSOLUTE>(pszPath), text)) return false;
  *path = text;
  return true;
}

// The last element of the path as given: a trailing separator is not part of it.
std::u16string DisplayNameOf(std::u16string path) {
  while (path.size() > 3 && (path.back() == u'\\' || path.back() == u'/')) path.pop_back();
  size_t slash = path.find_last_of(u"\\/");
  if (slash == std::u16string::npos || path.size() <= 3) return path;
  return path.substr(slash + 1);
}

std::atomic<ULONG> g_fileInfoCalls{0};

}  // namespace

ULONG FileInfoCallCount() { return g_fileInfoCalls.load(); }

}  // namespace platform::win32::shell32

using namespace platform::win32::shell32;

extern "C" {

DWORD_PTR WINAPI SHGetFileInfoW(LPCWSTR pszPath, DWORD dwFileAttributes, SHFILEINFOW* psfi, UINT cbFileInfo, UINT uFlags) {
  ++g_fileInfoCalls;
  std::u16string path;
  if (!ItemPath(pszPath, uFlags, &path)) return 0;
  const bool fill = (uFlags & kFieldFlags) != 0;
  if (fill && (psfi == nullptr || cbFileInfo < sizeof(SHFILEINFOW))) return 0;
  DWORD attributes = dwFileAttributes;
  if ((uFlags & SHGFI_USEFILEATTRIBUTES) == 0) {
    attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
  }
  const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const FileTypeInfo type = folder ? FolderType() : FileTypeOf(path);
  if ((uFlags & SHGFI_TYPENAME) != 0) platform::CopyText(psfi->szTypeName, 80, type.typeName);
  if ((uFlags & SHGFI_DISPLAYNAME) != 0) platform::CopyText(psfi->szDisplayName, MAX_PATH, DisplayNameOf(path));
  if ((uFlags & SHGFI_ATTRIBUTES) != 0) {
    const DWORD wanted = (uFlags & SHGFI_ATTR_SPECIFIED) != 0 ? psfi->dwAttributes : 0xFFFFFFFFu;
    psfi->dwAttributes = ItemAttributes(attributes) & wanted;
  }
  if ((uFlags & kIconFlags) == 0) return 1;
  const int index = SystemImageIndex(type.icon);
  if (index < 0) return 0;
  psfi->iIcon = index;
  HIMAGELIST list = SystemImageList((uFlags & SHGFI_SMALLICON) != 0);
  if ((uFlags & SHGFI_ICON) != 0) {
    psfi->hIcon = ImageList_GetIcon(list, index, ILD_NORMAL);
    if (psfi->hIcon == nullptr) return 0;
  }
  return (uFlags & SHGFI_SYSICONINDEX) != 0 ? reinterpret_cast<DWORD_PTR>(list) : 1;
}

}  // extern "C"
