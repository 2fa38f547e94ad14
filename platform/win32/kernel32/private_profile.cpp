#include "private_profile.h"
#include "private_profile_control.h"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../../base/utf16_text.h"
#include "../../base/winerror.h"
#include "errno_mapping.h"
#include "file_api.h"
#include "file_attributes.h"
#include "handle_table.h"
#include "last_error.h"
#include "system_information_control.h"
#include "text_conversion.h"

namespace platform::win32 {
namespace {

// kUnrecognised: the bytes are not text in any encoding read here (UTF-16 without a mark, UTF-32,
// malformed UTF-8 or UTF-16); such a file is read as well as it goes but never rewritten.
enum class Encoding { kAnsi, kUtf8, kUtf16Le, kUtf16Be, kUnrecognised };

struct Line {
  enum Kind { kOther, kSection, kKey } kind = kOther;
  std::u16string text;  // the line as read or as it is to be written
  std::u16string name;  // section or key name
  std::u16string value;
};

struct Profile {
  bool exists = false;
  DWORD loadError = ERROR_SUCCESS;  // why an existing file could not be read
  Encoding encoding = Encoding::kAnsi;
  std::vector<Line> lines;
};

std::mutex& ProfileLock() {
  static std::mutex lock;
  return lock;
}

std::u16string_view View(LPCWSTR text) { return std::u16string_view(text, TextLength(text, SIZE_MAX)); }

bool IsBlank(WCHAR c) { return c == u' ' || c == u'\t'; }

std::u16string_view Trim(std::u16string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool SameName(std::u16string_view a, std::u16string_view b) { return CompareTextInsensitive(a, b) == 0; }

Line ParseLine(std::u16string text) {
  Line line;
  std::u16string_view trimmed = Trim(text);
  if (!trimmed.empty() && trimmed.front() == u'[') {
    line.kind = Line::kSection;
    std::u16string_view inside = trimmed.substr(1);
    line.name = Trim(inside.substr(0, inside.find(u']')));
  } else if (size_t equals = trimmed.find(u'='); equals != std::u16string_view::npos && trimmed.front() != u';') {
    line.kind = Line::kKey;
    line.name = Trim(trimmed.substr(0, equals));
    line.value = Trim(trimmed.substr(equals + 1));
  }
  line.text = std::move(text);
  return line;
}

bool StartsWith(std::string_view bytes, std::string_view mark) { return bytes.substr(0, mark.size()) == mark; }

Encoding EncodingByMark(std::string_view bytes) {
  using namespace std::string_view_literals;
  const bool utf32 = StartsWith(bytes, "\xFF\xFE\0\0"sv) || StartsWith(bytes, "\0\0\xFE\xFF"sv);
  if (utf32) return Encoding::kUnrecognised;
  if (StartsWith(bytes, "\xFF\xFE")) return Encoding::kUtf16Le;
  if (StartsWith(bytes, "\xFE\xFF")) return Encoding::kUtf16Be;
  if (StartsWith(bytes, "\xEF\xBB\xBF")) return Encoding::kUtf8;
  return Encoding::kAnsi;
}

std::u16string DecodeUtf16(std::string_view bytes, bool bigEndian) {
  std::u16string text;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto first = static_cast<unsigned char>(bytes[i]), second = static_cast<unsigned char>(bytes[i + 1]);
    text += static_cast<char16_t>(bigEndian ? (first << 8) | second : first | (second << 8));
  }
  return text;
}

std::string EncodeUtf16(std::u16string_view text, bool bigEndian) {
  std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t c : text) {
    const char high = static_cast<char>(c >> 8), low = static_cast<char>(c & 0xFF);
    bytes += bigEndian ? high : low;
    bytes += bigEndian ? low : high;
  }
  return bytes;
}

// UTF-8 or ANSI text after its mark; malformed UTF-8 becomes U+FFFD.
std::u16string DecodeNarrow(std::string_view bytes, UINT codePage) {
  if (bytes.empty()) return {};
  const int length = static_cast<int>(bytes.size());
  const int count = MultiByteToWideChar(codePage, 0, bytes.data(), length, nullptr, 0);
  std::u16string text(static_cast<size_t>(count), u'\0');
  MultiByteToWideChar(codePage, 0, bytes.data(), length, text.data(), count);
  return text;
}

std::string EncodeNarrow(std::u16string_view text, UINT codePage) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int count = WideCharToMultiByte(codePage, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(count), '\0');
  WideCharToMultiByte(codePage, 0, text.data(), length, bytes.data(), count, nullptr, nullptr);
  return bytes;
}

