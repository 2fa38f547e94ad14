// CString: the class library's UTF-16 string, a value with the library's members.
//
// The text is held with a terminating NUL, so `operator LPCWSTR` and GetString give a C string
// that stays valid until the CString changes. Positions and counts are in UTF-16 units; a position
// past the end, or a negative count, is clamped as the library clamps it rather than faulting.
//
// Format and AppendFormat follow the Windows C runtime's conversion rules (platform/base's
// formatter): %s is wide, %hs and %S narrow; an argument's text is never read as a format, and %n
// writes nothing. A format given as a string-table id is loaded with LoadStringW first.
//
// Narrow text given to a constructor or assignment is read in the ANSI code page (Windows-1252).
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

#include "../base/windows_types.h"

class CString {
 public:
  CString() = default;
  CString(const WCHAR* text);  // NOLINT: the library converts implicitly
  CString(const WCHAR* text, int length);
  CString(const char* ansiText);  // NOLINT
  CString(WCHAR ch, int repeat = 1);
  CString(std::u16string_view text);  // NOLINT

  CString& operator=(const WCHAR* text);
  CString& operator=(const char* ansiText);
  CString& operator=(WCHAR ch);

  operator LPCWSTR() const { return text_.c_str(); }  // NOLINT
  LPCWSTR GetString() const { return text_.c_str(); }
  std::u16string_view View() const { return text_; }

  int GetLength() const { return static_cast<int>(text_.size()); }
  bool IsEmpty() const { return text_.empty(); }
  void Empty() { text_.clear(); }
  WCHAR GetAt(int index) const;
  void SetAt(int index, WCHAR ch);
  WCHAR operator[](int index) const { return GetAt(index); }

  CString& operator+=(const CString& other);
  CString& operator+=(const WCHAR* text);
  CString& operator+=(WCHAR ch);
  void Append(const WCHAR* text, int length);
  void AppendChar(WCHAR ch) { text_.push_back(ch); }

  // Negative, zero or positive, ordinally or after upper-casing each unit.
  int Compare(const WCHAR* other) const;
  int CompareNoCase(const WCHAR* other) const;

  CString Mid(int first) const;
  CString Mid(int first, int count) const;
  CString Left(int count) const;
  CString Right(int count) const;
  CString SpanIncluding(const WCHAR* chars) const;
  CString SpanExcluding(const WCHAR* chars) const;
  // The next token after `start` separated by any of `delimiters`; `start` becomes -1 (and the
  // result empty) when no token is left.
  CString Tokenize(const WCHAR* delimiters, int& start) const;

  // The position of the first match at or after `start`, or -1.
  int Find(WCHAR ch, int start = 0) const;
  int Find(const WCHAR* sub, int start = 0) const;
  int ReverseFind(WCHAR ch) const;
  int FindOneOf(const WCHAR* chars) const;

  // Each returns how many characters it replaced, removed, or the new length.
  int Replace(WCHAR from, WCHAR to);
  int Replace(const WCHAR* from, const WCHAR* to);
  int Remove(WCHAR ch);
  int Insert(int index, WCHAR ch);
  int Insert(int index, const WCHAR* text);
  int Delete(int index, int count = 1);

  // Without arguments they trim white space (space, tab, CR, LF, VT, FF).
  CString& Trim();
  CString& Trim(WCHAR ch);
  CString& Trim(const WCHAR* chars);
  CString& TrimLeft();
  CString& TrimLeft(WCHAR ch);
  CString& TrimLeft(const WCHAR* chars);
  CString& TrimRight();
  CString& TrimRight(WCHAR ch);
  CString& TrimRight(const WCHAR* chars);

  CString& MakeLower();
  CString& MakeUpper();
  CString& MakeReverse();

  void Format(const WCHAR* format, ...);
  void Format(UINT formatId, ...);
  void FormatV(const WCHAR* format, va_list args);
  void AppendFormat(const WCHAR* format, ...);
  void AppendFormatV(const WCHAR* format, va_list args);

  // Loads string `id` of the program's string table; false (and the text empty) when it is missing.
  BOOL LoadString(UINT id);
  BOOL LoadString(HINSTANCE instance, UINT id);

  // A writable buffer of at least `minLength` units plus the terminator, holding the text so far;
  // ReleaseBuffer ends the writing: -1 takes the length up to the first NUL.
  LPWSTR GetBuffer(int minLength);
  LPWSTR GetBuffer() { return GetBuffer(0); }
  LPWSTR GetBufferSetLength(int length);
  void ReleaseBuffer(int newLength = -1);
  void Truncate(int length);

 private:
  int ClampIndex(int index) const;
  CString Slice(size_t first, size_t count) const;

  std::u16string text_;
};

CString operator+(const CString& a, const CString& b);
CString operator+(const CString& a, const WCHAR* b);
CString operator+(const WCHAR* a, const CString& b);
CString operator+(const CString& a, WCHAR b);
CString operator+(WCHAR a, const CString& b);

bool operator==(const CString& a, const CString& b);
bool operator==(const CString& a, const WCHAR* b);
bool operator==(const WCHAR* a, const CString& b);
bool operator!=(const CString& a, const CString& b);
bool operator!=(const CString& a, const WCHAR* b);
bool operator!=(const WCHAR* a, const CString& b);
bool operator<(const CString& a, const CString& b);
bool operator>(const CString& a, const CString& b);
