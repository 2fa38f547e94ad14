#include "cstring.h"

#include <algorithm>
#include <vector>

#include "../base/text_format.h"
#include "../base/utf16_text.h"
#include "../win32/kernel32/module_loader.h"
#include "../win32/user32/resource_loaders.h"

namespace {

constexpr std::u16string_view kWhiteSpace = u" \t\r\n\v\f";

std::u16string_view ViewOf(const WCHAR* text) {
  return text == nullptr ? std::u16string_view() : std::u16string_view(text);
}

bool IsOneOf(WCHAR ch, std::u16string_view chars) { return chars.find(ch) != std::u16string_view::npos; }

}  // namespace

CString::CString(const WCHAR* text) : text_(ViewOf(text)) {}

CString::CString(const WCHAR* text, int length)
    : text_(text == nullptr || length <= 0 ? std::u16string() : std::u16string(text, static_cast<size_t>(length))) {}

CString::CString(const char* ansiText) : text_(platform::WidenAnsiText(ansiText, SIZE_MAX)) {}

CString::CString(WCHAR ch, int repeat) : text_(static_cast<size_t>(std::max(repeat, 0)), ch) {}

CString::CString(std::u16string_view text) : text_(text) {}

CString& CString::operator=(const WCHAR* text) {
  text_ = ViewOf(text);  // a pointer into this string is read before the old text goes
  return *this;
}

CString& CString::operator=(const char* ansiText) {
  text_ = platform::WidenAnsiText(ansiText, SIZE_MAX);
  return *this;
}

CString& CString::operator=(WCHAR ch) {
  text_.assign(1, ch);
  return *this;
}

WCHAR CString::GetAt(int index) const {
  return index >= 0 && index < GetLength() ? text_[static_cast<size_t>(index)] : WCHAR{0};
}

void CString::SetAt(int index, WCHAR ch) {
  if (index >= 0 && index < GetLength()) text_[static_cast<size_t>(index)] = ch;
}

CString& CString::operator+=(const CString& other) {
  text_ += other.text_;
  return *this;
}

CString& CString::operator+=(const WCHAR* text) {
  text_ += std::u16string(ViewOf(text));  // copied first: `text` may point into this string
  return *this;
}

CString& CString::operator+=(WCHAR ch) {
  text_.push_back(ch);
  return *this;
}

void CString::Append(const WCHAR* text, int length) {
  if (text != nullptr && length > 0) text_ += std::u16string(text, static_cast<size_t>(length));
}

int CString::Compare(const WCHAR* other) const { return platform::CompareText(text_, ViewOf(other)); }

int CString::CompareNoCase(const WCHAR* other) const {
  return platform::CompareTextInsensitive(text_, ViewOf(other));
}

int CString::ClampIndex(int index) const { return std::clamp(index, 0, GetLength()); }

CString CString::Slice(size_t first, size_t count) const { return CString(std::u16string_view(text_).substr(first, count)); }

CString CString::Mid(int first) const { return Slice(static_cast<size_t>(ClampIndex(first)), std::u16string::npos); }

CString CString::Mid(int first, int count) const {
  int from = ClampIndex(first);
  return Slice(static_cast<size_t>(from), static_cast<size_t>(std::clamp(count, 0, GetLength() - from)));
}

CString CString::Left(int count) const { return Slice(0, static_cast<size_t>(ClampIndex(count))); }

CString CString::Right(int count) const {
  int kept = ClampIndex(count);
  return Slice(static_cast<size_t>(GetLength() - kept), static_cast<size_t>(kept));
}

CString CString::SpanIncluding(const WCHAR* chars) const {
  size_t end = text_.find_first_not_of(ViewOf(chars));
  return Slice(0, end);
}

CString CString::SpanExcluding(const WCHAR* chars) const {
  size_t end = text_.find_first_of(ViewOf(chars));
  return Slice(0, end);
}