// The whole file's bytes, mark included, for a recognised encoding.
std::string Encode(std::u16string_view text, Encoding encoding) {
  switch (encoding) {
    case Encoding::kUtf16Le: return EncodeUtf16(text, false);
    case Encoding::kUtf16Be: return EncodeUtf16(text, true);
    case Encoding::kUtf8: return "\xEF\xBB\xBF" + EncodeNarrow(text, CP_UTF8);
    default: return EncodeNarrow(text, CP_ACP);
  }
}

std::u16string DecodeAs(std::string_view bytes, Encoding encoding) {
  switch (encoding) {
    case Encoding::kUtf16Le: return DecodeUtf16(bytes.substr(2), false);
    case Encoding::kUtf16Be: return DecodeUtf16(bytes.substr(2), true);
    case Encoding::kUtf8: return DecodeNarrow(bytes.substr(3), CP_UTF8);
    case Encoding::kUnrecognised: return {};
    default: return DecodeNarrow(bytes, CP_ACP);
  }
}

// NULs inside the text mean wide text read with the wrong encoding; a run of NULs at the very end
// is a stray terminator some writers leave.
bool HasInnerNul(std::u16string_view text) {
  const size_t lastText = text.find_last_not_of(u'\0');
  return lastText != std::u16string_view::npos && text.find(u'\0') < lastText;
}

// Decodes the file by its mark. An encoding counts as recognised only when the text holds no inner
// NUL and encodes back to exactly these bytes, so that rewriting the file loses nothing.
std::u16string Decode(std::string_view bytes, Encoding& encoding) {
  encoding = EncodingByMark(bytes);
  std::u16string text = DecodeAs(bytes, encoding);
  if (encoding != Encoding::kUnrecognised && (HasInnerNul(text) || Encode(text, encoding) != bytes))
    encoding = Encoding::kUnrecognised;
  return text;
}

// The Windows path of a settings file: a bare file name lives in the Windows directory.
std::u16string ProfilePath(LPCWSTR fileName) {
  std::u16string name = fileName ? std::u16string(View(fileName)) : u"win.ini";
  if (name.find_first_of(u"\\/:") == std::u16string::npos) return CurrentComputerIdentity().windowsFolder + u"\\" + name;
  return name;
}

// Reads the file; a missing or unreadable file is an empty profile.
Profile Load(const std::u16string& path) {
  Profile profile;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) profile.loadError = error;
    return profile;
  }
  profile.exists = true;
  std::string bytes;
  char buffer[64 * 1024];
  DWORD done = 0;
  while (ReadFile(file, buffer, sizeof buffer, &done, nullptr) && done > 0) bytes.append(buffer, done);
  HandleTable::Close(file);
  std::u16string text = Decode(bytes, profile.encoding);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of(u"\r\n", start);
    if (end == std::u16string::npos) end = text.size();
    profile.lines.push_back(ParseLine(text.substr(start, end - start)));
    if (end < text.size() && text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n') ++end;
    start = end + 1;
  }
  return profile;
}

BOOL Store(const std::u16string& path, const Profile& profile) {
  std::u16string text;
  for (const Line& line : profile.lines) text += line.text + u"\r\n";
  std::string bytes = Encode(text, profile.encoding);
  // OPEN_ALWAYS keeps the file's own attributes; a read-only file refuses the write.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return FALSE;
  DWORD done = 0;
  BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr) && SetEndOfFile(file);
  DWORD error = GetLastError();
  HandleTable::Close(file);
  if (!ok) SetLastError(error);
  return ok;
}

