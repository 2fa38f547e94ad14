#include "private_profile.h"

#include <cstdlib>

IMPLEMENT_DYNAMIC(CPrivateProfile, CObject)

namespace {

constexpr DWORD kFirstReadSize = 1023;

DWORD NextReadSize(DWORD size) { return 2 * size + 1; }

// The section's key in the list cache: its name in upper case, "" for the list of sections.
CString CacheKeyOf(LPCWSTR section) {
  CString key(section != nullptr ? section : u"");
  key.MakeUpper();
  return key;
}

// Reads the key names (or section names) of the file, growing the buffer until the list fits.
// NULL when the buffer cannot be had.
LPWSTR ReadNameList(LPCWSTR section, LPCWSTR fileName, DWORD* count) {
  for (DWORD size = kFirstReadSize;; size = NextReadSize(size)) {
    auto* buffer = static_cast<LPWSTR>(std::malloc(size * sizeof(WCHAR)));
    if (buffer == nullptr) return nullptr;
    *count = GetPrivateProfileStringW(section, nullptr, u"", buffer, size, fileName);
    if (*count < size - 2) return buffer;
    std::free(buffer);
  }
}

}  // namespace

CPrivateProfile::CPrivateProfile(LPCWSTR fileName) : FileName(fileName) {}

CPrivateProfile::~CPrivateProfile() {
  POSITION position = KeyLists.GetStartPosition();
  while (position != nullptr) {
    CString key;
    void* list = nullptr;
    KeyLists.GetNextAssoc(position, key, list);
    std::free(list);
  }
  KeyLists.RemoveAll();
}

CString CPrivateProfile::GetString(LPCWSTR section, LPCWSTR key, LPCWSTR defaultText) {
  CString value;
  for (DWORD size = kFirstReadSize;; size = NextReadSize(size)) {
    LPWSTR buffer = value.GetBuffer(static_cast<int>(size));
    DWORD count = GetPrivateProfileStringW(section, key, defaultText, buffer, size, FileName);
    value.ReleaseBuffer(static_cast<int>(count));
    if (count < size - 1) return value;
  }
}

CString CPrivateProfile::ReadString(LPCWSTR section, LPCWSTR key, LPCWSTR defaultText) {
  return GetString(section, key, defaultText);
}

BOOL CPrivateProfile::WriteString(LPCWSTR section, LPCWSTR key, LPCWSTR value) {
  return WritePrivateProfileStringW(section, key, value, FileName);
}

BOOL CPrivateProfile::WriteInt(LPCWSTR section, LPCWSTR key, int value) {
  CString text;
  text.Format(u"%d", value);
  return WritePrivateProfileStringW(section, key, text, FileName);
}

void CPrivateProfile::FreeKeyList(const CString& cacheKey) {
  void* list = nullptr;
  if (!KeyLists.Lookup(cacheKey, list)) return;
  KeyLists.RemoveKey(cacheKey);
  std::free(list);
}

LPWSTR CPrivateProfile::GetKeyNames(LPCWSTR section) {
  CString cacheKey = CacheKeyOf(section);
  FreeKeyList(cacheKey);
  DWORD count = 0;
  LPWSTR list = ReadNameList(section, FileName, &count);
  if (list == nullptr) return nullptr;
  if (list[0] == u'\0') {
    std::free(list);
    return nullptr;
  }
  if (auto* fitted = static_cast<LPWSTR>(std::realloc(list, (count + 2) * sizeof(WCHAR)))) list = fitted;
  KeyLists.SetAt(cacheKey, list);
  return list;
}

CString CPrivateProfile::NextName(LPWSTR& cursor) {
  if (cursor == nullptr) return CString();
  CString name(cursor);
  cursor += name.GetLength() + 1;
  if (*cursor == u'\0') cursor = nullptr;
  return name;
}