CString CString::Tokenize(const WCHAR* delimiters, int& start) const {
  std::u16string_view separators = ViewOf(delimiters);
  if (start < 0 || start >= GetLength()) {
    start = -1;
    return CString();
  }
  size_t first = text_.find_first_not_of(separators, static_cast<size_t>(start));
  if (first == std::u16string::npos) {
    start = -1;
    return CString();
  }
  size_t end = text_.find_first_of(separators, first);
  if (end == std::u16string::npos) end = text_.size();
  start = static_cast<int>(std::min(end + 1, text_.size()));
  return Slice(first, end - first);
}

int CString::Find(WCHAR ch, int start) const {
  if (start < 0 || start >= GetLength()) return -1;
  size_t at = text_.find(ch, static_cast<size_t>(start));
  return at == std::u16string::npos ? -1 : static_cast<int>(at);
}

int CString::Find(const WCHAR* sub, int start) const {
  if (sub == nullptr || start < 0 || start > GetLength()) return -1;
  size_t at = text_.find(ViewOf(sub), static_cast<size_t>(start));
  return at == std::u16string::npos ? -1 : static_cast<int>(at);
}

int CString::ReverseFind(WCHAR ch) const {
  size_t at = text_.rfind(ch);
  return at == std::u16string::npos ? -1 : static_cast<int>(at);
}

int CString::FindOneOf(const WCHAR* chars) const {
  size_t at = text_.find_first_of(ViewOf(chars));
  return at == std::u16string::npos ? -1 : static_cast<int>(at);
}

int CString::Replace(WCHAR from, WCHAR to) {
  int replaced = 0;
  for (WCHAR& ch : text_) {
    if (ch != from) continue;
    ch = to;
    ++replaced;
  }
  return replaced;
}

int CString::Replace(const WCHAR* from, const WCHAR* to) {
  std::u16string needle(ViewOf(from));
  std::u16string replacement(ViewOf(to));
  if (needle.empty()) return 0;
  std::u16string result;
  int replaced = 0;
  size_t at = 0;
  for (size_t found; (found = text_.find(needle, at)) != std::u16string::npos; at = found + needle.size()) {
    result.append(text_, at, found - at).append(replacement);
    ++replaced;
  }
  result.append(text_, at, std::u16string::npos);
  text_ = std::move(result);
  return replaced;
}

int CString::Remove(WCHAR ch) {
  size_t before = text_.size();
  text_.erase(std::remove(text_.begin(), text_.end(), ch), text_.end());
  return static_cast<int>(before - text_.size());
}

int CString::Insert(int index, WCHAR ch) {
  text_.insert(static_cast<size_t>(ClampIndex(index)), 1, ch);
  return GetLength();
}

int CString::Insert(int index, const WCHAR* text) {
  text_.insert(static_cast<size_t>(ClampIndex(index)), std::u16string(ViewOf(text)));
  return GetLength();
}

int CString::Delete(int index, int count) {
  if (index < 0) index = 0;
  if (count > 0 && index < GetLength()) text_.erase(static_cast<size_t>(index), static_cast<size_t>(count));
  return GetLength();
}

CString& CString::Trim() { return TrimRight().TrimLeft(); }
CString& CString::Trim(WCHAR ch) { return TrimRight(ch).TrimLeft(ch); }
CString& CString::Trim(const WCHAR* chars) { return TrimRight(chars).TrimLeft(chars); }
CString& CString::TrimLeft() { return TrimLeft(kWhiteSpace.data()); }
CString& CString::TrimRight() { return TrimRight(kWhiteSpace.data()); }

CString& CString::TrimLeft(WCHAR ch) {
  const WCHAR only[2] = {ch, 0};
  return TrimLeft(only);
}

CString& CString::TrimRight(WCHAR ch) {
  const WCHAR only[2] = {ch, 0};
  return TrimRight(only);
}

CString& CString::TrimLeft(const WCHAR* chars) {
  std::u16string_view set = ViewOf(chars);
  size_t first = 0;
  while (first < text_.size() && IsOneOf(text_[first], set)) ++first;
  text_.erase(0, first);
  return *this;
}

