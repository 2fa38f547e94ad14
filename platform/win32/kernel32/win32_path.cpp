#include "win32_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <array>
#include <optional>

#include "../../base/utf16_text.h"
#include "../../base/winerror.h"
#include "current_directory.h"
#include "drive_map_control.h"

namespace platform::win32 {
namespace {

constexpr std::u16string_view kLiteralPrefix = u"\\\\?\\";

// '/' is a separator in ordinary paths and a refused character in literal ones: no component may
// carry it, or the host would take it as a separator of its own.
bool IsInvalidNameChar(WCHAR c) {
  return c < 0x20 || c == u'<' || c == u'>' || c == u':' || c == u'"' || c == u'|' || c == u'?' || c == u'*' ||
         c == u'/' || c == u'\\';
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


// A component as a host name: valid UTF-8 with nothing the host reads as a separator or as a
// step out of the folder. Paths built by hand (not parsed) are checked here too.
bool IsHostName(std::u16string_view component, std::string& name) {
  if (component.empty() || component == u"." || component == u".." || HasInvalidChar(component)) return false;
  return Utf16ToUtf8(component, name);
}

// Whether `path`, taken lexically, is `root` or lies under it. Both are absolute.
bool IsInside(const std::filesystem::path& root, const std::filesystem::path& path) {
  const std::filesystem::path normal = path.lexically_normal();
  auto r = root.begin(), p = normal.begin();
  for (; r != root.end() && !r->empty(); ++r, ++p)
    if (p == normal.end() || *r != *p) return false;
  return true;
}

// Replaces the link `path` by what it finally names, link after link, so that the host never
// follows a link itself. A link that leads outside `root` (the drive's folder, canonical) is
// refused with ERROR_ACCESS_DENIED; a chain too long to follow with ERROR_CANT_RESOLVE_FILENAME,
// as Windows answers a reparse loop.
DWORD FollowLinkInside(const std::filesystem::path& root, std::filesystem::path& path) {
  constexpr int kMaxLinks = 40;
  for (int hops = 0; hops < kMaxLinks; ++hops) {
    std::error_code failed;
    std::filesystem::path target = std::filesystem::read_symlink(path, failed);
    if (failed) return ERROR_ACCESS_DENIED;
    if (target.is_relative()) target = path.parent_path() / target;
    // Resolves every link of the part that exists; what does not exist stays as written.
    target = std::filesystem::weakly_canonical(target, failed);
    if (failed) return ERROR_CANT_RESOLVE_FILENAME;
    if (!IsInside(root, target)) return ERROR_ACCESS_DENIED;
    path = target;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return ERROR_SUCCESS;
    // A dangling link: the part that exists ends in it, and it is followed in its turn.
  }
  return ERROR_CANT_RESOLVE_FILENAME;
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
  parent.trailingSeparator = false;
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

namespace {

// A relative path ("a\b"), a path from the drive's root ("\a") or a path relative to a drive
// ("C:a", "C:") made absolute with the current folder; nothing for UNC paths and the like.
std::optional<std::u16string> InCurrentDirectory(std::u16string_view text) {
  auto separator = [](char16_t c) { return c == u'\\' || c == u'/'; };
  if (text.size() >= 2 && separator(text[0]) && separator(text[1])) return std::nullopt;
  const std::u16string current = CurrentDirectory();
  const WCHAR currentDrive = NormalizeDriveLetter(current[0]);
  if (separator(text[0])) return current.substr(0, 2) + std::u16string(text);
  if (text.size() >= 2 && text[1] == u':') {
    const WCHAR drive = NormalizeDriveLetter(text[0]);
    if (drive == 0) return std::nullopt;
    std::u16string rest(text.substr(2));
    if (drive != currentDrive) return std::u16string{drive, u':', u'\\'} + rest;
    text = text.substr(2);
    if (text.empty()) return current;
  }
  return current.back() == u'\\' ? current + std::u16string(text) : current + u'\\' + std::u16string(text);
}

}  // namespace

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
  if (!literal && !StartsWithDriveRoot(text, false)) {
    std::optional<std::u16string> absolute = InCurrentDirectory(text);
    if (!absolute) return ERROR_INVALID_NAME;
    return ParseWindowsPath(std::u16string_view(*absolute), out, maxLength);
  }
  if (!StartsWithDriveRoot(text, literal)) return ERROR_INVALID_NAME;
  out.drive = NormalizeDriveLetter(text[0]);
  std::vector<std::u16string_view> parts = SplitComponents(text.substr(3), literal);
  for (size_t i = 0; i < parts.size(); ++i) {
    DWORD error = literal ? AddLiteralComponent(parts[i], i + 1 == parts.size(), out) : AddOrdinaryComponent(parts[i], out);
    if (error != ERROR_SUCCESS) return error;
  }
  out.trailingSeparator = parts.back().empty() && !out.IsRoot();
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

DWORD ToHostPath(const WindowsPath& path, std::filesystem::path& out, FinalLink finalLink) {
  std::optional<MappedDrive> drive = DriveMap::Find(path.drive);
  if (!drive) return ERROR_PATH_NOT_FOUND;
  std::error_code failed;
  const std::filesystem::path root = std::filesystem::canonical(drive->folder, failed);
  if (failed) return ERROR_PATH_NOT_FOUND;
  out = drive->folder;
  bool parentExists = true;
  for (size_t i = 0; i < path.components.size(); ++i) {
    const std::u16string& component = path.components[i];
    std::string name;
    if (!IsHostName(component, name)) return ERROR_INVALID_NAME;
    struct stat st;
    if (parentExists && lstat((out / name).c_str(), &st) != 0) {
      std::string found;
      if (FindCaseInsensitive(out, component, found) && lstat((out / found).c_str(), &st) == 0)
        name = found;
      else
        parentExists = false;
    }
    out /= name;
    const bool last = i + 1 == path.components.size();
    if (parentExists && S_ISLNK(st.st_mode) && (!last || finalLink == FinalLink::kFollow)) {
      DWORD error = FollowLinkInside(root, out);
      if (error != ERROR_SUCCESS) return error;
      parentExists = lstat(out.c_str(), &st) == 0;
    }
  }
  return IsInside(root, out) || IsInside(drive->folder, out) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

std::optional<std::filesystem::path> LinkTargetInsideDrive(const std::filesystem::path& link) {
  for (const auto& [letter, drive] : DriveMap::Snapshot()) {
    std::error_code failed;
    const std::filesystem::path root = std::filesystem::canonical(drive.folder, failed);
    if (failed || !(IsInside(root, link.parent_path()) || IsInside(drive.folder, link.parent_path()))) continue;
    std::filesystem::path target = link;
    if (FollowLinkInside(root, target) != ERROR_SUCCESS) return std::nullopt;
    return target;
  }
  return std::nullopt;
}

DWORD ResolveWindowsPath(const WCHAR* text, WindowsPath& windowsPath, std::filesystem::path& hostPath, size_t maxLength,
                         FinalLink finalLink) {
  DWORD error = ParseWindowsPath(text, windowsPath, maxLength);
  if (error != ERROR_SUCCESS) return error;
  return ToHostPath(windowsPath, hostPath, finalLink);
}

}  // namespace platform::win32
