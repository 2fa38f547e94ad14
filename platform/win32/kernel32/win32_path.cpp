#include "platform/win32/kernel32/win32_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <array>

#include "platform/base/utf16_text.h"
#include "platform/base/winerror.h"
#include "platform/win32/kernel32/drive_map.h"

namespace platform::win32 {
namespace {

constexpr std::u16string_view kLiteralPrefix = u"\\\\?\\";

bool IsInvalidNameChar(WCHAR c) {
  return c < 0x20 || c == u'<' || c == u'>' || c == u':' || c == u'"' || c == u'|' || c == u'?' || c == u'*';
}

bool HasInvalidChar(std::u16string_view component) {
  for (WCHAR c : component)
    if (IsInvalidNameChar(c)) return true;
  return false;
}

std::u16string_view StripTrailingDotsAndSpaces(std::u16string_view component) {
  while (!component.empty() && (component.back() == u'.' || component.back() == u' ')) component.remove_suffix(1);
  return component;
}

// Splits `rest` at the separators; `literal` accepts only backslashes.
std::vector<std::u16string_view> SplitComponents(std::u16string_view rest, bool literal) {
  std::vector<std::u16string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i <= rest.size(); ++i) {
    if (i == rest.size() || rest[i] == u'\\' || (!literal && rest[i] == u'/')) {
      parts.push_back(rest.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

DWORD AddOrdinaryComponent(std::u16string_view part, WindowsPath& out) {
  if (part.empty() || part == u".") return ERROR_SUCCESS;
  if (part == u"..") {
    if (!out.components.empty()) out.components.pop_back();
    return ERROR_SUCCESS;
  }
  if (HasInvalidChar(part)) return ERROR_INVALID_NAME;
  std::u16string_view stripped = StripTrailingDotsAndSpaces(part);
  if (stripped.empty()) return ERROR_SUCCESS;
  if (IsReservedDeviceName(stripped)) return ERROR_INVALID_NAME;
  out.components.emplace_back(stripped);
  return ERROR_SUCCESS;
}

DWORD AddLiteralComponent(std::u16string_view part, bool last, WindowsPath& out) {
  if (part.empty()) return last ? ERROR_SUCCESS : ERROR_INVALID_NAME;  // "\\?\C:\dir\" is fine
  if (part == u"." || part == u".." || HasInvalidChar(part)) return ERROR_INVALID_NAME;
  out.components.emplace_back(part);
  return ERROR_SUCCESS;
}

bool StartsWithDriveRoot(std::u16string_view text, bool literal) {
  return text.size() >= 3 && NormalizeDriveLetter(text[0]) != 0 && text[1] == u':' &&
         (text[2] == u'\\' || (!literal && text[2] == u'/'));
}

// Finds the entry of `folder` whose name equals `name` case-insensitively.
bool FindCaseInsensitive(const std::filesystem::path& folder, std::u16string_view name, std::string& found) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return false;
  bool matched = false;
  while (dirent* entry = readdir(dir)) {
    std::u16string wide;
    if (!HostNameToWindows(entry->d_name, wide)) continue;
    if (CompareTextInsensitive(wide, name) == 0) {
      found = entry->d_name;
      matched = true;
      break;
    }
  }
  closedir(dir);
  return matched;
}

}  // namespace

std::u16string WindowsPath::Text() const {
  std::u16string text{drive, u':', u'\\'};
  for (size_t i = 0; i < components.size(); ++i) {
    if (i) text += u'\\';
    text += components[i];
  }
  return text;
}

WindowsPath WindowsPath::Parent() const {
  WindowsPath parent = *this;
  if (!parent.components.empty()) parent.components.pop_back();
  return parent;
}

bool IsReservedDeviceName(std::u16string_view component) {
  static constexpr std::array<std::u16string_view, 4> kPlain = {u"CON", u"PRN", u"AUX", u"NUL"};
  std::u16string_view base = component.substr(0, component.find(u'.'));
  while (!base.empty() && base.back() == u' ') base.remove_suffix(1);
  for (std::u16string_view name : kPlain)
    if (CompareTextInsensitive(base, name) == 0) return true;
  if (base.size() == 4 && base[3] >= u'1' && base[3] <= u'9') {
    std::u16string_view stem = base.substr(0, 3);
    return CompareTextInsensitive(stem, u"COM") == 0 || CompareTextInsensitive(stem, u"LPT") == 0;
  }
  return false;
}

bool IsDevicePath(const WCHAR* text) {
  if (!text) return false;
  std::u16string_view view(text, TextLength(text, kLongPathLimit + 8));
  if (view.size() < 4 || view[0] != u'\\' || view[1] != u'\\' || view[3] != u'\\') return false;
  if (view[2] == u'.') return true;
  if (view[2] != u'?') return false;
  return !StartsWithDriveRoot(view.substr(4), true);
}

DWORD ParseWindowsPath(std::u16string_view text, WindowsPath& out, size_t maxLength) {
  out = WindowsPath{};
  if (text.empty()) return ERROR_PATH_NOT_FOUND;
  bool literal = text.substr(0, kLiteralPrefix.size()) == kLiteralPrefix;
  if (literal) text.remove_prefix(kLiteralPrefix.size());
  if (!StartsWithDriveRoot(text, literal)) return ERROR_INVALID_NAME;
  out.drive = NormalizeDriveLetter(text[0]);
  std::vector<std::u16string_view> parts = SplitComponents(text.substr(3), literal);
  for (size_t i = 0; i < parts.size(); ++i) {
    DWORD error = literal ? AddLiteralComponent(parts[i], i + 1 == parts.size(), out) : AddOrdinaryComponent(parts[i], out);
    if (error != ERROR_SUCCESS) return error;
  }
  size_t limit = literal ? kLongPathLimit - 1 : maxLength;
  if (out.Text().size() > limit) return ERROR_FILENAME_EXCED_RANGE;
  return ERROR_SUCCESS;
}

DWORD ParseWindowsPath(const WCHAR* text, WindowsPath& out, size_t maxLength) {
  if (!text) {
    out = WindowsPath{};
    return ERROR_PATH_NOT_FOUND;
  }
  return ParseWindowsPath(std::u16string_view(text, TextLength(text, kLongPathLimit + 8)), out, maxLength);
}

bool HostNameToWindows(const std::string& hostName, std::u16string& out) { return Utf8ToUtf16(hostName, out); }

DWORD ToHostPath(const WindowsPath& path, std::filesystem::path& out) {
  std::optional<MappedDrive> drive = DriveMap::Find(path.drive);
  if (!drive) return ERROR_PATH_NOT_FOUND;
  out = drive->folder;
  bool parentExists = true;
  for (const std::u16string& component : path.components) {
    std::string name;
    if (!Utf16ToUtf8(component, name)) return ERROR_INVALID_NAME;
    struct stat st;
    if (parentExists && lstat((out / name).c_str(), &st) != 0) {
      std::string found;
      if (FindCaseInsensitive(out, component, found))
        name = found;
      else
        parentExists = false;
    }
    out /= name;
  }
  return ERROR_SUCCESS;
}

DWORD ResolveWindowsPath(const WCHAR* text, WindowsPath& windowsPath, std::filesystem::path& hostPath, size_t maxLength) {
  DWORD error = ParseWindowsPath(text, windowsPath, maxLength);
  if (error != ERROR_SUCCESS) return error;
  return ToHostPath(windowsPath, hostPath);
}

}  // namespace platform::win32