// Calls `visit(index)` for every key line in the sections named `section`.
template <class Visit>
void ForEachKeyIn(const Profile& profile, std::u16string_view section, Visit visit) {
  bool inside = false;
  for (size_t i = 0; i < profile.lines.size(); ++i) {
    const Line& line = profile.lines[i];
    if (line.kind == Line::kSection) inside = SameName(line.name, section);
    else if (inside && line.kind == Line::kKey && !visit(i)) return;
  }
}

std::optional<size_t> FindKey(const Profile& profile, std::u16string_view section, std::u16string_view key) {
  std::optional<size_t> found;
  ForEachKeyIn(profile, section, [&](size_t i) {
    if (!SameName(profile.lines[i].name, key)) return true;
    found = i;
    return false;
  });
  return found;
}

std::optional<std::u16string> ReadValue(LPCWSTR section, LPCWSTR key, LPCWSTR fileName) {
  std::lock_guard<std::mutex> guard(ProfileLock());
  Profile profile = Load(ProfilePath(fileName));
  std::optional<size_t> at = FindKey(profile, Trim(View(section)), Trim(View(key)));
  if (!at) return std::nullopt;
  std::u16string value = profile.lines[*at].value;
  if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return value;
}

std::vector<std::u16string> ListNames(LPCWSTR section, LPCWSTR fileName) {
  std::lock_guard<std::mutex> guard(ProfileLock());
  Profile profile = Load(ProfilePath(fileName));
  std::vector<std::u16string> names;
  if (!section) {
    // An empty name would end the double-NUL list early.
    for (const Line& line : profile.lines)
      if (line.kind == Line::kSection && !line.name.empty()) names.push_back(line.name);
  } else {
    ForEachKeyIn(profile, Trim(View(section)), [&](size_t i) {
      if (!profile.lines[i].name.empty()) names.push_back(profile.lines[i].name);
      return true;
    });
  }
  return names;
}

DWORD CopyValue(std::u16string_view text, LPWSTR buffer, DWORD size) {
  if (text.size() >= size) text = text.substr(0, size - 1);
  text.copy(buffer, text.size());
  buffer[text.size()] = 0;
  return static_cast<DWORD>(text.size());
}

// The names, each with its NUL, then one more NUL. As on Windows, the list counts as fitting only
// with at least one unit to spare; otherwise it is cut to size - 2 units and two NULs.
DWORD CopyList(const std::vector<std::u16string>& names, LPWSTR buffer, DWORD size) {
  std::u16string list;
  for (const std::u16string& name : names) list += name + u'\0';
  if (list.empty() || list.size() + 1 <= size) {
    list.copy(buffer, list.size());
    buffer[list.size()] = 0;
    if (list.empty() && size >= 2) buffer[1] = 0;
    return static_cast<DWORD>(list.size());
  }
  if (size < 2) {
    buffer[0] = 0;
    return 0;
  }
  list.copy(buffer, size - 2);
  buffer[size - 2] = 0;
  buffer[size - 1] = 0;
  return size - 2;
}

bool HasLineBreak(std::u16string_view text) { return text.find_first_of(u"\r\n") != std::u16string_view::npos; }

Line KeyLine(std::u16string name, std::u16string value) {
  Line line;
  line.kind = Line::kKey;
  line.text = name + u"=" + value;
  line.name = std::move(name);
  line.value = std::move(value);
  return line;
}

// Removes the sections named `section` with their lines; true when something went.
bool RemoveSection(Profile& profile, std::u16string_view section) {
  std::vector<Line> kept;
  bool inside = false, removed = false;
  for (Line& line : profile.lines) {
    if (line.kind == Line::kSection) inside = SameName(line.name, section);
    if (inside) removed = true;
    else kept.push_back(std::move(line));
  }
  profile.lines = std::move(kept);
  return removed;
}

