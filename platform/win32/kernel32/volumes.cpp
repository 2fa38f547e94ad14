#include "volumes_control.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <vector>

#include "../../base/utf16_text.h"
#include "../../base/winerror.h"
#include "drive_map_control.h"
#include "errno_mapping.h"
#include "handle_table.h"
#include "last_error.h"
#include "win32_path.h"

namespace platform::win32 {
namespace {

constexpr std::u16string_view kVolumePrefix = u"\\\\?\\Volume{7464766C-0000-0000-0000-0000000000";

class VolumeSearch : public HandleObject {
 public:
  explicit VolumeSearch(std::vector<WCHAR> letters) : letters_(std::move(letters)) {}
  const char* TypeName() const override { return "volume search"; }
  bool Next(WCHAR& letter) {
    if (next_ >= letters_.size()) return false;
    letter = letters_[next_++];
    return true;
  }

 private:
  std::vector<WCHAR> letters_;
  size_t next_ = 0;
};

std::u16string_view View(LPCWSTR text) { return text ? std::u16string_view(text, TextLength(text, 1024)) : std::u16string_view(); }

char16_t HexDigit(unsigned value) { return static_cast<char16_t>(value < 10 ? u'0' + value : u'A' + value - 10); }

// The letter of "X:\" (or "X:" / "X:/" where `bareAllowed`), 0 for anything else.
WCHAR DriveRootLetter(std::u16string_view text, bool bareAllowed) {
  bool rootShape = text.size() == 3 && (text[2] == u'\\' || (bareAllowed && text[2] == u'/'));
  bool bareShape = bareAllowed && text.size() == 2;
  if (!(rootShape || bareShape) || text[1] != u':') return 0;
  return NormalizeDriveLetter(text[0]);
}

// The letter named by a volume name (with its trailing backslash), 0 when it is not one of ours.
WCHAR VolumeLetter(std::u16string_view text) {
  for (WCHAR letter = u'A'; letter <= u'Z'; ++letter)
    if (CompareTextInsensitive(text, VolumeNameOf(letter)) == 0) return letter;
  return 0;
}

// The mapped drive of a root ("X:\") or a volume name; sets the last error when there is none.
bool FindRoot(LPCWSTR root, WCHAR& letter, MappedDrive& drive) {
  std::u16string_view text = View(root);
  letter = DriveRootLetter(text, false);
  if (!letter) letter = VolumeLetter(text);
  if (!letter) return FailWith(text.empty() ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_NAME);
  std::optional<MappedDrive> found = DriveMap::Find(letter);
  if (!found) return FailWith(ERROR_PATH_NOT_FOUND);
  drive = *found;
  return true;
}

// Copies `text` with its NUL into a buffer of `count` characters; false when it does not fit.
bool CopyOut(std::u16string_view text, LPWSTR buffer, DWORD count) {
  if (!buffer || text.size() + 1 > count) return false;
  text.copy(buffer, text.size());
  buffer[text.size()] = 0;
  return true;
}

DWORD SerialNumberOf(const MappedDrive& drive) {
  DWORD hash = 2166136261u;  // FNV-1a of the folder
  for (unsigned char c : drive.folder.string()) hash = (hash ^ c) * 16777619u;
  return hash;
}

bool NextMappedLetter(VolumeSearch& search, LPWSTR buffer, DWORD count) {
  WCHAR letter;
  if (!search.Next(letter)) return FailWith(ERROR_NO_MORE_FILES);
  if (!CopyOut(VolumeNameOf(letter), buffer, count)) return FailWith(ERROR_FILENAME_EXCED_RANGE);
  return true;
}

}  // namespace

std::u16string VolumeNameOf(WCHAR letter) {
  std::u16string name(kVolumePrefix);
  name += HexDigit((letter >> 4) & 0xF);
  name += HexDigit(letter & 0xF);
  name += u"}\\";
  return name;
}

}  // namespace platform::win32

using namespace platform::win32;