CString& CString::TrimRight(const WCHAR* chars) {
  std::u16string_view set = ViewOf(chars);
  size_t end = text_.size();
  while (end > 0 && IsOneOf(text_[end - 1], set)) --end;
  text_.resize(end);
  return *this;
}

CString& CString::MakeLower() {
  for (WCHAR& ch : text_) ch = platform::DowncaseChar(ch);
  return *this;
}

CString& CString::MakeUpper() {
  for (WCHAR& ch : text_) ch = platform::UpcaseChar(ch);
  return *this;
}

CString& CString::MakeReverse() {
  std::reverse(text_.begin(), text_.end());
  return *this;
}

void CString::Format(const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  FormatV(format, args);
  va_end(args);
}

void CString::Format(UINT formatId, ...) {
  CString format;
  format.LoadString(formatId);
  va_list args;
  va_start(args, formatId);
  FormatV(format, args);
  va_end(args);
}

void CString::FormatV(const WCHAR* format, va_list args) {
  CString formatted;
  formatted.AppendFormatV(format, args);
  text_ = std::move(formatted.text_);
}

void CString::AppendFormat(const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  AppendFormatV(format, args);
  va_end(args);
}

void CString::AppendFormatV(const WCHAR* format, va_list args) {
  if (format == nullptr) return;
  std::vector<WCHAR> buffer(256);
  for (;;) {
    va_list attempt;
    va_copy(attempt, args);
    int written = platform::FormatV(buffer.data(), buffer.size(), format, attempt);
    va_end(attempt);
    if (written >= 0) {
      text_.append(buffer.data(), static_cast<size_t>(written));
      return;
    }
    buffer.resize(buffer.size() * 2);
  }
}

BOOL CString::LoadString(UINT id) { return LoadString(GetModuleHandleW(nullptr), id); }

BOOL CString::LoadString(HINSTANCE instance, UINT id) {
  const WCHAR* inPlace = nullptr;
  INT length = LoadStringW(instance, id, reinterpret_cast<LPWSTR>(&inPlace), 0);
  if (length <= 0 || inPlace == nullptr) {
    text_.clear();
    return FALSE;
  }
  text_.assign(inPlace, static_cast<size_t>(length));
  return TRUE;
}

LPWSTR CString::GetBuffer(int minLength) {
  if (minLength > GetLength()) text_.resize(static_cast<size_t>(minLength));
  return text_.data();
}

LPWSTR CString::GetBufferSetLength(int length) {
  text_.resize(static_cast<size_t>(std::max(length, 0)));
  return text_.data();
}

void CString::ReleaseBuffer(int newLength) {
  size_t length = newLength < 0 ? platform::TextLength(text_.c_str(), text_.size())
                                : std::min(static_cast<size_t>(newLength), text_.size());
  text_.resize(length);
}

void CString::Truncate(int length) {
  if (length >= 0 && length < GetLength()) text_.resize(static_cast<size_t>(length));
}

CString operator+(const CString& a, const CString& b) {
  CString sum(a);
  sum += b;
  return sum;
}
CString operator+(const CString& a, const WCHAR* b) { return a + CString(b); }
CString operator+(const WCHAR* a, const CString& b) { return CString(a) + b; }
CString operator+(const CString& a, WCHAR b) { return a + CString(b); }
CString operator+(WCHAR a, const CString& b) { return CString(a) + b; }

bool operator==(const CString& a, const CString& b) { return a.View() == b.View(); }
bool operator==(const CString& a, const WCHAR* b) { return a.Compare(b) == 0; }
bool operator==(const WCHAR* a, const CString& b) { return b.Compare(a) == 0; }
bool operator!=(const CString& a, const CString& b) { return !(a == b); }
bool operator!=(const CString& a, const WCHAR* b) { return !(a == b); }
bool operator!=(const WCHAR* a, const CString& b) { return !(a == b); }
bool operator<(const CString& a, const CString& b) { return a.View() < b.View(); }
bool operator>(const CString& a, const CString& b) { return b < a; }