void SetKey(Profile& profile, std::u16string_view section, std::u16string_view key, std::u16string_view value) {
  if (std::optional<size_t> at = FindKey(profile, section, key)) {
    Line& line = profile.lines[*at];
    line = KeyLine(line.name, std::u16string(value));
    return;
  }
  // After the last key of the first section of that name, else a new section at the end.
  std::optional<size_t> sectionAt, lastKey;
  for (size_t i = 0; i < profile.lines.size(); ++i) {
    const Line& line = profile.lines[i];
    if (line.kind == Line::kSection) {
      if (sectionAt) break;
      if (SameName(line.name, section)) sectionAt = i;
    } else if (sectionAt && line.kind == Line::kKey) {
      lastKey = i;
    }
  }
  Line added = KeyLine(std::u16string(key), std::u16string(value));
  if (sectionAt) {
    size_t at = (lastKey ? *lastKey : *sectionAt) + 1;
    profile.lines.insert(profile.lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(added));
    return;
  }
  Line header;
  header.kind = Line::kSection;
  header.name = section;
  header.text = u"[" + header.name + u"]";
  profile.lines.push_back(std::move(header));
  profile.lines.push_back(std::move(added));
}

std::u16string HexOf(const BYTE* data, UINT size) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  std::u16string text;
  BYTE sum = 0;
  auto put = [&](BYTE b) {
    text += kDigits[b >> 4];
    text += kDigits[b & 0xF];
  };
  for (UINT i = 0; i < size; ++i) {
    put(data[i]);
    sum = static_cast<BYTE>(sum + data[i]);
  }
  put(sum);
  return text;
}

struct ReadRecord {
  std::mutex lock;
  bool active = false;
  std::vector<DWORD> sizes;
};
ReadRecord& TheReadRecord() {
  static ReadRecord record;
  return record;
}
void RecordRead(DWORD size) {
  ReadRecord& record = TheReadRecord();
  std::lock_guard<std::mutex> hold(record.lock);
  if (record.active) record.sizes.push_back(size);
}

int HexDigitValue(WCHAR c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

}  // namespace

void BeginProfileReadRecord() {
  ReadRecord& record = TheReadRecord();
  std::lock_guard<std::mutex> hold(record.lock);
  record.active = true;
  record.sizes.clear();
}

std::vector<DWORD> EndProfileReadRecord() {
  ReadRecord& record = TheReadRecord();
  std::lock_guard<std::mutex> hold(record.lock);
  record.active = false;
  return std::move(record.sizes);
}

}  // namespace platform::win32

using namespace platform::win32;

extern "C" {

DWORD WINAPI GetPrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault, LPWSTR lpReturnedString,
                               DWORD nSize, LPCWSTR lpFileName) {
  RecordRead(nSize);
  if (!lpReturnedString || nSize == 0) return 0;
  if (!lpAppName || !lpKeyName) return CopyList(ListNames(lpAppName, lpFileName), lpReturnedString, nSize);
  std::optional<std::u16string> value = ReadValue(lpAppName, lpKeyName, lpFileName);
  if (value) return CopyValue(*value, lpReturnedString, nSize);
  std::u16string_view fallback = lpDefault ? View(lpDefault) : std::u16string_view();
  while (!fallback.empty() && fallback.back() == u' ') fallback.remove_suffix(1);
  return CopyValue(fallback, lpReturnedString, nSize);
}

UINT WINAPI GetPrivateProfileIntW(LPCWSTR lpAppName, LPCWSTR lpKeyName, INT nDefault, LPCWSTR lpFileName) {
  if (!lpAppName || !lpKeyName) return static_cast<UINT>(nDefault);
  std::optional<std::u16string> value = ReadValue(lpAppName, lpKeyName, lpFileName);
  if (!value || value->empty()) return static_cast<UINT>(nDefault);
  std::u16string_view text = *value;
  bool negative = false;
  if (!text.empty() && (text.front() == u'-' || text.front() == u'+')) {
    negative = text.front() == u'-';
    text.remove_prefix(1);
  }
  UINT result = 0;
  for (WCHAR c : text) {
    if (c < u'0' || c > u'9') break;
    result = result * 10 + static_cast<UINT>(c - u'0');  // wraps as a 32-bit value, never undefined
  }
  return negative ? 0u - result : result;
}