extern "C" {

HANDLE WINAPI FindFirstVolumeW(LPWSTR lpszVolumeName, DWORD cchBufferLength) {
  std::vector<WCHAR> letters;
  for (const auto& [letter, drive] : DriveMap::Snapshot()) letters.push_back(letter);
  auto search = std::make_shared<VolumeSearch>(std::move(letters));
  if (!NextMappedLetter(*search, lpszVolumeName, cchBufferLength)) return INVALID_HANDLE_VALUE;
  return HandleTable::Insert(std::move(search));
}

BOOL WINAPI FindNextVolumeW(HANDLE hFindVolume, LPWSTR lpszVolumeName, DWORD cchBufferLength) {
  std::shared_ptr<VolumeSearch> search = HandleTable::Get<VolumeSearch>(hFindVolume);
  if (!search) return FailWith(ERROR_INVALID_HANDLE);
  return NextMappedLetter(*search, lpszVolumeName, cchBufferLength);
}

BOOL WINAPI FindVolumeClose(HANDLE hFindVolume) {
  if (!HandleTable::Get<VolumeSearch>(hFindVolume)) return FailWith(ERROR_INVALID_HANDLE);
  return HandleTable::Close(hFindVolume);
}

BOOL WINAPI GetVolumePathNamesForVolumeNameW(LPCWSTR lpszVolumeName, LPWSTR lpszVolumePathNames, DWORD cchBufferLength,
                                      PDWORD lpcchReturnLength) {
  WCHAR letter = VolumeLetter(View(lpszVolumeName));
  if (!letter) return FailWith(ERROR_INVALID_NAME);
  if (!DriveMap::Find(letter)) return FailWith(ERROR_FILE_NOT_FOUND);
  const WCHAR list[] = {letter, u':', u'\\', 0, 0};  // one path, and the list's closing NUL
  const DWORD needed = 5;
  if (lpcchReturnLength) *lpcchReturnLength = needed;
  if (!lpszVolumePathNames || cchBufferLength < needed) return FailWith(ERROR_MORE_DATA);
  for (DWORD i = 0; i < needed; ++i) lpszVolumePathNames[i] = list[i];
  return TRUE;
}

BOOL WINAPI GetVolumeNameForVolumeMountPointW(LPCWSTR lpszVolumeMountPoint, LPWSTR lpszVolumeName, DWORD cchBufferLength) {
  WCHAR letter = DriveRootLetter(View(lpszVolumeMountPoint), false);
  if (!letter) return FailWith(ERROR_INVALID_NAME);
  if (!DriveMap::Find(letter)) return FailWith(ERROR_PATH_NOT_FOUND);
  if (!CopyOut(VolumeNameOf(letter), lpszVolumeName, cchBufferLength)) return FailWith(ERROR_FILENAME_EXCED_RANGE);
  return TRUE;
}

DWORD WINAPI GetLogicalDrives() {
  DWORD mask = 0;
  for (const auto& [letter, drive] : DriveMap::Snapshot()) mask |= 1u << (letter - u'A');
  SetLastError(ERROR_SUCCESS);
  return mask;
}

DWORD WINAPI GetLogicalDriveStringsW(DWORD nBufferLength, LPWSTR lpBuffer) {
  std::u16string list;
  for (const auto& [letter, drive] : DriveMap::Snapshot()) {
    list += letter;
    list += u":\\";
    list += u'\0';
  }
  const DWORD length = static_cast<DWORD>(list.size());  // without the list's closing NUL
  if (!lpBuffer || nBufferLength < length + 1) return length + 1;
  list.copy(lpBuffer, list.size());
  lpBuffer[length] = 0;
  return length;
}

UINT WINAPI GetDriveTypeW(LPCWSTR lpRootPathName) {
  std::u16string_view text = View(lpRootPathName);
  WCHAR letter = DriveRootLetter(text, true);
  if (!letter) letter = VolumeLetter(text);
  std::optional<MappedDrive> drive = letter ? DriveMap::Find(letter) : std::nullopt;
  return drive ? drive->type : DRIVE_NO_ROOT_DIR;
}

BOOL WINAPI GetVolumeInformationW(LPCWSTR lpRootPathName, LPWSTR lpVolumeNameBuffer, DWORD nVolumeNameSize,
                           LPDWORD lpVolumeSerialNumber, LPDWORD lpMaximumComponentLength, LPDWORD lpFileSystemFlags,
                           LPWSTR lpFileSystemNameBuffer, DWORD nFileSystemNameSize) {
  WCHAR letter;
  MappedDrive drive;
  if (!FindRoot(lpRootPathName, letter, drive)) return FALSE;
  const bool removable = drive.type == DRIVE_REMOVABLE;
  const std::u16string_view fileSystem = removable ? u"FAT32" : u"NTFS";
  if (lpVolumeNameBuffer && !CopyOut(u"", lpVolumeNameBuffer, nVolumeNameSize)) return FailWith(ERROR_BAD_LENGTH);
  if (lpFileSystemNameBuffer && !CopyOut(fileSystem, lpFileSystemNameBuffer, nFileSystemNameSize))
    return FailWith(ERROR_BAD_LENGTH);
  if (lpVolumeSerialNumber) *lpVolumeSerialNumber = SerialNumberOf(drive);
  if (lpMaximumComponentLength) *lpMaximumComponentLength = 255;
  if (lpFileSystemFlags)
    *lpFileSystemFlags = removable ? (FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK)
                                   : (FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK | FILE_PERSISTENT_ACLS |
                                      FILE_SUPPORTS_REPARSE_POINTS);
  return TRUE;
}

BOOL WINAPI GetDiskFreeSpaceExW(LPCWSTR lpDirectoryName, PULARGE_INTEGER lpFreeBytesAvailableToCaller,
                         PULARGE_INTEGER lpTotalNumberOfBytes, PULARGE_INTEGER lpTotalNumberOfFreeBytes) {
  WindowsPath path;
  DWORD error = ParseWindowsPath(lpDirectoryName, path);
  if (error != ERROR_SUCCESS) return FailWith(error);
  std::optional<MappedDrive> drive = DriveMap::Find(path.drive);
  if (!drive) return FailWith(ERROR_PATH_NOT_FOUND);
  struct statvfs fs;
  if (statvfs(drive->folder.c_str(), &fs) != 0) return FailWithErrno(errno, drive->folder, ERROR_FILE_EXISTS);
  if (lpFreeBytesAvailableToCaller) lpFreeBytesAvailableToCaller->QuadPart = ULONGLONG{fs.f_bavail} * fs.f_frsize;
  if (lpTotalNumberOfBytes) lpTotalNumberOfBytes->QuadPart = ULONGLONG{fs.f_blocks} * fs.f_frsize;
  if (lpTotalNumberOfFreeBytes) lpTotalNumberOfFreeBytes->QuadPart = ULONGLONG{fs.f_bfree} * fs.f_frsize;
  return TRUE;
}

}  // extern "C"
