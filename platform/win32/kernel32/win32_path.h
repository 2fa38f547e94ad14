// Windows path rules and the way from a Windows path to a host path.
//
// Accepted: "X:\..." with either separator, and the literal form "\\?\X:\..." (backslashes only,
// nothing normalised, up to 32767 characters). In ordinary paths "." and ".." are resolved, ".."
// stopping at the drive root; empty components are dropped; trailing dots and spaces of each
// component are stripped. The whole normalised path must be shorter than MAX_PATH (or the limit
// the caller passes, 248 for CreateDirectoryW), else ERROR_FILENAME_EXCED_RANGE. A separator at
// the end is no name but is kept as a mark: such a path ("C:\dir\") can name a folder only, and
// each call decides what it answers when what it names is a file.
//
// Relative paths ("foo\bar"), paths from the root ("\foo") and drive-relative paths ("C:foo",
// "C:") are taken in the process's current folder (current_directory.h); a drive-relative path on
// another drive from that drive's root.
//
// Refused with ERROR_INVALID_NAME: UNC paths, "\\?\" and "\\.\" forms other than
// "\\?\X:\", the characters < > : " | ? * and control characters in a component, and the reserved
// device names (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, with or without an extension).
// A null or empty path gives ERROR_PATH_NOT_FOUND.
//
// On the host each drive is a folder of the drive map; names are matched case-insensitively (an
// existing entry whose name differs only in case is the one meant), as Windows file systems do.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../../base/windows_types.h"

namespace platform::win32 {

constexpr size_t kLongPathLimit = 32767;

struct WindowsPath {
  WCHAR drive = 0;                         // upper-case letter
  std::vector<std::u16string> components;  // normalised; never "." or ".."
  // The text ended in a separator after its last name ("C:\a\", "C:\a\b\..\"); never set for a root.
  bool trailingSeparator = false;

  bool IsRoot() const { return components.empty(); }
  // "C:\" for a root, else "C:\a\b" (without the trailing separator).
  std::u16string Text() const;
  WindowsPath Parent() const;
  const std::u16string& Name() const { return components.back(); }
};

// ERROR_SUCCESS and `out`, or the Win32 error of the path. `maxLength` counts characters without
// the NUL and applies to ordinary paths only.
DWORD ParseWindowsPath(const WCHAR* text, WindowsPath& out, size_t maxLength = MAX_PATH - 1);
DWORD ParseWindowsPath(std::u16string_view text, WindowsPath& out, size_t maxLength = MAX_PATH - 1);

// True for "\\.\name" and "\\?\..." paths that are not "\\?\X:\" file paths: these name devices.
bool IsDevicePath(const WCHAR* text);

// True for one of the reserved device names, with or without extension ("nul.txt", "COM1").
bool IsReservedDeviceName(std::u16string_view component);

// What becomes of a host symbolic link that a path ends in. To Windows callers such a link is a
// reparse point: opening, listing and watching go through it (kFollow); deleting, moving, reading
// or setting attributes and making a folder act on the link itself (kKeep).
enum class FinalLink { kFollow, kKeep };

// Host path of a Windows path, and the one way from one to the other: every Win32 call that
// touches a file goes through here, so that no path leaves the folder of the drive it names.
// ERROR_PATH_NOT_FOUND when its drive is not mapped; ERROR_INVALID_NAME when a component cannot
// be a host name (a separator, "." or "..", a refused character). Existing entries are found
// case-insensitively; components that do not exist yet keep their spelling. Host links inside the
// path (and the last one when followed) are resolved here, never by the host, and one that leads
// outside the drive's folder gives ERROR_ACCESS_DENIED.
DWORD ToHostPath(const WindowsPath& path, std::filesystem::path& out, FinalLink finalLink = FinalLink::kFollow);

// The same for a path text in one step.
DWORD ResolveWindowsPath(const WCHAR* text, WindowsPath& windowsPath, std::filesystem::path& hostPath,
                         size_t maxLength = MAX_PATH - 1, FinalLink finalLink = FinalLink::kFollow);

// What the host link `link` finally names, when that lies inside the drive whose folder holds the
// link; nothing for a link that leads out of it (or that is no link).
std::optional<std::filesystem::path> LinkTargetInsideDrive(const std::filesystem::path& link);

// Host names of the entries of a host folder converted to UTF-16; entries whose names are not
// valid UTF-8 cannot be named from Windows and are left out.
bool HostNameToWindows(const std::string& hostName, std::u16string& out);

}  // namespace platform::win32
