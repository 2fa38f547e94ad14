#include "system_information_control.h"

#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "../../base/utf16_text.h"
#include "../../base/winerror.h"
#include "drive_map_control.h"
#include "errno_mapping.h"
#include "file_api.h"
#include "file_attributes.h"
#include "last_error.h"

namespace platform::win32 {
namespace {

struct VersionFacts {
  int major, minor;
  DWORD build;
  WORD servicePack;
};

// The last service pack of each supported release and its build.
constexpr VersionFacts kVersions[] = {
    {5, 1, 2600, 3}, {5, 2, 3790, 2}, {6, 0, 6002, 2}, {6, 1, 7601, 1}, {6, 2, 9200, 0}, {6, 3, 9600, 0},
};

const VersionFacts* FindVersion(int major, int minor) {
  for (const VersionFacts& v : kVersions)
    if (v.major == major && v.minor == minor) return &v;
  return nullptr;
}

struct IdentityState {
  std::mutex lock;
  ComputerIdentity identity;
};

IdentityState& TheIdentityState() {
  static IdentityState state;
  return state;
}

// The host's processors, as many as the Windows of that width counts in one group.
unsigned ProcessorCount(bool x64) {
  unsigned processors = std::thread::hardware_concurrency();
  unsigned limit = x64 ? 64 : 32;
  return processors == 0 ? 1 : (processors > limit ? limit : processors);
}

bool IsVistaOrLater(const ComputerIdentity& id) { return id.windowsMajor >= 6; }

std::u16string SystemDrive(const ComputerIdentity& id) { return id.windowsFolder.substr(0, 2); }

std::u16string ProfileFolder(const ComputerIdentity& id) {
  return SystemDrive(id) + (IsVistaOrLater(id) ? u"\\Users\\" : u"\\Documents and Settings\\") + id.userName;
}

std::u16string CommonAppData(const ComputerIdentity& id) {
  return SystemDrive(id) + (IsVistaOrLater(id) ? u"\\ProgramData" : u"\\Documents and Settings\\All Users\\Application Data");
}

std::u16string AppData(const ComputerIdentity& id) {
  return ProfileFolder(id) + (IsVistaOrLater(id) ? u"\\AppData\\Roaming" : u"\\Application Data");
}

std::u16string TempFolder(const ComputerIdentity& id) {
  return ProfileFolder(id) + (IsVistaOrLater(id) ? u"\\AppData\\Local\\Temp" : u"\\Local Settings\\Temp");
}

std::u16string NetBiosName(const ComputerIdentity& id) {
  return UpcaseText(std::u16string_view(id.name).substr(0, 15));
}

std::vector<std::pair<std::u16string, std::u16string>> Environment(const ComputerIdentity& id) {
  const std::u16string drive = SystemDrive(id);
  const std::u16string profile = ProfileFolder(id);
  const bool native64 = id.x64 && !id.wow64Process;
  std::vector<std::pair<std::u16string, std::u16string>> env = {
      {u"ALLUSERSPROFILE", IsVistaOrLater(id) ? CommonAppData(id) : drive + u"\\Documents and Settings\\All Users"},
      {u"APPDATA", AppData(id)},
      {u"COMPUTERNAME", NetBiosName(id)},
      {u"ComSpec", id.windowsFolder + u"\\system32\\cmd.exe"},
      {u"HOMEDRIVE", drive},
      {u"HOMEPATH", profile.substr(2)},
      {u"NUMBER_OF_PROCESSORS", WidenUtf8(std::to_string(ProcessorCount(native64)))},
      {u"OS", u"Windows_NT"},
      {u"Path", id.windowsFolder + u"\\system32;" + id.windowsFolder},
      {u"PROCESSOR_ARCHITECTURE", native64 ? u"AMD64" : u"x86"},
      {u"ProgramFiles", drive + u"\\Program Files"},
      {u"SystemDrive", drive},
      {u"SystemRoot", id.windowsFolder},
      {u"TEMP", TempFolder(id)},
      {u"TMP", TempFolder(id)},
      {u"USERNAME", id.userName},
      {u"USERPROFILE", profile},
      {u"windir", id.windowsFolder},
  };
  if (id.x64) env.push_back({u"ProgramFiles(x86)", drive + u"\\Program Files (x86)"});
  if (id.wow64Process) env.push_back({u"PROCESSOR_ARCHITEW6432", u"AMD64"});
  if (IsVistaOrLater(id)) {
    env.push_back({u"LOCALAPPDATA", profile + u"\\AppData\\Local"});
    env.push_back({u"ProgramData", CommonAppData(id)});
    env.push_back({u"PUBLIC", drive + u"\\Users\\Public"});
  }
  return env;
}

bool LookUpVariable(std::u16string_view name, std::u16string& value) {
  for (const auto& [key, text] : Environment(CurrentComputerIdentity())) {
    if (CompareTextInsensitive(key, name) == 0) {
      value = text;
      return true;
    }
  }
  return false;
}

// The size convention of GetWindowsDirectoryW and its kin: the length without NUL when the text
// fits, else the size needed with the NUL.
UINT CopyWithNeededSize(const std::u16string& text, LPWSTR buffer, UINT size) {
  if (!buffer || text.size() + 1 > size) return static_cast<UINT>(text.size() + 1);
  text.copy(buffer, text.size());
  buffer[text.size()] = 0;
  return static_cast<UINT>(text.size());
}

// The convention of the name functions: *size is in and out; false with `tooSmall` set.
BOOL CopyName(const std::u16string& text, LPWSTR buffer, LPDWORD size, DWORD tooSmall, bool countNul) {
  if (!size) return FailWith(ERROR_INVALID_PARAMETER);
  DWORD needed = static_cast<DWORD>(text.size() + 1);
  if (!buffer || *size < needed) {
    *size = needed;
    return FailWith(tooSmall);
  }
  text.copy(buffer, text.size());
  buffer[text.size()] = 0;
  *size = countNul ? needed : needed - 1;
  return TRUE;
}

// Folder of a CSIDL, false when the CSIDL is not one the system uses.
bool FolderOf(int csidl, std::u16string& folder) {
  const ComputerIdentity id = CurrentComputerIdentity();
  const bool vista = IsVistaOrLater(id);
  switch (csidl) {
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY: folder = ProfileFolder(id) + u"\\Desktop"; return true;
    case CSIDL_PERSONAL: folder = ProfileFolder(id) + (vista ? u"\\Documents" : u"\\My Documents"); return true;
    case CSIDL_FAVORITES: folder = ProfileFolder(id) + u"\\Favorites"; return true;
    case CSIDL_APPDATA: folder = AppData(id); return true;
    case CSIDL_LOCAL_APPDATA:
      folder = ProfileFolder(id) + (vista ? u"\\AppData\\Local" : u"\\Local Settings\\Application Data");
      return true;
    case CSIDL_COMMON_APPDATA: folder = CommonAppData(id); return true;
    case CSIDL_WINDOWS: folder = id.windowsFolder; return true;
    case CSIDL_SYSTEM: folder = id.windowsFolder + u"\\System32"; return true;
    case CSIDL_PROGRAM_FILES: folder = SystemDrive(id) + u"\\Program Files"; return true;
    default: return false;
  }
}

// Creates `folder` and the folders above it that are missing.
bool CreateFolderPath(const std::u16string& folder) {
  if (GetFileAttributesW(folder.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  size_t split = folder.rfind(u'\\');
  if (split != std::u16string::npos && split > 2 && !CreateFolderPath(folder.substr(0, split))) return false;
  return CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

bool FolderExists(const std::u16string& folder) {
  DWORD attributes = GetFileAttributesW(folder.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void FillSystemInfo(LPSYSTEM_INFO info, bool x64) {
  *info = SYSTEM_INFO{};
  unsigned processors = ProcessorCount(x64);
  info->wProcessorArchitecture = x64 ? PROCESSOR_ARCHITECTURE_AMD64 : PROCESSOR_ARCHITECTURE_INTEL;
  info->dwPageSize = 4096;
  info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(0x10000);
  info->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(x64 ? 0x7FFFFFFEFFFFull : 0x7FFEFFFFull);
  info->dwActiveProcessorMask = processors >= 64 ? ~DWORD_PTR{0} : ((DWORD_PTR{1} << processors) - 1);
  info->dwNumberOfProcessors = processors;
  info->dwProcessorType = x64 ? PROCESSOR_AMD_X8664 : PROCESSOR_INTEL_PENTIUM;
  info->dwAllocationGranularity = 0x10000;
  info->wProcessorLevel = 6;
}

}  // namespace

void SetComputerIdentity(const ComputerIdentity& identity) {
  if (!FindVersion(identity.windowsMajor, identity.windowsMinor))
    throw std::invalid_argument("Windows version outside XP (5.1) to 8.1 (6.3)");
  if (identity.windowsMajor == 5 && identity.windowsMinor == 1 && (identity.x64 || identity.server))
    throw std::invalid_argument("Windows 5.1 is the 32-bit XP workstation only");
  if (identity.wow64Process && !identity.x64) throw std::invalid_argument("a WOW64 program needs 64-bit Windows");
  if (identity.name.empty() || identity.userName.empty()) throw std::invalid_argument("empty computer or user name");
  const std::u16string& folder = identity.windowsFolder;
  if (folder.size() < 4 || !NormalizeDriveLetter(folder[0]) || folder.substr(1, 2) != u":\\")
    throw std::invalid_argument("the Windows folder must be X:\\...");
  IdentityState& s = TheIdentityState();
  std::lock_guard<std::mutex> guard(s.lock);
  s.identity = identity;
}

ComputerIdentity CurrentComputerIdentity() {
  IdentityState& s = TheIdentityState();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.identity;
}

}  // namespace platform::win32

using namespace platform::win32;

extern "C" {

BOOL WINAPI GetComputerNameW(LPWSTR lpBuffer, LPDWORD nSize) {
  return CopyName(NetBiosName(CurrentComputerIdentity()), lpBuffer, nSize, ERROR_BUFFER_OVERFLOW, false);
}

BOOL WINAPI GetComputerNameExW(COMPUTER_NAME_FORMAT NameType, LPWSTR lpBuffer, LPDWORD nSize) {
  const ComputerIdentity id = CurrentComputerIdentity();
  std::u16string text;
  switch (NameType) {
    case ComputerNameNetBIOS:
    case ComputerNamePhysicalNetBIOS: text = NetBiosName(id); break;
    case ComputerNameDnsHostname:
    case ComputerNamePhysicalDnsHostname:
    case ComputerNameDnsFullyQualified:
    case ComputerNamePhysicalDnsFullyQualified: text = id.name; break;  // no domain
    case ComputerNameDnsDomain:
    case ComputerNamePhysicalDnsDomain: break;
    default: return FailWith(ERROR_INVALID_PARAMETER);
  }
  return CopyName(text, lpBuffer, nSize, ERROR_MORE_DATA, false);
}

BOOL WINAPI GetUserNameW(LPWSTR lpBuffer, LPDWORD pcbBuffer) {
  return CopyName(CurrentComputerIdentity().userName, lpBuffer, pcbBuffer, ERROR_INSUFFICIENT_BUFFER, true);
}

BOOL WINAPI GetVersionExW(LPOSVERSIONINFOW lpVersionInformation) {
  if (!lpVersionInformation) return FailWith(ERROR_NOACCESS);
  const DWORD size = lpVersionInformation->dwOSVersionInfoSize;
  if (size != sizeof(OSVERSIONINFOW) && size != sizeof(OSVERSIONINFOEXW)) return FailWith(ERROR_INSUFFICIENT_BUFFER);
  const ComputerIdentity id = CurrentComputerIdentity();
  if (!id.versionReadable) return FailWith(ERROR_INVALID_FUNCTION);
  const VersionFacts& facts = *FindVersion(id.windowsMajor, id.windowsMinor);
  auto* info = reinterpret_cast<OSVERSIONINFOEXW*>(lpVersionInformation);
  info->dwMajorVersion = static_cast<DWORD>(facts.major);
  info->dwMinorVersion = static_cast<DWORD>(facts.minor);
  info->dwBuildNumber = facts.build;
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  std::u16string servicePack;
  if (facts.servicePack) servicePack = u"Service Pack " + std::u16string(1, static_cast<WCHAR>(u'0' + facts.servicePack));
  platform::CopyText(info->szCSDVersion, 128, servicePack);
  if (size == sizeof(OSVERSIONINFOEXW)) {
    info->wServicePackMajor = facts.servicePack;
    info->wServicePackMinor = 0;
    info->wSuiteMask = id.server ? (VER_SUITE_SINGLEUSERTS | VER_SUITE_TERMINAL) : VER_SUITE_SINGLEUSERTS;
    info->wProductType = id.server ? VER_NT_SERVER : VER_NT_WORKSTATION;
    info->wReserved = 0;
  }
  return TRUE;
}

BOOL WINAPI IsWow64Process(HANDLE hProcess, PBOOL Wow64Process) {
  // Only the calling process exists here: its pseudo handle is (HANDLE)-1.
  if (hProcess != reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1))) return FailWith(ERROR_INVALID_HANDLE);
  if (!Wow64Process) return FailWith(ERROR_NOACCESS);
  const ComputerIdentity id = CurrentComputerIdentity();
  *Wow64Process = id.x64 && id.wow64Process;
  return TRUE;
}

VOID WINAPI GetSystemInfo(LPSYSTEM_INFO lpSystemInfo) {
  const ComputerIdentity id = CurrentComputerIdentity();
  FillSystemInfo(lpSystemInfo, id.x64 && !id.wow64Process);
}

VOID WINAPI GetNativeSystemInfo(LPSYSTEM_INFO lpSystemInfo) { FillSystemInfo(lpSystemInfo, CurrentComputerIdentity().x64); }

UINT WINAPI GetWindowsDirectoryW(LPWSTR lpBuffer, UINT uSize) {
  return CopyWithNeededSize(CurrentComputerIdentity().windowsFolder, lpBuffer, uSize);
}

UINT WINAPI GetSystemDirectoryW(LPWSTR lpBuffer, UINT uSize) {
  return CopyWithNeededSize(CurrentComputerIdentity().windowsFolder + u"\\System32", lpBuffer, uSize);
}

DWORD WINAPI GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer) {
  std::u16string folder;
  if (!LookUpVariable(u"TMP", folder) && !LookUpVariable(u"TEMP", folder) && !LookUpVariable(u"USERPROFILE", folder))
    folder = CurrentComputerIdentity().windowsFolder;
  if (folder.empty() || folder.back() != u'\\') folder += u'\\';
  return CopyWithNeededSize(folder, lpBuffer, nBufferLength);
}

DWORD WINAPI GetEnvironmentVariableW(LPCWSTR lpName, LPWSTR lpBuffer, DWORD nSize) {
  std::u16string value;
  if (!lpName || !LookUpVariable(std::u16string_view(lpName, platform::TextLength(lpName, 32767)), value)) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  return CopyWithNeededSize(value, lpBuffer, nSize);
}

DWORD WINAPI ExpandEnvironmentStringsW(LPCWSTR lpSrc, LPWSTR lpDst, DWORD nSize) {
  if (!lpSrc) return FailWith(ERROR_INVALID_PARAMETER);
  std::u16string_view source(lpSrc, platform::TextLength(lpSrc, 32767));
  std::u16string result;
  for (size_t i = 0; i < source.size();) {
    size_t close = source[i] == u'%' ? source.find(u'%', i + 1) : std::u16string_view::npos;
    std::u16string value;
    if (close != std::u16string_view::npos && LookUpVariable(source.substr(i + 1, close - i - 1), value)) {
      result += value;
      i = close + 1;
    } else {
      result += source[i++];  // text, or a name that is not set, stays as it is
    }
  }
  const DWORD needed = static_cast<DWORD>(result.size() + 1);
  if (lpDst && nSize >= needed) {
    result.copy(lpDst, result.size());
    lpDst[result.size()] = 0;
  }
  return needed;
}

HRESULT WINAPI SHGetFolderPathW(HWND, int nFolder, HANDLE, DWORD, LPWSTR pszPath) {
  std::u16string folder;
  if (!pszPath || !FolderOf(nFolder & ~CSIDL_FLAG_MASK, folder)) return E_INVALIDARG;
  pszPath[0] = 0;
  if ((nFolder & CSIDL_FLAG_CREATE) && !CreateFolderPath(folder)) return HRESULT_FROM_WIN32(GetLastError());
  if (!FolderExists(folder)) return E_FAIL;
  platform::CopyText(pszPath, MAX_PATH, folder);
  return S_OK;
}

BOOL WINAPI SHGetSpecialFolderPathW(HWND hwndOwner, LPWSTR lpszPath, int csidl, BOOL fCreate) {
  HRESULT hr = SHGetFolderPathW(hwndOwner, csidl | (fCreate ? CSIDL_FLAG_CREATE : 0), nullptr, SHGFP_TYPE_CURRENT, lpszPath);
  if (SUCCEEDED(hr)) return TRUE;
  return FailWith(hr == E_FAIL ? ERROR_FILE_NOT_FOUND : (hr == E_INVALIDARG ? ERROR_INVALID_PARAMETER : HRESULT_CODE(hr)));
}

}  // extern "C"
