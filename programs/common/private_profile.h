// CPrivateProfile: one INI-style settings file read and written through the private-profile
// functions. Texts of any length are read by growing the buffer until the text fits; key lists
// (GetKeyNames) are double-NUL-terminated buffers the object owns, one per section (the section
// name compared without case), valid until the next GetKeyNames for that section or the object's
// end. An object belongs to one thread.
#pragma once

#include <afx.h>

class CPrivateProfile : public CObject {
  DECLARE_DYNAMIC(CPrivateProfile)

 public:
  explicit CPrivateProfile(LPCWSTR fileName);
  ~CPrivateProfile() override;
  CPrivateProfile(const CPrivateProfile&) = delete;
  CPrivateProfile& operator=(const CPrivateProfile&) = delete;

  // The value, or `defaultText` when the file, section or key is missing.
  CString GetString(LPCWSTR section, LPCWSTR key, LPCWSTR defaultText);
  // The same text, read the same way, in a string of the caller's own.
  CString ReadString(LPCWSTR section, LPCWSTR key, LPCWSTR defaultText);
  int GetInt(LPCWSTR section, LPCWSTR key, int defaultValue) {
    return static_cast<int>(GetPrivateProfileIntW(section, key, defaultValue, FileName));
  }
  // A NULL value deletes the key, a NULL key the section.
  BOOL WriteString(LPCWSTR section, LPCWSTR key, LPCWSTR value);
  BOOL WriteInt(LPCWSTR section, LPCWSTR key, int value);
  // The key names of `section` (NULL: the section names), or NULL when there are none.
  LPWSTR GetKeyNames(LPCWSTR section);
  // The name at `cursor`, moving it to the next name or to NULL after the last; "" once NULL.
  static CString NextName(LPWSTR& cursor);

  CString FileName;

 private:
  void FreeKeyList(const CString& cacheKey);

  CMapStringToPtr KeyLists{10};
};