DWORD WINAPI GetPrivateProfileSectionNamesW(LPWSTR lpszReturnBuffer, DWORD nSize, LPCWSTR lpFileName) {
  return GetPrivateProfileStringW(nullptr, nullptr, nullptr, lpszReturnBuffer, nSize, lpFileName);
}

BOOL WINAPI GetPrivateProfileStructW(LPCWSTR lpszSection, LPCWSTR lpszKey, LPVOID lpStruct, UINT uSizeStruct, LPCWSTR szFile) {
  if (!lpszSection || !lpszKey || !lpStruct) return FailWith(ERROR_INVALID_PARAMETER);
  std::optional<std::u16string> value = ReadValue(lpszSection, lpszKey, szFile);
  if (!value) return FailWith(ERROR_FILE_NOT_FOUND);
  if (value->size() != 2 * (static_cast<size_t>(uSizeStruct) + 1)) return FailWith(ERROR_BAD_LENGTH);
  std::vector<BYTE> bytes;
  for (size_t i = 0; i < value->size(); i += 2) {
    int high = HexDigitValue((*value)[i]), low = HexDigitValue((*value)[i + 1]);
    if (high < 0 || low < 0) return FailWith(ERROR_INVALID_DATA);
    bytes.push_back(static_cast<BYTE>(high * 16 + low));
  }
  BYTE sum = 0;
  for (UINT i = 0; i < uSizeStruct; ++i) sum = static_cast<BYTE>(sum + bytes[i]);
  if (sum != bytes[uSizeStruct]) return FailWith(ERROR_INVALID_DATA);
  std::copy(bytes.begin(), bytes.begin() + uSizeStruct, static_cast<BYTE*>(lpStruct));
  return TRUE;
}

BOOL WINAPI WritePrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString, LPCWSTR lpFileName) {
  if (!lpAppName && !lpKeyName && !lpString) return FALSE;  // "flush the cache": there is none
  if (!lpAppName) return FailWith(ERROR_FILE_NOT_FOUND);
  std::u16string_view section = Trim(View(lpAppName));
  std::u16string_view key = lpKeyName ? Trim(View(lpKeyName)) : std::u16string_view();
  std::u16string_view value = lpString ? View(lpString) : std::u16string_view();
  if (HasLineBreak(section) || section.find(u']') != std::u16string_view::npos || HasLineBreak(key) ||
      key.find(u'=') != std::u16string_view::npos || HasLineBreak(value))
    return FailWith(ERROR_INVALID_PARAMETER);

  std::lock_guard<std::mutex> guard(ProfileLock());
  const std::u16string path = ProfilePath(lpFileName);
  Profile profile = Load(path);
  // A file that exists but cannot be read is never rewritten from nothing.
  if (profile.loadError != ERROR_SUCCESS) return FailWith(profile.loadError);
  // Nor is one whose text could not be decoded: lines in another encoding would make it a mixture.
  if (profile.encoding == Encoding::kUnrecognised) return FailWith(ERROR_INVALID_DATA);
  if (!lpKeyName) {
    if (!RemoveSection(profile, section)) return TRUE;
  } else if (!lpString) {
    std::optional<size_t> at = FindKey(profile, section, key);
    if (!at) return TRUE;
    profile.lines.erase(profile.lines.begin() + static_cast<std::ptrdiff_t>(*at));
  } else {
    SetKey(profile, section, key, value);
  }
  return Store(path, profile);
}

BOOL WINAPI WritePrivateProfileStructW(LPCWSTR lpszSection, LPCWSTR lpszKey, LPVOID lpStruct, UINT uSizeStruct, LPCWSTR szFile) {
  if (!lpStruct) return WritePrivateProfileStringW(lpszSection, lpszKey, nullptr, szFile);
  std::u16string text = HexOf(static_cast<const BYTE*>(lpStruct), uSizeStruct);
  return WritePrivateProfileStringW(lpszSection, lpszKey, text.c_str(), szFile);
}

}  // extern "C"
